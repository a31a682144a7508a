// The central's platform over QtBluetooth and BlueZ.
//
// QtBluetooth answers most requests with signals that do not name the request (a service's
// errorOccurred says only which kind of operation failed), so each service keeps, per kind, the
// requests it has handed over in order and answers the oldest one when an error arrives. The
// stack has no readiness signal for writes without response and no way to read a connected
// device's signal strength; both are made up for below.

#include "ble/BLECentralPlatform.h"

#include "ble/BLEError.h"
#include "ble/BLEUuidText.h"
#include "ble/BluezObjects.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>
#include <QBluetoothLocalDevice>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QHash>
#include <QLowEnergyController>
#include <QLowEnergyService>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <deque>

namespace ostrel {
namespace {

// Writes without response handed over per pacing window, and the window's length. QtBluetooth
// queues every write it is given; handing over a bounded number per window keeps its queue short
// (no flooding) while the window timer always lets the transfer go on (no stall).
constexpr int writeWithoutResponseCredits = 8;
constexpr int writeWithoutResponsePacingMs = 10;
constexpr int defaultAttMtu = 23;
constexpr int attHeaderBytes = 3;

Error stackError(int code, const QString& message) { return Error{coreBluetoothErrorDomain, code, message}; }

Error controllerError(QLowEnergyController::Error error, const QString& text) {
    auto with = [&text](int code, const char* fallback) {
        return stackError(code, text.isEmpty() ? QString::fromLatin1(fallback) : text);
    };
    switch (error) {
    case QLowEnergyController::UnknownRemoteDeviceError: return with(12, "The device is not known to the adapter");
    case QLowEnergyController::NetworkError:
    case QLowEnergyController::ConnectionError: return with(10, "The connection could not be established");
    case QLowEnergyController::RemoteHostClosedError: return with(7, "The peripheral disconnected");
    case QLowEnergyController::AuthorizationError:
        return Error{attErrorDomain, 0x05, text.isEmpty() ? QStringLiteral("Authentication is insufficient") : text};
    case QLowEnergyController::InvalidBluetoothAdapterError: return with(0, "The Bluetooth adapter is not available");
    default: return with(0, "The Bluetooth stack reported an error");
    }
}

Error notConnected() { return stackError(3, QStringLiteral("The device is not connected")); }

Error readFailed() { return stackError(0, QStringLiteral("The characteristic could not be read")); }

// BlueZ's own words for a failure, where it gave some, in the error the stack's kind of failure
// maps to.
Error withBluezReason(Error error, const QDBusError& bluez) {
    if (!bluez.message().isEmpty()) error.message = bluez.message();
    return error;
}

DeviceDetected reportOf(const QBluetoothDeviceInfo& info) {
    DeviceDetected report;
    report.mac = normalizedAddress(info.address().toString());
    // The name is BlueZ's Name, looked up by the platform: QtBluetooth gives the Alias, which
    // BlueZ makes up from the address for a device without a name.
    report.signalStrength = info.rssi();
    for (const QBluetoothUuid& uuid : info.serviceUuids()) report.serviceUuids.append(bleUuidText(uuid));
    // BlueZ does not say whether an advertisement is connectable; like a missing flag, that
    // counts as connectable.
    report.isConnectable = true;
    const QList<quint16> ids = info.manufacturerIds();
    if (!ids.isEmpty()) {
        const quint16 id = *std::min_element(ids.begin(), ids.end());
        QByteArray bytes;
        bytes.append(static_cast<char>(id & 0xFF));
        bytes.append(static_cast<char>(id >> 8));
        bytes.append(info.manufacturerData(id));
        report.manufacturerData = bytes;
    }
    return report;
}

// One request handed to a service, remembered so that a nameless error can be given to it.
struct ServiceRequest {
    quint64 characteristic = 0;
    quint64 descriptor = 0; // 0: a characteristic request
};

struct ServiceLink {
    QLowEnergyService* service = nullptr;
    QString uuid;
    bool detailsReported = false;
    std::deque<ServiceRequest> reads, writes, descriptorReads, descriptorWrites;
};

struct CharacteristicRef {
    QString serviceUuid;
    QLowEnergyCharacteristic characteristic;
    BLEPlatformCharacteristic platform;
    QString path; // BlueZ's object of the characteristic; empty when it could not be told
};

struct DescriptorRef {
    quint64 characteristic = 0;
    QLowEnergyDescriptor descriptor;
    BLEPlatformDescriptor platform;
};

struct DeviceLink {
    QPointer<QLowEnergyController> controller;
    bool connected = false;
    bool attempting = false; // a connection attempt is under way and has not been answered
    bool cancelRequested = false;
    bool awaitingLink = false; // BlueZ was asked for the link, the controller not yet
    quint64 attempt = 0;       // tells a connection attempt's answer from a later attempt's
    quint64 session = 0;       // tells a connection's answers from a later connection's
    std::optional<Error> lastError;
    bool discovering = false;
    QHash<QString, ServiceLink> services;
    QHash<quint64, CharacteristicRef> characteristics;
    QHash<quint64, DescriptorRef> descriptors;
    QHash<quint64, int> notifyRequests; // characteristic -> pending notification changes
    QHash<quint64, int> writesWithResponse;
    int writeCredits = writeWithoutResponseCredits;
    bool refillScheduled = false;
};

class BluezCentralPlatform final : public BLECentralPlatform {
public:
    BluezCentralPlatform(Delegate& delegate, QObject* context) : m_delegate(delegate), m_context(context) {
        QDBusConnection bus = QDBusConnection::systemBus();
        m_watcher = new BluezObjectWatcher(bus, m_context);
        m_watcher->onInterfacesAdded = [this](const QString& path, const BluezInterfaces& added) {
            learn(path, added);
            if (added.contains(bluezAdapterInterface)) adaptersChanged();
        };
        m_watcher->onInterfacesRemoved = [this](const QString& path, const QStringList& interfaces) {
            forget(path, interfaces);
            if (interfaces.contains(bluezAdapterInterface)) adaptersChanged();
        };
        m_watcher->onPropertiesChanged = [this](const QString& path, const QString& interface,
                                                const QVariantMap& changed, const QStringList& invalidated) {
            devicePropertiesChanged(path, interface, changed, invalidated);
        };
        m_watcher->onServicePresence = [this](bool present) {
            // bluetoothd stopped or started: what it held is gone, or is read afresh.
            m_adapters.clear();
            m_deviceAddresses.clear();
            m_devices.clear();
            if (present) readObjects();
            adaptersChanged();
        };
        readObjects();
        bindAdapter();
    }

