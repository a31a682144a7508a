#pragma once

// The seam between the central's bookkeeping and the Bluetooth stack.
//
// `BLECentralImpl` keeps the pending requests, timers and clean-up; a `BLECentralPlatform` only
// issues requests to the stack and reports what the stack answers. Both live on the central's
// thread: the platform is made there, every call reaches it there, and it calls its delegate
// there. The BlueZ (D-Bus) implementation is in BLECentralPlatform_bluez.cpp; tests use a
// scripted one.
//
// Addresses are upper-case Bluetooth addresses, UUIDs are texts as `bleUuidText` writes them.

#include "ble/BLEDeviceEvent.h"
#include "ble/BluetoothState.h"
#include "rx/Error.h"
#include "rx/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace ostrel {

// A characteristic as the stack knows it: `handle` tells apart characteristics of one device
// (several may share a UUID).
struct BLEPlatformCharacteristic {
    quint64 handle = 0;
    QString uuid;
    unsigned properties = 0;
    friend bool operator==(const BLEPlatformCharacteristic&, const BLEPlatformCharacteristic&) = default;
};

struct BLEPlatformDescriptor {
    quint64 handle = 0;
    QString uuid;
    friend bool operator==(const BLEPlatformDescriptor&, const BLEPlatformDescriptor&) = default;
};

class BLECentralPlatform {
public:
    // What the stack reports. Every request below is answered by exactly one report, except
    // that a disconnection (`disconnected`) ends all requests of that device unanswered.
    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void platformStateChanged(BluetoothState state) = 0;
        // The scan ended without being asked to: the adapter stopped discovering or went away.
        virtual void platformScanStopped(const std::optional<Error>& error) = 0;
        // One advertisement report (first sighting or an update of a known device), and what the
        // stack holds of a device as its connection comes up.
        virtual void platformDeviceDiscovered(const DeviceDetected& report) = 0;
        virtual void platformConnected(const QString& mac) = 0;
        // The connected device's GATT objects changed at the stack (some came, some went).
        virtual void platformServicesChanged(const QString& mac) = 0;
        virtual void platformConnectFailed(const QString& mac, const std::optional<Error>& error) = 0;
        // No error: the connection ended as asked.
        virtual void platformDisconnected(const QString& mac, const std::optional<Error>& error) = 0;
        virtual void platformServicesDiscovered(const QString& mac, const rx::Result<QStringList>& serviceUuids) = 0;
        virtual void platformCharacteristicsDiscovered(const QString& mac, const QString& serviceUuid,
                                                       const QList<BLEPlatformCharacteristic>& characteristics) = 0;
        // Read answers and notifications alike.
        virtual void platformValueUpdated(const QString& mac, const BLEPlatformCharacteristic& characteristic,
                                          const rx::Result<QByteArray>& value) = 0;
        virtual void platformValueWritten(const QString& mac, const BLEPlatformCharacteristic& characteristic,
                                          const std::optional<Error>& error) = 0;
        // A write without response left the stack (no error) or was refused by it (longer than the
        // link carries in one packet, no link): one report for each, in the order they were handed
        // over. The device itself never answers such a write.
        virtual void platformWriteWithoutResponseTaken(const QString& mac, const BLEPlatformCharacteristic& characteristic,
                                                       const std::optional<Error>& error) = 0;
        virtual void platformNotificationStateUpdated(const QString& mac,
                                                      const BLEPlatformCharacteristic& characteristic,
                                                      const rx::Result<bool>& isNotifying) = 0;
        virtual void platformReadyToSendWriteWithoutResponse(const QString& mac) = 0;
        virtual void platformRssiRead(const QString& mac, const rx::Result<int>& rssi) = 0;
        virtual void platformDescriptorsDiscovered(const QString& mac, const BLEPlatformCharacteristic& characteristic,
                                                   const rx::Result<QList<BLEPlatformDescriptor>>& descriptors) = 0;
        virtual void platformDescriptorValueUpdated(const QString& mac, const QString& characteristicUuid,
                                                    const BLEPlatformDescriptor& descriptor,
                                                    const rx::Result<QByteArray>& value) = 0;
        virtual void platformDescriptorWritten(const QString& mac, const QString& characteristicUuid,
                                               const BLEPlatformDescriptor& descriptor,
                                               const std::optional<Error>& error) = 0;
    };

    virtual ~BLECentralPlatform() = default;

    // The last state reported to the delegate; `unknown` until the first report.
    virtual BluetoothState state() const = 0;

    // Scans for every device, until `stopScan`; the error when the stack refuses to start. Devices
    // the stack already knows may be reported before this returns.
    virtual std::optional<Error> startScan() = 0;
    virtual void stopScan() = 0;

    // Whether a connection to this address can be asked for (the stack knows it or can reach it).
    virtual bool retrieve(const QString& mac) = 0;
    virtual void connect(const QString& mac) = 0;
    virtual void cancelConnection(const QString& mac) = 0;

    virtual void discoverServices(const QString& mac) = 0;
    virtual void discoverCharacteristics(const QString& mac, const QString& serviceUuid) = 0;

    virtual void read(const QString& mac, const BLEPlatformCharacteristic& characteristic) = 0;
    // Answered by `platformValueWritten` with response, by `platformWriteWithoutResponseTaken` without.
    virtual void write(const QString& mac, const BLEPlatformCharacteristic& characteristic, const QByteArray& value,
                       bool withResponse) = 0;
    // Longest value one write can carry.
    virtual int maximumWriteLength(const QString& mac, bool withResponse) const = 0;
    // Whether a write without response may be handed over now; when it turns false the platform
    // reports `platformReadyToSendWriteWithoutResponse` once it may go on.
    virtual bool canSendWriteWithoutResponse(const QString& mac) = 0;
    virtual void setNotify(const QString& mac, const BLEPlatformCharacteristic& characteristic, bool enabled) = 0;
    virtual void readRssi(const QString& mac) = 0;

    // The characteristic's descriptors when the stack has discovered them.
    virtual std::optional<QList<BLEPlatformDescriptor>> descriptors(const QString& mac,
                                                                    const BLEPlatformCharacteristic& characteristic) = 0;
    virtual void discoverDescriptors(const QString& mac, const BLEPlatformCharacteristic& characteristic) = 0;
    virtual void readDescriptor(const QString& mac, const BLEPlatformCharacteristic& characteristic,
                                const BLEPlatformDescriptor& descriptor) = 0;
    virtual void writeDescriptor(const QString& mac, const BLEPlatformCharacteristic& characteristic,
                                 const BLEPlatformDescriptor& descriptor, const QByteArray& value) = 0;
};

// Makes the platform on the central's thread. `context` lives on that thread and may parent the
// platform's objects. The platform starts reporting its state on its own once made.
using BLECentralPlatformFactory =
    std::function<std::unique_ptr<BLECentralPlatform>(BLECentralPlatform::Delegate& delegate, QObject* context)>;

// BlueZ's own D-Bus API.
std::unique_ptr<BLECentralPlatform> makeBluezCentralPlatform(BLECentralPlatform::Delegate& delegate,
                                                             QObject* context);

} // namespace ostrel
