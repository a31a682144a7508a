#include "state/AppBloc.h"

#include "ble/BLEUuidText.h"
#include "state/PreferenceRecord.h"
#include "state/RSSIPoller.h"
#include "text/TextRules.h"

#include <cmath>
#include <limits>

namespace ostrel {

namespace {

const QString kUnknownName = QStringLiteral("Unknown");

std::optional<int> decodeInt(const JsonValue& value) {
    if (value.IsInt()) return value.GetInt();
    if (value.IsDouble()) {
        // A whole number written with a fraction part (-70.0) is still that integer.
        // The range first: a real beyond every integer has no integer to be turned into.
        double v = value.GetDouble();
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max() || v != std::trunc(v))
            return std::nullopt;
        return int(v);
    }
    // Not a number, or a whole number beyond an int.
    return std::nullopt;
}

} // namespace

bool serviceFilterIsValid(const AppFilters& filters) { return !AppBloc::scanFilterProblem(filters); }

template <class F>
auto AppBloc::weakly(F f) {
    return [life = std::weak_ptr<int>(m_life), f = std::move(f)](auto&&... args) {
        if (life.expired()) return;
        f(std::forward<decltype(args)>(args)...);
    };
}

AppBloc::AppBloc(std::shared_ptr<BLEDevice> bleDevice_, std::shared_ptr<SettingsStore> settings_,
                 rx::SchedulerPtr scheduler)
    : filters(loadFilters()),
      bleDevice(std::move(bleDevice_)),
      settings(std::move(settings_)),
      m_scheduler(scheduler ? std::move(scheduler) : rx::mainScheduler()) {
    bag += bleDevice->events().subscribe(weakly([this](const BLEDeviceEvent& event) { handleEvent(event); }));
    bag += filters.asObservable().skip(1).subscribe([](const AppFilters& f) { saveFilters(f); });
}

AppBloc::~AppBloc() {
    m_life.reset();
    for (const auto& session : sessions.value()) {
        cancelWorkItem(*session);
        releaseConnectWork(*session);
    }
    bag.reset();
    bleDevice->shutdown();
}

// Scanner

void AppBloc::startScan(bool onlyIfIdle) {
    bleDevice->prepare();
    if (bluetoothState.value() != BluetoothState::on) {
        state.accept(AppState::initial);
        return;
    }
    if (onlyIfIdle && state.value() == AppState::searching) return;
    // Handed on, such a filter would stop the running scan and fail to start the next one, with
    // nothing to show for it; the scanner says why from the filters instead.
    if (scanFilterProblem(filters.value())) return;

    const QString service = trimSpacesAndTabs(filters.value().serviceUuid);
    const QStringList serviceFilter = service.isEmpty() ? QStringList() : QStringList{service};
    std::weak_ptr<int> life = m_life;
    std::weak_ptr<BLEDevice> ble = bleDevice;
    // The Bluetooth layer reports the devices it already knows while the scan starts, before
    // the start is confirmed; they are the new scan's first detections.
    const quint64 start = ++m_scanStart;
    m_startingDetections = QList<DeviceDetected>();
    bleDevice->stopScan()
        .flatMap([life, ble, serviceFilter](const rx::Unit&) {
            auto device = ble.lock();
            if (life.expired() || !device) return rx::Single<rx::Unit>::create([](auto) { return rx::Disposable(); });
            return device->startScan(serviceFilter, /*allowDuplicates=*/true, std::nullopt);
        })
        .observeOnMain()
        .subscribe(weakly([this, start](const rx::Result<rx::Unit>& result) {
            const bool latest = start == m_scanStart;
            std::optional<QList<DeviceDetected>> early;
            if (latest) early = std::exchange(m_startingDetections, std::nullopt);
            if (!result) {
                if (!latest) return;
                // The running scan was stopped before the new one was asked for, so the adapter is
                // not discovering now, whichever button asked (Start Scan, Refresh, a filter).
                state.accept(AppState::initial);
                // Nothing else would tell why the scan did not start.
                if (bluetoothState.value() == BluetoothState::on) scanFailure.accept(result.error().message);
                return;
            }
            scanFailure.accept(std::nullopt);
            devices.accept({});
            state.accept(AppState::searching);
            if (early)
                for (const DeviceDetected& detected : *early) handleDeviceDetected(detected);
        }));
}

