/*
 * Runs small local HTTP servers, one over TLS and one plain, that answer client requests with
 * canned responses. Each accepted socket gets a RequestReader, which gathers bytes until one
 * request is complete and hands it to the server's callback; writeResponse() then replies and
 * closes the connection. The TLS server records each request before asking `respond` for the
 * answer, while the plain one counts requests and always sends the same body. Everything runs on
 * Qt signals, so the thread needs a running event loop.
 */
#include "TestHttpsServer.h"

#include <QFile>
#include <QHostAddress>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>
#include <QUrl>

namespace ostrel::test {

namespace {

// An unreadable fixture gives empty bytes, which turn into a null certificate or key instead of an
// error at this point.
QByteArray tlsFixture(const QString& name) {
    QFile f(QStringLiteral(":/test-tls/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads one HTTP/1.1 request from `socket` as bytes arrive; calls `done` once it is complete.
class RequestReader : public QObject {
public:
    // The socket is the reader's parent, so the reader is deleted with it and needs no other
    // owner.
    RequestReader(QTcpSocket* socket, std::function<void(QTcpSocket*, RecordedRequest)> done)
        : QObject(socket), m_socket(socket), m_done(std::move(done)) {
        connect(socket, &QTcpSocket::readyRead, this, [this] { read(); });
    }

private:
    void read() {
        m_buffer += m_socket->readAll();
        // The head is parsed afresh on each arrival until the body is complete. For "GET /
        // HTTP/1.1\r\nHost: a\r\n\r\n", `end` is 23 and the body would start at 27.
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0 || m_finished) return;
        const QList<QByteArray> lines = m_buffer.left(end).split('\n');
        RecordedRequest request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // Splitting at '\n' leaves a '\r' on every line but the last, whose line ending lies
            // beyond `end`.
            const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
            const qsizetype colon = line.indexOf(':');
            if (colon < 0) continue;
            request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
            if (line.left(colon).compare("content-length", Qt::CaseInsensitive) == 0)
                length = line.mid(colon + 1).trimmed().toLongLong();
        }
        // Without a Content-Length the length is 0 and the request is complete at the blank line.
        // With 5 and `end` at 40, it waits for 49 bytes.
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

void writeResponse(QTcpSocket* socket, const CannedResponse& r) {
    if (r.rawOnly) {
        socket->write(r.body);
    } else {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + r.reason + "\r\n";
        for (const auto& [n, v] : r.headers) out += n + ": " + v + "\r\n";
        out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\nConnection: close\r\n\r\n" + r.body;
        socket->write(out);
    }
    // Qt sends what is still buffered before it closes, so the response just written is not cut
    // off.
    socket->disconnectFromHost();
}

} // namespace

// Returns the first match, and an empty value for a missing header too; hasHeader() tells the two
// apart.
QByteArray RecordedRequest::header(const QByteArray& name) const {
    for (const auto& [n, v] : headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

bool RecordedRequest::hasHeader(const QByteArray& name) const {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// The path comes back percent-decoded and without the query: "/a%20b?x=1" gives "/a b".
QString RecordedRequest::path() const { return QUrl::fromEncoded(target).path(); }

QUrlQuery RecordedRequest::query() const { return QUrlQuery(QUrl::fromEncoded(target)); }

// The request is still recorded, but the connection is left open, so the client waits until it
// gives up itself.
CannedResponse noAnswer() {
    CannedResponse r;
    r.silent = true;
    return r;
}

CannedResponse rawAnswer(QByteArray bytes) {
    CannedResponse r;
    r.rawOnly = true;
    r.body = std::move(bytes);
    return r;
}

CannedResponse jsonAnswer(int status, QByteArray json) {
    CannedResponse r;
    r.status = status;
    r.reason = status >= 200 && status <= 299 ? QByteArray("OK") : QByteArray("Failed");
    r.headers = {{"Content-Type", "application/json"}};
    r.body = std::move(json);
    return r;
}

QSslCertificate testAuthority() { return QSslCertificate(tlsFixture(QStringLiteral("ca.pem")), QSsl::Pem); }

quint16 closedLocalPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    // Read before closing, because a server that is not listening reports port 0.
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

TestHttpsServer::TestHttpsServer() {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(tlsFixture(QStringLiteral("server.pem")), QSsl::Pem));
    tls.setPrivateKey(QSslKey(tlsFixture(QStringLiteral("server.key")), QSsl::Rsa, QSsl::Pem));
    tls.setPeerVerifyMode(QSslSocket::VerifyNone); // clients present no certificate
    m_server.setSslConfiguration(tls);
    // Counted as the handshake starts, so a client that then rejects the certificate is included
    // although it leaves no request.
    QObject::connect(&m_server, &QSslServer::startedEncryptionHandshake, &m_server, [this] { ++m_connections; });
    QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, &m_server, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            new RequestReader(socket, [this](QTcpSocket* s, RecordedRequest request) {
                requests.append(request);
                const CannedResponse response = respond(request);
                if (!response.silent) writeResponse(s, response);
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    m_server.listen(QHostAddress::LocalHost);
}

QString TestHttpsServer::url(const QString& path) const {
    // The path is inserted last, so percent escapes in it, such as %20, are not taken for
    // placeholders. It must bring its own leading slash.
    return QStringLiteral("https://127.0.0.1:%1%2").arg(port()).arg(path);
}

PlainHttpServer::PlainHttpServer() {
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

} // namespace ostrel::test
