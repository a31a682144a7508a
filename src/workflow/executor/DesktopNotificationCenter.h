#pragma once

// The desktop's notification service as the Notify Desktop step needs it: ask whether
// notifications may be shown, and show one at once. The application's centre talks to the
// freedesktop Notifications service on the session bus; notifications are allowed while that
// service is there (running, or startable by the bus).
//
// Answers arrive on the main thread.

#include "rx/Single.h"

#include <QDBusConnection>
#include <QString>

#include <memory>

namespace ostrel {

class DesktopNotificationCenter {
public:
    struct Request {
        QString title; // shown beside the application's own name and icon, which the desktop adds
        QString body;  // empty: none
        bool sound = true;
    };

    virtual ~DesktopNotificationCenter() = default;

    // True when notifications can be shown.
    virtual rx::Single<bool> requestAuthorization() = 0;
    // Shows the notification; fails with the service's own message when it refuses it.
    virtual rx::Single<rx::Unit> add(const Request& request) = 0;

    // The centre steps use: the session bus's, unless another was set.
    static std::shared_ptr<DesktopNotificationCenter> shared();
    static void setShared(std::shared_ptr<DesktopNotificationCenter> center);
};

class FreedesktopNotificationCenter final : public DesktopNotificationCenter {
public:
    explicit FreedesktopNotificationCenter(QDBusConnection bus = QDBusConnection::sessionBus());

    rx::Single<bool> requestAuthorization() override;
    rx::Single<rx::Unit> add(const Request& request) override;

    static inline const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
    // The installed desktop entry ("ostrel.desktop") and the icon theme's name of the app's icon:
    // the desktop shows the app's icon on each notification and groups them under the app.
    static inline const QString desktopEntry = QStringLiteral("ostrel");
    static inline const QString appIcon = QStringLiteral("ostrel");
    static inline const QString errorDomain = QStringLiteral("DesktopNotification");

private:
    QDBusConnection m_bus;
};

} // namespace ostrel