void AppBloc::stopScan() {
    bleDevice->stopScan().observeOnMain().subscribe(weakly([this](const rx::Result<rx::Unit>& result) {
        if (!result) return;
        state.accept(AppState::initial);
        scanFailure.accept(std::nullopt);
    }));
}

void AppBloc::startScanWithFilters() {
    if (serviceFilterIsValid(filters.value())) startScan(false);
}

void AppBloc::refresh() {
    devices.accept({});
    startScanWithFilters();
}

void AppBloc::setFilters(const AppFilters& next) {
    const QString oldService = filters.value().serviceUuid;
    filters.accept(next);
    if (filters.value().serviceUuid == oldService || state.value() != AppState::searching) return;
    devices.accept({});
    startScanWithFilters();
}

std::optional<QString> AppBloc::scanFilterProblem(const AppFilters& filters) {
    const QString service = trimSpacesAndTabs(filters.serviceUuid);
    if (service.isEmpty() || parseBleUuid(service)) return std::nullopt;
    return kServiceFilterNotUuid;
}

QList<DevicePtr> AppBloc::filterDevices(const QList<DevicePtr>& devices, const AppFilters& filters) {
    const QString name = filters.deviceName.toLower();
    const QString address = filters.macAddress.toLower();
    QList<DevicePtr> passed;
    for (const DevicePtr& device : devices) {
        if (filters.onlyConnectable && !device->isConnectable()) continue;
        const QString deviceName = device->name();
        if (filters.showOnlyNamed && (deviceName == kUnknownName || deviceName.isEmpty())) continue;
        if (filters.minRssi) {
            auto last = device->lastSignalStrength();
            if (last && *last < *filters.minRssi) continue;
        }
        if (!name.isEmpty() && !deviceName.toLower().contains(name)) continue;
        if (!address.isEmpty() && !device->mac().toLower().contains(address)) continue;
        passed.append(device);
    }
    return passed;
}

AppFilters AppBloc::loadFilters() {
    AppFilters f;
    auto stored = loadPreferenceRecord(kFiltersPreferenceKey);
    if (!stored || !stored->IsObject()) return f;
    const JsonValue& object = *stored;
    auto text = [&](const char* key, QString& field) {
        if (auto value = jsonTextMember(object, key)) field = *value;
    };
    auto flag = [&](const char* key, bool& field) {
        if (const JsonValue* v = jsonMember(object, key); v && v->IsBool()) field = v->GetBool();
    };
    text("deviceName", f.deviceName);
    text("macAddress", f.macAddress);
    text("serviceUuid", f.serviceUuid);
    if (const JsonValue* v = jsonMember(object, "minRssi")) f.minRssi = decodeInt(*v);
    flag("onlyConnectable", f.onlyConnectable);
    flag("showOnlyNamed", f.showOnlyNamed);
    return f;
}

void AppBloc::saveFilters(const AppFilters& f) {
    JsonWriter record;
    record.beginObject()
        .member("deviceName", f.deviceName)
        .member("macAddress", f.macAddress)
        .member("serviceUuid", f.serviceUuid);
    if (f.minRssi) record.member("minRssi", *f.minRssi);
    record.member("onlyConnectable", f.onlyConnectable).member("showOnlyNamed", f.showOnlyNamed).endObject();
    savePreferenceRecord(kFiltersPreferenceKey, record);
}

