#pragma once

// A session bus of the test's own: a dbus-daemon started for the test and stopped with it, so
// desktop services can be stood in for without touching the user's session.

#include "ChildProgram.h"

#include <QDBusConnection>
#include <QStringList>

#include <csignal>

namespace ostrel::test {

class PrivateSessionBus {
public:
    PrivateSessionBus() {
        const QString error = m_daemon.start(QStringLiteral("dbus-daemon"),
                                             {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                              QStringLiteral("--print-address=1")});
        if (!error.isEmpty()) return;
        m_address = QString::fromUtf8(m_daemon.readLine(30000)).trimmed();
    }
    ~PrivateSessionBus() {
        for (const QString& name : m_names) QDBusConnection::disconnectFromBus(name);
        m_daemon.stop(SIGTERM);
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool started() const { return !m_address.isEmpty(); }
    // A connection of its own under `name` (unique per bus); the same name gives the same one.
    QDBusConnection connect(const QString& name) {
        const QString full = m_address + QLatin1Char('#') + name;
        if (!m_names.contains(full)) m_names << full;
        return QDBusConnection::connectToBus(m_address, full);
    }

private:
    ChildProgram m_daemon;
    QString m_address;
    QStringList m_names;
};

} // namespace ostrel::test
