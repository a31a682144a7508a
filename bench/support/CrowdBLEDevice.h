/*
 * Plays the part of a Bluetooth adapter, so that a benchmark decides when advertisements arrive
 * and how many. Each one goes from the caller through a publish relay to the current subscribers
 * of the event stream, while requests answer with ready values and put nothing on that stream. No
 * scan or connection state is kept, so advertising works without a scan. Subscribe before
 * advertising, since the relay does not replay.
 */
#pragma once

// A room full of advertisers for the benchmarks: reports advertisements on demand (one
// `deviceDetected` per call, named "Sensor") and accepts every other request at once; a service
// discovery finds `discoveredServices` on every device.

#include "ble/BLEDevice.h"
#include "rx/Relay.h"

#include <QByteArray>
#include <QString>

namespace ostrel {

// Reports advertisements on demand and accepts every request at once.
class CrowdBLEDevice final : public BLEDevice {
public:
    void advertise(const QString& mac, int rssi) {
        DeviceDetected d;
        d.mac = mac;
        d.localName = QStringLiteral("Sensor");
        d.signalStrength = rssi;
        d.isConnectable = true;
        m_events.accept(BLEDeviceEvent::deviceDetected(d));
    }
    rx::Observable<BLEDeviceEvent> events() override {
        // Every subscriber hears that Bluetooth is on before it joins the relay. The lambda holds
        // a bare `this`, so the device must still exist whenever someone subscribes.
        return rx::Observable<BLEDeviceEvent>::create([this](const rx::ObserverPtr<BLEDeviceEvent>& o) {
            o->next(BLEDeviceEvent::bluetoothState(BluetoothState::on));
            return m_events.asObservable().subscribe(o);
        });
    }
    void prepare() override {}
    rx::Single<rx::Unit> startScan(const QStringList&, bool, std::optional<double>) override { return ok(); }
    rx::Single<rx::Unit> stopScan() override { return ok(); }
    rx::Single<bool> connect(const QString&, std::optional<double>) override { return rx::Single<bool>::just(true); }
    rx::Single<rx::Unit> disconnect(const QString&) override { return ok(); }
    rx::Single<QList<BLEServicePtr>> discoverServices(const QString&, std::optional<double>) override {
        return rx::Single<QList<BLEServicePtr>>::just(discoveredServices);
    }
    rx::Single<QByteArray> read(const QString&, const QString&) override { return rx::Single<QByteArray>::just({}); }
    rx::Single<rx::Unit> write(const QString&, const QString&, const QByteArray&, bool) override { return ok(); }
    // The progress callback is never called, although the write succeeds.
    rx::Single<rx::Unit> writeChunked(const QString&, const QString&, const QByteArray&, bool, int,
                                      BLEChunkProgress) override {
        return ok();
    }
    // Echoes the requested state without recording it, so notifyingCharacteristics stays empty
    // even after a true.
    rx::Single<bool> setNotify(const QString&, const QString&, bool e) override { return rx::Single<bool>::just(e); }
    QStringList notifyingCharacteristics(const QString&) override { return {}; }
    rx::Single<int> readRSSI(const QString&) override { return rx::Single<int>::just(-50); }
    rx::Single<int> readMTU(const QString&) override { return rx::Single<int>::just(23); }
    rx::Single<QByteArray> readDescriptor(const QString&, const QString&, const QString&) override {
        return rx::Single<QByteArray>::just({});
    }
    rx::Single<rx::Unit> writeDescriptor(const QString&, const QString&, const QString&, const QByteArray&) override {
        return ok();
    }
    rx::Single<rx::Unit> startAdvertising(const std::optional<QString>&, const QStringList&) override { return ok(); }
    rx::Single<rx::Unit> stopAdvertising() override { return ok(); }
    void shutdown() override {}

    // Read when discoverServices is called, so fill it first; left empty, discovery succeeds with
    // no services.
    QList<BLEServicePtr> discoveredServices;

private:
    static rx::Single<rx::Unit> ok() { return rx::Single<rx::Unit>::just({}); }
    rx::PublishRelay<BLEDeviceEvent> m_events;
};

// The address of the `index`th device of a crowd: "AA:BB:CC:00:00:00" counting up.
inline QString crowdMac(int index) {
    // Each of the last three fields is one byte of the index in hex: 300 is 1 × 256 + 44, giving
    // 00:01:2C. From 16777216 on, the first of them grows to three digits.
    return QStringLiteral("AA:BB:CC:%1:%2:%3")
        .arg(index / 65536, 2, 16, QChar('0'))
        .arg((index / 256) % 256, 2, 16, QChar('0'))
        .arg(index % 256, 2, 16, QChar('0'))
        .toUpper();
}

} // namespace ostrel
