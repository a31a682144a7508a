#pragma once

// The central: the `BLEDevice` of real Bluetooth LE devices.
//
// Everything it keeps (known devices, pending requests keyed by address or by
// "address:CHARACTERISTIC-UUID", discovery state, chunked transfers) lives on its own thread,
// "tamsel.central", together with the stack's objects; operation bodies, platform answers and
// timer expiries all run there, and completions are called there. `events()` delivers on the
// main thread. Timers (scan duration, connect and discovery timeouts) run on the injected
// scheduler and then hop onto the central's thread.
//
// Requests keyed alike share one slot: a newer request fails the one it displaces with
// `superseded` at once, so no request is left unanswered. A disconnection fails every pending
// request of the device (discoveries included) with the disconnection error.

#include "ble/BLECentralPlatform.h"
#include "ble/BLEDevice.h"
#include "ble/BLEPeripheralImpl.h"
#include "rx/Scheduler.h"

#include <memory>

namespace ostrel {

class BLECentralImpl final : public BLEDevice {
public:
    explicit BLECentralImpl(BLECentralPlatformFactory platform = makeBluezCentralPlatform,
                            std::shared_ptr<BLEPeripheralImpl> advertiser = nullptr,
                            rx::SchedulerPtr scheduler = rx::mainScheduler());
    ~BLECentralImpl() override;
    BLECentralImpl(const BLECentralImpl&) = delete;
    BLECentralImpl& operator=(const BLECentralImpl&) = delete;

    rx::Observable<BLEDeviceEvent> events() override;
    void prepare() override;

    rx::Single<rx::Unit> startScan(const QStringList& serviceUuids, bool allowDuplicates,
                                   std::optional<double> duration) override;
    rx::Single<rx::Unit> stopScan() override;

    rx::Single<bool> connect(const QString& mac, std::optional<double> timeout) override;
    rx::Single<rx::Unit> disconnect(const QString& mac) override;
    rx::Single<QList<BLEServicePtr>> discoverServices(const QString& mac, std::optional<double> timeout) override;

    rx::Single<QByteArray> read(const QString& mac, const QString& characteristicUuid) override;
    rx::Single<rx::Unit> write(const QString& mac, const QString& characteristicUuid, const QByteArray& value,
                               bool withResponse) override;
    rx::Single<rx::Unit> writeChunked(const QString& mac, const QString& characteristicUuid, const QByteArray& data,
                                      bool withResponse, int chunkSize, BLEChunkProgress onProgress) override;

    rx::Single<bool> setNotify(const QString& mac, const QString& characteristicUuid, bool enabled) override;
    QStringList notifyingCharacteristics(const QString& mac) override;

    rx::Single<int> readRSSI(const QString& mac) override;
    rx::Single<int> readMTU(const QString& mac) override;

    rx::Single<QByteArray> readDescriptor(const QString& mac, const QString& characteristicUuid,
                                          const QString& descriptorUuid) override;
    rx::Single<rx::Unit> writeDescriptor(const QString& mac, const QString& characteristicUuid,
                                         const QString& descriptorUuid, const QByteArray& value) override;

    rx::Single<rx::Unit> startAdvertising(const std::optional<QString>& localName,
                                          const QStringList& serviceUuids) override;
    rx::Single<rx::Unit> stopAdvertising() override;

    void shutdown() override;

private:
    struct Core;

    template <class T, class Body>
    rx::Single<T> operation(Body body) const;

    std::shared_ptr<Core> m_core;
    std::shared_ptr<BLEPeripheralImpl> m_advertiser;
    rx::Disposable m_advertiserForwarding;
    rx::Disposable m_mainHandOver;
};

} // namespace ostrel
