// The session's stored form: the JSON of the keychain item, its time base, and which items read.

#include "AccountTestSupport.h"

using namespace Qt::StringLiterals;

namespace ostrel::test {
namespace {

// The milliseconds belong to the test: 2026-03-14 is 9,203 days after 2001-01-01, or 795,139,200
// seconds, and 16:09:26.535 adds 58,166.535, which gives the 795197366.535 in the JSON below.
const QDateTime k2026 = QDateTime(QDate(2026, 3, 14), QTime(16, 9, 26, 535), Qt::UTC);

// The output is compared byte for byte, so key order, spacing, escapes and the form of the number
// all count: the time base comes out as 0.0, and 1970, which lies before it, as a negative number.
// An absent e-mail drops its key, while an empty one is written as an empty string.
TEST(AuthSessionJson, WritesFieldsInOrderWithSecondsSince2001) {
    const struct {
        const char* name;
        AuthSession session;
        QByteArray json;
    } cases[] = {
        {"with e-mail", {u"a"_s, u"r"_s, k2026, u"u"_s, u"ada@example.com"_s},
         R"({"accessToken":"a","refreshToken":"r","expiresAt":795197366.535,"userId":"u","email":"ada@example.com"})"},
        {"without e-mail", {u"a"_s, u"r"_s, k2026, u"u"_s, std::nullopt},
         R"({"accessToken":"a","refreshToken":"r","expiresAt":795197366.535,"userId":"u"})"},
        {"at the time base", {u"a"_s, u"r"_s, QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC), u"u"_s, std::nullopt},
         R"({"accessToken":"a","refreshToken":"r","expiresAt":0.0,"userId":"u"})"},
        {"before it, quotes and non-ASCII",
         {u"a\"b"_s, u"r\\"_s, QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC), u"\u00fc"_s, u""_s},
         "{\"accessToken\":\"a\\\"b\",\"refreshToken\":\"r\\\\\",\"expiresAt\":-978307200.0,\"userId\":\"\xc3\xbc\",\"email\":\"\"}"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(encodeAuthSession(row.session), row.json);
        // Reading the expected text back ties the decoder to the same time base and escapes as the
        // encoder.
        EXPECT_EQ(decodeAuthSession(row.json), row.session);
    }
    // A default QDateTime is invalid and has no distance from 2001, so the encoder must give an
    // empty optional, not JSON with a made-up number.
    EXPECT_EQ(encodeAuthSession(AuthSession{u"a"_s, u"r"_s, QDateTime(), u"u"_s, std::nullopt}), std::nullopt)
        << "no time, nothing to store";
}

// The e-mail may be missing or null, but a number there rejects the whole session, as does a
// missing token, time or user. A time without a fraction is accepted: 795197366 reads as k2026
// less its 535 milliseconds. 1e300 is valid JSON, yet far beyond a 64-bit count of milliseconds,
// so it must be refused.
TEST(AuthSessionJson, ReadsWhatTheStoredFormAllows) {
    const struct {
        const char* name;
        QByteArray json;
        std::optional<AuthSession> session;
    } cases[] = {
        {"whole seconds", R"({"accessToken":"a","refreshToken":"r","expiresAt":795197366,"userId":"u"})",
         AuthSession{u"a"_s, u"r"_s, k2026.addMSecs(-535), u"u"_s, std::nullopt}},
        {"null e-mail", R"({"accessToken":"a","refreshToken":"r","expiresAt":795197366.535,"userId":"u","email":null})",
         AuthSession{u"a"_s, u"r"_s, k2026, u"u"_s, std::nullopt}},
        {"keys in any order, others ignored",
         R"({"userId":"u","extra":[1],"email":"e","expiresAt":795197366.535,"refreshToken":"r","accessToken":"a"})",
         AuthSession{u"a"_s, u"r"_s, k2026, u"u"_s, u"e"_s}},
        {"time as text", R"({"accessToken":"a","refreshToken":"r","expiresAt":"2026-03-14T16:09:26Z","userId":"u"})",
         std::nullopt},
        {"no time", R"({"accessToken":"a","refreshToken":"r","userId":"u"})", std::nullopt},
        {"no access token", R"({"refreshToken":"r","expiresAt":1,"userId":"u"})", std::nullopt},
        {"no refresh token", R"({"accessToken":"a","expiresAt":1,"userId":"u"})", std::nullopt},
        {"no user", R"({"accessToken":"a","refreshToken":"r","expiresAt":1})", std::nullopt},
        {"null token", R"({"accessToken":null,"refreshToken":"r","expiresAt":1,"userId":"u"})", std::nullopt},
        {"user as number", R"({"accessToken":"a","refreshToken":"r","expiresAt":1,"userId":7})", std::nullopt},
        {"e-mail as number", R"({"accessToken":"a","refreshToken":"r","expiresAt":1,"userId":"u","email":7})", std::nullopt},
        {"time out of any calendar", R"({"accessToken":"a","refreshToken":"r","expiresAt":1e300,"userId":"u"})",
         std::nullopt},
        {"an array", R"([{"accessToken":"a"}])", std::nullopt},
        {"not JSON", "accessToken=a", std::nullopt},
        {"nothing", "", std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Both sides are optionals, so a session read where none is expected fails the row too.
        EXPECT_EQ(decodeAuthSession(row.json), row.session);
    }
}

} // namespace
} // namespace ostrel::test
