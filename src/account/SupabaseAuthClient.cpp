/*
 * Turns each account operation into one POST and its answer into a typed result. An operation
 * takes its endpoint from the service settings, adds a query item where needed and hands its
 * fields to postJSON(), which encodes them and passes the finished request to send(); logout() has
 * no JSON body and calls send() directly. send() alone touches the network and sorts answers by
 * status, so the map and flatMap steps behind it see only 2xx bodies. Callbacks capture the clock
 * or the network manager, not the client, so a running operation does not need the client object
 * to stay alive.
 */
#include "account/SupabaseAuthClient.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QSslSocket>

#include "storage/JsonRecord.h"

#include <cmath>

namespace ostrel {

namespace {

// Longer than any token lives; beyond it the expiry date would leave the calendar.
constexpr double kLongestLifetimeSeconds = 1e11;

Error decodingError() {
    return Error{QStringLiteral("JSON"), 1, QStringLiteral("The account service's answer could not be read.")};
}

Error encodingError() {
    return Error{QStringLiteral("JSON"), 2, QStringLiteral("The request could not be encoded.")};
}

// The one query item, name and value fully percent-encoded: a "+" or "&" in an address would
// otherwise reach the service as a blank or as a second item.
QUrl withQueryItem(QUrl url, const QString& name, const QString& value) {
    url.setQuery(QString::fromLatin1(QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value)),
                 QUrl::StrictMode);
    return url;
}

// Text at `key`: none when absent or null, an error when of another type.
rx::Result<std::optional<QString>> optionalText(const JsonValue& object, const char* key) {
    const JsonValue* value = jsonOptionalMember(object, key);
    if (!value) return std::optional<QString>();
    if (!value->IsString()) return decodingError();
    return std::optional<QString>(jsonText(*value));
}

// A whole number of seconds at `key`: none when absent or null, an error otherwise.
rx::Result<std::optional<qint64>> optionalSeconds(const JsonValue& object, const char* key) {
    const JsonValue* it = jsonOptionalMember(object, key);
    if (!it) return std::optional<qint64>();
    if (!it->IsNumber()) return decodingError();
    const double value = it->GetDouble();
    // The finite test comes first, and the bound keeps the cast below within qint64. 3600 and
    // 3600.0 pass, 3600.5 is refused.
    if (!std::isfinite(value) || std::trunc(value) != value || std::abs(value) > kLongestLifetimeSeconds)
        return decodingError();
    // A number written as 3600 is taken as the integer it is; one written as 3600.0 is held as a
    // double and goes through the cast, which is exact for whole values of this size.
    if (it->IsInt64()) return std::optional<qint64>(it->GetInt64());
    return std::optional<qint64>(static_cast<qint64>(value));
}

} // namespace

SupabaseAuthClient::SupabaseAuthClient() : SupabaseAuthClient(Options()) {}

// A manager that was never given and one already deleted look the same through the QPointer, and
// both lead to the shared one.
SupabaseAuthClient::SupabaseAuthClient(Options options)
    : m_session(options.session ? options.session : QPointer<QNetworkAccessManager>(sharedSession())),
      m_service(std::move(options.service)), m_now(std::move(options.now)),
      m_extraAuthorities(std::move(options.extraAuthorities)) {
    // From here on the clock can be called without a check; calling an empty std::function would
    // throw.
    if (!m_now) m_now = [] { return QDateTime::currentDateTimeUtc(); };
}

QNetworkAccessManager* SupabaseAuthClient::sharedSession() {
    // Owned by the application object, so it goes before the network stack is torn down.
    static QPointer<QNetworkAccessManager> shared;
    // The QPointer clears itself when the application object deletes the manager, so a later call
    // builds a new one instead of returning a dangling pointer.
    if (!shared) shared = new QNetworkAccessManager(QCoreApplication::instance());
    return shared;
}

QNetworkRequest SupabaseAuthClient::request(const QUrl& url, bool json) const {
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    if (json) request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("apikey", m_service.publishableKey.toUtf8());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // A copy of the process-wide configuration: the extra authorities added below count for this
    // request only.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!m_extraAuthorities.isEmpty()) tls.addCaCertificates(m_extraAuthorities);
    // Set explicitly, so that a default configuration changed elsewhere in the process cannot
    // relax it.
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);
    return request;
}

