/*
 * Writes the sync target as a JSON object with one key naming the case, and reads it back,
 * checking each step so that a malformed record gives an error instead of a half-filled target.
 */
#include "workspace/CloudSyncStatus.h"


namespace ostrel {
namespace {

Error targetError(const QString& message) {
    return Error{QStringLiteral("CloudSyncTarget"), 1, message};
}

} // namespace

void CloudSyncTarget::writeJson(JsonWriter& out) const {
    out.beginObject();
    if (target == Case::userPrivate) {
        out.key("userPrivate").beginObject().endObject();
    } else {
        // Keys sorted, as the record has always been written.
        out.key("shared").beginObject().member("displayName", displayName).member("folderId", folderId).endObject();
    }
    out.endObject();
}

rx::Result<CloudSyncTarget> CloudSyncTarget::fromJson(const JsonValue& json) {
    if (!json.IsObject()) return targetError(QStringLiteral("Expected an object."));
    const JsonValue* shared = jsonMember(json, "shared");
    const JsonValue* userPrivate = jsonMember(json, "userPrivate");
    // Equal flags mean both keys or neither, so an empty object fails here as well as a record
    // with both. Other keys are not looked at.
    if (bool(shared) == bool(userPrivate)) return targetError(QStringLiteral("Invalid number of keys found, expected one."));
    if (userPrivate) {
        if (!userPrivate->IsObject()) return targetError(QStringLiteral("Expected an object for \"userPrivate\"."));
        return CloudSyncTarget::userPrivate();
    }
    if (!shared->IsObject()) return targetError(QStringLiteral("Expected an object for \"shared\"."));
    QString fields[2];
    const char* keys[2] = {"folderId", "displayName"};
    // The order matches the parameters of shared(), and the first field that fails is the one
    // named: with both missing, the error speaks of "folderId".
    for (int i = 0; i < 2; ++i) {
        const auto text = jsonTextMember(*shared, keys[i]);
        if (!text) return targetError(QStringLiteral("Expected text for \"%1\".").arg(QLatin1String(keys[i])));
        fields[i] = *text;
    }
    return CloudSyncTarget::shared(fields[0], fields[1]);
}

} // namespace ostrel