    ~BluezCentralPlatform() override {
        for (auto& link : m_links)
            if (link.controller) delete link.controller.data();
        delete m_agent;
        delete m_local;
        delete m_watcher;
    }

    BluetoothState state() const override { return m_state; }

    std::optional<Error> startScan() override {
        if (!m_local || !m_local->isValid() || m_adapters.isEmpty()) return toError(BLEError::bluetoothNotReady);
        if (!m_agent) {
            m_agent = new QBluetoothDeviceDiscoveryAgent(m_local->address(), m_context);
            // Open-ended: the scan runs until stopped; a timed scan is the central's business.
            m_agent->setLowEnergyDiscoveryTimeout(0);
            QObject::connect(m_agent, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, m_context,
                             [this](const QBluetoothDeviceInfo& info) { discovered(info); });
            QObject::connect(m_agent, &QBluetoothDeviceDiscoveryAgent::deviceUpdated, m_context,
                             [this](const QBluetoothDeviceInfo& info, QBluetoothDeviceInfo::Fields) { discovered(info); });
            QObject::connect(m_agent, &QBluetoothDeviceDiscoveryAgent::errorOccurred, m_context,
                             [this](QBluetoothDeviceDiscoveryAgent::Error error) { scanFailed(error); });
            // An open-ended scan finishes only when the stack ends it.
            QObject::connect(m_agent, &QBluetoothDeviceDiscoveryAgent::finished, m_context,
                             [this] { scanEnded(std::nullopt); });
        }
        if (m_agent->isActive()) {
            m_scanning = false;
            m_agent->stop();
        }
        // Discovery is asked of BlueZ here: QtBluetooth asks without waiting for the answer, so a
        // refusal would leave a scan that hears nothing. Finding BlueZ discovering already, the
        // stack leaves starting and stopping discovery to this platform.
        if (std::optional<Error> refusal = startDiscovery()) return refusal;
        // The stack may still refuse inside start(), reporting the error before returning. The
        // names of the devices it reports at once are read first.
        readObjects();
        m_scanRefusal.reset();
        m_starting = true;
        m_agent->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
        m_starting = false;
        if (m_scanRefusal || !m_agent->isActive()) {
            const Error refusal = m_scanRefusal.value_or(toError(BLEError::bluetoothNotReady));
            m_scanRefusal.reset();
            return refusal;
        }
        m_scanning = true;
        return std::nullopt;
    }

    void stopScan() override {
        m_scanning = false;
        if (m_agent && m_agent->isActive()) m_agent->stop();
        const QString adapter = adapterPath();
        if (!adapter.isEmpty())
            QDBusConnection::systemBus().asyncCall(
                QDBusMessage::createMethodCall(bluezService, adapter, bluezAdapterInterface, QStringLiteral("StopDiscovery")));
    }

    bool retrieve(const QString& mac) override {
        if (!m_local || !m_local->isValid() || !isBluetoothAddress(mac)) return false;
        if (!m_infos.contains(mac)) {
            QBluetoothDeviceInfo info(QBluetoothAddress(mac), QString(), 0);
            info.setCoreConfigurations(QBluetoothDeviceInfo::LowEnergyCoreConfiguration);
            m_infos.insert(mac, info);
        }
        return true;
    }

    // The link is asked of BlueZ here, not through QtBluetooth, which keeps BlueZ's reason to
    // itself when the connection fails ("Page Timeout" would reach the user as "Unknown Error").
    // Once BlueZ has the link up, the controller takes it over as a connection already made.
    void connect(const QString& mac) override {
        DeviceLink& link = m_links[mac];
        if (link.controller && link.connected) {
            later([this, mac] { m_delegate.platformConnected(mac); });
            return;
        }
        if (!m_local || !m_local->isValid()) {
            later([this, mac] {
                m_delegate.platformConnectFailed(mac, controllerError(QLowEnergyController::InvalidBluetoothAdapterError, {}));
            });
            return;
        }
        QString path = m_devices.value(mac).path;
        if (path.isEmpty()) {
            readObjects();
            path = m_devices.value(mac).path;
        }
        if (path.isEmpty() || (!m_infos.contains(mac) && !retrieve(mac))) {
            later([this, mac] {
                m_delegate.platformConnectFailed(mac, controllerError(QLowEnergyController::UnknownRemoteDeviceError, {}));
            });
            return;
        }
        // A controller left from an earlier attempt may still be closing; a fresh one starts clean.
        if (link.controller) delete link.controller.data();
        link.controller = QLowEnergyController::createCentral(m_infos.value(mac), m_local->address(), m_context);
        wireController(mac, link.controller);
        link.cancelRequested = false;
        link.lastError.reset();
        link.attempting = true;
        link.awaitingLink = true;
        const quint64 attempt = ++link.attempt;
        const DeviceRecord record = m_devices.value(mac);
        if (record.connected && record.servicesResolved) {
            later([this, mac] { takeOverLink(mac); });
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(bluezService, path, bluezDeviceInterface, QStringLiteral("Connect"));
        // BlueZ answers when the link is up or has failed; how long to wait is the central's call.
        auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(call, INT_MAX), m_context);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, m_context, [this, mac, path, attempt, watcher] {
            watcher->deleteLater();
            auto it = m_links.find(mac);
            if (it == m_links.end() || it->attempt != attempt || !it->awaitingLink) return;
            const QDBusError error = watcher->error();
            if (error.isValid() && error.name() != QLatin1String("org.bluez.Error.AlreadyConnected")) {
                it->awaitingLink = false;
                if (it->cancelRequested) return;
                it->attempting = false;
                m_delegate.platformConnectFailed(
                    mac, withBluezReason(controllerError(QLowEnergyController::ConnectionError, {}), error));
                return;
            }
            refreshDevice(path);
            takeOverLink(mac);
        });
    }

