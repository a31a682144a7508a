// The HTTP Request step against a real local HTTPS server whose certificate comes from a test CA
// handed to the step's client; verification stays on throughout.

#include "ExecutorHarness.h"
#include "TestHttpsServer.h"

#include "workflow/executor/WorkflowHttpClient.h"
#include "workflow/executor/WorkflowStepHandlers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace ostrel::test {
namespace {

const QString httpsOnly = u"HTTP Request: only HTTPS URLs are supported \u2014 use an 'https://' URL (cleartext HTTP is "
                          u"blocked by App Transport Security)."_s;

class WorkflowHttpRequestTest : public ExecutorHarness {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listening());
        WorkflowHttpClient::shared().addCertificateAuthorities({testAuthority()});
    }
    void TearDown() override { WorkflowHttpClient::shared().resetCertificateAuthorities(); }

    struct Outcome {
        bool completed = false;
        std::optional<QString> failure;
    };

    // Dispatches one HTTP node outside a run and waits for its answer.
    Outcome send(const std::function<void(WorkflowStepConfig&)>& configure) {
        node = WorkflowNode{QUuid::createUuid(), QPointF(), WorkflowStepConfig(WorkflowStepKind::httpRequest)};
        node.config.edit().httpUrl = server.url(u"/api"_s);
        configure(node.config.edit());
        auto outcome = std::make_shared<Outcome>();
        bag += executor->dispatchStep(node).subscribe([outcome](rx::Result<rx::Unit> r) {
            outcome->completed = true;
            if (!r.hasValue()) outcome->failure = r.error().message;
        });
        EXPECT_TRUE(waitUntil([&] { return outcome->completed; }));
        return *outcome;
    }
    std::optional<WorkflowHttpDetails> details() const {
        const auto& pending = executor->pendingHttpDetails();
        if (!pending.contains(node.id)) return std::nullopt;
        return pending.value(node.id);
    }

    TestHttpsServer server;
    WorkflowNode node;
    rx::DisposeBag bag;
};

TEST_F(WorkflowHttpRequestTest, OnlyHttpsUrlsThatParseAreSent) {
    executor->setVariable(u"host"_s, u"127.0.0.1"_s);
    const struct {
        QString url;
        QString failure;
    } cases[] = {
        {u"http://127.0.0.1/x"_s, httpsOnly},
        {u"127.0.0.1/x"_s, httpsOnly},
        {u"ftp://127.0.0.1/x"_s, httpsOnly},
        {u"https://${nohost}/x"_s, u"HTTP Request: invalid URL 'https://${nohost}/x'."_s},
        {u"  https://a b/\n"_s, u"HTTP Request: invalid URL 'https://a b/'."_s},
        {u"\t"_s, u"HTTP Request: invalid URL ''."_s},
    };
    for (const auto& c : cases) {
        const Outcome outcome = send([&](auto& config) { config.httpUrl = c.url; });
        EXPECT_EQ(outcome.failure, c.failure) << c.url.toStdString();
        EXPECT_FALSE(details()) << "nothing sent, nothing recorded";
    }
    EXPECT_TRUE(server.requests.isEmpty());

    // The scheme in capitals and an interpolated, padded URL are fine.
    const Outcome ok = send([&](auto& config) {
        config.httpUrl = u" \nHTTPS://${host}:"_s + QString::number(server.port()) + u"/caps \n"_s;
        config.httpMethod = WorkflowHttpMethod::get;
    });
    EXPECT_FALSE(ok.failure);
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].target, "/caps");
    EXPECT_EQ(details()->url, u"HTTPS://127.0.0.1:"_s + QString::number(server.port()) + u"/caps"_s);
}