void AppBloc::handleEvent(const BLEDeviceEvent& event) {
    switch (event.kind()) {
    case BLEDeviceEvent::Kind::bluetoothState:
        handleBluetoothState(event.as<BLEDeviceEvent::BluetoothStateChange>()->state);
        break;
    case BLEDeviceEvent::Kind::deviceDetected:
        if (m_startingDetections) m_startingDetections->append(*event.as<DeviceDetected>());
        else if (state.value() == AppState::searching) handleDeviceDetected(*event.as<DeviceDetected>());
        else nameStandIn(*event.as<DeviceDetected>());
        break;
    case BLEDeviceEvent::Kind::scanStopped:
        // The scan ended by itself (the adapter stopped discovering or went away); the list stays,
        // as after a stop.
        if (!m_startingDetections) {
            state.accept(AppState::initial);
            if (bluetoothState.value() == BluetoothState::on)
                scanFailure.accept(event.as<BLEDeviceEvent::ScanStop>()->reason);
        }
        break;
    case BLEDeviceEvent::Kind::deviceConnectionState: {
        const auto* change = event.as<BLEDeviceEvent::ConnectionStateChange>();
        handleConnectionState(change->mac, change->state, change->reason);
        break;
    }
    case BLEDeviceEvent::Kind::deviceConnectFailed: {
        const auto* failure = event.as<BLEDeviceEvent::ConnectFailure>();
        handleConnectFailed(failure->code, failure->mac, failure->reason);
        break;
    }
    case BLEDeviceEvent::Kind::servicesChanged:
        handleServicesChanged(event.as<BLEDeviceEvent::ServicesChange>()->mac);
        break;
    case BLEDeviceEvent::Kind::characteristicValue:
    case BLEDeviceEvent::Kind::error:
    case BLEDeviceEvent::Kind::advertisingStateChanged:
        break;
    }
}

void AppBloc::handleBluetoothState(BluetoothState newState) {
    const BluetoothState previous = bluetoothState.value();
    // An adapter that comes back (plugged in again, bluetoothd restarted) turns Bluetooth on as
    // much as one that is switched on: the first scan starts again.
    const bool cameOn = previous == BluetoothState::off || previous == BluetoothState::unknown ||
                        previous == BluetoothState::notAvailable;
    // Bluetooth that was on and is now not available lost its adapter.
    const bool hadAdapter = previous == BluetoothState::on;
    const bool lostAdapter = newState == BluetoothState::notAvailable && (hadAdapter || adapterLost.value());
    bluetoothState.accept(newState);
    adapterLost.accept(lostAdapter);
    scanFailure.accept(std::nullopt);
    switch (newState) {
    case BluetoothState::notAvailable:
        // An adapter that went away took its connections with it, as Bluetooth going off does;
        // its sessions come back with it.
        if (hadAdapter) rememberSessions();
        m_startingDetections.reset();
        state.accept(AppState::initial);
        break;
    case BluetoothState::unauthorized:
        m_startingDetections.reset();
        state.accept(AppState::initial);
        break;
    case BluetoothState::on: {
        if (!cameOn) break;
        const QList<DeviceSessionPtr> remembered = std::exchange(m_btOffSessions, {});
        waitingSessions.accept({});
        // One rule however Bluetooth came back (switched on, bluetoothd started again, an adapter
        // plugged in): the sessions it took are reconnected and no scan starts; with none to
        // reconnect, the scan starts.
        if (settings->relay.value().autoReconnect && !remembered.isEmpty()) {
            for (const DeviceSessionPtr& session : remembered) reopen(session);
        } else {
            for (const DeviceSessionPtr& session : remembered) forget(*session);
            startScan(false);
        }
        break;
    }
    case BluetoothState::off:
        rememberSessions();
        devices.accept({});
        state.accept(AppState::initial);
        break;
    case BluetoothState::error:
    case BluetoothState::unknown:
        break;
    }
}

void AppBloc::rememberSessions() {
    // The Bluetooth layer has already lost the connections: nothing to disconnect. The sessions
    // are kept whole (their log, the notifications and the screen the user set up) for its return.
    const QList<DeviceSessionPtr> ended = sessions.value();
    QList<DevicePtr> waiting;
    for (const auto& session : ended) {
        waiting.append(session->device);
        cancelWorkItem(*session);
        releaseConnectWork(*session);
        // Reads would only fail while Bluetooth is away; polling goes on once the session is back.
        if (const auto& poller = session->screen->poller) poller->interrupt();
    }
    // Bluetooth off and its adapter then gone (or back off) keeps what the first loss remembered.
    if (!ended.isEmpty()) {
        for (const auto& earlier : std::as_const(m_btOffSessions))
            if (!ended.contains(earlier)) forget(*earlier);
        m_btOffSessions = ended;
        waitingSessions.accept(waiting);
    }
    sessions.accept({});
    selectedMac.accept(std::nullopt);
}

