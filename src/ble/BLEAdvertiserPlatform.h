#pragma once

// The seam between the advertiser's bookkeeping and the stack that advertises. Lives on the
// advertiser's thread, like `BLECentralPlatform` on the central's. The BlueZ implementation
// (LEAdvertisingManager1 over the system bus) is in BLEAdvertiserPlatform_bluez.cpp.

#include "ble/BluetoothState.h"
#include "rx/Error.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace ostrel {

// What one advertisement carries: the local name only when given and not empty, the service
// UUIDs exactly as given (already checked to be UUID text).
struct BLEAdvertisementData {
    std::optional<QString> localName;
    QStringList serviceUuids;
    friend bool operator==(const BLEAdvertisementData&, const BLEAdvertisementData&) = default;
};

class BLEAdvertiserPlatform {
public:
    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void platformStateChanged(BluetoothState state) = 0;
        // The answer to `startAdvertising`: no error when the advertisement is on the air.
        virtual void platformAdvertisingStarted(const std::optional<Error>& error) = 0;
        // The advertisement on the air went without being asked to stop (its adapter, or
        // bluetoothd, went away, and with it the registration): why.
        virtual void platformAdvertisingStopped(const Error& reason) = 0;
    };

    virtual ~BLEAdvertiserPlatform() = default;
    // The last state reported; `unknown` until the first report.
    virtual BluetoothState state() const = 0;
    // Replaces whatever was advertised before.
    virtual void startAdvertising(const BLEAdvertisementData& data) = 0;
    virtual void stopAdvertising() = 0;
};

using BLEAdvertiserPlatformFactory =
    std::function<std::unique_ptr<BLEAdvertiserPlatform>(BLEAdvertiserPlatform::Delegate& delegate, QObject* context)>;

std::unique_ptr<BLEAdvertiserPlatform> makeBluezAdvertiserPlatform(BLEAdvertiserPlatform::Delegate& delegate,
                                                                   QObject* context);

} // namespace ostrel
