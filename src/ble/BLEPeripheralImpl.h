#pragma once

// The advertiser: lets this computer advertise a local name and service UUIDs as a Bluetooth LE
// peripheral. It publishes no GATT services. Owned by the central, which forwards
// `startAdvertising`/`stopAdvertising` to it and republishes its events.
//
// Its bookkeeping lives on its own thread, "tamsel.peripheral". A start completes once the stack
// has been asked to advertise; the real outcome arrives as `advertisingStateChanged`.

#include "ble/BLEAdvertiserPlatform.h"
#include "ble/BLEDeviceEvent.h"
#include "rx/Observable.h"
#include "rx/Single.h"

#include <memory>
#include <optional>

namespace ostrel {

class BLEPeripheralImpl {
public:
    explicit BLEPeripheralImpl(BLEAdvertiserPlatformFactory factory = makeBluezAdvertiserPlatform);
    ~BLEPeripheralImpl();
    BLEPeripheralImpl(const BLEPeripheralImpl&) = delete;
    BLEPeripheralImpl& operator=(const BLEPeripheralImpl&) = delete;

    // Only `advertisingStateChanged`, emitted on the advertiser's thread.
    rx::Observable<BLEDeviceEvent> events() const;

    // Fails with `invalidServiceUuid` when a UUID text is not UUID text, with
    // `bluetoothNotReady` when Bluetooth turns out not to be on while the request waits, and with
    // `superseded` when a later start or a stop replaces the waiting request.
    rx::Single<rx::Unit> startAdvertising(const std::optional<QString>& localName, const QStringList& serviceUuids);
    // Always succeeds, and reports `advertisingStateChanged(false)`.
    rx::Single<rx::Unit> stopAdvertising();
    // Stops advertising and drops a waiting start; waits until done. Emits nothing.
    void shutdown();

private:
    struct Core;
    std::shared_ptr<Core> m_core;
};

} // namespace ostrel
