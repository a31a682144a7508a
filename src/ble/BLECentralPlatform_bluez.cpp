// The central's platform over BlueZ's own D-Bus API (Adapter1, Device1, GattService1,
// GattCharacteristic1, GattDescriptor1), seen through `BluezTree`.
//
// Every request is its own D-Bus call and is answered from that call's reply, so a refusal
// carries BlueZ's own reason to the user. What BlueZ changes on its own (a name heard late, a
// signal strength, a lost link, a notification, an adapter unplugged) arrives as the tree's
// property and object changes. Replies that arrive after the connection they belong to has
// ended are dropped: the central has failed those requests already.
//
// Notifications come over a socket of their own where BlueZ offers it (AcquireNotify), one
// packet a value; otherwise as changes of the characteristic's Value while it notifies.

#include "ble/BLECentralPlatform.h"

#include "ble/BLEError.h"
#include "ble/BLEUuidText.h"
#include "ble/BluezObjects.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QHash>
#include <QMetaObject>
#include <QSet>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ostrel {
namespace {

// Writes without response handed to BlueZ and not yet taken by it; beyond these the writer
// waits, so a long transfer neither floods the bus nor stalls (each reply lets the next go).
constexpr int writesWithoutResponseInFlight = 8;
constexpr int defaultAttMtu = 23;
constexpr int attHeaderBytes = 3;
constexpr int longestAttributeValue = 512;

const QString dbusPropertiesOfObject = QStringLiteral("org.freedesktop.DBus.Properties");

Error stackError(int code, const QString& message) { return Error{coreBluetoothErrorDomain, code, message}; }

// BlueZ's own words for a failure where it gave some, else the fallback's.
Error withBluezReason(Error fallback, const QDBusError& bluez) {
    if (!bluez.message().isEmpty()) fallback.message = bluez.message();
    return fallback;
}

// BlueZ's refusal in a reply, in its own words where it gave some: an ATT error where its words
// name one, else a refusal of BlueZ's own (it has no CoreBluetooth code to be filed under).
std::optional<Error> refusalIn(const QDBusMessage& reply, const QString& fallback) {
    if (reply.type() != QDBusMessage::ErrorMessage) return std::nullopt;
    const QDBusError error(reply);
    return bluezRefusal(error.name(), error.message(), fallback);
}

// What the stack itself found, with no CoreBluetooth code to go with it.
Error stackReport(const QString& message) { return Error{bluezErrorDomain, 0, message}; }

Error notConnected() { return stackError(3, QStringLiteral("The device is not connected")); }
Error peripheralDisconnected() { return stackError(7, QStringLiteral("The peripheral disconnected")); }
Error adapterGone() { return stackReport(QStringLiteral("The Bluetooth adapter is not available")); }
Error unknownDevice() { return stackError(12, QStringLiteral("The device is not known to the adapter")); }

QString notificationsUnchanged() { return QStringLiteral("Notifications could not be changed"); }

Error noRssi() { return stackError(13, QStringLiteral("The adapter has no signal strength for this device right now")); }

// GATT characteristic properties from BlueZ's flags, as the Bluetooth core specification numbers them.
unsigned characteristicProperties(const QStringList& flags) {
    static const QHash<QString, unsigned> bits{
        {QStringLiteral("broadcast"), 0x01},
        {QStringLiteral("read"), 0x02},
        {QStringLiteral("write-without-response"), 0x04},
        {QStringLiteral("write"), 0x08},
        {QStringLiteral("notify"), 0x10},
        {QStringLiteral("indicate"), 0x20},
        {QStringLiteral("authenticated-signed-writes"), 0x40},
        {QStringLiteral("extended-properties"), 0x80},
        {QStringLiteral("reliable-write"), 0x80},
        {QStringLiteral("writable-auxiliaries"), 0x80},
    };
    unsigned properties = 0;
    for (const QString& flag : flags) properties |= bits.value(flag);
    return properties;
}

QString uuidProperty(const QVariantMap& properties) {
    const QString text = properties.value(QStringLiteral("UUID")).toString();
    const auto uuid = parseBleUuid(text);
    return uuid ? bleUuidText(*uuid) : text.toUpper();
}

struct CharacteristicObject {
    QString path;
    QString serviceUuid;
    BLEPlatformCharacteristic platform;
};

struct DescriptorObject {
    QString path;
    quint64 characteristic = 0;
    BLEPlatformDescriptor platform;
};

struct DeviceLink {
    bool attempting = false; // a connection attempt is under way and has not been answered
    bool connected = false;
    bool disconnectAsked = false;
    quint64 attempt = 0; // tells an attempt's answer from a later attempt's
    quint64 session = 0; // tells a connection's answers from a later connection's
    QHash<QString, quint64> handles; // object path -> handle, kept for the connection
    QHash<quint64, CharacteristicObject> characteristics;
    QHash<quint64, DescriptorObject> descriptors;
    QSet<quint64> notifying;
    // StartNotify asked and not yet answered: bluetoothd passes on what the device sends while
    // its CCCD write is pending, and a device may send its first value before it answers.
    QSet<quint64> starting;
    QHash<quint64, QSocketNotifier*> acquired; // notifications over their own socket
    int writesInFlight = 0;
    bool writerWaiting = false;
};

class BluezCentralPlatform final : public BLECentralPlatform {
public:
    BluezCentralPlatform(Delegate& delegate, QObject* context)
        : m_delegate(delegate), m_guard(new QObject(context)),
          m_tree(new BluezTree(QDBusConnection::systemBus(), m_guard)) {
        m_tree->onInterfacesAdded = [this](const QString& path, const BluezInterfaces& added) {
            if (added.contains(bluezAdapterInterface)) adaptersChanged();
            if (added.contains(bluezDeviceInterface) && m_scanning && onBoundAdapter(path)) report(path);
            if (isGatt(added)) gattChanged(path);
        };
        m_tree->onInterfacesRemoved = [this](const QString& path, const BluezInterfaces& removed) {
            if (removed.contains(bluezDeviceInterface)) deviceRemoved(removed.value(bluezDeviceInterface));
            if (removed.contains(bluezAdapterInterface)) adaptersChanged();
            if (isGatt(removed)) gattChanged(path);
        };
        m_tree->onPropertiesChanged = [this](const QString& path, const QString& interface, const QVariantMap& changed,
                                             const QStringList& invalidated) {
            if (interface == bluezAdapterInterface) adapterPropertiesChanged(path, changed);
            else if (interface == bluezDeviceInterface) devicePropertiesChanged(path, changed, invalidated);
            else if (interface == bluezCharacteristicInterface) characteristicPropertiesChanged(path, changed);
        };
        // bluetoothd stopped (everything it held is gone) or started again (a new tree to bind to).
        m_tree->onPresence = [this](bool) { adaptersChanged(); };
        m_adapter = chooseAdapter();
        scheduleStateReport();
    }

