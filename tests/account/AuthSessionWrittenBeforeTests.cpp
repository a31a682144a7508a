// Sessions stored in the keychain by the program before read the same and are stored the same.

#include "account/AuthSession.h"

#include <QFile>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

QByteArray sessionFixture(const char* name) {
    QFile f(QStringLiteral(OSTREL_ACCOUNT_FIXTURES "/") + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(AuthSessionWrittenBefore, ReadsTheSameAndIsWrittenTheSame) {
    const struct {
        const char* file;
        AuthSession session;
    } cases[] = {
        {"auth-session-before.json",
         {QString::fromUtf8("access.token.\u00e9"), QStringLiteral("refresh-1"),
          QDateTime(QDate(2026, 12, 15), QTime(23, 30, 5, 250), Qt::UTC), QStringLiteral("user-42"),
          QStringLiteral("a@example.com")}},
        {"auth-session-no-email-before.json",
         {QStringLiteral("a"), QStringLiteral("r"), QDateTime(QDate(2000, 12, 31), QTime(23, 59, 58, 500), Qt::UTC),
          QStringLiteral("u"), std::nullopt}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.file);
        const QByteArray stored = sessionFixture(row.file);
        EXPECT_EQ(decodeAuthSession(stored), row.session);
        EXPECT_EQ(encodeAuthSession(row.session), stored);
    }
}

} // namespace
} // namespace ostrel
