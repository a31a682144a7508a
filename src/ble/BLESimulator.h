#pragma once

// Virtual peripherals with "SIM:" addresses that answer scans, connections, discovery, reads,
// notifications, signal-strength, MTU and descriptor reads without hardware, so everything above
// the Bluetooth layer works on a machine with no adapter.
//
// Not a BLEDevice itself: BLEDeviceRouter sends every "SIM:" address here and merges `events()`
// into the layer's stream. Main thread only: operations answer at once, events are emitted
// synchronously, and every timer (advertising each second, one per subscription, chunked
// transfers) runs on the injected scheduler. Starts switched off.

#include "ble/BLEDevice.h"
#include "ble/BLEDeviceEvent.h"
#include "ble/BLESimulatorError.h"
#include "ble/RandomResponder.h"
#include "ble/SimulatedPeripheral.h"
#include "rx/Relay.h"
#include "rx/Result.h"
#include "rx/Scheduler.h"
#include "rx/Single.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <random>
#include <set>

namespace ostrel {

// An address is simulated exactly when it begins with "SIM:" (case-sensitive).
bool isSimulatedAddress(const QString& mac);

using MacSet = std::set<QString>;
// Per address, the upper-cased UUIDs of the characteristics whose notifications are on; no entry
// for an address without any.
using SimulatedSubscriptions = std::map<QString, std::set<QString>>;

class BLESimulator {
public:
    static constexpr int simulatedMTU = 247;
    static constexpr rx::Duration advertisingPeriod{1000};
    static constexpr rx::Duration chunkTickPeriod{20};

    explicit BLESimulator(std::shared_ptr<SimulatedResponder> responder,
                          rx::SchedulerPtr scheduler = rx::mainScheduler());
    ~BLESimulator();
    BLESimulator(const BLESimulator&) = delete;
    BLESimulator& operator=(const BLESimulator&) = delete;

    // Published state, for the router and the simulator's screens.
    rx::Observable<BLEDeviceEvent> events() const { return m_eventsRelay.asObservable(); }
    const rx::BehaviorRelay<bool>& isEnabled() const { return m_isEnabled; }
    const rx::BehaviorRelay<QList<SimulatedPeripheral>>& peripherals() const { return m_peripherals; }
    const rx::BehaviorRelay<MacSet>& connectedMacs() const { return m_connectedMacs; }
    // The peripherals that advertise while a scan runs; all of them at first.
    const rx::BehaviorRelay<MacSet>& advertisingMacs() const { return m_advertisingMacs; }
    // Published whenever a notification is switched on or off, or ends with its connection.
    const rx::BehaviorRelay<SimulatedSubscriptions>& subscriptions() const { return m_subscriptionsRelay; }
    const std::shared_ptr<SimulatedResponder>& responder() const { return m_responder; }

    // Switching off ends every connection (reported with "Simulator disabled"), every
    // subscription and the advertising; switching on during a scan advertises at once.
    void setEnabled(bool enabled);

    // Set by the router when a scan starts or stops.
    bool isScanning() const { return m_scanning; }
    void setScanning(bool scanning) { m_scanning = scanning; }

    rx::Result<rx::Unit> setAdvertising(const QString& mac, bool enabled);
    void startAdvertisingTimer();
    void stopScan();
    void emitAdvertisements();

    rx::Result<bool> connect(const QString& mac);
    void disconnect(const QString& mac);
    void cancelNotifyTimers(const QString& mac);
    rx::Result<QList<BLEServicePtr>> services(const QString& mac) const;
    rx::Result<QByteArray> read(const QString& mac, const QString& characteristicUuid);
    rx::Result<bool> setNotify(const QString& mac, const QString& characteristicUuid, bool enabled);
    QStringList notifyingCharacteristics(const QString& mac) const;
    rx::Result<int> readRSSI(const QString& mac);
    rx::Result<int> readMTU(const QString& mac) const;
    rx::Result<QByteArray> readDescriptor(const QString& mac, const QString& characteristicUuid,
                                          const QString& descriptorUuid) const;

    // Sends `pieces` nowhere, `piecesPerTick` of them every 20 ms, reporting progress after each
    // tick and succeeding after the last piece. Disposing the subscription stops it.
    rx::Single<rx::Unit> simulateChunkedWrite(QList<QByteArray> pieces, int piecesPerTick, int totalBytes,
                                              BLEChunkProgress onProgress) const;

    // `count` bytes, each uniform over 0..255; none for a count below 1.
    QByteArray randomBytes(int count);
    // Uniform over lo..hi inclusive.
    int randomInt(int lo, int hi);

private:
    std::optional<Error> guardEnabled() const;
    std::optional<Error> guardKnown(const QString& mac) const;
    std::optional<Error> guardSimulated(const QString& mac) const;
    void stopAdvertisingTimer();
    void publish(BLEDeviceEvent event) { m_eventsRelay.accept(std::move(event)); }

    rx::PublishRelay<BLEDeviceEvent> m_eventsRelay;
    rx::BehaviorRelay<bool> m_isEnabled{false};
    rx::BehaviorRelay<QList<SimulatedPeripheral>> m_peripherals;
    rx::BehaviorRelay<MacSet> m_connectedMacs{MacSet{}};
    rx::BehaviorRelay<MacSet> m_advertisingMacs;
    std::shared_ptr<SimulatedResponder> m_responder;
    rx::SchedulerPtr m_scheduler;

    MacSet m_connected;
    bool m_scanning = false;
    std::optional<rx::Disposable> m_advertisingTimer;
    // Keyed by address, "|" and the upper-cased characteristic UUID.
    std::map<QString, rx::Disposable> m_notifyTimers;
    SimulatedSubscriptions m_subscriptions;
    rx::BehaviorRelay<SimulatedSubscriptions> m_subscriptionsRelay{SimulatedSubscriptions{}};
    void publishSubscriptions() {
        if (m_subscriptionsRelay.value() != m_subscriptions) m_subscriptionsRelay.accept(m_subscriptions);
    }

    std::mt19937 m_random;
    // Timer ticks hold this weakly, so a tick that outlives the simulator does nothing.
    std::shared_ptr<BLESimulator*> m_alive;
};

} // namespace ostrel
