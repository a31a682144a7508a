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

DeviceDetected reportOf(const QBluetoothDeviceInfo& info) {
    DeviceDetected report;
    report.mac = normalizedAddress(info.address().toString());
    if (!info.name().isEmpty()) report.localName = info.name();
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

using InterfaceMap = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, InterfaceMap>;

class BluezCentralPlatform final : public BLECentralPlatform {
public:
    BluezCentralPlatform(Delegate& delegate, QObject* context) : m_delegate(delegate), m_context(context) {
        qDBusRegisterMetaType<InterfaceMap>();
        qDBusRegisterMetaType<ManagedObjects>();
        m_local = new QBluetoothLocalDevice(m_context);
        QObject::connect(m_local, &QBluetoothLocalDevice::hostModeStateChanged, m_context,
                         [this](QBluetoothLocalDevice::HostMode) { reportState(); });
        // The first report comes on a later turn, as from the stack itself.
        QMetaObject::invokeMethod(m_context, [this] { reportState(); }, Qt::QueuedConnection);
    }

    ~BluezCentralPlatform() override {
        for (auto& link : m_links)
            if (link.controller) delete link.controller.data();
        delete m_agent;
        delete m_local;
    }

    BluetoothState state() const override { return m_state; }

    void startScan() override {
        if (!m_local->isValid()) return;
        if (!m_agent) {
            m_agent = new QBluetoothDeviceDiscoveryAgent(m_local->address(), m_context);
            // Open-ended: the scan runs until stopped; a timed scan is the central's business.
            m_agent->setLowEnergyDiscoveryTimeout(0);
            QObject::connect(m_agent, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, m_context,
                             [this](const QBluetoothDeviceInfo& info) { discovered(info); });
            QObject::connect(m_agent, &QBluetoothDeviceDiscoveryAgent::deviceUpdated, m_context,
                             [this](const QBluetoothDeviceInfo& info, QBluetoothDeviceInfo::Fields) { discovered(info); });
        }
        if (m_agent->isActive()) m_agent->stop();
        m_agent->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
    }

    void stopScan() override {
        if (m_agent && m_agent->isActive()) m_agent->stop();
    }

    bool retrieve(const QString& mac) override {
        if (!m_local->isValid() || !isBluetoothAddress(mac)) return false;
        if (!m_infos.contains(mac)) {
            QBluetoothDeviceInfo info(QBluetoothAddress(mac), QString(), 0);
            info.setCoreConfigurations(QBluetoothDeviceInfo::LowEnergyCoreConfiguration);
            m_infos.insert(mac, info);
        }
        return true;
    }

    void connect(const QString& mac) override {
        DeviceLink& link = m_links[mac];
        if (!link.controller) {
            if (!m_infos.contains(mac) && !retrieve(mac)) {
                later([this, mac] { m_delegate.platformConnectFailed(mac, stackError(12, QStringLiteral("No adapter"))); });
                return;
            }
            link.controller = QLowEnergyController::createCentral(m_infos.value(mac), m_local->address(), m_context);
            wireController(mac, link.controller);
        }
        const auto state = link.controller->state();
        if (state == QLowEnergyController::ConnectedState || state == QLowEnergyController::DiscoveringState ||
            state == QLowEnergyController::DiscoveredState) {
            later([this, mac] { m_delegate.platformConnected(mac); });
            return;
        }
        link.cancelRequested = false;
        link.lastError.reset();
        link.attempting = true;
        if (state == QLowEnergyController::UnconnectedState) link.controller->connectToDevice();
    }

    void cancelConnection(const QString& mac) override {
        auto it = m_links.find(mac);
        if (it == m_links.end() || !it->controller ||
            it->controller->state() == QLowEnergyController::UnconnectedState) {
            later([this, mac] { endLink(mac, std::nullopt); });
            return;
        }
        it->cancelRequested = true;
        if (!it->connected) {
            // A pending attempt: QtBluetooth may not report its end, so it is ended here.
            it->controller->disconnectFromDevice();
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
            QDBusPendingReply<ManagedObjects> reply = *watcher;
            if (reply.isError()) {
                m_delegate.platformRssiRead(mac, noRssi());
                return;
            }
            const ManagedObjects objects = reply.value();
            for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
                const QVariantMap device = it.value().value(QStringLiteral("org.bluez.Device1"));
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

    void reportState() {
        BluetoothState next = BluetoothState::notAvailable;
        if (m_local->isValid())
            next = m_local->hostMode() == QBluetoothLocalDevice::HostPoweredOff ? BluetoothState::off : BluetoothState::on;
        m_state = next;
        m_delegate.platformStateChanged(next);
    }

    void discovered(const QBluetoothDeviceInfo& info) {
        // The scan asks BlueZ for LE transport only, so every report is an LE device, whatever
        // BlueZ says of its classic side.
        const DeviceDetected report = reportOf(info);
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
                link->characteristics.insert(handle, CharacteristicRef{serviceUuid, ch, pc});
                for (const QLowEnergyDescriptor& d : ch.descriptors()) {
                    const quint64 dh = m_nextHandle++;
                    link->descriptors.insert(dh, DescriptorRef{handle, d, BLEPlatformDescriptor{dh, bleUuidText(d.uuid())}});
                }
            }
            list.append(link->characteristics.value(handle).platform);
        }
        m_delegate.platformCharacteristicsDiscovered(mac, serviceUuid, list);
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
                                                stackError(0, QStringLiteral("The characteristic could not be read")));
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
    QBluetoothLocalDevice* m_local = nullptr;
    QBluetoothDeviceDiscoveryAgent* m_agent = nullptr;
    BluetoothState m_state = BluetoothState::unknown;
    QHash<QString, QBluetoothDeviceInfo> m_infos;
    QHash<QString, DeviceLink> m_links;
    quint64 m_nextHandle = 1;
};

} // namespace

std::unique_ptr<BLECentralPlatform> makeBluezCentralPlatform(BLECentralPlatform::Delegate& delegate, QObject* context) {
    return std::make_unique<BluezCentralPlatform>(delegate, context);
}

} // namespace ostrel