void AppBloc::reopen(const DeviceSessionPtr& session) {
    if (sessionFor(session->mac)) {
        // The user opened the device again meanwhile: that session stands.
        forget(*session);
        connect(session->mac);
        return;
    }
    QList<DeviceSessionPtr> next = sessions.value();
    next.append(session);
    sessions.accept(std::move(next));
    selectedMac.accept(session->mac);
    // As after a dropped link: once its services are discovered again, it asks again for the
    // notifications it had on, and its polling goes on.
    reconnect(session);
}

void AppBloc::forget(DeviceSession& session) {
    if (const auto& poller = session.screen->poller) poller->stop();
    session.forgetKept();
}

QStringList AppBloc::btOffSessionMacs() const {
    QStringList macs;
    for (const auto& session : m_btOffSessions) macs.append(session->mac);
    return macs;
}

void AppBloc::nameStandIn(const DeviceDetected& detected) {
    // A session restored before the scanner saw its device takes the name the Bluetooth layer
    // knows as it connects; the stand-in stays one (no samples) so that the list later shares it.
    const DeviceSessionPtr session = sessionFor(detected.mac);
    if (!session || !detected.localName || detected.localName->isEmpty()) return;
    const DevicePtr& device = session->device;
    if (device->name() != kUnknownName || !device->signalStrength().isEmpty()) return;
    device->setName(*detected.localName);
    publishSessions();
}

DevicePtr AppBloc::listedDevice(const QString& mac) {
    const QList<DevicePtr> current = devices.value();
    if (!current.isSharedWith(m_indexedDevices)) {
        m_indexedDevices = current;
        m_deviceIndex.clear();
        for (const DevicePtr& device : current)
            if (!m_deviceIndex.contains(device->mac())) m_deviceIndex.insert(device->mac(), device);
    }
    return m_deviceIndex.value(mac);
}

void AppBloc::handleDeviceDetected(const DeviceDetected& detected) {
    // A detection without a strength (what the stack holds of a device as it connects, or a
    // strength it stopped holding) says nothing of the signal: it adds no sample. A sample of 0
    // would read as the strongest signal there is.
    const std::optional<int> sample = detected.signalStrength;
    if (DevicePtr device = listedDevice(detected.mac)) {
        if (sample) device->appendSignalStrength(*sample);
        if (detected.localName && !detected.localName->isEmpty() && device->name() == kUnknownName)
            device->setName(*detected.localName);
        devices.accept(m_indexedDevices);
        return;
    }
    DevicePtr device;
    DeviceSessionPtr session = sessionFor(detected.mac);
    if (session) {
        // A session whose device the list does not hold (one opened before the scanner saw it,
        // or one that came back with Bluetooth after the list was emptied): the device now seen
        // is the session's, so the session's tab and screens and the list share one record.
        device = session->device;
        device->takeAdvertisement(detected.localName.value_or(device->name()), sample, detected.serviceUuids,
                                  detected.isConnectable, detected.manufacturerData);
    } else {
        device = std::make_shared<Device>(detected.localName.value_or(kUnknownName), detected.mac,
                                          sample ? QList<int>{*sample} : QList<int>(),
                                          QList<BLEServicePtr>(), detected.serviceUuids, detected.isConnectable,
                                          detected.manufacturerData);
    }
    QList<DevicePtr> next = m_indexedDevices;
    next.append(device);
    m_indexedDevices = next;
    m_deviceIndex.insert(device->mac(), device);
    devices.accept(std::move(next));
    if (session && session->device == device) publishSessions();
}

// Sessions

DeviceSessionPtr AppBloc::sessionFor(const QString& mac) const {
    for (const auto& session : sessions.value())
        if (session->mac == mac) return session;
    return nullptr;
}