TEST_F(WorkflowHttpRequestTest, PastedHeaderLinesAreCleanedAndSent) {
    executor->setVariable(u"token"_s, u"\"quoted\""_s);
    const Outcome outcome = send([](auto& c) {
        c.httpMethod = WorkflowHttpMethod::get;
        c.httpHeaders = u"{\n"
                        u"  \"Content-Type\": \u201Capplication/json\u201D,   \n"
                        u"no colon here\n"
                        u"   : empty name\n"
                        u"\n"
                        u"'X-Ref': '${token}',\n"
                        u"X-Time: 12:30:00\n"
                        u"x-dup: one\n"
                        u"X-Dup: two\r\n"
                        u"}"_s;
    });
    EXPECT_FALSE(outcome.failure);
    ASSERT_EQ(server.requests.size(), 1);
    const RecordedRequest& got = server.requests[0];
    EXPECT_EQ(got.header("Content-Type"), "application/json");
    EXPECT_EQ(got.header("X-Ref"), "\"quoted\"") << "the variable's own quotes stay";
    EXPECT_EQ(got.header("X-Time"), "12:30:00");
    EXPECT_EQ(got.header("X-Dup"), "two") << "a later line with the same name replaces the value";
    const QList<WorkflowHttpDetails::Header> expected = {{u"Content-Type"_s, u"application/json"_s},
                                                          {u"X-Ref"_s, u"\"quoted\""_s},
                                                          {u"X-Time"_s, u"12:30:00"_s},
                                                          {u"x-dup"_s, u"one"_s},
                                                          {u"X-Dup"_s, u"two"_s}};
    ASSERT_TRUE(details());
    EXPECT_EQ(details()->requestHeaders, expected) << "every line is listed, in order";
}

TEST_F(WorkflowHttpRequestTest, OnlyPostPutAndPatchSendTheirBody) {
    executor->setVariable(u"empty"_s, QString());
    executor->setVariable(u"v"_s, u"42"_s);
    const struct {
        WorkflowHttpMethod method;
        QString body;
        QByteArray sent; // what the server reads
    } cases[] = {
        {WorkflowHttpMethod::post, u"{\"v\":${v}}"_s, "{\"v\":42}"},
        {WorkflowHttpMethod::put, u"caf\u00E9"_s, "caf\xC3\xA9"},
        {WorkflowHttpMethod::patch, u"p"_s, "p"},
        {WorkflowHttpMethod::post, u"${empty}"_s, ""},
        {WorkflowHttpMethod::get, u"ignored"_s, ""},
        {WorkflowHttpMethod::delete_, u"ignored"_s, ""},
    };
    for (const auto& c : cases) {
        server.requests.clear();
        const Outcome outcome = send([&](auto& config) {
            config.httpMethod = c.method;
            config.httpBody = c.body;
        });
        EXPECT_FALSE(outcome.failure);
        ASSERT_EQ(server.requests.size(), 1);
        EXPECT_EQ(server.requests[0].method, toRaw(c.method).toLatin1());
        EXPECT_EQ(server.requests[0].body, c.sent) << toRaw(c.method).toStdString();
        EXPECT_EQ(details()->requestBody, QString::fromUtf8(c.sent));
        EXPECT_EQ(details()->method, toRaw(c.method));
        EXPECT_FALSE(server.requests[0].hasHeader("X-Anything"));
    }
}

TEST_F(WorkflowHttpRequestTest, StatusDecidesSuccessAfterDetailsResultAndVariableAreKept) {
    const struct {
        int status;
        QByteArray body;
        std::optional<QString> failure;
        QString stored;
    } cases[] = {
        {200, "ok", std::nullopt, u"ok"_s},
        {201, "{\"id\":7}", std::nullopt, u"{\"id\":7}"_s},
        {404, "missing", u"HTTP Request: status 404"_s, u"missing"_s},
        {500, "boom", u"HTTP Request: status 500"_s, u"boom"_s},
        {200, "\xFF\xFE not utf-8", std::nullopt, QString()},
    };
    for (const auto& c : cases) {
        server.respond = [&](const RecordedRequest&) {
            return CannedResponse{c.status, "Whatever", {{"X-Reply", "yes"}}, c.body};
        };
        const Outcome outcome = send([](auto& config) { config.httpStoreAs = u"reply"_s; });
        EXPECT_EQ(outcome.failure, c.failure) << c.status;
        EXPECT_EQ(resultOf(node.id), u"HTTP "_s + QString::number(c.status));
        EXPECT_EQ(executor->variable(u"reply"_s), c.stored);
        ASSERT_TRUE(details());
        EXPECT_EQ(details()->status, c.status);
        EXPECT_EQ(details()->responseBody, c.stored);
        EXPECT_TRUE(details()->responseHeaders.contains(WorkflowHttpDetails::Header(u"X-Reply"_s, u"yes"_s)));
    }
}

