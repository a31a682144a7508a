// The authentication client against a local HTTPS server: what each request carries, how
// failed answers become the texts the user sees, which token answers make a session, and that
// nothing leaves the computer without a usable service address and key, or to another origin.

#include "AccountTestSupport.h"

#include <QNetworkReply>

using namespace Qt::StringLiterals;

namespace ostrel::test {
namespace {

// Scripts the fixture's local server through its respond callback, runs a client call to its end
// with await, then compares the recorded requests or the outcome. Many tests walk a table of
// cases, where SCOPED_TRACE names the row that failed. Failures are sorted with supabaseError():
// it yields a value for the service's refusals and the client's own verdicts, such as a missing
// configuration, and nothing for errors of the decoder or the network. Expiry times are compared
// exactly with the fixture's now, so the client has to use the same clock. The last test works on
// QSettings alone.
class SupabaseAuthClientTest : public AccountServiceFixture {};

using Fields = std::map<std::string, std::string>;

// Flattens a JSON object into a map that can be compared in one step. A value that is not a string
// becomes the marker "<not text>", so a body of {"password":5} cannot pass for one that carries
// the text "5". A body that is no object gives an empty map.
Fields fieldsOf(const QByteArray& body) {
    const nlohmann::json object = jsonOf(body);
    Fields fields;
    if (!object.is_object()) return fields;
    for (const auto& [key, value] : object.items()) fields[key] = value.is_string() ? value.get<std::string>() : "<not text>";
    return fields;
}

TEST_F(SupabaseAuthClientTest, EachRequestAsBuilt) {
    // The same complete token answer serves all five calls: sign-in, refresh and sign-up can
    // decode it, while recover and logout do not depend on the body. Only the requests are judged
    // here, so the outcomes of the calls are dropped.
    server.respond = [](const RecordedRequest&) { return jsonAnswer(200, TokenAnswer().json()); };
    const SupabaseAuthClient c = client();
    // An empty body in a row means that no body and no content type may be sent, and an empty
    // authorization that no bearer token may appear. Only logout has a bearer token; in the other
    // rows the key travels in the apikey header alone. The password with an umlaut and quotation
    // marks shows that text survives both UTF-8 and JSON escaping.
    const struct {
        const char* name;
        std::function<void()> send;
        QString path;
        QList<QPair<QString, QString>> query;
        Fields body;
        QByteArray authorization;
    } cases[] = {
        {"sign-in", [&] { await(c.signIn(u"ada@example.com"_s, u"p\u00e4ss \"word\""_s)); }, u"/auth/v1/token"_s,
         {{u"grant_type"_s, u"password"_s}}, {{"email", "ada@example.com"}, {"password", "p\u00e4ss \"word\""}}, {}},
        {"refresh", [&] { await(c.token(u"refresh_token"_s, {{u"refresh_token"_s, u"r-1"_s}})); }, u"/auth/v1/token"_s,
         {{u"grant_type"_s, u"refresh_token"_s}}, {{"refresh_token", "r-1"}}, {}},
        {"sign-up", [&] { await(c.signUp(u"new@example.com"_s, u"secret"_s)); }, u"/auth/v1/signup"_s,
         {{u"redirect_to"_s, u"https://ostrel.example/email-confirmed.html"_s}},
         {{"email", "new@example.com"}, {"password", "secret"}}, {}},
        {"recover", [&] { await(c.recover(u"ada@example.com"_s)); }, u"/auth/v1/recover"_s,
         {{u"redirect_to"_s, u"https://ostrel.example/reset-password.html"_s}}, {{"email", "ada@example.com"}}, {}},
        {"logout", [&] { await(c.logout(u"tok.en-1"_s)); }, u"/auth/v1/logout"_s, {}, {}, "Bearer tok.en-1"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The list grows with each request the server reads, so it is emptied first; the count of
        // 1 then also shows that the call sent no second request.
        server.requests.clear();
        row.send();
        ASSERT_EQ(server.requests.size(), 1);
        const RecordedRequest& got = server.requests[0];
        EXPECT_EQ(got.method, "POST");
        EXPECT_EQ(got.path(), row.path);
        // Both sides are compared in decoded form, so a row can give the redirect address as plain
        // text however the client escapes it. The comparison is of lists: an extra item or another
        // order fails too.
        EXPECT_EQ(got.query().queryItems(QUrl::FullyDecoded), row.query);
        EXPECT_EQ(got.header("apikey"), kTestPublishableKey.toUtf8());
        EXPECT_EQ(got.header("Authorization"), row.authorization);
        if (row.body.empty()) {
            EXPECT_TRUE(got.body.isEmpty());
            EXPECT_FALSE(got.hasHeader("Content-Type"));
        } else {
            EXPECT_EQ(got.header("Content-Type"), "application/json");
            EXPECT_EQ(fieldsOf(got.body), row.body);
        }
    }
}

TEST_F(SupabaseAuthClientTest, RequestsTimeOutAfterAMinuteVerifyTheServerAndStayOnTheirOrigin) {
    // Inspects the request as built, without sending it. Qt gives the transfer timeout in
    // milliseconds and applies it to a transfer in which no bytes move, so 60000 limits a silence
    // of one minute and not the total duration.
    const QNetworkRequest request = client().request(QUrl(server.url(u"/auth/v1/token"_s)), true);
    EXPECT_EQ(request.transferTimeout(), 60000);
    EXPECT_EQ(request.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(),
              int(QNetworkRequest::SameOriginRedirectPolicy));
    EXPECT_EQ(request.sslConfiguration().peerVerifyMode(), QSslSocket::VerifyPeer);
}

TEST_F(SupabaseAuthClientTest, AddressesKeepTheirPathAndQueryValuesTravelIntact) {
    server.respond = [](const RecordedRequest&) { return jsonAnswer(200, "{}"); };
    AccountServiceConfig c = config();
    // The base address has a path and a trailing slash. Joined with auth/v1/recover it must give
    // /tenant/auth/v1/recover, with neither a doubled slash nor the tenant part replaced. The web
    // site's trailing slash is put to the same test by the page name added to it.
    c.baseURL = QUrl(server.url(u"/tenant/"_s));
    c.websiteURL = QUrl(u"https://ostrel.example/a+b&c=d/"_s);
    ASSERT_TRUE(await(client(c).recover(u"ada@example.com"_s))->hasValue());
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].path(), u"/tenant/auth/v1/recover"_s);
    // "+" and "&" are encoded: bare, they would reach the service as a blank and a second item.
    EXPECT_EQ(server.requests[0].query().queryItems(QUrl::FullyDecoded),
              (QList<QPair<QString, QString>>{{u"redirect_to"_s, u"https://ostrel.example/a+b&c=d/reset-password.html"_s}}));
}

TEST_F(SupabaseAuthClientTest, ErrorTextOfAFailedAnswer) {
    // The keys are tried in the order error_description, msg, message, error, and the first one
    // holding a non-empty string wins. For {"error_description":5,"msg":"later"} the number is
    // passed over and "later" is the text. When no key qualifies, the text is made from the status
    // passed in, never from the body: the HTML row speaks of 502 but is given 500, and so reads
    // "Request failed (HTTP 500)." A status of -1 stands for no HTTP answer and is kept as it is.
    const struct {
        const char* name;
        QByteArray body;
        int status;
        QString message;
    } cases[] = {
        {"description first", R"({"error":"invalid_grant","error_description":"Invalid login credentials"})", 400,
         u"Invalid login credentials"_s},
        {"empty description skipped", R"({"error_description":"","msg":"Password should be at least 6 characters"})", 422,
         u"Password should be at least 6 characters"_s},
        {"msg before message before error", R"({"error":"e","message":"m","msg":"g"})", 400, u"g"_s},
        {"message before error", R"({"error":"e","message":"m"})", 429, u"m"_s},
        {"error alone", R"({"error":"e"})", 401, u"e"_s},
        {"a number is no text", R"({"error_description":5,"msg":"later"})", 400, u"later"_s},
        {"numbers only", R"({"error_description":1,"msg":2,"message":3,"error":4})", 400, u"Request failed (HTTP 400)."_s},
        {"nulls and objects", R"({"error_description":null,"msg":{"a":"b"},"message":["x"],"error":true})", 403,
         u"Request failed (HTTP 403)."_s},
        {"all empty", R"({"error_description":"","msg":"","message":"","error":""})", 400, u"Request failed (HTTP 400)."_s},
        {"other keys only", R"({"code":400,"detail":"nope"})", 400, u"Request failed (HTTP 400)."_s},
        {"HTML", "<html><body><h1>502 Bad Gateway</h1></body></html>", 500, u"Request failed (HTTP 500)."_s},
        {"JSON array", R"(["error"])", 400, u"Request failed (HTTP 400)."_s},
        {"JSON text", R"("error")", 400, u"Request failed (HTTP 400)."_s},
        {"empty body", "", 503, u"Request failed (HTTP 503)."_s},
        {"not an HTTP answer, text in the body", R"({"msg":"Service unavailable"})", -1, u"Service unavailable"_s},
        {"not an HTTP answer, no text", "\x16\x03\x01garbage", -1, u"Request failed (HTTP -1)."_s},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Equality covers text and status together, so a row with the right words but a lost
        // status fails.
        EXPECT_EQ(SupabaseAuthClient::httpError(row.body, row.status), (SupabaseError{row.message, row.status}));
    }
}

TEST_F(SupabaseAuthClientTest, AFailedAnswerReachesTheCallerWithItsTextAndStatus) {
    // Follows the texts of httpError through a whole sign-in: the status comes from the answer's
    // status line, the text from its body. The 500 row has a body without usable text and must
    // arrive with the substitute text.
    const struct {
        CannedResponse answer;
        SupabaseError expected;
    } cases[] = {
        {jsonAnswer(400, R"({"error":"invalid_grant","error_description":"Invalid login credentials"})"),
         {u"Invalid login credentials"_s, 400}},
        {CannedResponse{500, "Internal Server Error", {{"Content-Type", "text/html"}}, "<html>oops</html>"},
         {u"Request failed (HTTP 500)."_s, 500}},
        {jsonAnswer(422, R"({"msg":"Signups not allowed for this instance"})"),
         {u"Signups not allowed for this instance"_s, 422}},
    };
    for (const auto& row : cases) {
        server.respond = [&](const RecordedRequest&) { return row.answer; };
        const auto outcome = await(client().signIn(u"ada@example.com"_s, u"pw"_s));
        // The outcome is tested before it is opened, because an empty optional has no result to
        // ask. The ASSERT also ends the test before the error is read from a result that holds a
        // value.
        ASSERT_TRUE(outcome && !outcome->hasValue());
        EXPECT_EQ(supabaseError(outcome->error()), row.expected);
    }
}

TEST_F(SupabaseAuthClientTest, SessionOfATokenAnswer) {
    const QDateTime in1h = now.addSecs(3600);
    // A body can end in three ways: a session, a well-formed answer without a session, or a
    // decoding failure. Absent tokens and an absent or null user lead to the second; a value of
    // the wrong type, or a user without an id, to the third. For the lifetime, 120 gives now plus
    // 120 seconds, an absent or null value gives now plus 3600, and "3600" as text or 12.5 fails.
    // In rows that do not decode, the session column is not read.
    const struct {
        const char* name;
        QByteArray body;
        bool decodes;
        std::optional<AuthSession> session;
    } cases[] = {
        {"complete",
         R"({"access_token":"a","refresh_token":"r","expires_in":120,"user":{"id":"u","email":"ada@example.com"}})", true,
         AuthSession{u"a"_s, u"r"_s, now.addSecs(120), u"u"_s, u"ada@example.com"_s}},
        {"no lifetime: an hour",
         R"({"access_token":"a","refresh_token":"r","user":{"id":"u","email":"ada@example.com"}})", true,
         AuthSession{u"a"_s, u"r"_s, in1h, u"u"_s, u"ada@example.com"_s}},
        {"null lifetime: an hour", R"({"access_token":"a","refresh_token":"r","expires_in":null,"user":{"id":"u"}})", true,
         AuthSession{u"a"_s, u"r"_s, in1h, u"u"_s, std::nullopt}},
        {"user without e-mail", R"({"access_token":"a","refresh_token":"r","expires_in":3600,"user":{"id":"u"}})", true,
         AuthSession{u"a"_s, u"r"_s, in1h, u"u"_s, std::nullopt}},
        {"other keys ignored",
         R"({"access_token":"a","refresh_token":"r","expires_in":3600,"expires_at":1,"user":{"id":"u","role":"x"},"x":[1]})",
         true, AuthSession{u"a"_s, u"r"_s, in1h, u"u"_s, std::nullopt}},
        {"no access token", R"({"refresh_token":"r","user":{"id":"u"}})", true, std::nullopt},
        {"no refresh token", R"({"access_token":"a","user":{"id":"u"}})", true, std::nullopt},
        {"no user", R"({"access_token":"a","refresh_token":"r","expires_in":3600})", true, std::nullopt},
        {"null user", R"({"access_token":"a","refresh_token":"r","user":null})", true, std::nullopt},
        {"a user alone (sign-up awaiting confirmation)", R"({"id":"u","email":"ada@example.com","confirmation_sent_at":"x"})",
         true, std::nullopt},
        {"user without id", R"({"access_token":"a","refresh_token":"r","user":{"email":"ada@example.com"}})", false, {}},
        {"token of another type", R"({"access_token":7,"refresh_token":"r","user":{"id":"u"}})", false, {}},
        {"lifetime as text", R"({"access_token":"a","refresh_token":"r","expires_in":"3600","user":{"id":"u"}})", false, {}},
        {"lifetime with a fraction", R"({"access_token":"a","refresh_token":"r","expires_in":12.5,"user":{"id":"u"}})", false,
         {}},
        {"user as text", R"({"access_token":"a","refresh_token":"r","user":"u"})", false, {}},
        {"not JSON", "<html></html>", false, {}},
        {"empty", "", false, {}},
        {"an array", R"([{"access_token":"a"}])", false, {}},
    };
    const SupabaseAuthClient c = client();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The decoder is called directly with the bytes, so no server takes part. The ASSERT below
        // it has to come before value() or error() is read, since the row decides which of the two
        // exists.
        const auto result = c.session(row.body);
        ASSERT_EQ(result.hasValue(), row.decodes);
        if (row.decodes) EXPECT_EQ(result.value(), row.session);
        else EXPECT_FALSE(supabaseError(result.error())) << "a decoding error, not the service's";
    }
}