    // The guard takes every pending reply and queued report with it.
    ~BluezCentralPlatform() override {
        for (const DeviceLink& link : std::as_const(m_links))
            for (QSocketNotifier* notifier : link.acquired) ::close(static_cast<int>(notifier->socket()));
        delete m_guard;
    }

    BluetoothState state() const override { return m_state; }

    // --- scanning ---------------------------------------------------------------------------------

    std::optional<Error> startScan() override {
        if (m_adapter.isEmpty() || !adapterPowered()) return toError(BLEError::bluetoothNotReady);
        m_scanning = false;
        // Low energy only, and every advertisement heard, so signal strengths keep coming.
        const QVariantMap filter{{QStringLiteral("Transport"), QStringLiteral("le")},
                                 {QStringLiteral("DuplicateData"), true}};
        bus().asyncCall(bluezCall(m_adapter, bluezAdapterInterface, QStringLiteral("SetDiscoveryFilter"),
                                  {QVariant::fromValue(filter)}));
        if (std::optional<Error> refusal = startDiscovery()) return refusal;
        m_scanning = true;
        reportKnownDevices();
        return std::nullopt;
    }

    void stopScan() override {
        m_scanning = false;
        if (!m_adapter.isEmpty())
            bus().asyncCall(bluezCall(m_adapter, bluezAdapterInterface, QStringLiteral("StopDiscovery")));
    }

    // --- connections ------------------------------------------------------------------------------

    bool retrieve(const QString& mac) override { return !m_adapter.isEmpty() && isBluetoothAddress(mac); }

    void connect(const QString& mac) override {
        DeviceLink& link = m_links[mac];
        if (link.connected) {
            later([this, mac] { m_delegate.platformConnected(mac); });
            return;
        }
        const QString path = devicePath(mac);
        if (path.isEmpty()) {
            const Error error = m_adapter.isEmpty() ? adapterGone() : unknownDevice();
            later([this, mac, error] { m_delegate.platformConnectFailed(mac, error); });
            return;
        }
        link.attempting = true;
        link.disconnectAsked = false;
        const quint64 attempt = ++link.attempt;
        if (linkIsUp(path)) {
            later([this, mac, attempt] { linkUp(mac, attempt); });
            return;
        }
        // BlueZ answers when the link is up or has failed; how long to wait is the central's call.
        onReply(bus().asyncCall(bluezCall(path, bluezDeviceInterface, QStringLiteral("Connect")), INT_MAX),
                [this, mac, attempt](const QDBusMessage& reply) {
                    auto it = m_links.find(mac);
                    if (it == m_links.end() || it->attempt != attempt || !it->attempting) return;
                    if (reply.type() == QDBusMessage::ErrorMessage &&
                        reply.errorName() != QLatin1String("org.bluez.Error.AlreadyConnected")) {
                        it->attempting = false;
                        m_delegate.platformConnectFailed(
                            mac, withBluezReason(stackError(10, QStringLiteral("The connection could not be established")),
                                                 QDBusError(reply)));
                        return;
                    }
                    linkUp(mac, attempt);
                });
    }

