/*
 * Plays the part of Bluetooth devices with timers and random data. Operations pass through guards
 * that return an error or nothing, then change the private state, publish it through relays and
 * emit events. Advertising needs both the enabled and the scanning flag, so `setScanning(true)`
 * must come before `startAdvertisingTimer` for the first round to be sent. Notifications run on
 * one timer per address and characteristic, and these end with the connection or when the
 * simulator is switched off.
 */
#include "ble/BLESimulator.h"

#include <algorithm>

namespace ostrel {

bool isSimulatedAddress(const QString& mac) {
    return mac.startsWith(QLatin1String("SIM:"), Qt::CaseSensitive);
}

namespace {

// "SIM:1" with "2a37" gives "SIM:1|2A37", so the spelling of the UUID does not matter.
QString subscriptionKey(const QString& mac, const QString& characteristicUuid) {
    return mac + u'|' + characteristicUuid.toUpper();
}

MacSet addressesOf(const QList<SimulatedPeripheral>& peripherals) {
    MacSet macs;
    for (const auto& p : peripherals) macs.insert(p.mac);
    return macs;
}

// Four draws are mixed through a seed sequence to fill the generator's large state better than a
// single number would.
std::mt19937 seededGenerator() {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    return std::mt19937(seed);
}

} // namespace

// The device list and the advertising set come from separate `defaultDevice()` calls, which must
// give the same address for the device to be advertised.
BLESimulator::BLESimulator(std::shared_ptr<SimulatedResponder> responder, rx::SchedulerPtr scheduler)
    : m_peripherals(QList<SimulatedPeripheral>{SimulatedPeripheral::defaultDevice()}),
      m_advertisingMacs(addressesOf({SimulatedPeripheral::defaultDevice()})),
      m_responder(std::move(responder)),
      m_scheduler(std::move(scheduler)),
      m_random(seededGenerator()),
      m_alive(std::make_shared<BLESimulator*>(this)) {}

BLESimulator::~BLESimulator() {
    m_alive.reset();
    stopAdvertisingTimer();
    for (auto& [key, timer] : m_notifyTimers) timer.dispose();
}

std::optional<Error> BLESimulator::guardEnabled() const {
    if (!m_isEnabled.value()) return BLESimulatorError::disabled().toError();
    return std::nullopt;
}

// Stricter than `guardSimulated`: the address must be in the peripheral list, while the other
// looks only at the "SIM:" prefix.
std::optional<Error> BLESimulator::guardKnown(const QString& mac) const {
    const auto peripherals = m_peripherals.value();
    const bool known =
        std::any_of(peripherals.begin(), peripherals.end(), [&](const SimulatedPeripheral& p) { return p.mac == mac; });
    if (!known) return BLESimulatorError::unknownPeripheral(mac).toError();
    return std::nullopt;
}

std::optional<Error> BLESimulator::guardSimulated(const QString& mac) const {
    if (!isSimulatedAddress(mac)) return BLESimulatorError::unknownPeripheral(mac).toError();
    return std::nullopt;
}

void BLESimulator::setEnabled(bool enabled) {
    if (m_isEnabled.value() == enabled) return;
    m_isEnabled.accept(enabled);
    if (enabled) {
        if (m_scanning) startAdvertisingTimer();
        return;
    }
    stopAdvertisingTimer();
    for (auto& [key, timer] : m_notifyTimers) timer.dispose();
    m_notifyTimers.clear();
    // Emptied before the loop because events are emitted synchronously: a handler that calls
    // `disconnect` finds nothing left to erase and causes no second event, and the loop walks its
    // own copy.
    const MacSet wasConnected = std::exchange(m_connected, MacSet{});
    for (const QString& mac : wasConnected)
        publish(BLEDeviceEvent::deviceConnectionState(mac, DeviceConnectionState::disconnected,
                                                      QStringLiteral("Simulator disabled")));
    m_connectedMacs.accept(MacSet{});
    m_subscriptions.clear();
    publishSubscriptions();
}

// Works while the simulator is off too; the choice then takes effect once it is on and a scan
// runs.
rx::Result<rx::Unit> BLESimulator::setAdvertising(const QString& mac, bool enabled) {
    if (auto e = guardKnown(mac)) return *e;
    MacSet macs = m_advertisingMacs.value();
    if (enabled) macs.insert(mac);
    else macs.erase(mac);
    if (macs == m_advertisingMacs.value()) return rx::Unit{};
    m_advertisingMacs.accept(std::move(macs));
    // Sends a round for every advertising device, not just this one, without waiting for the next
    // tick. Without a scan it does nothing.
    if (enabled) emitAdvertisements();
    return rx::Unit{};
}

void BLESimulator::startAdvertisingTimer() {
    // Ends a timer already running, so repeated calls never leave two of them sending.
    stopAdvertisingTimer();
    std::weak_ptr<BLESimulator*> weak = m_alive;
    m_advertisingTimer = m_scheduler->schedulePeriodic(advertisingPeriod, [weak] {
        if (auto self = weak.lock()) (*self)->emitAdvertisements();
    });
    // The first round goes out now, so a scan sees devices without waiting for the timer.
    emitAdvertisements();
}

void BLESimulator::stopAdvertisingTimer() {
    if (m_advertisingTimer) m_advertisingTimer->dispose();
    m_advertisingTimer.reset();
}

void BLESimulator::stopScan() {
    m_scanning = false;
    stopAdvertisingTimer();
}

void BLESimulator::emitAdvertisements() {
    if (!m_scanning || !m_isEnabled.value()) return;
    // A copy, so a handler that changes the advertising set during the loop does not affect this
    // round.
    const MacSet advertising = m_advertisingMacs.value();
    for (const SimulatedPeripheral& p : m_peripherals.value()) {
        if (!advertising.count(p.mac)) continue;
        DeviceDetected detected;
        detected.mac = p.mac;
        detected.localName = p.name;
        detected.signalStrength = randomInt(-75, -45);
        detected.serviceUuids = p.advertisedServiceUuids;
        detected.isConnectable = true;
        detected.manufacturerData = p.manufacturerData;
        publish(BLEDeviceEvent::deviceDetected(std::move(detected)));
    }
}

rx::Result<bool> BLESimulator::connect(const QString& mac) {
    if (auto e = guardEnabled()) return *e;
    if (auto e = guardKnown(mac)) return *e;
    // Connecting again succeeds without a second event.
    if (m_connected.count(mac)) return true;
    m_connected.insert(mac);
    m_connectedMacs.accept(m_connected);
    publish(BLEDeviceEvent::deviceConnectionState(mac, DeviceConnectionState::connected));
    return true;
}

void BLESimulator::disconnect(const QString& mac) {
    // Not being connected is no error: nothing is published and no timer is touched.
    if (!m_connected.erase(mac)) return;
    m_connectedMacs.accept(m_connected);
    // Done before the event, so its handlers already see the subscriptions gone.
    cancelNotifyTimers(mac);
    publish(BLEDeviceEvent::deviceConnectionState(mac, DeviceConnectionState::disconnected));
}

void BLESimulator::cancelNotifyTimers(const QString& mac) {
    // The separator keeps addresses apart: "SIM:1|" does not match the key "SIM:10|2A37", though
    // "SIM:1" would.
    const QString prefix = mac + u'|';
    for (auto it = m_notifyTimers.begin(); it != m_notifyTimers.end();) {
        if (it->first.startsWith(prefix)) {
            it->second.dispose();
            // `erase` returns the next entry; the erased iterator must not be advanced.
            it = m_notifyTimers.erase(it);
        } else {
            ++it;
        }
    }
    m_subscriptions.erase(mac);
    publishSubscriptions();
}

rx::Result<QList<BLEServicePtr>> BLESimulator::services(const QString& mac) const {
    if (auto e = guardEnabled()) return *e;
    if (auto e = guardKnown(mac)) return *e;
    for (const SimulatedPeripheral& p : m_peripherals.value())
        if (p.mac == mac) return p.services;
    // `guardKnown` has already found the address, so the loop normally returns; this gives the
    // remaining path a result.
    return BLESimulatorError::unknownPeripheral(mac).toError();
}

// The characteristic is ignored and no connection is required; each read gives fresh random bytes.
rx::Result<QByteArray> BLESimulator::read(const QString& mac, const QString&) {
    if (auto e = guardEnabled()) return *e;
    if (auto e = guardSimulated(mac)) return *e;
    return randomBytes(m_responder->payloadSize());
}

// Returns the resulting state, not whether it changed: true after switching on, false after
// switching off.
rx::Result<bool> BLESimulator::setNotify(const QString& mac, const QString& characteristicUuid, bool enabled) {
    if (auto e = guardEnabled()) return *e;
    if (auto e = guardSimulated(mac)) return *e;
    const QString key = subscriptionKey(mac, characteristicUuid);
    const QString upperUuid = characteristicUuid.toUpper();
    if (enabled) {
        // A repeated switch-on keeps the running timer along with its period.
        if (m_notifyTimers.count(key)) return true;
        // A period of zero would make the timer fire on every turn of the event loop.
        const rx::Duration period = std::max(rx::seconds(m_responder->defaultNotifyInterval()), rx::Duration(1));
        std::weak_ptr<BLESimulator*> weak = m_alive;
        // Events carry the UUID as the caller spelled it, while the key and the subscription set
        // use upper case. After "2a37", a call with "2A37" finds the same timer and events go on
        // saying "2a37".
        m_notifyTimers.emplace(key, m_scheduler->schedulePeriodic(period, [weak, mac, characteristicUuid] {
            auto self = weak.lock();
            if (!self) return;
            BLESimulator* sim = *self;
            sim->publish(BLEDeviceEvent::characteristicValue(mac, characteristicUuid,
                                                             sim->randomBytes(sim->m_responder->payloadSize())));
        }));
        m_subscriptions[mac].insert(upperUuid);
        publishSubscriptions();
        return true;
    }
    // Switching off something that is not on finds nothing in either map, and
    // `publishSubscriptions` then sees no difference to publish.
    if (auto it = m_notifyTimers.find(key); it != m_notifyTimers.end()) {
        it->second.dispose();
        m_notifyTimers.erase(it);
    }
    if (auto it = m_subscriptions.find(mac); it != m_subscriptions.end()) {
        it->second.erase(upperUuid);
        // An empty set left behind would make the published map differ from one that never had the
        // address.
        if (it->second.empty()) m_subscriptions.erase(it);
    }
    publishSubscriptions();
    return false;
}

// The list comes out sorted, since it is copied from a `std::set`.
QStringList BLESimulator::notifyingCharacteristics(const QString& mac) const {
    QStringList list;
    if (auto it = m_subscriptions.find(mac); it != m_subscriptions.end())
        for (const QString& uuid : it->second) list.append(uuid);
    return list;
}

rx::Result<int> BLESimulator::readRSSI(const QString& mac) {
    if (auto e = guardEnabled()) return *e;
    if (auto e = guardSimulated(mac)) return *e;
    return randomInt(-85, -45);
}

rx::Result<int> BLESimulator::readMTU(const QString& mac) const {
    if (auto e = guardEnabled()) return *e;
    if (auto e = guardSimulated(mac)) return *e;
    return simulatedMTU;
}

rx::Result<QByteArray> BLESimulator::readDescriptor(const QString& mac, const QString&, const QString&) const {
    if (auto e = guardEnabled()) return *e;
    if (auto e = guardSimulated(mac)) return *e;
    return QByteArray(2, '\0');
}

// With 5 pieces and 2 per tick, the ticks end at 2, 4 and 5 pieces and the third one succeeds. An
// empty list reports 0 of 0 on its first tick and succeeds.
rx::Single<rx::Unit> BLESimulator::simulateChunkedWrite(QList<QByteArray> pieces, int piecesPerTick, int totalBytes,
                                                        BLEChunkProgress onProgress) const {
    using Callback = rx::Single<rx::Unit>::Callback;
    // Captures the scheduler and not `this`, so the Single does not depend on the simulator's
    // lifetime. At least one piece per tick is forced, as with zero the count would never reach
    // the end.
    return rx::Single<rx::Unit>::create([scheduler = m_scheduler, pieces = std::move(pieces),
                                         piecesPerTick = std::max(1, piecesPerTick), totalBytes,
                                         onProgress = std::move(onProgress)](const Callback& done) {
        struct Progress {
            int piecesSent = 0;
            int bytesSent = 0;
            bool finished = false;
        };
        // Made anew for each subscription, so each one counts from zero.
        auto progress = std::make_shared<Progress>();
        const int pieceCount = static_cast<int>(pieces.size());
        return scheduler->schedulePeriodic(chunkTickPeriod, [progress, pieces, pieceCount, piecesPerTick, totalBytes,
                                                             onProgress, done] {
            if (progress->finished) return;
            const int end = std::min(progress->piecesSent + piecesPerTick, pieceCount);
            while (progress->piecesSent < end) {
                progress->bytesSent += static_cast<int>(pieces[progress->piecesSent].size());
                ++progress->piecesSent;
            }
            if (onProgress) onProgress(progress->bytesSent, totalBytes, progress->piecesSent, pieceCount);
            if (progress->piecesSent >= pieceCount) {
                // Set before `done`, which runs the subscriber's code; a further tick then returns
                // at once.
                progress->finished = true;
                done(rx::Unit{}); // the completed Single disposes this timer
            }
        });
    });
}

QByteArray BLESimulator::randomBytes(int count) {
    if (count < 1) return {};
    // Drawn as `int` because the standard does not allow character types for this distribution.
    std::uniform_int_distribution<int> byte(0, 255);
    QByteArray bytes(count, Qt::Uninitialized);
    for (char& b : bytes) b = static_cast<char>(byte(m_random));
    return bytes;
}

// Needs `lo` to be no greater than `hi`.
int BLESimulator::randomInt(int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(m_random);
}

} // namespace ostrel