rx::Single<QByteArray> SupabaseAuthClient::send(const QNetworkRequest& request, const QByteArray& body) const {
    // Everything needed is captured by value. The manager is held weakly because it may be deleted
    // between building the operation and running it.
    return rx::Single<QByteArray>::create([manager = m_session, request, body](const rx::Single<QByteArray>::Callback& done) {
        if (!manager) {
            done(Error{QStringLiteral("QNetworkReply"), QNetworkReply::UnknownNetworkError,
                       QStringLiteral("The network is not available.")});
            return rx::Disposable();
        }
        QPointer<QNetworkReply> reply = manager->post(request, body);
        // A reply deleted unfinished (its manager went first) still ends the request, with an error:
        // otherwise nothing would ever answer whoever waits for it. After an answer or a cancel this
        // comes second and changes nothing.
        QObject::connect(reply, &QObject::destroyed, [done] {
            done(Error{QStringLiteral("QNetworkReply"), QNetworkReply::OperationCanceledError,
                       QStringLiteral("The request ended before an answer came.")});
        });
        const QMetaObject::Connection connection =
            QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done] {
                // The deletion waits for the event loop, so the reply can still be read in the
                // rest of this handler.
                reply->deleteLater();
                // Qt reports a 4xx or 5xx answer as a reply error too: the status decides first,
                // and only a reply without one is a failure of the network.
                const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                if (!status.isValid()) {
                    done(Error{QStringLiteral("QNetworkReply"), static_cast<int>(reply->error()), reply->errorString()});
                    return;
                }
                const int code = status.toInt();
                const QByteArray answer = reply->readAll();
                if (code >= 200 && code <= 299) done(answer);
                else done(httpError(answer, code).toError());
            });
        return rx::Disposable::create([reply, connection] {
            // The disconnect must come before abort(), which emits finished() itself: otherwise
            // the handler above would run and deliver an answer to an operation that was just
            // cancelled.
            QObject::disconnect(connection);
            // The reply may already be gone after a normal finish, as the handler above schedules
            // its deletion.
            if (!reply) return;
            reply->abort();
            reply->deleteLater();
        });
    });
}

rx::Single<QByteArray> SupabaseAuthClient::postJSON(const QUrl& url, const Fields& body) const {
    // Checked before the body is built, so no password is encoded for an address that cannot be
    // used. QUrl keeps schemes in lower case, so "HTTPS" in the settings passes too.
    if (m_service.publishableKey.isEmpty() || url.scheme() != u"https")
        return rx::Single<QByteArray>::error(SupabaseError::notConfigured().toError());
    JsonWriter object;
    object.beginObject();
    // QMap iterates in key order, so the same fields give the same bytes whatever order they were
    // listed in.
    for (auto it = body.cbegin(); it != body.cend(); ++it) object.key(it.key()).text(it.value());
    const auto encoded = object.endObject().take();
    if (!encoded) return rx::Single<QByteArray>::error(encodingError());
    return send(request(url, true), *encoded);
}

SupabaseError SupabaseAuthClient::httpError(const QByteArray& body, int statusCode) {
    JsonDocument parsed;
    if (!parseJson(body, parsed)) {
        // The order of the keys is the order of preference, and empty text is passed over:
        // {"msg":"","error":"invalid_grant"} gives "invalid_grant".
        for (const char* key : {"error_description", "msg", "message", "error"}) {
            const auto text = jsonTextMember(parsed, key);
            if (text && !text->isEmpty()) return SupabaseError{*text, statusCode};
        }
    }
    // Also reached when the body is not JSON at all, such as a proxy's HTML page: a 502 then reads
    // "Request failed (HTTP 502)."
    return SupabaseError{QStringLiteral("Request failed (HTTP %1).").arg(statusCode), statusCode};
}

rx::Result<std::optional<AuthSession>> SupabaseAuthClient::session(const QByteArray& body) const {
    return decodeSession(body, now());
}

// Has three outcomes that callers must keep apart: an error for a malformed answer, an empty
// optional for a well-formed one without a full session, and the session itself. It is static and
// takes the time as an argument, so callbacks can use it without a client.
rx::Result<std::optional<AuthSession>> SupabaseAuthClient::decodeSession(const QByteArray& body, const QDateTime& now) {
    using Outcome = rx::Result<std::optional<AuthSession>>;
    JsonDocument answer;
    if (parseJson(body, answer) || !answer.IsObject()) return Outcome(decodingError());

    const auto accessToken = optionalText(answer, "access_token");
    const auto refreshToken = optionalText(answer, "refresh_token");
    const auto expiresIn = optionalSeconds(answer, "expires_in");
    if (!accessToken) return Outcome(accessToken.error());
    if (!refreshToken) return Outcome(refreshToken.error());
    if (!expiresIn) return Outcome(expiresIn.error());

    std::optional<QString> userId;
    std::optional<QString> email;
    // A missing or null user is no error here; it leaves userId empty, and the check further down
    // then gives no session.
    if (const JsonValue* user = jsonOptionalMember(answer, "user")) {
        if (!user->IsObject()) return Outcome(decodingError());
        const auto id = optionalText(*user, "id");
        if (!id) return Outcome(id.error());
        if (!id.value()) return Outcome(decodingError()); // a user always has an identifier
        const auto userEmail = optionalText(*user, "email");
        if (!userEmail) return Outcome(userEmail.error());
        userId = id.value();
        email = userEmail.value();
    }

    // The fields were checked for type above, so what is missing here is truly absent or null. An
    // answer of {} ends here, with no session and no error.
    if (!accessToken.value() || !refreshToken.value() || !userId) return Outcome(std::optional<AuthSession>());
    AuthSession session;
    session.accessToken = *accessToken.value();
    session.refreshToken = *refreshToken.value();
    // Counted from the moment of decoding, not of sending: an answer read at 12:00:00 UTC with
    // "expires_in" 600 expires at 12:10:00, and without that field at 13:00:00.
    session.expiresAt = now.toUTC().addSecs(expiresIn.value().value_or(defaultLifetimeSeconds));
    session.userId = *userId;
    session.email = email;
    return Outcome(std::optional<AuthSession>(std::move(session)));
}

