#include "workspace/RecentWorkflows.h"

#include "state/PreferenceRecord.h"

#include "storage/OutsidePath.h"

#include <QDir>

#include <nlohmann/json.hpp>

namespace ostrel {
namespace {

QStringList readStored() {
    const QByteArray text = readSetting(RecentWorkflows::preferenceKey()).value_or(QVariant()).toString().toUtf8();
    const auto json = nlohmann::json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    QStringList paths;
    if (!json.is_array()) return paths;
    for (const auto& item : json) {
        if (!item.is_string()) continue;
        const QString path = QString::fromStdString(item.get<std::string>());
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
    nlohmann::json json = nlohmann::json::array();
    for (const QString& p : list) json.push_back(p.toStdString());
    (void)storeSetting(preferenceKey(), QString::fromStdString(json.dump()));
    paths.accept(list);
}

} // namespace ostrel