    void cancelConnection(const QString& mac) override {
        auto it = m_links.find(mac);
        if (it == m_links.end() || !it->controller) {
            later([this, mac] { endLink(mac, std::nullopt); });
            return;
        }
        it->cancelRequested = true;
        if (!it->connected) {
            // A pending attempt: BlueZ drops a link it is still making when asked to disconnect.
            const bool asked = it->awaitingLink;
            it->awaitingLink = false;
            it->attempting = false;
            const QString path = m_devices.value(mac).path;
            if (asked && !path.isEmpty()) {
                QDBusConnection::systemBus().asyncCall(QDBusMessage::createMethodCall(
                    bluezService, path, bluezDeviceInterface, QStringLiteral("Disconnect")));
            }
            if (it->controller->state() != QLowEnergyController::UnconnectedState) it->controller->disconnectFromDevice();
            later([this, mac] { endLink(mac, std::nullopt); });
            return;
        }
        it->controller->disconnectFromDevice();
    }

    void discoverServices(const QString& mac) override {
        DeviceLink* link = connectedLink(mac);
        if (!link) {
            later([this, mac] { m_delegate.platformServicesDiscovered(mac, notConnected()); });
            return;
        }
        if (link->controller->state() == QLowEnergyController::DiscoveredState) {
            later([this, mac] { reportServices(mac); });
            return;
        }
        link->discovering = true;
        link->controller->discoverServices();
    }

    void discoverCharacteristics(const QString& mac, const QString& serviceUuid) override {
        DeviceLink* link = connectedLink(mac);
        auto uuid = parseBleUuid(serviceUuid);
        if (!link || !uuid) {
            later([this, mac, serviceUuid] { m_delegate.platformCharacteristicsDiscovered(mac, serviceUuid, {}); });
            return;
        }
        ServiceLink& s = link->services[serviceUuid];
        s.uuid = serviceUuid;
        if (!s.service) {
            s.service = link->controller->createServiceObject(*uuid, m_context);
            if (!s.service) {
                later([this, mac, serviceUuid] { m_delegate.platformCharacteristicsDiscovered(mac, serviceUuid, {}); });
                return;
            }
            wireService(mac, serviceUuid, s.service);
        }
        s.detailsReported = false;
        if (s.service->state() == QLowEnergyService::RemoteServiceDiscovered) {
            later([this, mac, serviceUuid] { reportCharacteristics(mac, serviceUuid); });
            return;
        }
        s.service->discoverDetails(QLowEnergyService::SkipValueDiscovery);
    }

    void read(const QString& mac, const BLEPlatformCharacteristic& c) override {
        auto [link, ref, service] = locate(mac, c.handle);
        if (!service) {
            later([this, mac, c] { m_delegate.platformValueUpdated(mac, c, notConnected()); });
            return;
        }
        if (!ref->path.isEmpty()) {
            // Read from BlueZ itself, whose refusal names its reason ("Read not permitted"); the
            // stack would only say that the read failed.
            QDBusMessage call = QDBusMessage::createMethodCall(bluezService, ref->path, bluezCharacteristicInterface,
                                                               QStringLiteral("ReadValue"));
            call << QVariantMap();
            auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(call), m_context);
            QObject::connect(watcher, &QDBusPendingCallWatcher::finished, m_context,
                             [this, mac, c, session = link->session, watcher] {
                                 watcher->deleteLater();
                                 // A connection that ended has answered every request already.
                                 DeviceLink* l = connectedLink(mac);
                                 if (!l || l->session != session) return;
                                 const QDBusMessage reply = watcher->reply();
                                 if (reply.type() == QDBusMessage::ErrorMessage) {
                                     m_delegate.platformValueUpdated(
                                         mac, c, withBluezReason(readFailed(), QDBusError(reply)));
                                     return;
                                 }
                                 m_delegate.platformValueUpdated(mac, c, reply.arguments().value(0).toByteArray());
                             });
            return;
        }
        service->reads.push_back({c.handle, 0});
        service->service->readCharacteristic(ref->characteristic);
    }

    void write(const QString& mac, const BLEPlatformCharacteristic& c, const QByteArray& value,
               bool withResponse) override {
        auto [link, ref, service] = locate(mac, c.handle);
        if (!service) {
            if (withResponse) later([this, mac, c] { m_delegate.platformValueWritten(mac, c, notConnected()); });
            return;
        }
        if (withResponse) {
            service->writes.push_back({c.handle, 0});
            link->writesWithResponse[c.handle] += 1;
            service->service->writeCharacteristic(ref->characteristic, value, QLowEnergyService::WriteWithResponse);
        } else {
            link->writeCredits = std::max(0, link->writeCredits - 1);
            service->service->writeCharacteristic(ref->characteristic, value, QLowEnergyService::WriteWithoutResponse);
        }
    }

    int maximumWriteLength(const QString& mac, bool) const override {
        auto it = m_links.constFind(mac);
        const int mtu = (it != m_links.cend() && it->controller) ? it->controller->mtu() : defaultAttMtu;
        return std::max(defaultAttMtu, mtu) - attHeaderBytes;
    }

    bool canSendWriteWithoutResponse(const QString& mac) override {
        auto it = m_links.find(mac);
        if (it == m_links.end()) return true;
        if (it->writeCredits > 0) return true;
        if (!it->refillScheduled) {
            it->refillScheduled = true;
            QTimer::singleShot(writeWithoutResponsePacingMs, m_context, [this, mac] {
                auto l = m_links.find(mac);
                if (l == m_links.end()) return;
                l->writeCredits = writeWithoutResponseCredits;
                l->refillScheduled = false;
                m_delegate.platformReadyToSendWriteWithoutResponse(mac);
            });
        }
        return false;
    }