rx::Single<AuthSession> SupabaseAuthClient::signIn(const QString& email, const QString& password) const {
    return token(QStringLiteral("password"), {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
}

rx::Single<AuthSession> SupabaseAuthClient::token(const QString& grantType, const Fields& body) const {
    const std::optional<QUrl> endpoint = m_service.endpoint(QStringLiteral("token"));
    if (!endpoint) return rx::Single<AuthSession>::error(SupabaseError::notConfigured().toError());
    const QUrl url = withQueryItem(*endpoint, QStringLiteral("grant_type"), grantType);
    const Clock clock = m_now;
    // The clock is read when the answer arrives, not when the operation is built, so a slow
    // request does not shorten the computed lifetime.
    return postJSON(url, body).flatMap([clock](const QByteArray& answer) {
        auto decoded = decodeSession(answer, clock());
        if (!decoded) return rx::Single<AuthSession>::error(decoded.error());
        // An answer without a session is a failure for a token grant, whereas signUp() passes the
        // same outcome on as a valid result.
        if (!decoded.value()) return rx::Single<AuthSession>::error(SupabaseError::unexpectedResponse().toError());
        return rx::Single<AuthSession>::just(*decoded.value());
    });
}

rx::Single<std::optional<AuthSession>> SupabaseAuthClient::signUp(const QString& email, const QString& password) const {
    using Outcome = rx::Single<std::optional<AuthSession>>;
    const std::optional<QUrl> endpoint = m_service.endpoint(QStringLiteral("signup"));
    const std::optional<QUrl> confirmed = m_service.websitePage(QStringLiteral("/email-confirmed.html"));
    if (!endpoint || !confirmed) return Outcome::error(SupabaseError::notConfigured().toError());
    // The page address is encoded a second time as a query value: a "%20" in it travels as
    // "%2520", and the service's one decoding gives back the address as written.
    const QUrl url = withQueryItem(*endpoint, QStringLiteral("redirect_to"), confirmed->toString(QUrl::FullyEncoded));
    const Clock clock = m_now;
    return postJSON(url, {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}})
        .flatMap([clock](const QByteArray& answer) {
            auto decoded = decodeSession(answer, clock());
            if (!decoded) return Outcome::error(decoded.error());
            // An empty optional goes through unchanged; the caller must test for it before using
            // the session.
            return Outcome::just(decoded.value());
        });
}

rx::Single<rx::Unit> SupabaseAuthClient::recover(const QString& email) const {
    const std::optional<QUrl> endpoint = m_service.endpoint(QStringLiteral("recover"));
    const std::optional<QUrl> reset = m_service.websitePage(QStringLiteral("/reset-password.html"));
    if (!endpoint || !reset) return rx::Single<rx::Unit>::error(SupabaseError::notConfigured().toError());
    const QUrl url = withQueryItem(*endpoint, QStringLiteral("redirect_to"), reset->toString(QUrl::FullyEncoded));
    // Errors skip the map, so completing with a Unit means the service answered with a 2xx status.
    return postJSON(url, {{QStringLiteral("email"), email}}).map([](const QByteArray&) { return rx::Unit{}; });
}

rx::Single<rx::Unit> SupabaseAuthClient::logout(const QString& accessToken) const {
    const std::optional<QUrl> endpoint = m_service.endpoint(QStringLiteral("logout"));
    // With no endpoint there is nothing to send, and the operation still completes, as callers of
    // sign-out have no failure to handle.
    if (!endpoint) return rx::Single<rx::Unit>::just(rx::Unit{});
    // Built here rather than through postJSON(), which writes a JSON object as the body and has no
    // place for the bearer header.
    QNetworkRequest logoutRequest = request(*endpoint, false);
    logoutRequest.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
    // Mapping to Unit first gives catchError() the type it has to replace, so a network failure,
    // an error status and a success all end the same way.
    return send(logoutRequest, QByteArray())
        .map([](const QByteArray&) { return rx::Unit{}; })
        .catchError([](const Error&) { return rx::Single<rx::Unit>::just(rx::Unit{}); });
}

} // namespace ostrel
