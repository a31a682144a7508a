#include "app/SingleInstance.h"

#include "storage/OutsidePath.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace ostrel {

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), m_socketPath(socketPath.isEmpty() ? defaultSocketPath() : std::move(socketPath)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketPath() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    return folder + QStringLiteral("/ostrel.sock");
}

bool SingleInstance::isListening() const { return m_server && m_server->isListening(); }

bool SingleInstance::listen() {
    if (isListening()) return true;
    if (!m_server) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    }
    // Someone answers: that one runs. Asked first, because making the socket replaces whatever
    // file is at its path. Nobody answers: at most a crashed run's socket is left, and goes.
    QLocalSocket probe;
    probe.connectToServer(m_socketPath);
    if (probe.waitForConnected(1000)) return false;
    QLocalServer::removeServer(m_socketPath);
    return m_server->listen(m_socketPath);
}

bool SingleInstance::sendToRunning(const QStringList& paths, int timeoutMs) const {
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(timeoutMs)) return false;
    QByteArray message = header + '\n';
    for (const QString& path : paths) message += path.toUtf8() + '\n';
    socket.write(message);
    socket.flush();
    // Half-close is not available on local sockets: the receiver reads until the last newline
    // we promise by ending the message with an empty line.
    socket.write("\n");
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs)) return false;
    }
    return socket.readLine().trimmed() == "ok";
}

QList<QUrl> SingleInstance::acceptedFiles(const QByteArray& message) {
    QList<QUrl> files;
    const QList<QByteArray> lines = message.split('\n');
    if (lines.value(0) != header) return files;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString path = QString::fromUtf8(lines[i]);
        // Only a path from the root: Qt takes ":..." for absolute too, and reads it from the
        // program's own resources.
        // A path of nothing is passed on all the same: opening it tells the user it is missing.
        if (path.isEmpty() || path.contains(QChar(0)) || !path.startsWith(QLatin1Char('/'))) continue;
        files.append(QUrl::fromLocalFile(cleanOutsidePath(path)));
    }
    return files;
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            if (buffer->size() > maximumMessageBytes) {
                socket->abort();
                return;
            }
            // The message ends with an empty line.
            if (!buffer->endsWith("\n\n")) return;
            socket->write("ok\n");
            socket->flush();
            emit filesReceived(acceptedFiles(buffer->chopped(2)));
            buffer->clear();
        });
    }
}

} // namespace ostrel