    void setNotify(const QString& mac, const BLEPlatformCharacteristic& c, bool enabled) override {
        auto [link, ref, service] = locate(mac, c.handle);
        if (!service) {
            later([this, mac, c] { m_delegate.platformNotificationStateUpdated(mac, c, notConnected()); });
            return;
        }
        const QLowEnergyDescriptor cccd = ref->characteristic.clientCharacteristicConfiguration();
        if (!cccd.isValid()) {
            later([this, mac, c] {
                m_delegate.platformNotificationStateUpdated(
                    mac, c, Error{attErrorDomain, 0x06, QStringLiteral("The characteristic cannot notify")});
            });
            return;
        }
        QByteArray value = QLowEnergyCharacteristic::CCCDDisable;
        if (enabled) {
            const bool notify = ref->characteristic.properties() & QLowEnergyCharacteristic::Notify;
            value = notify ? QLowEnergyCharacteristic::CCCDEnableNotification
                           : QLowEnergyCharacteristic::CCCDEnableIndication;
        }
        link->notifyRequests[c.handle] += 1;
        service->descriptorWrites.push_back({c.handle, 0});
        service->service->writeDescriptor(cccd, value);
    }

    void readRssi(const QString& mac) override {
        // QtBluetooth cannot read a connected device's signal strength; BlueZ keeps the last one
        // it heard on the device object, while it hears the device advertise.
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) {
            later([this, mac] { m_delegate.platformRssiRead(mac, noRssi()); });
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), QStringLiteral("/"),
                                                           QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                                                           QStringLiteral("GetManagedObjects"));
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), m_context);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, m_context, [this, mac, watcher] {
            watcher->deleteLater();
            const QDBusMessage reply = watcher->reply();
            if (reply.type() != QDBusMessage::ReplyMessage) {
                m_delegate.platformRssiRead(mac, noRssi());
                return;
            }
            const BluezObjectMap objects = decodeBluezObjects(reply);
            for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
                const QVariantMap device = it.value().value(bluezDeviceInterface);
                if (device.value(QStringLiteral("Address")).toString().toUpper() != mac) continue;
                const QVariant rssi = device.value(QStringLiteral("RSSI"));
                if (rssi.isValid()) {
                    m_delegate.platformRssiRead(mac, rssi.toInt());
                    return;
                }
            }
            m_delegate.platformRssiRead(mac, noRssi());
        });
    }

    std::optional<QList<BLEPlatformDescriptor>> descriptors(const QString& mac,
                                                            const BLEPlatformCharacteristic& c) override {
        auto it = m_links.find(mac);
        if (it == m_links.end()) return std::nullopt;
        auto ref = it->characteristics.constFind(c.handle);
        if (ref == it->characteristics.cend()) return std::nullopt;
        QList<BLEPlatformDescriptor> list;
        for (const DescriptorRef& d : std::as_const(it->descriptors))
            if (d.characteristic == c.handle) list.append(d.platform);
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.handle < b.handle; });
        return list;
    }

    void discoverDescriptors(const QString& mac, const BLEPlatformCharacteristic& c) override {
        // Service details bring the descriptors with them; all there is to do is to answer.
        later([this, mac, c] {
            auto known = descriptors(mac, c);
            if (known) m_delegate.platformDescriptorsDiscovered(mac, c, *known);
            else m_delegate.platformDescriptorsDiscovered(mac, c, notConnected());
        });
    }

    void readDescriptor(const QString& mac, const BLEPlatformCharacteristic& c, const BLEPlatformDescriptor& d) override {
        auto [link, ref, service] = locate(mac, c.handle);
        if (!service || !link->descriptors.contains(d.handle)) {
            later([this, mac, c, d] { m_delegate.platformDescriptorValueUpdated(mac, c.uuid, d, notConnected()); });
            return;
        }
        service->descriptorReads.push_back({c.handle, d.handle});
        service->service->readDescriptor(link->descriptors.value(d.handle).descriptor);
    }

    void writeDescriptor(const QString& mac, const BLEPlatformCharacteristic& c, const BLEPlatformDescriptor& d,
                         const QByteArray& value) override {
        auto [link, ref, service] = locate(mac, c.handle);
        if (!service || !link->descriptors.contains(d.handle)) {
            later([this, mac, c, d] { m_delegate.platformDescriptorWritten(mac, c.uuid, d, notConnected()); });
            return;
        }
        service->descriptorWrites.push_back({c.handle, d.handle});
        service->service->writeDescriptor(link->descriptors.value(d.handle).descriptor, value);
    }

