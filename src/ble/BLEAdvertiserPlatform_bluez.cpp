// The advertiser's platform over BlueZ's LEAdvertisingManager1 on the system bus: the
// advertisement is an object this process exports (org.bluez.LEAdvertisement1), registered with
// the adapter. Registering needs no special privileges, unlike raw HCI access.

#include "ble/BLEAdvertiserPlatform.h"

#include "ble/BLEError.h"
#include "ble/BLEUuidText.h"
#include "ble/BluezObjects.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusVirtualObject>
#include <QMetaObject>
#include <QPointer>

namespace ostrel {
namespace {

const QString advertisementInterface = QStringLiteral("org.bluez.LEAdvertisement1");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// The exported advertisement: its properties are what BlueZ puts on the air.
class Advertisement final : public QDBusVirtualObject {
public:
    // Takes its own copy of the data, so what BlueZ reads stays the same for the life of this
    // object.
    explicit Advertisement(BLEAdvertisementData data) : m_data(std::move(data)) {}

    // Answers both `GetAll` and `Get`. An optional entry that was not given is left out of the
    // map, and `introspect` has to list the same names under the same conditions.
    QVariantMap properties() const {
        QVariantMap map;
        map.insert(QStringLiteral("Type"), QStringLiteral("peripheral"));
        if (m_data.localName) map.insert(QStringLiteral("LocalName"), *m_data.localName);
        if (!m_data.serviceUuids.isEmpty()) {
            // BlueZ reads 16-bit, 32-bit and dashed 128-bit texts; every accepted form becomes one.
            QStringList uuids;
            for (const QString& text : m_data.serviceUuids) {
                auto uuid = parseBleUuid(text);
                // A text that does not parse is passed on as given, which leaves the verdict to
                // BlueZ.
                uuids.append(uuid ? bleUuidText(*uuid) : text);
            }
            map.insert(QStringLiteral("ServiceUUIDs"), uuids);
        }
        return map;
    }

    QString introspect(const QString&) const override {
        QString xml = QStringLiteral("<interface name=\"org.bluez.LEAdvertisement1\">"
                                     "<method name=\"Release\"><annotation name=\"org.freedesktop.DBus.Method.NoReply\" value=\"true\"/></method>"
                                     "<property name=\"Type\" type=\"s\" access=\"read\"/>");
        if (m_data.localName) xml += QStringLiteral("<property name=\"LocalName\" type=\"s\" access=\"read\"/>");
        if (!m_data.serviceUuids.isEmpty())
            xml += QStringLiteral("<property name=\"ServiceUUIDs\" type=\"as\" access=\"read\"/>");
        xml += QStringLiteral("</interface>");
        return xml;
    }

    // Calls to the exported path arrive here. True means the call was dealt with, even when the
    // answer was an error; false hands it back to Qt as not handled, as happens with a `Set`.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() == advertisementInterface && message.member() == QLatin1String("Release")) {
            // The caller may have marked the call as expecting no reply, as the introspection data
            // announces for `Release`.
            if (!message.isReplyRequired()) return true;
            connection.send(message.createReply());
            return true;
        }
        if (message.interface() != propertiesInterface) return false;
        const QList<QVariant> args = message.arguments();
        if (message.member() == QLatin1String("GetAll")) {
            // Another interface's name gets an empty map here, while `Get` below answers it with
            // an error.
            const QVariantMap props =
                args.value(0).toString() == advertisementInterface ? properties() : QVariantMap();
            connection.send(message.createReply(QVariant::fromValue(props)));
            return true;
        }
        if (message.member() == QLatin1String("Get")) {
            const QVariantMap props = properties();
            const QString name = args.value(1).toString();
            // An optional property that was not given counts as unknown: asking for `LocalName` of
            // an advertisement without a name gets this error.
            if (args.value(0).toString() != advertisementInterface || !props.contains(name)) {
                connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                                         QStringLiteral("No such property")));
                return true;
            }
            // The Properties interface returns a single value as a D-Bus variant, so the bare
            // string or list has to be wrapped.
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(props.value(name)))));
            return true;
        }
        return false;
    }

private:
    BLEAdvertisementData m_data;
};

