/*
 * Runs a private D-Bus session with a keyring daemon as a child process and points this process at
 * it. The constructor starts the shell, reads the bus address and daemon pid from its output, then
 * polls the bus until the secrets service is registered. A step that fails leaves its reason in
 * m_failure and the bus address empty, which is how callers tell the outcome.
 */
#include "SecretServiceSession.h"

#include "EventLoop.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <csignal>

namespace ostrel::test {

namespace {

SecretServiceSession* g_shared = nullptr;

// Clearing the pointer lets a later shared() start a new session instead of returning a deleted
// one.
void stopShared() {
    delete g_shared;
    g_shared = nullptr;
}

} // namespace

// A failed start is kept as well, so later calls return the same failure without another attempt.
SecretServiceSession& SecretServiceSession::shared() {
    if (!g_shared) {
        g_shared = new SecretServiceSession();
        qAddPostRoutine(stopShared);
    }
    return *g_shared;
}

SecretServiceSession::SecretServiceSession() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path()); // the daemon's control socket
    m_session.setProcessEnvironment(env);
    // The shell prints the bus address and its own process id, which the daemon takes over with
    // `exec`: stopping the daemon ends `dbus-run-session`, which then stops the bus.
    m_session.start(QStringLiteral("dbus-run-session"),
                    {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                     QStringLiteral("printf '%s\\n%s\\n' \"$DBUS_SESSION_BUS_ADDRESS\" \"$$\"; "
                                    "exec gnome-keyring-daemon --foreground --unlock --components=secrets")});
    if (!m_session.waitForStarted()) {
        m_failure = QStringLiteral("dbus-run-session did not start: ") + m_session.errorString();
        return;
    }
    // `--unlock` reads the password up to the end of input: one empty line.
    m_session.write("\n");
    m_session.closeWriteChannel();
    QStringList lines;
    const bool announced = waitUntil([&] {
        while (m_session.canReadLine()) lines << QString::fromUtf8(m_session.readLine()).trimmed();
        // The second condition ends the wait early when the child exits before printing both
        // lines.
        return lines.size() >= 2 || m_session.state() == QProcess::NotRunning;
    });
    if (!announced || lines.size() < 2) {
        m_failure = QStringLiteral("no session bus: ") + QString::fromUtf8(m_session.readAllStandardError());
        return;
    }
    m_daemonPid = lines[1].toLongLong();
    const QString address = lines[0];

    // The probe has a connection name of its own, so it does not open Qt's default session bus
    // while the environment still holds the old address.
    QDBusConnection probe = QDBusConnection::connectToBus(address, QStringLiteral("secret-service-probe"));
    const bool serving = waitUntil([&] {
        return probe.isConnected() && probe.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"));
    });
    QDBusConnection::disconnectFromBus(QStringLiteral("secret-service-probe"));
    if (!serving) {
        m_failure = QStringLiteral("gnome-keyring-daemon offered no Secret Service: ") +
                    QString::fromUtf8(m_session.readAllStandardError());
        return;
    }
    // Set only once the service answers, so a failed start leaves this process's own bus address
    // as it was.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    m_busAddress = address;
}

SecretServiceSession::~SecretServiceSession() {
    // The check matters because kill with pid 0 would signal this process's whole group.
    if (m_daemonPid > 0) ::kill(static_cast<pid_t>(m_daemonPid), SIGTERM);
    if (m_session.state() != QProcess::NotRunning && !m_session.waitForFinished(5000)) {
        m_session.kill();
        m_session.waitForFinished(2000);
    }
}

} // namespace ostrel::test
