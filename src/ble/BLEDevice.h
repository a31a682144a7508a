#pragma once

// The one interface through which everything above the Bluetooth layer scans for, connects to,
// explores, reads, writes and subscribes to devices, and advertises.
//
// Devices are addressed by text (`mac`): a real device by its Bluetooth address in upper case
// ("AA:BB:CC:DD:EE:FF"), a simulated one by an address beginning with "SIM:". Characteristic and
// descriptor UUIDs may be given in any case; implementations compare them upper-cased.
//
// Rules every implementation keeps:
// - Each Single completes at most once and is cold: every subscription issues the request again.
//   Disposing a subscription does not cancel a Bluetooth request already issued to a real device.
// - Completions arrive on the implementation's own context (the central's thread for real devices,
//   the subscribing thread for simulated ones); callers move results to the main thread
//   themselves.
// - Failures are `Error` values: the layer's own (`BLEError`, `BLESimulatorError`) or platform
//   failures in the ATT and CoreBluetooth domains; show them with `bleErrorText`.
// - `events()` delivers on the main thread; a new subscriber first receives `bluetoothState` with
//   the current state, then every later event.

#include "ble/BLEDeviceEvent.h"
#include "ble/BLEService.h"
#include "rx/Observable.h"
#include "rx/Single.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace ostrel {

// Progress of a chunked write, called on the main thread: bytes sent so far, total bytes, chunks
// sent so far, total chunks.
using BLEChunkProgress = std::function<void(int bytesSent, int totalBytes, int chunksSent, int totalChunks)>;

class BLEDevice {
public:
    virtual ~BLEDevice() = default;

    virtual rx::Observable<BLEDeviceEvent> events() = 0;

    // Brings Bluetooth up; returns at once, may be called any number of times.
    virtual void prepare() = 0;

    // An empty list scans for all devices; no duration scans until stopped. Durations and
    // timeouts are in seconds.
    virtual rx::Single<rx::Unit> startScan(const QStringList& serviceUuids, bool allowDuplicates,
                                           std::optional<double> duration) = 0;
    virtual rx::Single<rx::Unit> stopScan() = 0;

    // True when connected.
    virtual rx::Single<bool> connect(const QString& mac, std::optional<double> timeout) = 0;
    virtual rx::Single<rx::Unit> disconnect(const QString& mac) = 0;
    virtual rx::Single<QList<BLEServicePtr>> discoverServices(const QString& mac, std::optional<double> timeout) = 0;

    virtual rx::Single<QByteArray> read(const QString& mac, const QString& characteristicUuid) = 0;
    virtual rx::Single<rx::Unit> write(const QString& mac, const QString& characteristicUuid, const QByteArray& value,
                                       bool withResponse) = 0;
    // A chunk size below 1 lets the implementation choose.
    virtual rx::Single<rx::Unit> writeChunked(const QString& mac, const QString& characteristicUuid,
                                              const QByteArray& data, bool withResponse, int chunkSize,
                                              BLEChunkProgress onProgress) = 0;

    // The characteristic's notifying state afterwards.
    virtual rx::Single<bool> setNotify(const QString& mac, const QString& characteristicUuid, bool enabled) = 0;
    // Answered at once: the UUIDs of the device's characteristics whose notifications are on.
    virtual QStringList notifyingCharacteristics(const QString& mac) = 0;

    virtual rx::Single<int> readRSSI(const QString& mac) = 0; // dBm
    virtual rx::Single<int> readMTU(const QString& mac) = 0;  // bytes

    virtual rx::Single<QByteArray> readDescriptor(const QString& mac, const QString& characteristicUuid,
                                                  const QString& descriptorUuid) = 0;
    virtual rx::Single<rx::Unit> writeDescriptor(const QString& mac, const QString& characteristicUuid,
                                                 const QString& descriptorUuid, const QByteArray& value) = 0;

    virtual rx::Single<rx::Unit> startAdvertising(const std::optional<QString>& localName,
                                                  const QStringList& serviceUuids) = 0;
    virtual rx::Single<rx::Unit> stopAdvertising() = 0;

    // Synchronous.
    virtual void shutdown() = 0;
};

} // namespace ostrel