    void cancelConnection(const QString& mac) override {
        auto it = m_links.find(mac);
        const QString path = devicePath(mac);
        if (it == m_links.end() || (!it->attempting && !it->connected)) {
            later([this, mac] { endLink(mac, std::nullopt); });
            return;
        }
        if (!path.isEmpty())
            bus().asyncCall(bluezCall(path, bluezDeviceInterface, QStringLiteral("Disconnect")));
        if (it->attempting) {
            // BlueZ drops a link it is still making when asked to disconnect; the attempt ends here.
            it->attempting = false;
            later([this, mac] { endLink(mac, std::nullopt); });
            return;
        }
        // The connection ends when BlueZ says the link is down.
        it->disconnectAsked = true;
    }

    // --- discovery --------------------------------------------------------------------------------

    void discoverServices(const QString& mac) override {
        later([this, mac] {
            if (!connectedLink(mac)) {
                m_delegate.platformServicesDiscovered(mac, notConnected());
                return;
            }
            QStringList uuids;
            for (const QString& path : m_tree->objectsWith(bluezServiceInterface, devicePath(mac))) {
                const QString uuid = uuidProperty(m_tree->properties(path, bluezServiceInterface));
                if (!uuids.contains(uuid)) uuids.append(uuid);
            }
            m_delegate.platformServicesDiscovered(mac, uuids);
        });
    }

    void discoverCharacteristics(const QString& mac, const QString& serviceUuid) override {
        later([this, mac, serviceUuid] {
            QList<BLEPlatformCharacteristic> list;
            if (DeviceLink* link = connectedLink(mac)) {
                const QString service = servicePath(mac, serviceUuid);
                for (const QString& path : service.isEmpty() ? QStringList()
                                                             : m_tree->objectsWith(bluezCharacteristicInterface, service))
                    list.append(learnCharacteristic(*link, path, serviceUuid));
            }
            m_delegate.platformCharacteristicsDiscovered(mac, serviceUuid, list);
        });
    }