TEST_F(WorkflowHttpRequestTest, RedirectsNeverLeaveHttps) {
    PlainHttpServer plain;
    server.respond = [&](const RecordedRequest& request) {
        if (request.target == "/to-https")
            return CannedResponse{302, "Found", {{"Location", server.url(u"/landed"_s).toLatin1()}}, {}};
        if (request.target == "/to-http")
            return CannedResponse{302, "Found", {{"Location", "http://127.0.0.1:" + QByteArray::number(plain.port()) + "/"}}, {}};
        return CannedResponse{200, "OK", {}, "landed"};
    };
    Outcome outcome = send([&](auto& c) {
        c.httpMethod = WorkflowHttpMethod::get;
        c.httpUrl = server.url(u"/to-https"_s);
        c.httpStoreAs = u"body"_s;
    });
    EXPECT_FALSE(outcome.failure);
    EXPECT_EQ(executor->variable(u"body"_s), u"landed"_s) << "HTTPS to HTTPS is followed";

    outcome = send([&](auto& c) {
        c.httpMethod = WorkflowHttpMethod::get;
        c.httpUrl = server.url(u"/to-http"_s);
    });
    EXPECT_EQ(outcome.failure, u"HTTP Request: status 302"_s);
    test::processEvents();
    EXPECT_EQ(plain.requestCount, 0) << "nothing went out in clear text";
}

TEST_F(WorkflowHttpRequestTest, ControlCharactersInHeadersFailTheStepBeforeAnythingIsSent) {
    executor->setVariable(u"evil"_s, u"a\r\nX-Injected: 1"_s);
    executor->setVariable(u"lf"_s, u"a\nb"_s);
    executor->setVariable(u"nul"_s, QString(u"a"_s + QChar(0) + u"b"_s));
    executor->setVariable(u"tab"_s, u"a\tb"_s);
    const struct {
        QString headers;
        std::optional<QString> failure;
    } cases[] = {
        {u"X-A: ${evil}"_s, u"HTTP Request: value of header 'X-A' contains a line break or another control character."_s},
        {u"X-A: ${lf}"_s, u"HTTP Request: value of header 'X-A' contains a line break or another control character."_s},
        {u"X-A: ${nul}"_s, u"HTTP Request: value of header 'X-A' contains a line break or another control character."_s},
        {u"X-A: a\u007Fb"_s, u"HTTP Request: value of header 'X-A' contains a line break or another control character."_s},
        {u"X-Ok: 1\nX\rB: 1"_s, u"HTTP Request: header name on line 2 contains a control character."_s},
        {u"X-A: ${tab}"_s, std::nullopt},
    };
    for (const auto& c : cases) {
        const Outcome outcome = send([&](auto& config) { config.httpHeaders = c.headers; });
        EXPECT_EQ(outcome.failure, c.failure) << c.headers.toStdString();
    }
    ASSERT_EQ(server.requests.size(), 1) << "only the tab went out";
    EXPECT_EQ(server.requests[0].header("X-A"), "a\tb");
    EXPECT_FALSE(server.requests[0].hasHeader("X-Injected"));
}

