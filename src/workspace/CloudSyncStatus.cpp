#include "workspace/CloudSyncStatus.h"

#include <nlohmann/json.hpp>

namespace ostrel {
namespace {

Error targetError(const QString& message) {
    return Error{QStringLiteral("CloudSyncTarget"), 1, message};
}

} // namespace

nlohmann::json CloudSyncTarget::toJson() const {
    if (target == Case::userPrivate) return nlohmann::json{{"userPrivate", nlohmann::json::object()}};
    return nlohmann::json{
        {"shared", {{"folderId", folderId.toStdString()}, {"displayName", displayName.toStdString()}}}};
}

rx::Result<CloudSyncTarget> CloudSyncTarget::fromJson(const nlohmann::json& json) {
    if (!json.is_object()) return targetError(QStringLiteral("Expected an object."));
    const bool hasShared = json.contains("shared");
    const bool hasPrivate = json.contains("userPrivate");
    if (hasShared == hasPrivate) return targetError(QStringLiteral("Invalid number of keys found, expected one."));
    if (hasPrivate) {
        if (!json.at("userPrivate").is_object()) return targetError(QStringLiteral("Expected an object for \"userPrivate\"."));
        return userPrivate();
    }
    const auto& shared = json.at("shared");
    if (!shared.is_object()) return targetError(QStringLiteral("Expected an object for \"shared\"."));
    QString fields[2];
    const char* keys[2] = {"folderId", "displayName"};
    for (int i = 0; i < 2; ++i) {
        auto it = shared.find(keys[i]);
        if (it == shared.end() || !it->is_string())
            return targetError(QStringLiteral("Expected text for \"%1\".").arg(QLatin1String(keys[i])));
        fields[i] = QString::fromStdString(it->get<std::string>());
    }
    return CloudSyncTarget::shared(fields[0], fields[1]);
}

} // namespace ostrel