TEST_F(SupabaseAuthClientTest, ATokenAnswerWithoutTokenOrUserIsUnexpected) {
    // These bodies decode without an error but hold no session. Sign-in and refresh cannot do
    // without one, so both turn that into unexpectedResponse(), whereas sign-up accepts the same
    // finding as a pending confirmation.
    const struct {
        const char* name;
        QByteArray body;
    } cases[] = {
        {"no user", R"({"access_token":"a","refresh_token":"r"})"},
        {"no refresh token", R"({"access_token":"a","user":{"id":"u"}})"},
        {"empty object", "{}"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        server.respond = [&](const RecordedRequest&) { return jsonAnswer(200, row.body); };
        // Sign-in and refresh run against the same answer, so the rule is checked for both ways of
        // asking for a token.
        for (const auto& single : {client().signIn(u"a@b.c"_s, u"pw"_s),
                                   client().token(u"refresh_token"_s, {{u"refresh_token"_s, u"r"_s}})}) {
            const auto outcome = await(single);
            ASSERT_TRUE(outcome && !outcome->hasValue());
            EXPECT_EQ(supabaseError(outcome->error()), SupabaseError::unexpectedResponse());
            EXPECT_EQ(outcome->error().message, u"Unexpected sign-in response from the server."_s);
        }
    }
    // A 2xx answer that is no token answer at all is the decoder's failure.
    server.respond = [](const RecordedRequest&) { return jsonAnswer(200, "<html>maintenance</html>"); };
    // The status is 200, but the body is no JSON. The failure therefore carries no SupabaseError,
    // which tells it apart from the rows above, where the JSON could be read and only lacked
    // something.
    const auto outcome = await(client().signIn(u"a@b.c"_s, u"pw"_s));
    ASSERT_TRUE(outcome && !outcome->hasValue());
    EXPECT_FALSE(supabaseError(outcome->error()));
}

TEST_F(SupabaseAuthClientTest, SignUpPendingConfirmationHasNoSessionAndIsNoError) {
    server.respond = [](const RecordedRequest&) {
        return jsonAnswer(200, R"({"id":"u-9","email":"new@example.com","confirmation_sent_at":"2026-03-14T15:09:26Z"})");
    };
    // The value has three layers: whether the call delivered at all, whether it succeeded, and
    // whether there is a session. Pending confirmation is delivered, successful and without a
    // session, so a caller must test the innermost optional before using it.
    const auto pending = await(client().signUp(u"new@example.com"_s, u"secret"_s));
    ASSERT_TRUE(pending && pending->hasValue());
    EXPECT_EQ(pending->value(), std::nullopt);

    // The other form of a successful sign-up: the service answers with tokens at once, and the
    // same call then yields a full session.
    TokenAnswer answer;
    answer.userId = u"u-9"_s;
    server.respond = [&](const RecordedRequest&) { return jsonAnswer(200, answer.json()); };
    const auto signedIn = await(client().signUp(u"new@example.com"_s, u"secret"_s));
    ASSERT_TRUE(signedIn && signedIn->hasValue() && signedIn->value());
    EXPECT_EQ(signedIn->value()->userId, u"u-9"_s);
    EXPECT_EQ(signedIn->value()->expiresAt, now.addSecs(3600));
}

TEST_F(SupabaseAuthClientTest, RecoverySucceedsOnAny2xxBody) {
    // Only the status decides here. Invalid JSON and an empty body would fail in a call that
    // decodes its answer, but recovery has nothing to read from a success. The 429 further down
    // shows that failed answers still have their text read.
    for (const QByteArray& body : {QByteArray("{}"), QByteArray("not json"), QByteArray()}) {
        server.respond = [&](const RecordedRequest&) { return CannedResponse{200, "OK", {}, body}; };
        const auto outcome = await(client().recover(u"ada@example.com"_s));
        ASSERT_TRUE(outcome);
        EXPECT_TRUE(outcome->hasValue()) << body.toStdString();
    }
    server.respond = [](const RecordedRequest&) { return jsonAnswer(429, R"({"msg":"For security purposes, wait."})"); };
    const auto limited = await(client().recover(u"ada@example.com"_s));
    ASSERT_TRUE(limited && !limited->hasValue());
    EXPECT_EQ(supabaseError(limited->error()), (SupabaseError{u"For security purposes, wait."_s, 429}));
}

TEST_F(SupabaseAuthClientTest, WithoutAnHttpAnswerTheNetworksOwnErrorComesBack) {
    // A closed port, bytes that are no HTTP answer, and a server the client has no reason to
    // trust: none is the service's word, so none is a SupabaseError.
    server.respond = [](const RecordedRequest&) { return rawAnswer("SSH-2.0-OpenSSH_9.2\r\n"); };
    AccountServiceConfig closed = config();
    // The port comes from closedLocalPort(), so the connection itself is refused and no TLS
    // exchange begins.
    closed.baseURL = QUrl(u"https://127.0.0.1:%1"_s.arg(closedLocalPort()));
    SupabaseAuthClient::Options untrusting = clientOptions();
    // Without the extra authority the test server's certificate has no trusted issuer, so the
    // handshake must fail although the server is running.
    untrusting.extraAuthorities.clear();
    // A manager of its own: Qt may resume a TLS session another client of the same manager
    // verified with the test authority.
    QNetworkAccessManager separate;
    // The manager is declared before the table of clients, so it is destroyed after the client
    // that points to it.
    untrusting.session = &separate;

    const struct {
        const char* name;
        SupabaseAuthClient client;
        // Tells how far the exchange got. With "not HTTP" the handshake succeeds and the server
        // reads the request before sending its unusable reply. With an untrusted certificate the
        // client stops during the handshake, so the password in the request is never sent.
        bool requestRead;
    } cases[] = {
        {"closed port", client(closed), false},
        {"not HTTP", client(), true},
        {"untrusted certificate", SupabaseAuthClient(untrusting), false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        server.requests.clear();
        const auto outcome = await(row.client.signIn(u"a@b.c"_s, u"pw"_s));
        ASSERT_TRUE(outcome && !outcome->hasValue());
        EXPECT_FALSE(supabaseError(outcome->error()));
        EXPECT_EQ(outcome->error().domain, u"QNetworkReply"_s);
        EXPECT_FALSE(outcome->error().message.isEmpty());
        EXPECT_EQ(!server.requests.isEmpty(), row.requestRead) << "an unverified server reads nothing";
    }
}

TEST_F(SupabaseAuthClientTest, ARequestWhoseNetworkGoesEndsWithAnErrorUnlessItWasCancelled) {
    // The service never answers; the network manager is deleted while the request is out (the
    // program ends). A caller still waiting hears of it once; one that let go hears nothing.
    server.respond = [](const RecordedRequest&) { return noAnswer(); };
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "waiting");
        server.requests.clear();
        // Held by a pointer of its own so that it can be deleted in the middle of a request, while
        // the client and the subscription still exist.
        auto separate = std::make_unique<QNetworkAccessManager>();
        SupabaseAuthClient::Options o = clientOptions();
        o.session = separate.get();
        const SupabaseAuthClient c(o);
        // Counted apart from the outcome, because a second delivery would merely overwrite the
        // first and go unnoticed.
        int calls = 0;
        std::optional<rx::Result<AuthSession>> outcome;
        rx::Disposable request = c.signIn(u"a@b.c"_s, u"pw"_s).subscribe([&](rx::Result<AuthSession> r) {
            ++calls;
            outcome = std::move(r);
        });
        // The request has to be at the server before the manager goes; otherwise the test could
        // end a request that was never sent.
        ASSERT_TRUE(waitUntil([&] { return !server.requests.isEmpty(); }));
        // The order matters: the subscription is given up first, so the end of the manager finds
        // no listener and calls must stay 0.
        if (cancelled) request.dispose();
        separate.reset();
        // Gives a late or repeated delivery the chance to arrive before the calls are counted.
        processEvents();
        if (cancelled) {
            EXPECT_EQ(calls, 0);
            continue;
        }
        EXPECT_EQ(calls, 1);
        ASSERT_TRUE(outcome && !outcome->hasValue());
        EXPECT_FALSE(supabaseError(outcome->error()));
        EXPECT_EQ(outcome->error().domain, u"QNetworkReply"_s);
        EXPECT_EQ(outcome->error().code, QNetworkReply::OperationCanceledError);
    }
}

