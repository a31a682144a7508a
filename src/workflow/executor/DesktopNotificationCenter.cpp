/*
 * Posts notifications over D-Bus without blocking the caller. Both operations are chains of up to
 * two calls: callAsync sends a message, and the reply handler of the first decides on or fills in
 * the second. Disposing an operation silences whichever of the two is still waiting. The shared
 * centre sits in one slot, which is filled on first use unless setShared has put another centre
 * there.
 */
#include "workflow/executor/DesktopNotificationCenter.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QStringList>
#include <QVariantMap>

namespace ostrel {

namespace {

std::shared_ptr<DesktopNotificationCenter>& sharedSlot() {
    static std::shared_ptr<DesktopNotificationCenter> center;
    return center;
}

// Calls `message` and hands its reply (or error) to `then` on the main thread; disposing drops
// the answer.
rx::Disposable callAsync(QDBusConnection bus, const QDBusMessage& message,
                         std::function<void(const QDBusMessage& reply)> then) {
    // The watcher has no parent and lives until its call finishes. Disposing only clears the flag
    // and does not take the message back, so a notification already sent may still appear.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message));
    auto live = std::make_shared<bool>(true);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, live, then = std::move(then)] {
        // Deletion is deferred because this runs inside the watcher's own signal, and the reply is
        // still read from it on the next line.
        watcher->deleteLater();
        if (*live) then(watcher->reply());
    });
    return rx::Disposable::create([live] { *live = false; });
}

QDBusMessage busCall(const QString& method) {
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                          QStringLiteral("org.freedesktop.DBus"), method);
}

} // namespace

std::shared_ptr<DesktopNotificationCenter> DesktopNotificationCenter::shared() {
    auto& slot = sharedSlot();
    // An empty slot is filled here, so after setShared(nullptr) the next call creates a fresh
    // session bus centre.
    if (!slot) slot = std::make_shared<FreedesktopNotificationCenter>();
    return slot;
}

void DesktopNotificationCenter::setShared(std::shared_ptr<DesktopNotificationCenter> center) {
    sharedSlot() = std::move(center);
}

FreedesktopNotificationCenter::FreedesktopNotificationCenter(QDBusConnection bus) : m_bus(std::move(bus)) {}

rx::Single<bool> FreedesktopNotificationCenter::requestAuthorization() {
    QDBusConnection bus = m_bus;
    return rx::Single<bool>::create([bus](const rx::Single<bool>::Callback& done) -> rx::Disposable {
        if (!bus.isConnected()) {
            done(false);
            return rx::Disposable();
        }
        // The second call starts only when the first reply comes, after the disposable below has
        // been handed out. The shared holder lets that disposable reach it all the same.
        auto second = std::make_shared<rx::Disposable>();
        QDBusMessage hasOwner = busCall(QStringLiteral("NameHasOwner"));
        hasOwner << serviceName;
        rx::Disposable first = callAsync(bus, hasOwner, [bus, done, second](const QDBusMessage& reply) {
            // An error reply is treated like "no owner" and leads on to the second question
            // instead of failing the request.
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
                reply.arguments().first().toBool()) {
                done(true);
                return;
            }
            // Not running now; the bus may still start it on the first notification.
            *second = callAsync(bus, busCall(QStringLiteral("ListActivatableNames")), [done](const QDBusMessage& names) {
                // The answer is true only if the bus lists the service as startable; an error
                // reply gives false, not a failure.
                done(names.type() == QDBusMessage::ReplyMessage && !names.arguments().isEmpty() &&
                     names.arguments().first().toStringList().contains(serviceName));
            });
        });
        return rx::Disposable::create([first, second]() mutable {
            first.dispose();
            second->dispose();
        });
    });
}

rx::Single<rx::Unit> FreedesktopNotificationCenter::add(const Request& request) {
    QDBusConnection bus = m_bus;
    return rx::Single<rx::Unit>::create([bus, request](const rx::Single<rx::Unit>::Callback& done) {
        auto second = std::make_shared<rx::Disposable>();
        // A server that reads markup in bodies would take a body's "<" and "&" (a device's value,
        // a variable) for markup and show something else or nothing; it is given the body escaped.
        QDBusMessage capabilities = QDBusMessage::createMethodCall(
            serviceName, QStringLiteral("/org/freedesktop/Notifications"), serviceName, QStringLiteral("GetCapabilities"));
        rx::Disposable first = callAsync(bus, capabilities, [bus, request, done, second](const QDBusMessage& reply) {
            // If the server fails to list its capabilities, the body goes out as plain text and
            // the notification is still posted. With markup, "a<b" is sent as "a&lt;b" and so
            // reads as written.
            const bool readsMarkup = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
                                     reply.arguments().first().toStringList().contains(QStringLiteral("body-markup"));
            // Notify takes its arguments in a fixed order and with fixed D-Bus types, hence the
            // explicit uint and int below. The empty list means no action buttons, and -1 leaves
            // the display time to the server.
            QDBusMessage notify = QDBusMessage::createMethodCall(
                serviceName, QStringLiteral("/org/freedesktop/Notifications"), serviceName, QStringLiteral("Notify"));
            QVariantMap hints{{QStringLiteral("desktop-entry"), desktopEntry}};
            if (request.sound) hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
            else hints.insert(QStringLiteral("suppress-sound"), true);
            // Replacing nothing (id 0): every post is a notification of its own.
            notify << QStringLiteral("Ostrel") << uint(0) << appIcon << request.title
                   << (readsMarkup ? request.body.toHtmlEscaped() : request.body) << QStringList() << hints << int(-1);
            *second = callAsync(bus, notify, [done](const QDBusMessage& reply) {
                if (reply.type() == QDBusMessage::ReplyMessage) {
                    done(rx::Unit{});
                    return;
                }
                // The error's name stands in when the service sent no text, so the failure does
                // not arrive with an empty message.
                const QString message = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
                done(Error{errorDomain, 1, message});
            });
        });
        return rx::Disposable::create([first, second]() mutable {
            first.dispose();
            second->dispose();
        });
    });
}

} // namespace ostrel