void AppBloc::publishSessions() { sessions.accept(sessions.value()); }

void AppBloc::cancelWorkItem(DeviceSession& session) {
    if (session.reconnectWorkItem) session.reconnectWorkItem->dispose();
    session.reconnectWorkItem.reset();
}

void AppBloc::release(std::optional<rx::Disposable>& work) {
    if (work) work->dispose();
    work.reset();
}

void AppBloc::releaseConnectWork(DeviceSession& session) {
    release(session.connectWork);
    release(session.discoveryWork);
    release(session.rediscoveryWork);
    session.rediscovering = false;
    session.rediscoverAgain = false;
}

void AppBloc::connect(const QString& mac) {
    if (DeviceSessionPtr existing = sessionFor(mac)) {
        selectedMac.accept(mac);
        const auto kind = existing->status.kind;
        if (kind == SessionStatus::Kind::disconnected || kind == SessionStatus::Kind::error) reconnect(existing);
        return;
    }
    DevicePtr device = listedDevice(mac);
    if (!device)
        device = std::make_shared<Device>(kUnknownName, mac, QList<int>(), QList<BLEServicePtr>(), QStringList(),
                                          /*isConnectable=*/true, std::nullopt);
    auto session = std::make_shared<DeviceSession>(mac, std::move(device));
    QList<DeviceSessionPtr> next = sessions.value();
    next.append(session);
    sessions.accept(std::move(next));
    selectedMac.accept(mac);
    startConnect(session);
}

void AppBloc::reconnect(const QString& mac) {
    if (DeviceSessionPtr session = sessionFor(mac)) reconnect(session);
}

void AppBloc::reconnect(const DeviceSessionPtr& session) {
    cancelWorkItem(*session);
    session->retryCount = 0;
    session->status = SessionStatus::connecting();
    publishSessions();
    startConnect(session);
}

void AppBloc::startConnect(const DeviceSessionPtr& session) {
    const double timeout = settings->relay.value().connectionTimeout;
    std::weak_ptr<DeviceSession> weakSession = session;
    // Kept, not dropped: a request that is never answered would otherwise keep its chain of
    // callbacks alive for good (each step holds the next, and the answer is what lets go).
    release(session->connectWork);
    session->connectWork = bleDevice->connect(session->mac, timeout)
        .observeOnMain()
        .subscribe(weakly([this, weakSession](const rx::Result<bool>& result) {
            // Success needs nothing: the connection-state event drives the session on.
            auto session = weakSession.lock();
            if (!session || result) return;
            session->status = SessionStatus::error(-1, result.error().message);
            publishSessions();
        }));
}

void AppBloc::scheduleAttempt(const DeviceSessionPtr& session) {
    cancelWorkItem(*session);
    std::weak_ptr<DeviceSession> weakSession = session;
    session->reconnectWorkItem = m_scheduler->schedule(rx::seconds(reconnectDelay), weakly([this, weakSession] {
        auto session = weakSession.lock();
        if (!session) return;
        session->reconnectWorkItem.reset();
        if (sessionFor(session->mac)) startConnect(session);
    }));
}