// Sorts by the D-Bus error name, since the message is free text and may be empty. Names not picked
// out here are left to `bluezRefusal`, which gets the unaltered message and the fallback text
// separately.
Error registrationError(const QDBusError& error) {
    const QString name = error.name();
    const QString text = error.message().isEmpty() ? QStringLiteral("Advertising was refused") : error.message();
    if (name == QLatin1String("org.bluez.Error.AlreadyExists")) return Error{coreBluetoothErrorDomain, 9, text};
    if (name == QLatin1String("org.bluez.Error.InvalidArguments") || name == QLatin1String("org.bluez.Error.InvalidLength"))
        return Error{coreBluetoothErrorDomain, 1, text};
    return bluezRefusal(name, error.message(), QStringLiteral("Advertising was refused"));
}

// Holds at most one advertisement at a time. `m_path` is empty when nothing is exported; otherwise
// it names the object that `m_advertisement` owns, whether BlueZ has confirmed it yet or not.
class BluezAdvertiserPlatform final : public BLEAdvertiserPlatform {
public:
    BluezAdvertiserPlatform(Delegate& delegate, QObject* context)
        : m_delegate(delegate), m_context(context), m_tree(new BluezTree(QDBusConnection::systemBus(), context)) {
        // The adapters, their power and bluetoothd itself, as the central sees them.
        m_tree->onInterfacesAdded = [this](const QString&, const BluezInterfaces& added) {
            if (added.contains(bluezAdapterInterface)) reportState();
        };
        m_tree->onInterfacesRemoved = [this](const QString& path, const BluezInterfaces& removed) {
            // Only the adapter holding the advertisement matters here; another one going away
            // leaves it alone. The loss is reported before the new state, so the delegate hears of
            // the stop first.
            if (!m_path.isEmpty() && path == m_adapter &&
                (removed.contains(bluezAdapterInterface) || removed.contains(bluezAdvertisingManagerInterface)))
                registrationLost();
            if (removed.contains(bluezAdapterInterface)) reportState();
        };
        m_tree->onPropertiesChanged = [this](const QString&, const QString& interface, const QVariantMap& changed,
                                             const QStringList&) {
            // A change of power only reports a state. The registration is kept, and `m_path` with
            // it.
            if (interface == bluezAdapterInterface && changed.contains(QStringLiteral("Powered"))) reportState();
        };
        m_tree->onPresence = [this](bool present) {
            if (!present && !m_path.isEmpty()) registrationLost();
            reportState();
        };
        // Queued, so that this first report does not reach the delegate from inside the
        // constructor.
        QMetaObject::invokeMethod(m_tree, [this] { reportState(); }, Qt::QueuedConnection);
    }

    ~BluezAdvertiserPlatform() override {
        unregister();
        // The tree's callbacks capture this object, so the tree must not outlive it. Deleting it
        // also discards the first report if that is still queued.
        delete m_tree;
    }

    BluetoothState state() const override { return m_state; }

    void startAdvertising(const BLEAdvertisementData& data) override {
        // The old advertisement goes first, so it is gone even when the new one then fails for
        // lack of an adapter.
        unregister();
        QDBusConnection bus = QDBusConnection::systemBus();
        const QString adapter = adapterPath();
        if (adapter.isEmpty()) {
            answerLater(Error{bluezErrorDomain, 0, QStringLiteral("No Bluetooth adapter can advertise")});
            return;
        }
        auto advertisement = std::make_unique<Advertisement>(data);
        // A fresh path for each attempt. `unregister` has already raised the serial by one, so the
        // first two attempts use numbers 2 and 4.
        const QString path = QStringLiteral("/org/ostrel/advertisement%1").arg(++m_serial);
        // The connection does not take ownership. On failure the local pointer frees the object,
        // and the members still say that nothing is exported.
        if (!bus.registerVirtualObject(path, advertisement.get())) {
            answerLater(Error{bluezErrorDomain, 0, QStringLiteral("The advertisement could not be published")});
            return;
        }
        // Stored before the call goes out, because BlueZ reads the properties from the exported
        // object while it handles the registration.
        m_advertisement = std::move(advertisement);
        m_path = path;
        m_adapter = adapter;
        QDBusMessage call = QDBusMessage::createMethodCall(bluezService, adapter,
                                                           QStringLiteral("org.bluez.LEAdvertisingManager1"),
                                                           QStringLiteral("RegisterAdvertisement"));
        // The types make up the D-Bus signature: a plain string in place of the object path would
        // not match the method. The map of options is empty.
        call << QVariant::fromValue(QDBusObjectPath(path)) << QVariant::fromValue(QVariantMap());
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), m_context);
        // Remembers which attempt this reply belongs to. If attempt 2 is replaced by attempt 4,
        // the late reply carries 2, differs from `m_serial` and is ignored.
        const quint64 serial = m_serial;
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, m_context, [this, watcher, serial] {
            watcher->deleteLater();
            if (serial != m_serial) return; // replaced or stopped meanwhile
            QDBusPendingReply<> reply = *watcher;
            if (reply.isError()) {
                // BlueZ refused, so there is nothing to unregister with it, only the local export
                // to undo. The members are cleared before the delegate is called, so it finds a
                // clean slate if it starts again from there.
                QDBusConnection::systemBus().unregisterObject(m_path);
                m_advertisement.reset();
                m_path.clear();
                m_delegate.platformAdvertisingStarted(registrationError(reply.error()));
                return;
            }
            m_delegate.platformAdvertisingStarted(std::nullopt);
        });
    }

    void stopAdvertising() override { unregister(); }

