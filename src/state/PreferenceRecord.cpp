#include "state/PreferenceRecord.h"

#include <QVariant>

namespace ostrel {

std::optional<nlohmann::json> loadPreferenceRecord(const QString& key) {
    const QVariant stored = readSetting(key).value_or(QVariant());
    QByteArray text;
    switch (stored.typeId()) {
    case QMetaType::QString: text = stored.toString().toUtf8(); break;
    case QMetaType::QByteArray: text = stored.toByteArray(); break;
    default: return std::nullopt;
    }
    auto parsed = nlohmann::json::parse(text.constBegin(), text.constEnd(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

bool savePreferenceRecord(const QString& key, const nlohmann::ordered_json& record) {
    std::string text;
    try {
        // Strict: text that is not valid UTF-8 is an encoding failure, never silently altered.
        text = record.dump();
    } catch (const nlohmann::ordered_json::exception&) {
        return false;
    }
    return !storeSetting(key, QString::fromStdString(text));
}

} // namespace ostrel
