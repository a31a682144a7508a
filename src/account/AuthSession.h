#pragma once

// One session of the hosted authentication service, and its stored form: the JSON kept as the
// data of the account's keychain item.
//
// The stored form is one object with the keys "accessToken", "refreshToken", "expiresAt",
// "userId" and "email" (left out when there is none). "expiresAt" is a number of seconds since
// 2001-01-01 00:00:00 UTC, fractions allowed, so that items written by earlier builds of the
// product still read.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace ostrel {

struct AuthSession {
    QString accessToken;  // bearer token for calls to the service
    QString refreshToken; // for the refresh grant
    QDateTime expiresAt;  // when the access token runs out (UTC)
    QString userId;
    std::optional<QString> email;

    friend bool operator==(const AuthSession&, const AuthSession&) = default;
};

// Seconds between 1970-01-01 and 2001-01-01, both UTC: the stored form counts from the latter.
inline constexpr qint64 kSecondsFrom1970To2001 = 978307200;

// The compact JSON of the session, keys in field order; none when `expiresAt` is not a valid
// time (nothing sensible could be stored then).
std::optional<QByteArray> encodeAuthSession(const AuthSession& session);

// The session from its JSON. The four keys other than "email" are required, with text for the
// tokens and the user and a number for "expiresAt"; "email" may be missing or null but, when
// present, must be text. Other keys are ignored. None for anything else.
std::optional<AuthSession> decodeAuthSession(const QByteArray& json);

} // namespace ostrel
