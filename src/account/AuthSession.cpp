/*
 * Converts a session to the JSON object kept in storage and back. Encoding shifts the expiry from
 * the 1970 epoch to the 2001 one and decoding shifts it back, so both must use the same constant.
 * Either direction gives no value rather than a partial result.
 */
#include "account/AuthSession.h"

#include "storage/JsonRecord.h"

#include <cmath>

namespace ostrel {

namespace {

// Beyond this the time would not survive the round trip through milliseconds (about
// +-300,000 years); such a number is damage, not a date.
constexpr double kLargestSeconds = 1e13;

} // namespace

std::optional<QByteArray> encodeAuthSession(const AuthSession& session) {
    if (!session.expiresAt.isValid()) return std::nullopt;
    // The subtraction is done in whole milliseconds, and only the difference becomes a double:
    // 978307201500 ms is stored as 1.5.
    const double seconds =
        static_cast<double>(session.expiresAt.toMSecsSinceEpoch() - kSecondsFrom1970To2001 * 1000) / 1000.0;
    JsonWriter object;
    object.beginObject()
        .member("accessToken", session.accessToken)
        .member("refreshToken", session.refreshToken)
        .member("expiresAt", seconds)
        .member("userId", session.userId);
    if (session.email) object.member("email", *session.email);
    return object.endObject().take();
}

std::optional<AuthSession> decodeAuthSession(const QByteArray& json) {
    JsonDocument object;
    // parseJson() gives something that tests true on failure, hence the missing negation.
    if (parseJson(json, object) || !object.IsObject()) return std::nullopt;

    AuthSession session;
    const auto accessToken = jsonTextMember(object, "accessToken");
    const auto refreshToken = jsonTextMember(object, "refreshToken");
    const auto userId = jsonTextMember(object, "userId");
    if (!accessToken || !refreshToken || !userId) return std::nullopt;
    session.accessToken = *accessToken;
    session.refreshToken = *refreshToken;
    session.userId = *userId;

    const JsonValue* expires = jsonMember(object, "expiresAt");
    if (!expires || !expires->IsNumber()) return std::nullopt;
    const double seconds = expires->GetDouble();
    // Must precede the rounding, whose result is unspecified for NaN or a value too large; 1e13 s
    // is 1e16 ms, well inside qint64.
    if (!std::isfinite(seconds) || std::abs(seconds) > kLargestSeconds) return std::nullopt;
    const qint64 msecs = std::llround(seconds * 1000.0) + kSecondsFrom1970To2001 * 1000;
    session.expiresAt = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);

    if (const JsonValue* email = jsonOptionalMember(object, "email")) {
        if (!email->IsString()) return std::nullopt;
        session.email = jsonText(*email);
    }
    return session;
}

} // namespace ostrel