TEST_F(WorkflowHttpRequestTest, CredentialsAreSentAsGivenButLoggedMasked) {
    server.respond = [](const RecordedRequest&) {
        return CannedResponse{200, "OK", {{"Set-Cookie", "session=abc"}, {"X-Plain", "p"}}, {}};
    };
    const QString start = u"Authorization: Bearer ${secret}\n"
                          u"Proxy-Authorization: s3cr3t\n"
                          u"Cookie: a=${secret}\n"
                          u"X-Auth-Token: ${secret}\n"
                          u"X-API-Key: ${secret}\n"
                          u"x-apikey: ${secret}\n"
                          u"Client-Secret: ${secret}\n"
                          u"DB-Password: ${secret}\n"
                          u"Accept: text/plain"_s;
    const QUuid start0 = add(K::start);
    const QUuid set = add(K::setVariable, [](auto& c) {
        c.variableName = u"secret"_s;
        c.variableSource = WorkflowIfSource::variable;
        c.variableLiteral = u"s3cr3t"_s;
    });
    const QUuid http = add(K::httpRequest, [&](auto& c) {
        // A password in the URL is a credential too.
        c.httpUrl = server.url().replace(u"https://"_s, u"https://user:${secret}@"_s);
        c.httpHeaders = start;
    });
    chain({start0, set, http});
    runAndSettle();
    ASSERT_TRUE(waitUntil([&] { return state().is(WorkflowExecutionState::Case::finished); }));

    ASSERT_EQ(server.requests.size(), 1);
    const RecordedRequest& got = server.requests[0];
    EXPECT_EQ(got.header("Authorization"), "Bearer s3cr3t");
    EXPECT_EQ(got.header("X-API-Key"), "s3cr3t");
    EXPECT_EQ(got.header("Cookie"), "a=s3cr3t");

    const WorkflowRunLog runLog = log();
    ASSERT_EQ(runLog.size(), 3);
    const std::optional<WorkflowHttpDetails> logged = runLog[2].httpDetails;
    ASSERT_TRUE(logged);
    const QString hidden = u"\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022"_s;
    const QList<WorkflowHttpDetails::Header> expected = {
        {u"Authorization"_s, u"Bearer "_s + hidden}, {u"Proxy-Authorization"_s, hidden}, {u"Cookie"_s, hidden},
        {u"X-Auth-Token"_s, hidden},  {u"X-API-Key"_s, hidden},  {u"x-apikey"_s, hidden},
        {u"Client-Secret"_s, hidden}, {u"DB-Password"_s, hidden}, {u"Accept"_s, u"text/plain"_s}};
    EXPECT_EQ(logged->requestHeaders, expected);
    EXPECT_FALSE(logged->url.contains(u"s3cr3t"_s)) << logged->url.toStdString();
    EXPECT_TRUE(logged->url.contains(u"user:"_s + hidden + u"@127.0.0.1"_s)) << logged->url.toStdString();
    EXPECT_TRUE(logged->responseHeaders.contains(WorkflowHttpDetails::Header(u"Set-Cookie"_s, hidden)));
    EXPECT_TRUE(logged->responseHeaders.contains(WorkflowHttpDetails::Header(u"X-Plain"_s, u"p"_s)));
}

// Everything a run keeps of one entry, as text: what is shown, stored and exported.
QString everythingLogged(const WorkflowRunStep& step) {
    QStringList parts{step.label, step.subtitle.value_or(QString()), step.resultText.value_or(QString()),
                      step.outcome.message()};
    if (step.httpDetails) {
        parts << step.httpDetails->method << step.httpDetails->url << step.httpDetails->requestBody
              << step.httpDetails->responseBody;
        for (const auto& [name, value] : step.httpDetails->requestHeaders) parts << name << value;
    }
    return parts.join(u'\n');
}

TEST_F(WorkflowHttpRequestTest, APasswordTypedIntoTheUrlIsMaskedWhereverTheRunShowsIt) {
    const QString hidden = u"\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022"_s;
    const QString port = QString::number(server.port());
    const struct {
        const char* name;
        QString url;
        bool trusted;
        QString subtitle;
    } cases[] = {
        {"answered", u"https://bob:hunter2@127.0.0.1:"_s + port + u"/api"_s, true,
         u"GET https://bob:"_s + hidden + u"@127.0.0.1:"_s + port + u"/api"_s},
        {"transport failure", u"https://bob:hunter2@127.0.0.1:"_s + port + u"/api"_s, false,
         u"GET https://bob:"_s + hidden + u"@127.0.0.1:"_s + port + u"/api"_s},
        {"invalid URL", u"https://bob:hunter2@a b/"_s, true, u"GET https://bob:"_s + hidden + u"@a b/"_s},
        // Characters that end an authority, raw in the password: the URL does not read, and
        // the password is masked all the same.
        {"a slash in the password", u"https://bob:pa/hunter2@127.0.0.1:"_s + port + u"/api"_s, true,
         u"GET https://bob:"_s + hidden + u"@127.0.0.1:"_s + port + u"/api"_s},
        {"a hash in the password", u"https://bob:hunter2#?x@127.0.0.1:"_s + port + u"/api"_s, true,
         u"GET https://bob:"_s + hidden + u"@127.0.0.1:"_s + port + u"/api"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.trusted) WorkflowHttpClient::shared().resetCertificateAuthorities();
        document = {};
        const QUuid start = add(K::start);
        const QUuid http = add(K::httpRequest, [&](auto& config) {
            config.httpMethod = WorkflowHttpMethod::get;
            config.httpUrl = c.url;
        });
        chain({start, http});
        runAndSettle();
        ASSERT_TRUE(waitUntil([&] { return state().is(WorkflowExecutionState::Case::finished); }));
        const WorkflowRunLog runLog = log();
        ASSERT_EQ(runLog.size(), 2);
        EXPECT_EQ(runLog[1].subtitle, c.subtitle);
        for (const WorkflowRunStep& step : runLog)
            EXPECT_FALSE(everythingLogged(step).contains(u"hunter2"_s)) << everythingLogged(step).toStdString();
        if (runLog[1].httpDetails) {
            EXPECT_TRUE(runLog[1].httpDetails->url.contains(u"bob:"_s + hidden + u"@"_s));
        }
        WorkflowHttpClient::shared().addCertificateAuthorities({testAuthority()});
    }
}

