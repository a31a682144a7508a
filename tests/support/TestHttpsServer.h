#pragma once

// Small HTTP servers on 127.0.0.1 for the tests of clients that reach outside.
//
// `TestHttpsServer` presents a certificate for 127.0.0.1 and "localhost" issued by the test
// certificate authority (`testAuthority()`, which the client under test is told to trust; its
// verification stays on). It records every request it reads and answers each with what
// `respond` returns: an HTTP response, raw bytes that are not one, or nothing at all. One request
// per connection. `PlainHttpServer` only counts the requests that reach it over plain HTTP.
//
// Both live on the test's thread and work while the test runs the event loop.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QSslServer>
#include <QString>
#include <QTcpServer>
#include <QUrlQuery>

#include <functional>

namespace ostrel::test {

struct RecordedRequest {
    QByteArray method;
    QByteArray target; // path and query, as sent
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The first value of the header (names compare without case); empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    // The target's path, percent-decoded, and its query.
    QString path() const;
    QUrlQuery query() const;
};

struct CannedResponse {
    int status = 200;
    QByteArray reason = "OK";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    bool silent = false; // never answer
    bool rawOnly = false; // send `body` as it is, no status line or headers, then close
};

// Keeps the client waiting: the connection stays open and unanswered.
CannedResponse noAnswer();
// Bytes that are not an HTTP response, then the connection closes.
CannedResponse rawAnswer(QByteArray bytes);
// An answer with a JSON body.
CannedResponse jsonAnswer(int status, QByteArray json);

// The test certificate authority, to be trusted by the client under test.
QSslCertificate testAuthority();

// A port on 127.0.0.1 on which nothing listens (it was free a moment ago).
quint16 closedLocalPort();

class TestHttpsServer {
public:
    std::function<CannedResponse(const RecordedRequest&)> respond = [](const RecordedRequest&) { return CannedResponse{}; };
    QList<RecordedRequest> requests;

    TestHttpsServer();
    TestHttpsServer(const TestHttpsServer&) = delete;
    TestHttpsServer& operator=(const TestHttpsServer&) = delete;

    bool listening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    QString url(const QString& path = QStringLiteral("/")) const;
    // Connections that reached the server, whether or not a request followed.
    int connectionCount() const { return m_connections; }

private:
    QSslServer m_server;
    int m_connections = 0;
};

class PlainHttpServer {
public:
    int requestCount = 0;

    PlainHttpServer();
    PlainHttpServer(const PlainHttpServer&) = delete;
    PlainHttpServer& operator=(const PlainHttpServer&) = delete;

    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
};

} // namespace ostrel::test
