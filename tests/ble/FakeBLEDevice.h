/*
 * Lets code that drives a BLEDevice be tested without a radio. Operations pass through record,
 * directly or by way of unit, so an entry is in the call list even if nobody subscribes to the
 * returned Single. UUIDs, payloads and timeouts are not recorded. Events take a separate path,
 * from emitEvent through a relay to whoever is subscribed at that moment.
 */
#pragma once

// A scripted stand-in for the real Bluetooth side: it records each call (by operation name and
// address) when the call is made, answers at once with fixed values, and lets a test put events
// on its stream, which starts with the current Bluetooth state for every subscriber.

#include "ble/BLEDevice.h"
#include "rx/Relay.h"

namespace ostrel::test {

class FakeBLEDevice final : public BLEDevice {
public:
    // Entries are in call order, as "connect AA:BB:CC:DD:EE:FF" or, without an address, just
    // "stopScan".
    QStringList calls;
    // Read when someone subscribes to events(). Changing it later reaches only new subscribers;
    // existing ones need an emitEvent as well.
    BluetoothState state = BluetoothState::on;

    // The relay keeps nothing, so an event sent before a subscription exists is lost to that
    // subscriber.
    void emitEvent(const BLEDeviceEvent& event) { m_events.accept(event); }

    rx::Observable<BLEDeviceEvent> events() override {
        // Runs once per subscription and captures this, so the fake must still be alive whenever
        // the stream is subscribed.
        return rx::Observable<BLEDeviceEvent>::create([this](const rx::ObserverPtr<BLEDeviceEvent>& o) {
            // Sent before joining the relay, so the state comes ahead of any emitted event.
            o->next(BLEDeviceEvent::bluetoothState(state));
            return m_events.asObservable().subscribe(o);
        });
    }
    void prepare() override { record("prepare"); }
    rx::Single<rx::Unit> startScan(const QStringList&, bool, std::optional<double>) override { return unit("startScan"); }
    rx::Single<rx::Unit> stopScan() override { return unit("stopScan"); }
    rx::Single<bool> connect(const QString& mac, std::optional<double>) override {
        record("connect", mac);
        return rx::Single<bool>::just(true);
    }
    rx::Single<rx::Unit> disconnect(const QString& mac) override { return unit("disconnect", mac); }
    rx::Single<QList<BLEServicePtr>> discoverServices(const QString& mac, std::optional<double>) override {
        record("discoverServices", mac);
        return rx::Single<QList<BLEServicePtr>>::just({});
    }
    rx::Single<QByteArray> read(const QString& mac, const QString&) override {
        record("read", mac);
        return rx::Single<QByteArray>::just(QByteArray("real"));
    }
    rx::Single<rx::Unit> write(const QString& mac, const QString&, const QByteArray&, bool) override {
        return unit("write", mac);
    }
    rx::Single<rx::Unit> writeChunked(const QString& mac, const QString&, const QByteArray&, bool, int,
                                      BLEChunkProgress) override {
        return unit("writeChunked", mac);
    }
    rx::Single<bool> setNotify(const QString& mac, const QString&, bool enabled) override {
        record("setNotify", mac);
        // Echoes the requested flag, so turning notifications off answers false, which is not a
        // failure.
        return rx::Single<bool>::just(enabled);
    }
    QStringList notifyingCharacteristics(const QString& mac) override {
        record("notifyingCharacteristics", mac);
        return {QStringLiteral("REAL")};
    }
    rx::Single<int> readRSSI(const QString& mac) override {
        record("readRSSI", mac);
        return rx::Single<int>::just(-10);
    }
    rx::Single<int> readMTU(const QString& mac) override {
        record("readMTU", mac);
        return rx::Single<int>::just(23);
    }
    rx::Single<QByteArray> readDescriptor(const QString& mac, const QString&, const QString&) override {
        record("readDescriptor", mac);
        return rx::Single<QByteArray>::just(QByteArray("d"));
    }
    rx::Single<rx::Unit> writeDescriptor(const QString& mac, const QString&, const QString&, const QByteArray&) override {
        return unit("writeDescriptor", mac);
    }
    rx::Single<rx::Unit> startAdvertising(const std::optional<QString>&, const QStringList&) override {
        return unit("startAdvertising");
    }
    rx::Single<rx::Unit> stopAdvertising() override { return unit("stopAdvertising"); }
    void shutdown() override { record("shutdown"); }

private:
    // An empty address counts as no address: the entry is then the bare operation name, with no
    // trailing space.
    void record(const char* op, const QString& mac = QString()) {
        calls.append(mac.isEmpty() ? QString::fromLatin1(op) : QString::fromLatin1(op) + u' ' + mac);
    }
    // Records at the call, not at subscription, so subscribing twice to the result adds no second
    // entry.
    rx::Single<rx::Unit> unit(const char* op, const QString& mac = QString()) {
        record(op, mac);
        return rx::Single<rx::Unit>::just(rx::Unit{});
    }

    rx::PublishRelay<BLEDeviceEvent> m_events;
};

} // namespace ostrel::test
