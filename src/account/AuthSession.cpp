#include "account/AuthSession.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace ostrel {

namespace {

// Beyond this the time would not survive the round trip through milliseconds (about
// +-300,000 years); such a number is damage, not a date.
constexpr double kLargestSeconds = 1e13;

std::optional<QString> textAt(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

std::optional<QByteArray> encodeAuthSession(const AuthSession& session) {
    if (!session.expiresAt.isValid()) return std::nullopt;
    const double seconds =
        static_cast<double>(session.expiresAt.toMSecsSinceEpoch() - kSecondsFrom1970To2001 * 1000) / 1000.0;
    nlohmann::ordered_json object;
    object["accessToken"] = session.accessToken.toStdString();
    object["refreshToken"] = session.refreshToken.toStdString();
    object["expiresAt"] = seconds;
    object["userId"] = session.userId.toStdString();
    if (session.email) object["email"] = session.email->toStdString();
    try {
        return QByteArray::fromStdString(object.dump());
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::optional<AuthSession> decodeAuthSession(const QByteArray& json) {
    const nlohmann::json object = nlohmann::json::parse(json.constBegin(), json.constEnd(), nullptr, false);
    if (!object.is_object()) return std::nullopt;

    AuthSession session;
    const auto accessToken = textAt(object, "accessToken");
    const auto refreshToken = textAt(object, "refreshToken");
    const auto userId = textAt(object, "userId");
    if (!accessToken || !refreshToken || !userId) return std::nullopt;
    session.accessToken = *accessToken;
    session.refreshToken = *refreshToken;
    session.userId = *userId;

    const auto expires = object.find("expiresAt");
    if (expires == object.end() || !expires->is_number()) return std::nullopt;
    const double seconds = expires->get<double>();
    if (!std::isfinite(seconds) || std::abs(seconds) > kLargestSeconds) return std::nullopt;
    const qint64 msecs = std::llround(seconds * 1000.0) + kSecondsFrom1970To2001 * 1000;
    session.expiresAt = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);

    if (const auto email = object.find("email"); email != object.end() && !email->is_null()) {
        if (!email->is_string()) return std::nullopt;
        session.email = QString::fromStdString(email->get<std::string>());
    }
    return session;
}

} // namespace ostrel
