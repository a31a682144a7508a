#pragma once

// Shared set-up of the account tests: a local HTTPS server standing in for the authentication
// service (its certificate authority trusted by the client, verification on), a network manager
// that counts the requests it is asked to make, a fixed clock, and a helper that waits for one
// operation's outcome.

#include "EventLoop.h"
#include "TestHttpsServer.h"

#include "account/AccountStore.h"
#include "account/SupabaseAuthClient.h"
#include "rx/Single.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QNetworkAccessManager>
#include <QSettings>

#include <memory>
#include <optional>

namespace ostrel::test {

// 46 characters: a 15-character kind prefix and 31 more.
inline const QString kTestPublishableKey = QStringLiteral("sb_publishable_T3st_key_for_local_tests_000001");
inline const QString kTestWebsite = QStringLiteral("https://ostrel.example");

class CountingNetwork final : public QNetworkAccessManager {
public:
    int created = 0;

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override {
        ++created;
        return QNetworkAccessManager::createRequest(op, request, data);
    }
};

// The outcome of one subscription, once it has come (within a generous guard).
template <class T>
std::optional<rx::Result<T>> await(const rx::Single<T>& single) {
    auto outcome = std::make_shared<std::optional<rx::Result<T>>>();
    const rx::Disposable d = single.subscribe([outcome](rx::Result<T> r) { *outcome = std::move(r); });
    waitUntil([&] { return outcome->has_value(); });
    return *outcome;
}

inline std::optional<SupabaseError> supabaseError(const Error& e) { return SupabaseError::fromError(e); }

// A token answer of the service; fields left empty are left out.
struct TokenAnswer {
    QString accessToken = QStringLiteral("access-1");
    QString refreshToken = QStringLiteral("refresh-1");
    std::optional<qint64> expiresIn = 3600;
    QString userId = QStringLiteral("user-1");
    std::optional<QString> email = QStringLiteral("ada@example.com");

    QByteArray json() const {
        nlohmann::json answer = nlohmann::json::object();
        if (!accessToken.isEmpty()) answer["access_token"] = accessToken.toStdString();
        if (!refreshToken.isEmpty()) answer["refresh_token"] = refreshToken.toStdString();
        if (expiresIn) answer["expires_in"] = *expiresIn;
        answer["token_type"] = "bearer";
        if (!userId.isEmpty()) {
            nlohmann::json user = {{"id", userId.toStdString()}, {"aud", "authenticated"}};
            if (email) user["email"] = email->toStdString();
            answer["user"] = user;
        }
        return QByteArray::fromStdString(answer.dump());
    }
};

inline nlohmann::json jsonOf(const QByteArray& bytes) {
    return nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
}

class AccountServiceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings().clear();
        ASSERT_TRUE(server.listening());
    }
    void TearDown() override { QSettings().clear(); }

    AccountServiceConfig config() const {
        AccountServiceConfig c;
        c.baseURL = QUrl(server.url(QString()));
        c.publishableKey = kTestPublishableKey;
        c.websiteURL = QUrl(kTestWebsite);
        return c;
    }
    SupabaseAuthClient::Options clientOptions(std::optional<AccountServiceConfig> service = std::nullopt) {
        SupabaseAuthClient::Options o;
        o.session = &network;
        o.service = service.value_or(config());
        o.now = [this] { return now; };
        o.extraAuthorities = {testAuthority()};
        return o;
    }
    SupabaseAuthClient client(std::optional<AccountServiceConfig> service = std::nullopt) {
        return SupabaseAuthClient(clientOptions(std::move(service)));
    }

    TestHttpsServer server;
    CountingNetwork network;
    QDateTime now = QDateTime(QDate(2026, 3, 14), QTime(15, 9, 26, 535), Qt::UTC);
};

} // namespace ostrel::test