TEST_F(SupabaseAuthClientTest, LogoutNeverFails) {
    AccountServiceConfig closed = config();
    closed.baseURL = QUrl(u"https://127.0.0.1:%1"_s.arg(closedLocalPort()));
    // The first four rows are answered by the fixture's server. "unreachable" brings its own
    // configuration with a closed port, so its empty answer is never sent. Refusals, server errors
    // and network failures must all end as success, since the user's signing out cannot depend on
    // the service.
    const struct {
        const char* name;
        CannedResponse answer;
        std::optional<AccountServiceConfig> service;
    } cases[] = {
        {"204", CannedResponse{204, "No Content", {}, {}}, std::nullopt},
        {"401", jsonAnswer(401, R"({"msg":"invalid JWT"})"), std::nullopt},
        {"500", CannedResponse{500, "Oops", {}, "<html/>"}, std::nullopt},
        {"not HTTP", rawAnswer("garbage"), std::nullopt},
        {"unreachable", {}, closed},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        server.respond = [&](const RecordedRequest&) { return row.answer; };
        const auto outcome = await(client(row.service).logout(u"t"_s));
        ASSERT_TRUE(outcome);
        EXPECT_TRUE(outcome->hasValue());
    }
}

TEST_F(SupabaseAuthClientTest, RedirectsAreFollowedOnlyWithinTheOrigin) {
    TestHttpsServer elsewhere; // the same host on another port: another origin
    elsewhere.respond = [](const RecordedRequest&) { return jsonAnswer(200, TokenAnswer().json()); };
    bool toElsewhere = false;
    // Sends a first request on to /moved plus its own target, so
    // /auth/v1/token?grant_type=password becomes /moved/auth/v1/token?grant_type=password. Paths
    // already under /moved/ get the final answer; without that branch the redirect would repeat
    // itself. The flag is captured by reference, so changing it later switches the destination
    // without replacing the callback.
    server.respond = [&](const RecordedRequest& request) {
        if (request.path().startsWith(u"/moved/"_s)) return jsonAnswer(200, TokenAnswer().json());
        const QString moved = (toElsewhere ? elsewhere.url(u"/moved"_s) : server.url(u"/moved"_s)) +
                              QString::fromUtf8(request.target);
        // Status 307 requires the method and the body to be repeated. A followed redirect thus
        // carries the password along, which is why its destination matters.
        return CannedResponse{307, "Temporary Redirect", {{"Location", moved.toUtf8()}}, {}};
    };
    // This manager-wide policy would permit a move from HTTPS to HTTPS on another port. The
    // refusals below therefore prove that the policy set on the request takes precedence.
    network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy); // the request's own rule wins
    const SupabaseAuthClient c = client();

    const auto same = await(c.signIn(u"ada@example.com"_s, u"pw"_s));
    ASSERT_TRUE(same && same->hasValue());
    ASSERT_EQ(server.requests.size(), 2);
    EXPECT_EQ(server.requests[1].path(), u"/moved/auth/v1/token"_s);
    EXPECT_EQ(server.requests[1].header("apikey"), kTestPublishableKey.toUtf8());
    EXPECT_EQ(fieldsOf(server.requests[1].body), (Fields{{"email", "ada@example.com"}, {"password", "pw"}}));

    // Neither the password, nor the key, nor a bearer token goes to another origin.
    toElsewhere = true;
    const auto signIn = await(c.signIn(u"ada@example.com"_s, u"pw"_s));
    ASSERT_TRUE(signIn);
    EXPECT_FALSE(signIn->hasValue());
    const auto recover = await(c.recover(u"ada@example.com"_s));
    ASSERT_TRUE(recover);
    EXPECT_FALSE(recover->hasValue());
    // The refused redirect is an error inside the client, but logout completes all the same.
    EXPECT_TRUE(await(c.logout(u"bearer-secret"_s))->hasValue());
    // Two requests came from the followed sign-in. Sign-in, recovery and logout then add one each,
    // the first stop before the refused redirect: 2 + 3 = 5.
    EXPECT_EQ(server.requests.size(), 5);
    EXPECT_EQ(elsewhere.connectionCount(), 0);
}