    std::optional<QList<BLEPlatformDescriptor>> descriptors(const QString& mac,
                                                            const BLEPlatformCharacteristic& c) override {
        auto it = m_links.find(mac);
        if (it == m_links.end() || !it->characteristics.contains(c.handle)) return std::nullopt;
        QList<BLEPlatformDescriptor> list;
        for (const DescriptorObject& d : std::as_const(it->descriptors))
            if (d.characteristic == c.handle) list.append(d.platform);
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.handle < b.handle; });
        return list;
    }

    void discoverDescriptors(const QString& mac, const BLEPlatformCharacteristic& c) override {
        // The characteristic's discovery brought its descriptors; all there is to do is to answer.
        later([this, mac, c] {
            if (auto known = descriptors(mac, c)) m_delegate.platformDescriptorsDiscovered(mac, c, *known);
            else m_delegate.platformDescriptorsDiscovered(mac, c, notConnected());
        });
    }

    // --- requests ---------------------------------------------------------------------------------

    void read(const QString& mac, const BLEPlatformCharacteristic& c) override {
        const QString path = characteristicPath(mac, c.handle);
        if (path.isEmpty()) {
            later([this, mac, c] { m_delegate.platformValueUpdated(mac, c, notConnected()); });
            return;
        }
        request(mac, bluezCall(path, bluezCharacteristicInterface, QStringLiteral("ReadValue"), {QVariantMap()}),
                [this, mac, c](const QDBusMessage& reply) {
                    if (auto refusal = refusalIn(reply, QStringLiteral("The characteristic could not be read")))
                        m_delegate.platformValueUpdated(mac, c, *refusal);
                    else m_delegate.platformValueUpdated(mac, c, reply.arguments().value(0).toByteArray());
                });
    }

    void write(const QString& mac, const BLEPlatformCharacteristic& c, const QByteArray& value,
               bool withResponse) override {
        const QString path = characteristicPath(mac, c.handle);
        if (path.isEmpty()) {
            if (withResponse) later([this, mac, c] { m_delegate.platformValueWritten(mac, c, notConnected()); });
            else later([this, mac, c] { m_delegate.platformWriteWithoutResponseTaken(mac, c, notConnected()); });
            return;
        }
        const QVariantMap options{
            {QStringLiteral("type"), withResponse ? QStringLiteral("request") : QStringLiteral("command")}};
        const QDBusMessage call = bluezCall(path, bluezCharacteristicInterface, QStringLiteral("WriteValue"),
                                            {value, QVariant::fromValue(options)});
        if (withResponse) {
            request(mac, call, [this, mac, c](const QDBusMessage& reply) {
                m_delegate.platformValueWritten(mac, c,
                                                refusalIn(reply, QStringLiteral("The characteristic could not be written")));
            });
            return;
        }
        // BlueZ answers once it has sent the write, or refuses it (one longer than the link's MTU
        // allows, say); the reply also makes room for the next write.
        m_links[mac].writesInFlight += 1;
        request(mac, call, [this, mac, c](const QDBusMessage& reply) {
            DeviceLink& link = m_links[mac];
            link.writesInFlight -= 1;
            m_delegate.platformWriteWithoutResponseTaken(
                mac, c, refusalIn(reply, QStringLiteral("The characteristic could not be written")));
            // Looked up again: what the central did on hearing it may have changed the link.
            DeviceLink* still = connectedLink(mac);
            if (still && still->writerWaiting && still->writesInFlight < writesWithoutResponseInFlight) {
                still->writerWaiting = false;
                m_delegate.platformReadyToSendWriteWithoutResponse(mac);
            }
        });
    }

    // The ATT MTU BlueZ negotiated, as its characteristics carry it.
    int maximumWriteLength(const QString& mac, bool) const override {
        int mtu = defaultAttMtu;
        const QString device = devicePath(mac);
        if (!device.isEmpty())
            for (const QString& path : m_tree->objectsWith(bluezCharacteristicInterface, device))
                mtu = std::max(mtu, m_tree->properties(path, bluezCharacteristicInterface).value(QStringLiteral("MTU")).toInt());
        return mtu - attHeaderBytes;
    }

    bool canSendWriteWithoutResponse(const QString& mac) override {
        auto it = m_links.find(mac);
        if (it == m_links.end() || it->writesInFlight < writesWithoutResponseInFlight) return true;
        it->writerWaiting = true;
        return false;
    }

    void setNotify(const QString& mac, const BLEPlatformCharacteristic& c, bool enabled) override {
        DeviceLink* link = connectedLink(mac);
        const QString path = characteristicPath(mac, c.handle);
        if (!link || path.isEmpty()) {
            later([this, mac, c] { m_delegate.platformNotificationStateUpdated(mac, c, notConnected()); });
            return;
        }
        if (!(c.properties & 0x30)) {
            later([this, mac, c] {
                m_delegate.platformNotificationStateUpdated(
                    mac, c, Error{attErrorDomain, 0x06, QStringLiteral("The characteristic cannot notify")});
            });
            return;
        }
        if (link->notifying.contains(c.handle) == enabled) {
            later([this, mac, c, enabled] { m_delegate.platformNotificationStateUpdated(mac, c, enabled); });
            return;
        }
        const bool acquire = enabled && (c.properties & 0x10) &&
                             m_tree->properties(path, bluezCharacteristicInterface).contains(QStringLiteral("NotifyAcquired"));
        if (acquire || link->acquired.contains(c.handle)) {
            acquireNotify(mac, c, path, enabled);
            return;
        }
        const QString method = enabled ? QStringLiteral("StartNotify") : QStringLiteral("StopNotify");
        if (enabled) link->starting.insert(c.handle);
        // A link lost meanwhile is one afresh, without the handle among those starting.
        request(mac, bluezCall(path, bluezCharacteristicInterface, method), [this, mac, c, enabled](const QDBusMessage& reply) {
            DeviceLink& link = m_links[mac];
            if (enabled) link.starting.remove(c.handle);
            if (auto refusal = refusalIn(reply, notificationsUnchanged())) {
                m_delegate.platformNotificationStateUpdated(mac, c, *refusal);
                return;
            }
            if (enabled) link.notifying.insert(c.handle);
            else link.notifying.remove(c.handle);
            m_delegate.platformNotificationStateUpdated(mac, c, enabled);
        });
    }

    // Notifications over a socket BlueZ hands over; closing it ends them.
    void acquireNotify(const QString& mac, const BLEPlatformCharacteristic& c, const QString& path, bool enabled) {
        if (!enabled) {
            DeviceLink& link = m_links[mac];
            release(link.acquired.take(c.handle));
            link.notifying.remove(c.handle);
            later([this, mac, c] { m_delegate.platformNotificationStateUpdated(mac, c, false); });
            return;
        }
        request(mac, bluezCall(path, bluezCharacteristicInterface, QStringLiteral("AcquireNotify"), {QVariantMap()}),
                [this, mac, c](const QDBusMessage& reply) {
                    const int fd = reply.type() == QDBusMessage::ErrorMessage
                                       ? -1
                                       : fcntl(reply.arguments().value(0).value<QDBusUnixFileDescriptor>().fileDescriptor(),
                                               F_DUPFD_CLOEXEC, 0);
                    if (fd < 0) {
                        m_delegate.platformNotificationStateUpdated(
                            mac, c, refusalIn(reply, notificationsUnchanged()).value_or(stackReport(notificationsUnchanged())));
                        return;
                    }
                    DeviceLink& link = m_links[mac];
                    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, m_guard);
                    QObject::connect(notifier, &QSocketNotifier::activated, m_guard,
                                     [this, mac, c, notifier] { notificationsArrived(mac, c, notifier); });
                    release(link.acquired.value(c.handle));
                    link.acquired.insert(c.handle, notifier);
                    link.notifying.insert(c.handle);
                    m_delegate.platformNotificationStateUpdated(mac, c, true);
                });
    }

    void notificationsArrived(const QString& mac, const BLEPlatformCharacteristic& c, QSocketNotifier* notifier) {
        DeviceLink* link = connectedLink(mac);
        if (!link || link->acquired.value(c.handle) != notifier) return;
        QByteArray packet(longestAttributeValue, Qt::Uninitialized);
        for (;;) {
            const ssize_t n = ::recv(notifier->socket(), packet.data(), packet.size(), MSG_DONTWAIT);
            if (n > 0) {
                m_delegate.platformValueUpdated(mac, c, packet.left(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            // BlueZ closed the socket: it notifies no more.
            release(link->acquired.take(c.handle));
            link->notifying.remove(c.handle);
            m_delegate.platformNotificationStateUpdated(mac, c, false);
            return;
        }
    }

    // Its signal may be under way: the notifier goes once control is back in the event loop.
    static void release(QSocketNotifier* notifier) {
        if (!notifier) return;
        notifier->setEnabled(false);
        ::close(static_cast<int>(notifier->socket()));
        notifier->deleteLater();
    }

    // BlueZ keeps the last signal strength it heard on the device object, while it hears the
    // device advertise. Asked for, not taken from the tree, so that a change BlueZ announced before
    // the request is in the answer.
    void readRssi(const QString& mac) override {
        const QString path = devicePath(mac);
        if (path.isEmpty()) {
            later([this, mac] { m_delegate.platformRssiRead(mac, noRssi()); });
            return;
        }
        onReply(bus().asyncCall(bluezCall(path, dbusPropertiesOfObject, QStringLiteral("Get"),
                                          {bluezDeviceInterface, QStringLiteral("RSSI")})),
                [this, mac](const QDBusMessage& reply) {
                    const QVariant rssi = reply.arguments().value(0).value<QDBusVariant>().variant();
                    if (reply.type() == QDBusMessage::ErrorMessage || !rssi.isValid())
                        m_delegate.platformRssiRead(mac, noRssi());
                    else m_delegate.platformRssiRead(mac, rssi.toInt());
                });
    }

    void readDescriptor(const QString& mac, const BLEPlatformCharacteristic& c, const BLEPlatformDescriptor& d) override {
        const QString path = descriptorPath(mac, d.handle);
        if (path.isEmpty()) {
            later([this, mac, c, d] { m_delegate.platformDescriptorValueUpdated(mac, c.uuid, d, notConnected()); });
            return;
        }
        request(mac, bluezCall(path, bluezDescriptorInterface, QStringLiteral("ReadValue"), {QVariantMap()}),
                [this, mac, c, d](const QDBusMessage& reply) {
                    if (auto refusal = refusalIn(reply, QStringLiteral("The descriptor could not be read")))
                        m_delegate.platformDescriptorValueUpdated(mac, c.uuid, d, *refusal);
                    else
                        m_delegate.platformDescriptorValueUpdated(mac, c.uuid, d, reply.arguments().value(0).toByteArray());
                });
    }

    void writeDescriptor(const QString& mac, const BLEPlatformCharacteristic& c, const BLEPlatformDescriptor& d,
                         const QByteArray& value) override {
        const QString path = descriptorPath(mac, d.handle);
        if (path.isEmpty()) {
            later([this, mac, c, d] { m_delegate.platformDescriptorWritten(mac, c.uuid, d, notConnected()); });
            return;
        }
        request(mac,
                bluezCall(path, bluezDescriptorInterface, QStringLiteral("WriteValue"),
                          {value, QVariant::fromValue(QVariantMap())}),
                [this, mac, c, d](const QDBusMessage& reply) {
                    m_delegate.platformDescriptorWritten(
                        mac, c.uuid, d, refusalIn(reply, QStringLiteral("The descriptor could not be written")));
                });
    }

private:
    QDBusConnection bus() const { return m_tree->bus(); }

    template <class F>
    void later(F work) {
        QMetaObject::invokeMethod(m_guard, std::move(work), Qt::QueuedConnection);
    }

    template <class F>
    void onReply(const QDBusPendingCall& call, F handle) {
        auto* watcher = new QDBusPendingCallWatcher(call, m_guard);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, m_guard, [watcher, handle = std::move(handle)] {
            watcher->deleteLater();
            handle(watcher->reply());
        });
    }

    // A request of the device's current connection; its reply is dropped once that connection
    // has ended.
    template <class F>
    void request(const QString& mac, const QDBusMessage& call, F handle) {
        const quint64 session = m_links[mac].session;
        onReply(bus().asyncCall(call), [this, mac, session, handle = std::move(handle)](const QDBusMessage& reply) {
            DeviceLink* link = connectedLink(mac);
            if (link && link->session == session) handle(reply);
        });
    }

    // --- what BlueZ holds -------------------------------------------------------------------------

    QString chooseAdapter() const {
        const QStringList adapters = m_tree->objectsWith(bluezAdapterInterface);
        if (adapters.contains(m_adapter)) return m_adapter;
        return adapters.value(0);
    }

    bool adapterPowered() const {
        return m_tree->properties(m_adapter, bluezAdapterInterface).value(QStringLiteral("Powered")).toBool();
    }

    bool onBoundAdapter(const QString& devicePath) const {
        return !m_adapter.isEmpty() && devicePath.startsWith(m_adapter + u'/');
    }

    static QString addressOf(const QVariantMap& device) {
        return normalizedAddress(device.value(QStringLiteral("Address")).toString());
    }

    QString devicePath(const QString& mac) const {
        if (m_adapter.isEmpty()) return {};
        for (const QString& path : m_tree->objectsWith(bluezDeviceInterface, m_adapter))
            if (addressOf(m_tree->properties(path, bluezDeviceInterface)) == mac) return path;
        return {};
    }

    bool linkIsUp(const QString& path) const {
        const QVariantMap device = m_tree->properties(path, bluezDeviceInterface);
        return device.value(QStringLiteral("Connected")).toBool() && device.value(QStringLiteral("ServicesResolved")).toBool();
    }

    QString servicePath(const QString& mac, const QString& serviceUuid) const {
        for (const QString& path : m_tree->objectsWith(bluezServiceInterface, devicePath(mac)))
            if (uuidProperty(m_tree->properties(path, bluezServiceInterface)) == serviceUuid) return path;
        return {};
    }

    DeviceLink* connectedLink(const QString& mac) {
        auto it = m_links.find(mac);
        return it != m_links.end() && it->connected ? &it.value() : nullptr;
    }

    QString characteristicPath(const QString& mac, quint64 handle) {
        DeviceLink* link = connectedLink(mac);
        return link ? link->characteristics.value(handle).path : QString();
    }

    QString descriptorPath(const QString& mac, quint64 handle) {
        DeviceLink* link = connectedLink(mac);
        return link ? link->descriptors.value(handle).path : QString();
    }

    quint64 handleFor(DeviceLink& link, const QString& path) {
        auto it = link.handles.constFind(path);
        if (it != link.handles.cend()) return *it;
        const quint64 handle = m_nextHandle++;
        link.handles.insert(path, handle);
        return handle;
    }

    BLEPlatformCharacteristic learnCharacteristic(DeviceLink& link, const QString& path, const QString& serviceUuid) {
        const QVariantMap properties = m_tree->properties(path, bluezCharacteristicInterface);
        const quint64 handle = handleFor(link, path);
        const BLEPlatformCharacteristic platform{handle, uuidProperty(properties),
                                                 characteristicProperties(properties.value(QStringLiteral("Flags")).toStringList())};
        link.characteristics.insert(handle, CharacteristicObject{path, serviceUuid, platform});
        for (const QString& descriptor : m_tree->objectsWith(bluezDescriptorInterface, path)) {
            const quint64 dh = handleFor(link, descriptor);
            link.descriptors.insert(
                dh, DescriptorObject{descriptor, handle,
                                     BLEPlatformDescriptor{dh, uuidProperty(m_tree->properties(descriptor, bluezDescriptorInterface))}});
        }
        return platform;
    }

    // --- reports ----------------------------------------------------------------------------------

    DeviceDetected detectionOf(const QVariantMap& device) const {
        DeviceDetected report;
        report.mac = addressOf(device);
        // BlueZ's Name: its Alias is made up from the address for a device that gave no name.
        const QString name = device.value(QStringLiteral("Name")).toString();
        if (!name.isEmpty()) report.localName = name;
        if (device.contains(QStringLiteral("RSSI"))) report.signalStrength = device.value(QStringLiteral("RSSI")).toInt();
        for (const QString& text : device.value(QStringLiteral("UUIDs")).toStringList()) {
            const auto uuid = parseBleUuid(text);
            report.serviceUuids.append(uuid ? bleUuidText(*uuid) : text);
        }
        // BlueZ does not say whether an advertisement is connectable; like a missing flag, that
        // counts as connectable.
        report.isConnectable = true;
        const QMap<quint16, QByteArray> manufacturer = bluezManufacturerData(device.value(QStringLiteral("ManufacturerData")));
        if (!manufacturer.isEmpty()) {
            const quint16 id = manufacturer.firstKey();
            QByteArray bytes;
            bytes.append(static_cast<char>(id & 0xFF));
            bytes.append(static_cast<char>(id >> 8));
            bytes.append(manufacturer.first());
            report.manufacturerData = bytes;
        }
        return report;
    }

    void report(const QString& path) {
        const QVariantMap device = m_tree->properties(path, bluezDeviceInterface);
        if (addressOf(device).isEmpty()) return;
        m_delegate.platformDeviceDiscovered(detectionOf(device));
    }

    // The devices the adapter has heard lately (those with a signal strength) are the scan's
    // first detections, in BlueZ's (address) order.
    void reportKnownDevices() {
        for (const QString& path : m_tree->objectsWith(bluezDeviceInterface, m_adapter))
            if (m_tree->properties(path, bluezDeviceInterface).contains(QStringLiteral("RSSI"))) report(path);
    }

    // --- changes BlueZ announces ------------------------------------------------------------------

    void adapterPropertiesChanged(const QString& path, const QVariantMap& changed) {
        if (path != m_adapter) return;
        if (changed.contains(QStringLiteral("Powered"))) scheduleStateReport();
        if (changed.contains(QStringLiteral("Discovering")) && !changed.value(QStringLiteral("Discovering")).toBool())
            later([this] { discoveryStopped(); });
    }

    void devicePropertiesChanged(const QString& path, const QVariantMap& changed, const QStringList& invalidated) {
        if (!onBoundAdapter(path)) return;
        const QString mac = addressOf(m_tree->properties(path, bluezDeviceInterface));
        static const QStringList advertised{QStringLiteral("Name"),     QStringLiteral("Alias"),
                                            QStringLiteral("RSSI"),     QStringLiteral("ManufacturerData"),
                                            QStringLiteral("ServiceData"), QStringLiteral("UUIDs"),
                                            QStringLiteral("TxPower")};
        if (m_scanning && std::any_of(advertised.cbegin(), advertised.cend(), [&](const QString& name) {
                return changed.contains(name) || invalidated.contains(name);
            }))
            report(path);
        auto it = m_links.find(mac);
        if (it == m_links.end()) return;
        if (it->attempting && linkIsUp(path)) linkUp(mac, it->attempt);
        else if (it->connected && changed.contains(QStringLiteral("Connected")) &&
                 !changed.value(QStringLiteral("Connected")).toBool())
            endLink(mac, it->disconnectAsked ? std::nullopt : std::optional<Error>(peripheralDisconnected()));
    }

    void characteristicPropertiesChanged(const QString& path, const QVariantMap& changed) {
        if (!changed.contains(QStringLiteral("Value"))) return;
        for (auto link = m_links.begin(); link != m_links.end(); ++link) {
            if (!link->connected) continue;
            const quint64 handle = link->handles.value(path);
            if (handle == 0 || !(link->notifying.contains(handle) || link->starting.contains(handle))) continue;
            m_delegate.platformValueUpdated(link.key(), link->characteristics.value(handle).platform,
                                            changed.value(QStringLiteral("Value")).toByteArray());
            return;
        }
    }

    static bool isGatt(const BluezInterfaces& interfaces) {
        return interfaces.contains(bluezServiceInterface) || interfaces.contains(bluezCharacteristicInterface) ||
               interfaces.contains(bluezDescriptorInterface);
    }

    // BlueZ exported or dropped GATT objects under a device (its GATT database changed). While the
    // link is up the central hears of it, once for the changes that come together; what was
    // learnt of objects that are gone is forgotten, so no request reaches them. Objects exported
    // while connecting are what the first discovery reads.
    void gattChanged(const QString& path) {
        for (auto link = m_links.begin(); link != m_links.end(); ++link) {
            if (!link->connected) continue;
            const QString device = devicePath(link.key());
            if (device.isEmpty() || !path.startsWith(device + u'/')) continue;
            forgetGone(*link);
            const QString mac = link.key();
            if (m_gattChanged.contains(mac)) return;
            m_gattChanged.insert(mac);
            later([this, mac] {
                m_gattChanged.remove(mac);
                if (connectedLink(mac)) m_delegate.platformServicesChanged(mac);
            });
            return;
        }
    }

    void forgetGone(DeviceLink& link) {
        for (auto it = link.handles.begin(); it != link.handles.end();) {
            if (m_tree->objects().contains(it.key())) {
                ++it;
                continue;
            }
            const quint64 handle = it.value();
            link.characteristics.remove(handle);
            link.descriptors.remove(handle);
            link.notifying.remove(handle);
            link.starting.remove(handle);
            if (QSocketNotifier* notifier = link.acquired.take(handle)) release(notifier);
            it = link.handles.erase(it);
        }
    }

    // BlueZ drops a link before it forgets a device; a device that goes while its link is up went
    // with its adapter.
    void deviceRemoved(const QVariantMap& device) {
        const QString mac = addressOf(device);
        auto it = m_links.find(mac);
        if (it == m_links.end()) return;
        if (it->connected) endLink(mac, adapterGone());
    }

    // BlueZ has the link up and the device's services resolved: the attempt has succeeded.
    void linkUp(const QString& mac, quint64 attempt) {
        auto it = m_links.find(mac);
        if (it == m_links.end() || !it->attempting || it->attempt != attempt || !linkIsUp(devicePath(mac))) return;
        it->attempting = false;
        it->connected = true;
        it->session += 1;
        // What BlueZ holds of the device (its name above all) comes with the connection. It goes
        // out whether or not a scan seems to run here: a scan the adapter ended as it powered off
        // may not have been heard of yet, and the central knows whether it scans.
        report(devicePath(mac));
        m_delegate.platformConnected(mac);
    }

    // The device's connection is over: what was known of its GATT objects goes, and the central hears of it.
    void endLink(const QString& mac, const std::optional<Error>& error) {
        DeviceLink& link = m_links[mac];
        for (QSocketNotifier* notifier : std::as_const(link.acquired)) release(notifier);
        const quint64 attempt = link.attempt;
        const quint64 session = link.session + 1;
        link = DeviceLink();
        link.attempt = attempt;
        link.session = session;
        m_delegate.platformDisconnected(mac, error);
    }

    // --- the adapter ------------------------------------------------------------------------------

    // An adapter came or went, or bluetoothd did. Links made through an adapter that is gone are
    // lost; another adapter present takes over, also the running scan.
    void adaptersChanged() {
        const QString next = chooseAdapter();
        if (next != m_adapter) {
            const bool hadAdapter = !m_adapter.isEmpty();
            m_adapter = next;
            if (hadAdapter) loseLinks();
            if (m_scanning) {
                std::optional<Error> refusal = toError(BLEError::bluetoothNotReady);
                if (!m_adapter.isEmpty() && adapterPowered()) refusal = startDiscovery();
                if (refusal) scanEnded(refusal);
                else reportKnownDevices();
            }
        }
        scheduleStateReport();
    }

    void loseLinks() {
        const QStringList macs = m_links.keys();
        for (const QString& mac : macs) {
            DeviceLink& link = m_links[mac];
            if (link.connected) {
                endLink(mac, adapterGone());
            } else if (link.attempting) {
                link.attempting = false;
                m_delegate.platformConnectFailed(mac, adapterGone());
            }
        }
        m_links.clear();
    }

    // One report for whatever changed together (an adapter's removal comes as several signals),
    // made on a later turn.
    void scheduleStateReport() {
        if (m_stateReportQueued) return;
        m_stateReportQueued = true;
        later([this] {
            m_stateReportQueued = false;
            m_state = m_adapter.isEmpty() ? BluetoothState::notAvailable
                      : adapterPowered()  ? BluetoothState::on
                                          : BluetoothState::off;
            m_delegate.platformStateChanged(m_state);
        });
    }

    // Asks BlueZ to discover; its refusal, if it refuses. Discovery already under way is fine.
    std::optional<Error> startDiscovery() {
        const QDBusMessage reply =
            bus().call(bluezCall(m_adapter, bluezAdapterInterface, QStringLiteral("StartDiscovery")), QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ErrorMessage || reply.errorName() == QLatin1String("org.bluez.Error.InProgress"))
            return std::nullopt;
        if (reply.errorName() == QLatin1String("org.bluez.Error.NotReady")) return toError(BLEError::bluetoothNotReady);
        return *refusalIn(reply, QStringLiteral("The scan could not be started"));
    }

    // BlueZ stopped discovering while a scan runs: discovery is asked for again, and when BlueZ
    // refuses (the adapter went off, or cannot discover now) the scan has ended.
    void discoveryStopped() {
        if (!m_scanning || m_adapter.isEmpty()) return;
        if (std::optional<Error> refusal = startDiscovery()) scanEnded(refusal);
    }

    void scanEnded(const std::optional<Error>& error) {
        if (!m_scanning) return;
        m_scanning = false;
        m_delegate.platformScanStopped(error);
    }

    Delegate& m_delegate;
    QObject* m_guard;
    BluezTree* m_tree;
    QString m_adapter; // the adapter in use; empty when there is none
    bool m_scanning = false; // a scan runs that was not asked to stop
    bool m_stateReportQueued = false;
    BluetoothState m_state = BluetoothState::unknown;
    QHash<QString, DeviceLink> m_links;
    QSet<QString> m_gattChanged; // devices whose GATT change is yet to be told
    quint64 m_nextHandle = 1;
};

} // namespace

std::unique_ptr<BLECentralPlatform> makeBluezCentralPlatform(BLECentralPlatform::Delegate& delegate, QObject* context) {
    return std::make_unique<BluezCentralPlatform>(delegate, context);
}

} // namespace ostrel
