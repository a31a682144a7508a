#include "workspace/RecentWorkflows.h"

#include "state/PreferenceRecord.h"

#include "storage/OutsidePath.h"

#include <QDir>

namespace ostrel {
namespace {

// The paths stored, newest first. A record that cannot be read is kept and told (state/
// PreferenceRecord.h) before the next opened workflow replaces it; of a list that holds something
// other than paths, the paths still read.
QStringList readStored() {
    const QString& key = RecentWorkflows::preferenceKey();
    const std::optional<QVariant> stored = readSetting(key);
    QStringList paths;
    if (!stored) return paths;
    if (stored->typeId() != QMetaType::QString && stored->typeId() != QMetaType::QByteArray) {
        keepDamagedPreferenceRecord(key, QStringLiteral("it is not text"));
        return paths;
    }
    const QByteArray text = stored->typeId() == QMetaType::QString ? stored->toString().toUtf8() : stored->toByteArray();
    JsonDocument json;
    if (auto failure = parseJson(text, json)) {
        failure->chop(1); // its full stop
        keepDamagedPreferenceRecord(key, *failure);
        return paths;
    }
    if (!json.IsArray()) {
        keepDamagedPreferenceRecord(key, QStringLiteral("it is not a JSON list"));
        return paths;
    }
    bool onlyPaths = true;
    for (const JsonValue& item : json.GetArray()) {
        if (!item.IsString()) {
            onlyPaths = false;
            continue;
        }
        const QString path = jsonText(item);
        if (!path.isEmpty() && !paths.contains(path) && paths.size() < RecentWorkflows::maximumCount) paths.append(path);
    }
    if (!onlyPaths) keepDamagedPreferenceRecord(key, QStringLiteral("it holds entries that are not paths"));
    return paths;
}

} // namespace

const QString& RecentWorkflows::preferenceKey() {
    static const QString key = QStringLiteral("OstrelMac.recentWorkflows.v1");
    return key;
}

RecentWorkflows::RecentWorkflows() {
    paths.accept(readStored());
}

void RecentWorkflows::add(const QString& path) {
    const QString clean = cleanOutsidePath(path);
    QStringList list = paths.value();
    list.removeAll(clean);
    list.prepend(clean);
    while (list.size() > maximumCount) list.removeLast();
    JsonWriter record;
    record.beginArray();
    for (const QString& p : list) record.text(p);
    record.endArray();
    (void)savePreferenceRecord(preferenceKey(), record);
    paths.accept(list);
}

} // namespace ostrel
