#pragma once

// A Secret Service of the test's own: `dbus-run-session` starts a private session bus and, on
// it, a gnome-keyring-daemon whose login keyring is created and unlocked with an empty password.
// Its keyrings live in the test's temporary data folder, so nothing reaches the user's keychain.
//
// One per test program, started on first use and stopped when the application object goes.
// From the start on, this process's DBUS_SESSION_BUS_ADDRESS names the private bus, which is
// where the keychain library looks for the service.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace ostrel::test {

class SecretServiceSession {
public:
    static SecretServiceSession& shared();

    bool started() const { return !m_busAddress.isEmpty(); }
    // Why it did not start.
    const QString& failure() const { return m_failure; }

    SecretServiceSession(const SecretServiceSession&) = delete;
    SecretServiceSession& operator=(const SecretServiceSession&) = delete;
    ~SecretServiceSession();

private:
    SecretServiceSession();

    QTemporaryDir m_runtime;
    QProcess m_session;
    QString m_busAddress;
    qint64 m_daemonPid = 0;
    QString m_failure;
};

} // namespace ostrel::test
