// Sessions stored in the keychain by the program before read the same and are stored the same.

#include "account/AuthSession.h"

#include "RecordsWrittenBefore.h"

namespace ostrel {
namespace {

TEST(AuthSessionWrittenBefore, ReadsTheSameAndIsWrittenTheSame) {
    const test::RecordWrittenBefore<AuthSession> cases[] = {
        {"auth-session-before.json",
         {QString::fromUtf8("access.token.\u00e9"), QStringLiteral("refresh-1"),
          QDateTime(QDate(2026, 12, 15), QTime(23, 30, 5, 250), Qt::UTC), QStringLiteral("user-42"),
          QStringLiteral("a@example.com")}},
        {"auth-session-no-email-before.json",
         {QStringLiteral("a"), QStringLiteral("r"), QDateTime(QDate(2000, 12, 31), QTime(23, 59, 58, 500), Qt::UTC),
          QStringLiteral("u"), std::nullopt}},
    };
    test::expectReadAndWrittenTheSame(QStringLiteral(OSTREL_ACCOUNT_FIXTURES), cases, decodeAuthSession, encodeAuthSession);
}

} // namespace
} // namespace ostrel