TEST_F(WorkflowHttpRequestTest, AServerTheClientCannotVerifyIsATransportFailure) {
    WorkflowHttpClient::shared().resetCertificateAuthorities();
    const Outcome outcome = send([](auto& c) { c.httpStoreAs = u"r"_s; });
    ASSERT_TRUE(outcome.failure);
    EXPECT_TRUE(outcome.failure->startsWith(u"HTTP Request: "_s)) << outcome.failure->toStdString();
    EXPECT_NE(*outcome.failure, u"HTTP Request: "_s);
    EXPECT_TRUE(server.requests.isEmpty()) << "no request is read by an unverified server";
    ASSERT_TRUE(details());
    EXPECT_EQ(details()->status, 0);
    EXPECT_TRUE(details()->responseHeaders.isEmpty());
    EXPECT_FALSE(resultOf(node.id));
    EXPECT_FALSE(executor->variablesObservable.value().contains(u"r"_s));
}

TEST_F(WorkflowHttpRequestTest, ARequestWithoutAnAnswerEndsAtItsTimeLimit) {
    server.respond = [](const RecordedRequest&) { return noAnswer(); };
    const Outcome outcome = send([](auto& c) { c.httpTimeoutSec = -5; }); // at least 0.1 s
    ASSERT_TRUE(outcome.failure);
    EXPECT_TRUE(outcome.failure->startsWith(u"HTTP Request: "_s));
    EXPECT_EQ(details()->status, 0);
}

TEST_F(WorkflowHttpRequestTest, StoppingTheRunCancelsTheRequestAndRecordsNothing) {
    server.respond = [](const RecordedRequest&) { return noAnswer(); };
    const QUuid start = add(K::start);
    const QUuid http = add(K::httpRequest, [&](auto& c) {
        c.httpUrl = server.url();
        c.httpStoreAs = u"reply"_s;
    });
    link(start, http);
    runAndSettle();
    ASSERT_TRUE(waitUntil([&] { return server.requests.size() == 1; }));
    executor->stop();
    test::processEvents();
    EXPECT_TRUE(state().is(WorkflowExecutionState::Case::cancelled));
    EXPECT_FALSE(resultOf(http));
    EXPECT_FALSE(executor->variablesObservable.value().contains(u"reply"_s));
    EXPECT_FALSE(executor->pendingHttpDetails().contains(http));
    EXPECT_FALSE(log().last().httpDetails);
}

TEST_F(WorkflowHttpRequestTest, ASkippedNodeSendsNothing) {
    const QUuid start = add(K::start);
    const QUuid http = add(K::httpRequest, [&](auto& c) { c.httpUrl = server.url(); });
    const QUuid after = add(K::log, [](auto& c) { c.logMessage = u"after"_s; });
    chain({start, http, after});
    executor->setSkippedNodeIds({http});
    runAndSettle();
    ASSERT_TRUE(waitUntil([&] { return state().is(WorkflowExecutionState::Case::finished); }));
    EXPECT_EQ(resultOf(http), u"skipped (permission)"_s);
    EXPECT_EQ(resultOf(after), u"after"_s);
    test::processEvents();
    EXPECT_TRUE(server.requests.isEmpty());
}

} // namespace
} // namespace ostrel::test