void AppBloc::handleConnectionState(const QString& mac, DeviceConnectionState connectionState,
                                    const std::optional<QString>& reason) {
    DeviceSessionPtr session = sessionFor(mac);
    if (!session) return;
    switch (connectionState) {
    case DeviceConnectionState::connected: {
        session->retryCount = 0;
        std::weak_ptr<DeviceSession> weakSession = session;
        release(session->discoveryWork);
        // The connection's own discovery reads the database as it is now.
        release(session->rediscoveryWork);
        session->rediscovering = false;
        session->rediscoverAgain = false;
        session->discoveryWork = bleDevice->discoverServices(mac, discoveryTimeout)
            .observeOnMain()
            .subscribe(weakly([this, weakSession](const rx::Result<QList<BLEServicePtr>>& result) {
                auto session = weakSession.lock();
                if (!session) return;
                if (result) {
                    session->device->setServices(result.value());
                    session->status = SessionStatus::ready();
                    // A link that came back lost the notifications the user had on: the session
                    // asks for them again now that its characteristics are known again.
                    if (session->bloc) session->bloc->restoreNotifications();
                    else if (sessionFor(session->mac) == session)
                        session->bloc = std::make_shared<DeviceBloc>(session->device, bleDevice);
                    // Polling that the lost link, or Bluetooth going away, stopped goes on.
                    if (const auto& poller = session->screen->poller; poller && poller->isInterrupted())
                        poller->start();
                } else {
                    // The connection stays up; the user decides whether to try again.
                    session->status = SessionStatus::error(0, kDiscoveryFailedPrefix + result.error().message);
                }
                publishSessions();
            }));
        break;
    }
    case DeviceConnectionState::disconnected:
        if (settings->relay.value().autoReconnect && !mac.isEmpty()) {
            scheduleAttempt(session);
            session->status = SessionStatus::disconnected(reason, true);
        } else {
            session->status = SessionStatus::disconnected(reason, false);
        }
        publishSessions();
        break;
    case DeviceConnectionState::connecting:
    case DeviceConnectionState::disconnecting:
    case DeviceConnectionState::unknown:
        break;
    }
}

void AppBloc::handleServicesChanged(const QString& mac) {
    // The connected device changed its GATT database: its session shows what it has now. Before
    // the session is ready, the discovery under way reads the database as it is then.
    DeviceSessionPtr session = sessionFor(mac);
    if (!session || session->status.kind != SessionStatus::Kind::ready) return;
    if (session->rediscovering) {
        session->rediscoverAgain = true;
        return;
    }
    session->rediscovering = true;
    std::weak_ptr<DeviceSession> weakSession = session;
    release(session->rediscoveryWork);
    session->rediscoveryWork = bleDevice->discoverServices(mac, discoveryTimeout)
        .observeOnMain()
        .subscribe(weakly([this, weakSession](const rx::Result<QList<BLEServicePtr>>& result) {
            auto session = weakSession.lock();
            if (!session || !session->rediscovering) return;
            session->rediscovering = false;
            const bool again = std::exchange(session->rediscoverAgain, false);
            // A failure here comes with the link going, which the session shows by itself.
            if (!result || session->status.kind != SessionStatus::Kind::ready) return;
            session->device->setServices(result.value());
            publishSessions();
            if (again) handleServicesChanged(session->mac);
        }));
}

void AppBloc::handleConnectFailed(int code, const QString& mac, const QString& reason) {
    DeviceSessionPtr session = sessionFor(mac);
    if (!session) return;
    if (settings->relay.value().retryFailedConnections && session->retryCount < maxRetries) {
        ++session->retryCount;
        scheduleAttempt(session);
        return;
    }
    session->retryCount = 0;
    session->status = SessionStatus::error(code, reason);
    publishSessions();
}

void AppBloc::select(const std::optional<QString>& mac) { selectedMac.accept(mac); }

void AppBloc::closeSession(const QString& mac) {
    QList<DeviceSessionPtr> next = sessions.value();
    qsizetype index = -1;
    for (qsizetype i = 0; i < next.size(); ++i)
        if (next.at(i)->mac == mac) {
            index = i;
            break;
        }
    if (index < 0) return;
    cancelWorkItem(*next.at(index));
    releaseConnectWork(*next.at(index));
    // The user ended the session: its log and the notifications it had on are forgotten.
    forget(*next.at(index));
    next.removeAt(index);
    sessions.accept(next);
    // Only once the session is gone: a device that reports the disconnection at once (the
    // simulator) would otherwise have it treated as a drop and a reconnection scheduled.
    bleDevice->disconnect(mac).subscribe([](const rx::Result<rx::Unit>&) {});
    if (selectedMac.value() == mac) {
        const qsizetype k = std::max<qsizetype>(index - 1, 0);
        selectedMac.accept(k < next.size() ? std::optional<QString>(next.at(k)->mac) : std::nullopt);
    }
}

} // namespace ostrel
