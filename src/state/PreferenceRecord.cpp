#include "state/PreferenceRecord.h"

#include <QVariant>

namespace ostrel {

std::optional<JsonDocument> loadPreferenceRecord(const QString& key) {
    const QVariant stored = readSetting(key).value_or(QVariant());
    QByteArray text;
    switch (stored.typeId()) {
    case QMetaType::QString: text = stored.toString().toUtf8(); break;
    case QMetaType::QByteArray: text = stored.toByteArray(); break;
    default: return std::nullopt;
    }
    JsonDocument record;
    if (parseJson(text, record)) return std::nullopt;
    return record;
}

bool savePreferenceRecord(const QString& key, JsonWriter& record) {
    const auto text = record.take();
    if (!text) return false;
    return !storeSetting(key, QString::fromUtf8(*text));
}

} // namespace ostrel