TEST_F(SupabaseAuthClientTest, WithoutAUsableAddressOrKeyNothingIsSent) {
    PlainHttpServer plain;
    // Copies the working configuration and changes one value, so a row's refusal can only come
    // from that value.
    const auto with = [&](auto change) {
        AccountServiceConfig c = config();
        change(c);
        return c;
    };
    const struct {
        const char* name;
        AccountServiceConfig service;
        bool siteNeededOnly; // sign-in, refresh and logout still work
    } cases[] = {
        {"no address", with([](auto& c) { c.baseURL = QUrl(); }), false},
        {"plain http", with([&](auto& c) { c.baseURL = QUrl(u"http://127.0.0.1:%1"_s.arg(plain.port())); }), false},
        {"no host", with([](auto& c) { c.baseURL = QUrl(u"https:///path"_s); }), false},
        {"no key", with([](auto& c) { c.publishableKey.clear(); }), false},
        {"no web site", with([](auto& c) { c.websiteURL = QUrl(); }), true},
        {"web site over http", with([](auto& c) { c.websiteURL = QUrl(u"http://ostrel.example"_s); }), true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const SupabaseAuthClient c = client(row.service);
        // Both counters run on from row to row, so each row compares with its own starting values
        // and not with zero.
        const int before = network.created;
        const int connections = server.connectionCount();
        const auto notConfigured = [&](const auto& single) {
            // At once: within the subscription, with no turn of the event loop.
            std::optional<Error> failure;
            // The failure is looked at as soon as subscribe returns. A client that reported
            // through the event loop would leave it empty, and the check would fail.
            single.subscribe([&](const auto& r) {
                if (!r.hasValue()) failure = r.error();
            });
            return failure && supabaseError(*failure) == SupabaseError::notConfigured() &&
                   failure->message == u"The account service is not configured."_s;
        };
        // Sign-up and recovery both send a redirect_to built from the web site's address, so they
        // are refused in every row, including those where only that address is unusable.
        EXPECT_TRUE(notConfigured(c.signUp(u"a@b.c"_s, u"pw"_s)));
        EXPECT_TRUE(notConfigured(c.recover(u"a@b.c"_s)));
        if (!row.siteNeededOnly) {
            EXPECT_TRUE(notConfigured(c.signIn(u"a@b.c"_s, u"pw"_s)));
            EXPECT_TRUE(notConfigured(c.token(u"refresh_token"_s, {{u"refresh_token"_s, u"r"_s}})));
            bool loggedOut = false;
            c.logout(u"t"_s).subscribe([&](const auto& r) { loggedOut = r.hasValue(); });
            EXPECT_TRUE(loggedOut) << "signing out still completes";
            processEvents();
            // Stronger than counting connections: the network manager was not even asked to create
            // a request.
            EXPECT_EQ(network.created, before);
        }
        processEvents();
        EXPECT_EQ(server.connectionCount(), connections);
    }
    // Checked after the loop, because the "plain http" row points at this server and its usable
    // port must not have tempted the client.
    EXPECT_EQ(plain.requestCount, 0);
}

TEST(AccountServiceConfigTest, EachValueComesFromItsPreferenceOrTheBuild) {
    // QSettings keeps its values beyond a single test, so leftovers are removed before the
    // defaults are compared, and this test's own values at the end.
    QSettings().clear();
    EXPECT_EQ(AccountServiceConfig::fromSettings(), AccountServiceConfig::buildDefaults());

    // The stored address has blanks and a line break around it, as pasted text may have; they must
    // be gone when it is read. The web site is not stored, so it alone falls back to the build's
    // value.
    QSettings().setValue(AccountServiceConfig::baseURLKey, u" https://auth.example.org \n"_s);
    QSettings().setValue(AccountServiceConfig::publishableKeyKey, kTestPublishableKey);
    const AccountServiceConfig read = AccountServiceConfig::fromSettings();
    EXPECT_EQ(read.baseURL, QUrl(u"https://auth.example.org"_s));
    EXPECT_EQ(read.publishableKey, kTestPublishableKey);
    EXPECT_EQ(read.websiteURL, AccountServiceConfig::buildDefaults().websiteURL);
    EXPECT_EQ(read.endpoint(u"token"_s), QUrl(u"https://auth.example.org/auth/v1/token"_s));
    // Reading writes nothing back.
    EXPECT_EQ(QSettings().allKeys().size(), 2);
    QSettings().clear();
}

} // namespace
} // namespace ostrel::test
