#pragma once

// The client of the hosted authentication service's REST interface: password sign-in, token
// refresh, sign-up with e-mail confirmation, password recovery and sign-out. It turns a token
// answer into an `AuthSession` and every failed answer into a `SupabaseError` whose message is
// shown to the user as it is. It keeps no state of its own; the account store owns the session.
//
// Every request is a POST over HTTPS with TLS verification on, the publishable key in "apikey",
// a 60-second transfer timeout, and redirects followed only within the same origin (scheme, host
// and port): a request carries a password, the key or a bearer token, none of which may reach
// another host. Without a usable service address or key nothing is sent: every operation fails
// at once with "The account service is not configured." (sign-out, which never fails, just
// completes).
//
// Main thread only: requests go through a network manager that lives there, and every
// operation completes there, exactly once; disposing an operation aborts its request.

#include "account/AccountServiceConfig.h"
#include "account/AuthSession.h"
#include "account/SupabaseError.h"
#include "rx/Result.h"
#include "rx/Single.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace ostrel {

class SupabaseAuthClient {
public:
    using Clock = std::function<QDateTime()>;
    // A JSON body: one object of text values.
    using Fields = QMap<QString, QString>;

    struct Options {
        // What every request goes through; null: the application's shared network manager.
        QPointer<QNetworkAccessManager> session;
        AccountServiceConfig service = AccountServiceConfig::fromSettings();
        // The time a token answer is decoded at; null: the system clock.
        Clock now;
        // Trusted besides the system's certificate authorities (a test's own); verification
        // itself cannot be turned off.
        QList<QSslCertificate> extraAuthorities;
    };

    static constexpr int timeoutMs = 60000;
    // Lifetime assumed for an access token whose answer gives none.
    static constexpr qint64 defaultLifetimeSeconds = 3600;

    // Over the shared network manager, with the service settings of the preferences.
    SupabaseAuthClient();
    explicit SupabaseAuthClient(Options options);

    // The network manager made on first use for the application, owned by its application object.
    static QNetworkAccessManager* sharedSession();

    const AccountServiceConfig& service() const { return m_service; }
    QDateTime now() const { return m_now(); }

    // The token grant "password" with the body "email" and "password".
    rx::Single<AuthSession> signIn(const QString& email, const QString& password) const;
    // POST auth/v1/token?grant_type=<grantType> with `body`; fails with "Unexpected sign-in
    // response from the server." (no status) when the answer lacks a token or the user.
    rx::Single<AuthSession> token(const QString& grantType, const Fields& body) const;
    // POST auth/v1/signup?redirect_to=<site>/email-confirmed.html. A session when the service
    // signed the user in at once; none when it waits for the address to be confirmed.
    rx::Single<std::optional<AuthSession>> signUp(const QString& email, const QString& password) const;
    // POST auth/v1/recover?redirect_to=<site>/reset-password.html; the answer's body is not read.
    rx::Single<rx::Unit> recover(const QString& email) const;
    // POST auth/v1/logout with the bearer token and no body. Never fails: whatever happens to
    // the request, it completes with nothing.
    rx::Single<rx::Unit> logout(const QString& accessToken) const;

    // The shared POST: `body` as JSON; the answer's body for a 2xx status, a `SupabaseError` for
    // any other status, the network's own error when no HTTP answer came.
    rx::Single<QByteArray> postJSON(const QUrl& url, const Fields& body) const;
    // The session of a token answer at the client's time; none when it lacks a token or the user;
    // an error when it is not a token answer at all (not JSON, a field of the wrong type, a user
    // without "id").
    rx::Result<std::optional<AuthSession>> session(const QByteArray& body) const;
    // The error of a failed answer: the service's own text (the first non-empty text of
    // "error_description", "msg", "message", "error"), else "Request failed (HTTP <status>).".
    static SupabaseError httpError(const QByteArray& body, int statusCode);

    // The request as it goes to `url`: timeout, key, redirect rule and TLS settings; with
    // "Content-Type: application/json" when it carries a JSON body.
    QNetworkRequest request(const QUrl& url, bool json) const;

private:
    static rx::Result<std::optional<AuthSession>> decodeSession(const QByteArray& body, const QDateTime& now);
    rx::Single<QByteArray> send(const QNetworkRequest& request, const QByteArray& body) const;

    QPointer<QNetworkAccessManager> m_session;
    AccountServiceConfig m_service;
    Clock m_now;
    QList<QSslCertificate> m_extraAuthorities;
};

} // namespace ostrel
