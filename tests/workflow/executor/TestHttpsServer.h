/*
 * Sockets accepted by either server get a RequestReader, which collects bytes until one request is
 * whole and hands it to the server's callback. The HTTPS server records the request, asks
 * `respond` for a reply and passes that to writeResponse, which also closes the connection.
 * Everything runs from Qt signals, so the event loop must be turning for a request to be read or
 * answered.
 */
#pragma once

// A small HTTPS server on 127.0.0.1 for the HTTP Request step's tests: it presents a certificate
// issued by the test CA (fixtures/tls), records every request it reads, and answers each with
// what `respond` returns. One request per connection.

#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>

namespace ostrel::test {

struct RecordedRequest {
    QByteArray method;
    QByteArray target;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The first match wins, and an absent header looks the same as an empty one; hasHeader tells
    // them apart.
    QByteArray header(const QByteArray& name) const {
        for (const auto& [n, v] : headers)
            if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
        return {};
    }
    bool hasHeader(const QByteArray& name) const {
        for (const auto& h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0) return true;
        return false;
    }
};

// PlainHttpServer fills this by position, so the field order matters.
struct CannedResponse {
    int status = 200;
    QByteArray reason = "OK";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    bool silent = false; // never answer
};

inline CannedResponse noAnswer() {
    CannedResponse r;
    r.silent = true;
    return r;
}

// A fixture that cannot be opened gives empty bytes, not an error.
inline QByteArray fixtureBytes(const QString& name) {
    QFile f(QStringLiteral(":/outside/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QSslCertificate testAuthority() { return QSslCertificate(fixtureBytes(QStringLiteral("tls/ca.pem")), QSsl::Pem); }

// Reads one HTTP/1.1 request from `socket` as bytes arrive; calls `done` once it is complete.
class RequestReader : public QObject {
public:
    // The socket is the parent, so the reader lives exactly as long as it and needs no other
    // owner.
    RequestReader(QTcpSocket* socket, std::function<void(QTcpSocket*, RecordedRequest)> done)
        : QObject(socket), m_socket(socket), m_done(std::move(done)) {
        connect(socket, &QTcpSocket::readyRead, this, [this] { read(); });
    }

private:
    void read() {
        m_buffer += m_socket->readAll();
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        // Bytes arriving after the request was delivered are ignored, so `done` runs at most once.
        if (end < 0 || m_finished) return;
        const QList<QByteArray> lines = m_buffer.left(end).split('\n');
        RecordedRequest request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // Splitting at '\n' leaves a '\r' on each line but the last, whose own was cut off
            // with the blank line.
            const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
            const qsizetype colon = line.indexOf(':');
            if (colon < 0) continue;
            request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
            if (line.left(colon).compare("content-length", Qt::CaseInsensitive) == 0) length = line.mid(colon + 1).trimmed().toLongLong();
        }
        // With the blank line found at 40 and a Content-Length of 5, 49 bytes are needed; until
        // then the headers are parsed afresh on each arrival. Without a length the body counts as
        // empty.
        if (m_buffer.size() < end + 4 + length) return;
        request.body = m_buffer.mid(end + 4, length);
        m_finished = true;
        m_done(m_socket, request);
    }

    QTcpSocket* m_socket;
    std::function<void(QTcpSocket*, RecordedRequest)> m_done;
    QByteArray m_buffer;
    bool m_finished = false;
};

inline void writeResponse(QTcpSocket* socket, const CannedResponse& r) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + r.reason + "\r\n";
    for (const auto& [n, v] : r.headers) out += n + ": " + v + "\r\n";
    // Both headers are added here, so a canned response should not list them itself.
    out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\nConnection: close\r\n\r\n" + r.body;
    socket->write(out);
    // Qt sends the bytes still waiting to be written before it closes.
    socket->disconnectFromHost();
}

class TestHttpsServer {
public:
    std::function<CannedResponse(const RecordedRequest&)> respond = [](const RecordedRequest&) { return CannedResponse{}; };
    QList<RecordedRequest> requests;

    TestHttpsServer() {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(QSslCertificate(fixtureBytes(QStringLiteral("tls/server.pem")), QSsl::Pem));
        tls.setPrivateKey(QSslKey(fixtureBytes(QStringLiteral("tls/server.key")), QSsl::Rsa, QSsl::Pem));
        tls.setPeerVerifyMode(QSslSocket::VerifyNone); // clients present no certificate
        m_server.setSslConfiguration(tls);
        // QSslServer queues a socket only once its handshake is done, which this signal reports;
        // newConnection can come too early.
        QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                new RequestReader(socket, [this](QTcpSocket* s, RecordedRequest request) {
                    // Recorded before `respond` runs, so on the first request it already sees one
                    // entry.
                    requests.append(request);
                    const CannedResponse response = respond(request);
                    if (!response.silent) writeResponse(s, response);
                });
                // A silent response leaves the socket open until the client hangs up.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // No port is given, so the system picks a free one; read port() or url() afterwards.
        m_server.listen(QHostAddress::LocalHost);
    }

    bool listening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    QString url(const QString& path = QStringLiteral("/")) const {
        // The path goes in last, so a "%20" in it is not taken for a place marker.
        return QStringLiteral("https://127.0.0.1:%1%2").arg(port()).arg(path);
    }

private:
    // Declared last and so destroyed first, taking its sockets along while the members their
    // callbacks use still exist.
    QSslServer m_server;
};

// A plain-HTTP server on 127.0.0.1 that only counts the requests that reach it.
class PlainHttpServer {
public:
    // Counts complete requests, not connections: one closed before its blank line adds nothing.
    int requestCount = 0;
    PlainHttpServer() {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                new RequestReader(socket, [this](QTcpSocket* s, const RecordedRequest&) {
                    ++requestCount;
                    writeResponse(s, CannedResponse{200, "OK", {}, "plain"});
                });
            }
        });
        m_server.listen(QHostAddress::LocalHost);
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
};

} // namespace ostrel::test