private:
    struct Located {
        DeviceLink* link = nullptr;
        CharacteristicRef* ref = nullptr;
        ServiceLink* service = nullptr;
    };

    Located locate(const QString& mac, quint64 handle) {
        DeviceLink* link = connectedLink(mac);
        if (!link) return {};
        auto ref = link->characteristics.find(handle);
        if (ref == link->characteristics.end()) return {};
        auto service = link->services.find(ref->serviceUuid);
        if (service == link->services.end() || !service->service) return {};
        return {link, &ref.value(), &service.value()};
    }

    DeviceLink* connectedLink(const QString& mac) {
        auto it = m_links.find(mac);
        if (it == m_links.end() || !it->controller || !it->connected) return nullptr;
        return &it.value();
    }

    template <class F>
    void later(F work) {
        QMetaObject::invokeMethod(m_context, std::move(work), Qt::QueuedConnection);
    }

    static Error noRssi() {
        return stackError(13, QStringLiteral("The adapter has no signal strength for this device right now"));
    }

    // --- what BlueZ holds ------------------------------------------------------------------

    struct DeviceRecord {
        QString path;
        std::optional<QString> name; // BlueZ's Name; none when the device has not given one
        bool connected = false;
        bool servicesResolved = false;
    };

    void readObjects() {
        const auto objects = readBluezObjects(QDBusConnection::systemBus());
        if (!objects) return;
        for (auto it = objects->cbegin(); it != objects->cend(); ++it) learn(it.key(), it.value());
    }

    void learn(const QString& path, const BluezInterfaces& interfaces) {
        if (interfaces.contains(bluezAdapterInterface))
            m_adapters.insert(path, interfaces.value(bluezAdapterInterface).value(QStringLiteral("Address")).toString().toUpper());
        if (!interfaces.contains(bluezDeviceInterface)) return;
        const QVariantMap properties = interfaces.value(bluezDeviceInterface);
        const QString mac = normalizedAddress(properties.value(QStringLiteral("Address")).toString());
        if (mac.isEmpty()) return;
        m_deviceAddresses.insert(path, mac);
        DeviceRecord& record = m_devices[mac];
        record.path = path;
        record.name.reset();
        applyDeviceProperties(record, properties, {});
    }

    void forget(const QString& path, const QStringList& interfaces) {
        if (interfaces.contains(bluezAdapterInterface)) m_adapters.remove(path);
        if (!interfaces.contains(bluezDeviceInterface)) return;
        const QString mac = m_deviceAddresses.take(path);
        if (m_devices.value(mac).path == path) m_devices.remove(mac);
    }

    static void applyDeviceProperties(DeviceRecord& record, const QVariantMap& changed, const QStringList& invalidated) {
        if (changed.contains(QStringLiteral("Name"))) {
            const QString name = changed.value(QStringLiteral("Name")).toString();
            record.name = name.isEmpty() ? std::nullopt : std::optional<QString>(name);
        }
        if (invalidated.contains(QStringLiteral("Name"))) record.name.reset();
        if (changed.contains(QStringLiteral("Connected")))
            record.connected = changed.value(QStringLiteral("Connected")).toBool();
        if (changed.contains(QStringLiteral("ServicesResolved")))
            record.servicesResolved = changed.value(QStringLiteral("ServicesResolved")).toBool();
    }

    void devicePropertiesChanged(const QString& path, const QString& interface, const QVariantMap& changed,
                                 const QStringList& invalidated) {
        if (interface == bluezAdapterInterface) {
            if (changed.contains(QStringLiteral("Powered"))) scheduleStateReport();
            if (changed.contains(QStringLiteral("Discovering")) && !changed.value(QStringLiteral("Discovering")).toBool() &&
                path == adapterPath())
                later([this] { discoveryStopped(); });
            return;
        }
        if (interface != bluezDeviceInterface) return;
        const QString mac = m_deviceAddresses.value(path);
        if (mac.isEmpty()) return;
        DeviceRecord& record = m_devices[mac];
        applyDeviceProperties(record, changed, invalidated);
        if (record.connected && record.servicesResolved) takeOverLink(mac);
    }

    // Reads the device's properties again, for a link whose signals may have passed unseen.
    void refreshDevice(const QString& path) {
        QDBusMessage call = QDBusMessage::createMethodCall(bluezService, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                           QStringLiteral("GetAll"));
        call << bluezDeviceInterface;
        const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, 5000);
        const QString mac = m_deviceAddresses.value(path);
        if (reply.type() != QDBusMessage::ReplyMessage || mac.isEmpty()) return;
        QVariantMap properties;
        reply.arguments().value(0).value<QDBusArgument>() >> properties;
        applyDeviceProperties(m_devices[mac], properties, {});
    }

    // BlueZ has the link up and its services resolved: the controller takes it over, as a
    // connection another program made, and reports it connected.
    void takeOverLink(const QString& mac) {
        auto it = m_links.find(mac);
        if (it == m_links.end() || !it->awaitingLink || !it->controller) return;
        const DeviceRecord record = m_devices.value(mac);
        if (!record.connected || !record.servicesResolved) return;
        it->awaitingLink = false;
        it->controller->connectToDevice();
    }

    // --- the adapter --------------------------------------------------------------------------

    // The local device follows the adapter: a removed adapter leaves nothing to talk to, and one
    // that comes back (or a restarted bluetoothd) is a new adapter to bind to.
    void adaptersChanged() {
        const bool bound = m_local && m_local->isValid() &&
                           std::find(m_adapters.cbegin(), m_adapters.cend(), m_local->address().toString().toUpper()) !=
                               m_adapters.cend();
        if (bound) {
            scheduleStateReport();
            return;
        }
        const Error gone = controllerError(QLowEnergyController::InvalidBluetoothAdapterError, {});
        QStringList macs = m_links.keys();
        for (const QString& mac : macs) {
            DeviceLink& link = m_links[mac];
            if (link.connected) {
                endLink(mac, gone);
            } else if (link.attempting) {
                link.attempting = false;
                link.awaitingLink = false;
                m_delegate.platformConnectFailed(mac, gone);
            }
        }
        for (auto& link : m_links)
            if (link.controller) delete link.controller.data();
        m_links.clear();
        delete m_agent;
        m_agent = nullptr;
        scanEnded(toError(BLEError::bluetoothNotReady));
        bindAdapter();
    }

    void bindAdapter() {
        delete m_local;
        m_local = new QBluetoothLocalDevice(m_context);
        QObject::connect(m_local, &QBluetoothLocalDevice::hostModeStateChanged, m_context,
                         [this](QBluetoothLocalDevice::HostMode) { scheduleStateReport(); });
        scheduleStateReport();
    }

    // One report for whatever changed together (an adapter's removal reaches the stack and this
    // platform as separate signals), made on a later turn, as from the stack itself.
    void scheduleStateReport() {
        if (m_stateReportQueued) return;
        m_stateReportQueued = true;
        later([this] {
            m_stateReportQueued = false;
            reportState();
        });
    }

    void reportState() {
        BluetoothState next = BluetoothState::notAvailable;
        if (!m_adapters.isEmpty() && m_local && m_local->isValid())
            next = m_local->hostMode() == QBluetoothLocalDevice::HostPoweredOff ? BluetoothState::off : BluetoothState::on;
        m_state = next;
        m_delegate.platformStateChanged(next);
    }

    // --- scanning -----------------------------------------------------------------------------

    void scanFailed(QBluetoothDeviceDiscoveryAgent::Error error) {
        const bool notReady = error == QBluetoothDeviceDiscoveryAgent::PoweredOffError ||
                              error == QBluetoothDeviceDiscoveryAgent::InvalidBluetoothAdapterError;
        const Error e = notReady ? toError(BLEError::bluetoothNotReady) : stackError(0, m_agent->errorString());
        if (m_starting) m_scanRefusal = e;
        else scanEnded(e);
    }

    // The object path of the adapter the local device stands for; empty when there is none.
    QString adapterPath() const {
        if (!m_local || !m_local->isValid()) return {};
        return m_adapters.key(m_local->address().toString().toUpper());
    }

    // Asks BlueZ to discover; its refusal, if it refuses. Discovery already under way is fine.
    std::optional<Error> startDiscovery() {
        const QString adapter = adapterPath();
        if (adapter.isEmpty()) return toError(BLEError::bluetoothNotReady);
        const QDBusMessage reply = QDBusConnection::systemBus().call(
            QDBusMessage::createMethodCall(bluezService, adapter, bluezAdapterInterface, QStringLiteral("StartDiscovery")),
            QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ErrorMessage || reply.errorName() == QLatin1String("org.bluez.Error.InProgress"))
            return std::nullopt;
        if (reply.errorName() == QLatin1String("org.bluez.Error.NotReady")) return toError(BLEError::bluetoothNotReady);
        return withBluezReason(stackError(0, QStringLiteral("The scan could not be started")), QDBusError(reply));
    }

    // BlueZ stopped discovering while a scan runs: discovery is asked for again, and when BlueZ
    // refuses (the adapter went off, or cannot discover now) the scan has ended.
    void discoveryStopped() {
        if (!m_scanning) return;
        if (std::optional<Error> refusal = startDiscovery()) {
            scanEnded(refusal);
            if (m_agent && m_agent->isActive()) m_agent->stop();
        }
    }

    void scanEnded(const std::optional<Error>& error) {
        if (!m_scanning) return;
        m_scanning = false;
        m_delegate.platformScanStopped(error);
    }

    void discovered(const QBluetoothDeviceInfo& info) {
        // The scan asks BlueZ for LE transport only, so every report is an LE device, whatever
        // BlueZ says of its classic side.
        DeviceDetected report = reportOf(info);
        // A device BlueZ announced a moment ago may not have reached this platform's records yet.
        if (!m_devices.contains(report.mac)) readObjects();
        report.localName = m_devices.value(report.mac).name;
        QBluetoothDeviceInfo known = info;
        known.setCoreConfigurations(info.coreConfigurations() | QBluetoothDeviceInfo::LowEnergyCoreConfiguration);
        m_infos.insert(report.mac, known);
        m_delegate.platformDeviceDiscovered(report);
    }

    void wireController(const QString& mac, QLowEnergyController* controller) {
        QObject::connect(controller, &QLowEnergyController::connected, m_context, [this, mac] {
            auto it = m_links.find(mac);
            if (it == m_links.end()) return;
            it->connected = true;
            it->attempting = false;
            it->awaitingLink = false;
            it->session += 1;
            it->lastError.reset();
            m_delegate.platformConnected(mac);
        });
        QObject::connect(controller, &QLowEnergyController::errorOccurred, m_context,
                         [this, mac, controller](QLowEnergyController::Error error) {
                             auto it = m_links.find(mac);
                             if (it == m_links.end()) return;
                             const Error e = controllerError(error, controller->errorString());
                             if (it->discovering) {
                                 it->discovering = false;
                                 m_delegate.platformServicesDiscovered(mac, e);
                             }
                             if (!it->connected) {
                                 if (it->attempting && !it->cancelRequested) {
                                     it->attempting = false;
                                     m_delegate.platformConnectFailed(mac, e);
                                 }
                                 return;
                             }
                             it->lastError = e;
                         });
        QObject::connect(controller, &QLowEnergyController::disconnected, m_context, [this, mac] {
            auto it = m_links.find(mac);
            if (it == m_links.end()) return;
            if (!it->connected) {
                // An attempt that ended without an error of its own.
                if (it->attempting && !it->cancelRequested) {
                    it->attempting = false;
                    m_delegate.platformConnectFailed(mac, std::nullopt);
                }
                return;
            }
            std::optional<Error> error;
            if (!it->cancelRequested)
                error = it->lastError ? *it->lastError : stackError(7, QStringLiteral("The peripheral disconnected"));
            endLink(mac, error);
        });
        QObject::connect(controller, &QLowEnergyController::discoveryFinished, m_context, [this, mac] {
            auto it = m_links.find(mac);
            if (it == m_links.end() || !it->discovering) return;
            it->discovering = false;
            reportServices(mac);
        });
    }

    // The device's session is over: its service objects are gone, and the central hears of it.
    void endLink(const QString& mac, const std::optional<Error>& error) {
        auto it = m_links.find(mac);
        if (it != m_links.end()) {
            for (ServiceLink& s : it->services) delete s.service;
            it->services.clear();
            it->characteristics.clear();
            it->descriptors.clear();
            it->notifyRequests.clear();
            it->writesWithResponse.clear();
            it->connected = false;
            it->attempting = false;
            it->discovering = false;
            it->cancelRequested = false;
            it->lastError.reset();
        }
        m_delegate.platformDisconnected(mac, error);
    }

    void reportServices(const QString& mac) {
        DeviceLink* link = connectedLink(mac);
        if (!link) {
            m_delegate.platformServicesDiscovered(mac, notConnected());
            return;
        }
        QStringList uuids;
        for (const QBluetoothUuid& uuid : link->controller->services()) uuids.append(bleUuidText(uuid));
        m_delegate.platformServicesDiscovered(mac, uuids);
    }

    void reportCharacteristics(const QString& mac, const QString& serviceUuid) {
        DeviceLink* link = connectedLink(mac);
        if (!link) return;
        ServiceLink& s = link->services[serviceUuid];
        if (!s.service || s.detailsReported) return;
        s.detailsReported = true;
        QList<BLEPlatformCharacteristic> list;
        for (const QLowEnergyCharacteristic& ch : s.service->characteristics()) {
            quint64 handle = handleOf(*link, ch);
            if (handle == 0) {
                handle = m_nextHandle++;
                BLEPlatformCharacteristic pc{handle, bleUuidText(ch.uuid()), static_cast<unsigned>(ch.properties())};
                link->characteristics.insert(handle, CharacteristicRef{serviceUuid, ch, pc, {}});
                for (const QLowEnergyDescriptor& d : ch.descriptors()) {
                    const quint64 dh = m_nextHandle++;
                    link->descriptors.insert(dh, DescriptorRef{handle, d, BLEPlatformDescriptor{dh, bleUuidText(d.uuid())}});
                }
            }
            list.append(link->characteristics.value(handle).platform);
        }
        locateCharacteristicObjects(mac, *link, serviceUuid, list);
        m_delegate.platformCharacteristicsDiscovered(mac, serviceUuid, list);
    }

    // Finds BlueZ's object for each characteristic of a service, so that requests can go to
    // BlueZ directly. The stack builds a service from BlueZ's objects in path order, keeping the
    // last service of a UUID, and lists its characteristics in that order; a characteristic
    // whose UUID does not match at its place keeps no object and goes through the stack.
    void locateCharacteristicObjects(const QString& mac, DeviceLink& link, const QString& serviceUuid,
                                     const QList<BLEPlatformCharacteristic>& characteristics) {
        const QString devicePath = m_devices.value(mac).path;
        if (devicePath.isEmpty()) return;
        const auto objects = readBluezObjects(QDBusConnection::systemBus());
        if (!objects) return;
        auto uuidOf = [](const QVariantMap& properties) {
            return bleUuidText(QBluetoothUuid(properties.value(QStringLiteral("UUID")).toString()));
        };
        QString servicePath;
        for (auto it = objects->cbegin(); it != objects->cend(); ++it)
            if (it.key().startsWith(devicePath + u'/') && it->contains(bluezServiceInterface) &&
                uuidOf(it->value(bluezServiceInterface)) == serviceUuid)
                servicePath = it.key();
        if (servicePath.isEmpty()) return;
        QStringList paths;
        QStringList uuids;
        for (auto it = objects->cbegin(); it != objects->cend(); ++it) {
            if (!it->contains(bluezCharacteristicInterface)) continue;
            if (it->value(bluezCharacteristicInterface).value(QStringLiteral("Service")).value<QDBusObjectPath>().path() !=
                    servicePath &&
                it.key().section(u'/', 0, -2) != servicePath)
                continue;
            paths.append(it.key());
            uuids.append(uuidOf(it->value(bluezCharacteristicInterface)));
        }
        for (qsizetype i = 0; i < characteristics.size() && i < paths.size(); ++i) {
            auto ref = link.characteristics.find(characteristics.at(i).handle);
            if (ref != link.characteristics.end() && uuids.at(i) == ref->platform.uuid) ref->path = paths.at(i);
        }
    }

    static quint64 handleOf(const DeviceLink& link, const QLowEnergyCharacteristic& ch) {
        for (auto it = link.characteristics.cbegin(); it != link.characteristics.cend(); ++it)
            if (it->characteristic == ch) return it.key();
        return 0;
    }

    static quint64 descriptorHandleOf(const DeviceLink& link, const QLowEnergyDescriptor& d) {
        for (auto it = link.descriptors.cbegin(); it != link.descriptors.cend(); ++it)
            if (it->descriptor == d) return it.key();
        return 0;
    }

    void wireService(const QString& mac, const QString& serviceUuid, QLowEnergyService* service) {
        QObject::connect(service, &QLowEnergyService::stateChanged, m_context,
                         [this, mac, serviceUuid](QLowEnergyService::ServiceState state) {
                             if (state == QLowEnergyService::RemoteServiceDiscovered)
                                 reportCharacteristics(mac, serviceUuid);
                         });
        auto valueArrived = [this, mac](const QLowEnergyCharacteristic& ch, const QByteArray& value, bool isRead) {
            DeviceLink* link = connectedLink(mac);
            if (!link) return;
            const quint64 handle = handleOf(*link, ch);
            if (handle == 0) return;
            const CharacteristicRef ref = link->characteristics.value(handle);
            if (isRead) dropOldest(link->services[ref.serviceUuid].reads, handle, 0);
            m_delegate.platformValueUpdated(mac, ref.platform, value);
        };
        QObject::connect(service, &QLowEnergyService::characteristicRead, m_context,
                         [valueArrived](const QLowEnergyCharacteristic& ch, const QByteArray& v) { valueArrived(ch, v, true); });
        QObject::connect(service, &QLowEnergyService::characteristicChanged, m_context,
                         [valueArrived](const QLowEnergyCharacteristic& ch, const QByteArray& v) { valueArrived(ch, v, false); });
        QObject::connect(service, &QLowEnergyService::characteristicWritten, m_context,
                         [this, mac](const QLowEnergyCharacteristic& ch, const QByteArray&) {
                             DeviceLink* link = connectedLink(mac);
                             if (!link) return;
                             const quint64 handle = handleOf(*link, ch);
                             // Writes without response are not answered to the central.
                             if (handle == 0 || link->writesWithResponse.value(handle) == 0) return;
                             link->writesWithResponse[handle] -= 1;
                             const CharacteristicRef ref = link->characteristics.value(handle);
                             dropOldest(link->services[ref.serviceUuid].writes, handle, 0);
                             m_delegate.platformValueWritten(mac, ref.platform, std::nullopt);
                         });
        QObject::connect(service, &QLowEnergyService::descriptorRead, m_context,
                         [this, mac](const QLowEnergyDescriptor& d, const QByteArray& value) {
                             DeviceLink* link = connectedLink(mac);
                             if (!link) return;
                             const quint64 dh = descriptorHandleOf(*link, d);
                             if (dh == 0) return;
                             const DescriptorRef ref = link->descriptors.value(dh);
                             const CharacteristicRef ch = link->characteristics.value(ref.characteristic);
                             dropOldest(link->services[ch.serviceUuid].descriptorReads, ref.characteristic, dh);
                             m_delegate.platformDescriptorValueUpdated(mac, ch.platform.uuid, ref.platform, value);
                         });
        QObject::connect(service, &QLowEnergyService::descriptorWritten, m_context,
                         [this, mac](const QLowEnergyDescriptor& d, const QByteArray& value) {
                             DeviceLink* link = connectedLink(mac);
                             if (!link) return;
                             const quint64 dh = descriptorHandleOf(*link, d);
                             if (dh == 0) return;
                             const DescriptorRef ref = link->descriptors.value(dh);
                             const CharacteristicRef ch = link->characteristics.value(ref.characteristic);
                             auto& queue = link->services[ch.serviceUuid].descriptorWrites;
                             const bool isCccd = d.type() == QBluetoothUuid::DescriptorType::ClientCharacteristicConfiguration;
                             if (isCccd && link->notifyRequests.value(ref.characteristic) > 0) {
                                 link->notifyRequests[ref.characteristic] -= 1;
                                 dropOldest(queue, ref.characteristic, 0);
                                 const bool on = value != QLowEnergyCharacteristic::CCCDDisable && !value.isEmpty() &&
                                                 value.count('\0') != value.size();
                                 m_delegate.platformNotificationStateUpdated(mac, ch.platform, on);
                                 return;
                             }
                             dropOldest(queue, ref.characteristic, dh);
                             m_delegate.platformDescriptorWritten(mac, ch.platform.uuid, ref.platform, std::nullopt);
                         });
        QObject::connect(service, &QLowEnergyService::errorOccurred, m_context,
                         [this, mac, serviceUuid](QLowEnergyService::ServiceError error) {
                             serviceFailed(mac, serviceUuid, error);
                         });
    }

    static void dropOldest(std::deque<ServiceRequest>& queue, quint64 characteristic, quint64 descriptor) {
        auto it = std::find_if(queue.begin(), queue.end(), [&](const ServiceRequest& r) {
            return r.characteristic == characteristic && r.descriptor == descriptor;
        });
        if (it != queue.end()) queue.erase(it);
    }

    void serviceFailed(const QString& mac, const QString& serviceUuid, QLowEnergyService::ServiceError error) {
        DeviceLink* link = connectedLink(mac);
        if (!link) return;
        ServiceLink& s = link->services[serviceUuid];
        auto take = [](std::deque<ServiceRequest>& queue) -> std::optional<ServiceRequest> {
            if (queue.empty()) return std::nullopt;
            ServiceRequest r = queue.front();
            queue.pop_front();
            return r;
        };
        switch (error) {
        case QLowEnergyService::CharacteristicReadError:
            if (auto r = take(s.reads))
                m_delegate.platformValueUpdated(mac, link->characteristics.value(r->characteristic).platform,
                                                readFailed());
            break;
        case QLowEnergyService::CharacteristicWriteError:
            if (auto r = take(s.writes)) {
                link->writesWithResponse[r->characteristic] -= 1;
                m_delegate.platformValueWritten(mac, link->characteristics.value(r->characteristic).platform,
                                                stackError(0, QStringLiteral("The characteristic could not be written")));
            }
            break;
        case QLowEnergyService::DescriptorReadError:
            if (auto r = take(s.descriptorReads)) {
                const auto ch = link->characteristics.value(r->characteristic).platform;
                m_delegate.platformDescriptorValueUpdated(mac, ch.uuid, link->descriptors.value(r->descriptor).platform,
                                                          stackError(0, QStringLiteral("The descriptor could not be read")));
            }
            break;
        case QLowEnergyService::DescriptorWriteError:
            if (auto r = take(s.descriptorWrites)) {
                const auto ch = link->characteristics.value(r->characteristic).platform;
                if (r->descriptor == 0) {
                    link->notifyRequests[r->characteristic] -= 1;
                    m_delegate.platformNotificationStateUpdated(
                        mac, ch, stackError(0, QStringLiteral("Notifications could not be changed")));
                } else {
                    m_delegate.platformDescriptorWritten(mac, ch.uuid, link->descriptors.value(r->descriptor).platform,
                                                         stackError(0, QStringLiteral("The descriptor could not be written")));
                }
            }
            break;
        default:
            // A failed details discovery: the service is reported with what the stack has.
            reportCharacteristics(mac, serviceUuid);
            break;
        }
    }

    Delegate& m_delegate;
    QObject* m_context;
    BluezObjectWatcher* m_watcher = nullptr;
    QBluetoothLocalDevice* m_local = nullptr;
    QBluetoothDeviceDiscoveryAgent* m_agent = nullptr;
    bool m_scanning = false;      // a scan runs that was not asked to stop
    bool m_starting = false;      // inside the stack's start of a scan
    std::optional<Error> m_scanRefusal;
    bool m_stateReportQueued = false;
    BluetoothState m_state = BluetoothState::unknown;
    QMap<QString, QString> m_adapters;         // adapter path -> its address
    QHash<QString, QString> m_deviceAddresses; // device path -> address
    QHash<QString, DeviceRecord> m_devices;    // address -> what BlueZ holds of the device
    QHash<QString, QBluetoothDeviceInfo> m_infos;
    QHash<QString, DeviceLink> m_links;
    quint64 m_nextHandle = 1;
};

} // namespace

std::unique_ptr<BLECentralPlatform> makeBluezCentralPlatform(BLECentralPlatform::Delegate& delegate, QObject* context) {
    return std::make_unique<BluezCentralPlatform>(delegate, context);
}

} // namespace ostrel