private:
    // Failures found before BlueZ is asked are reported from the event loop, so the delegate gets
    // its answer after `startAdvertising` has returned, as with a real reply.
    void answerLater(const Error& error) {
        QMetaObject::invokeMethod(m_context, [this, error] { m_delegate.platformAdvertisingStarted(error); },
                                  Qt::QueuedConnection);
    }

    // BlueZ no longer holds the advertisement: the adapter it was registered with went, or
    // bluetoothd did. Nothing is on the air; the advertisement is withdrawn here too and the
    // advertiser told why. Advertising again is the user's call.
    void registrationLost() {
        // The delegate then hears only of the stop, and no start answer follows for that attempt.
        ++m_serial; // a registration still being answered is over too
        QDBusConnection::systemBus().unregisterObject(m_path);
        m_advertisement.reset();
        m_path.clear();
        m_adapter.clear();
        // Called last, when no trace of the old registration is left in the members.
        m_delegate.platformAdvertisingStopped(
            Error{bluezErrorDomain, 0, QStringLiteral("Advertising stopped: the Bluetooth adapter went away")});
    }

    // Looks at the first adapter only. No adapter means not available, and a missing `Powered`
    // value reads as off. It reports each time it runs, even when the state is the same as before.
    void reportState() {
        const QStringList adapters = m_tree->objectsWith(bluezAdapterInterface);
        BluetoothState next = BluetoothState::notAvailable;
        if (!adapters.isEmpty())
            next = m_tree->properties(adapters.first(), bluezAdapterInterface).value(QStringLiteral("Powered")).toBool()
                       ? BluetoothState::on
                       : BluetoothState::off;
        // Set before the delegate is told, so that `state()` agrees when asked from inside the
        // callback.
        m_state = next;
        m_delegate.platformStateChanged(next);
    }

    // The first adapter that can advertise, the central's own when it can (both take the first).
    QString adapterPath() const {
        const QStringList adapters = m_tree->objectsWith(bluezAdvertisingManagerInterface);
        // An empty string when no adapter offers the advertising manager.
        return adapters.value(0);
    }

    // Withdraws the current advertisement, if there is one, and can be called repeatedly. The
    // serial is raised in either case, which makes the reply to an unanswered registration stale.
    void unregister() {
        ++m_serial;
        if (m_path.isEmpty()) return;
        QDBusConnection bus = QDBusConnection::systemBus();
        // Addressed to the adapter that was used for registering, which need not be the one
        // `adapterPath` would pick now.
        QDBusMessage call = QDBusMessage::createMethodCall(bluezService, m_adapter,
                                                           QStringLiteral("org.bluez.LEAdvertisingManager1"),
                                                           QStringLiteral("UnregisterAdvertisement"));
        call << QVariant::fromValue(QDBusObjectPath(m_path));
        // The reply is not awaited: the advertisement is given up here whatever BlueZ answers.
        bus.asyncCall(call);
        // Taken off the bus before the object is freed, so the connection is not left pointing at
        // a deleted object.
        bus.unregisterObject(m_path);
        m_advertisement.reset();
        m_path.clear();
    }

    Delegate& m_delegate;
    QObject* m_context;
    BluezTree* m_tree;
    BluetoothState m_state = BluetoothState::unknown;
    std::unique_ptr<Advertisement> m_advertisement;
    QString m_path;
    // Meaningful only while `m_path` is set; `unregister` leaves the old value standing.
    QString m_adapter;
    // Raised by each start, stop and loss, and never lowered, so an old reply cannot match a later
    // attempt.
    quint64 m_serial = 0;
};

} // namespace

std::unique_ptr<BLEAdvertiserPlatform> makeBluezAdvertiserPlatform(BLEAdvertiserPlatform::Delegate& delegate,
                                                                   QObject* context) {
    return std::make_unique<BluezAdvertiserPlatform>(delegate, context);
}

} // namespace ostrel
