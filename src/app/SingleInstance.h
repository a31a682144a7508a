#pragma once

// One running application per user: the first launch listens on a local socket in the user's
// runtime folder; a later launch hands its files to it and ends. A launch with no files just
// brings the running one forward.
//
// Message: UTF-8 lines, the first "ostrel-open/1", then one absolute file path per line; the
// receiver answers "ok\n". Only absolute paths are taken (also of a file that is not there, which
// opening then refuses in words); a message larger than `maximumMessageBytes` is dropped. The
// socket is reachable only by its owner.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class QLocalServer;

namespace ostrel {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 maximumMessageBytes = 1024 * 1024;
    static inline const QByteArray header = QByteArrayLiteral("ostrel-open/1");

    // `socketPath` empty: "ostrel.sock" in the user's runtime folder.
    explicit SingleInstance(QString socketPath = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    static QString defaultSocketPath();
    QString socketPath() const { return m_socketPath; }

    // Becomes the running instance. False when another one answers on the socket (or the socket
    // cannot be made); a socket left behind by a crashed instance is replaced.
    bool listen();
    bool isListening() const;

    // Hands `paths` (clean absolute paths, as the command line's came in) to the running
    // instance; true once it confirmed receipt.
    bool sendToRunning(const QStringList& paths, int timeoutMs = 5000) const;

    // The files of a received message to open: its absolute paths, in order.
    static QList<QUrl> acceptedFiles(const QByteArray& message);

signals:
    // A later launch's files, in its order (possibly none: it only asked to be shown).
    void filesReceived(const QList<QUrl>& files);

private:
    void accept();

    QString m_socketPath;
    QLocalServer* m_server = nullptr;
};

} // namespace ostrel
