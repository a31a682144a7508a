#include "workspace/RecentWorkflows.h"

#include "state/PreferenceRecord.h"

#include "storage/OutsidePath.h"

#include <QDir>

namespace ostrel {
namespace {

QStringList readStored() {
    const QByteArray text = readSetting(RecentWorkflows::preferenceKey()).value_or(QVariant()).toString().toUtf8();
    JsonDocument json;
    QStringList paths;
    if (parseJson(text, json) || !json.IsArray()) return paths;
    for (const JsonValue& item : json.GetArray()) {
        if (!item.IsString()) continue;
        const QString path = jsonText(item);
        if (!path.isEmpty() && !paths.contains(path)) paths.append(path);
        if (paths.size() == RecentWorkflows::maximumCount) break;
    }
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
