// A network reply as rx work, against a local HTTPS server: an answer is read once and the reply
// let go; a cancel before the answer aborts the request and reads nothing, not even the
// "operation canceled" that aborting finishes the reply with.

#include "rx/NetworkReply.h"

#include "EventLoop.h"
#include "TestHttpsServer.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>

#include <gtest/gtest.h>

namespace ostrel::test {
namespace {

QNetworkReply* getFrom(QNetworkAccessManager& manager, const TestHttpsServer& server) {
    QNetworkRequest request(QUrl(server.url(QStringLiteral("/answer"))));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates({testAuthority()});
    request.setSslConfiguration(tls);
    return manager.get(request);
}

TEST(NetworkReplyAsWork, AnAnswerIsReadOnceAndACancelAbortsAndReadsNothing) {
    struct Case {
        const char* name;
        bool answer;
        bool cancelOnceSent;
        QList<QByteArray> read;
    };
    const std::vector<Case> cases = {
        {"answered", true, false, {"hello"}},
        {"cancelled while the server keeps it waiting", false, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpsServer server;
        ASSERT_TRUE(server.listening());
        server.respond = [&c](const RecordedRequest&) {
            if (!c.answer) return noAnswer();
            CannedResponse r;
            r.body = "hello";
            return r;
        };
        QNetworkAccessManager manager;
        QNetworkReply* reply = getFrom(manager, server);
        QPointer<QNetworkReply> watched = reply;
        QList<QByteArray> read;
        const rx::Disposable work = rx::onReplyFinished(reply, [&read](QNetworkReply& r) { read << r.readAll(); });
        if (c.cancelOnceSent) {
            ASSERT_TRUE(waitUntil([&] { return !server.requests.isEmpty(); }));
            work.dispose();
        }
        // A delete asked for outside any event's delivery, as the cancel here is, waits for an
        // explicit turn of deferred deletes.
        ASSERT_TRUE(waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return watched.isNull();
        })) << "the reply is let go";
        processEvents();
        EXPECT_EQ(read, c.read);
        EXPECT_EQ(server.requests.size(), 1);
    }
}

} // namespace
} // namespace ostrel::test
