#pragma once

// The device screens over real services: AppBloc and FavoritesStore over the router, the
// simulator answering for "SIM:" devices, a scripted central for the rest, time on a virtual
// clock. `RecordingDevice` stands between the screens and the router to hold signal-strength
// reads and record advertising requests.

#include "EventLoop.h"
#include "FakeBLEDevice.h"
#include "PreferenceFixture.h"

#include "ble/BLEDeviceRouter.h"
#include "ble/BLESimulator.h"
#include "ble/RandomResponder.h"
#include "state/AppBloc.h"
#include "state/FavoritesStore.h"
#include "state/SettingsStore.h"
#include "ui/kit/BrandAnimation.h"
#include "ui/kit/ToastCenter.h"

#include <QApplication>
#include <QWidget>

#include <memory>

namespace ostrel::test {

inline const QString simMac = QStringLiteral("SIM:00000000-0000-0000-0000-000000000001");

class RecordingDevice final : public BLEDevice {
public:
    explicit RecordingDevice(std::shared_ptr<BLEDevice> inner) : m_inner(std::move(inner)) {}

    // Signal-strength reads: answered by the inner device unless held.
    bool holdRSSI = false;
    std::optional<Error> rssiFailure;
    int rssiReads = 0;
    QList<std::shared_ptr<rx::Single<int>::Callback>> heldRSSI;
    void answerHeldRSSI(int value) {
        for (auto& done : heldRSSI)
            if (*done) std::exchange(*done, nullptr)(rx::Result<int>(value));
        heldRSSI.clear();
    }

    struct AdvertiseRequest {
        std::optional<QString> localName;
        QStringList serviceUuids;
    };
    QList<AdvertiseRequest> advertiseRequests;
    int stopAdvertisingRequests = 0;

    rx::Observable<BLEDeviceEvent> events() override { return m_inner->events(); }
    void prepare() override { m_inner->prepare(); }
    rx::Single<rx::Unit> startScan(const QStringList& s, bool d, std::optional<double> t) override {
        return m_inner->startScan(s, d, t);
    }
    rx::Single<rx::Unit> stopScan() override { return m_inner->stopScan(); }
    rx::Single<bool> connect(const QString& mac, std::optional<double> t) override { return m_inner->connect(mac, t); }
    rx::Single<rx::Unit> disconnect(const QString& mac) override { return m_inner->disconnect(mac); }
    rx::Single<QList<BLEServicePtr>> discoverServices(const QString& mac, std::optional<double> t) override {
        return m_inner->discoverServices(mac, t);
    }
    rx::Single<QByteArray> read(const QString& mac, const QString& uuid) override { return m_inner->read(mac, uuid); }
    rx::Single<rx::Unit> write(const QString& mac, const QString& uuid, const QByteArray& v, bool r) override {
        return m_inner->write(mac, uuid, v, r);
    }
    rx::Single<rx::Unit> writeChunked(const QString& mac, const QString& uuid, const QByteArray& d, bool r, int c,
                                      BLEChunkProgress p) override {
        return m_inner->writeChunked(mac, uuid, d, r, c, std::move(p));
    }
    rx::Single<bool> setNotify(const QString& mac, const QString& uuid, bool e) override {
        return m_inner->setNotify(mac, uuid, e);
    }
    QStringList notifyingCharacteristics(const QString& mac) override { return m_inner->notifyingCharacteristics(mac); }
    rx::Single<int> readRSSI(const QString& mac) override {
        ++rssiReads;
        if (rssiFailure) return rx::Single<int>::error(*rssiFailure);
        if (!holdRSSI) return m_inner->readRSSI(mac);
        return rx::Single<int>::create([this](rx::Single<int>::Callback done) {
            heldRSSI.append(std::make_shared<rx::Single<int>::Callback>(std::move(done)));
            return rx::Disposable();
        });
    }
    rx::Single<int> readMTU(const QString& mac) override { return m_inner->readMTU(mac); }
    rx::Single<QByteArray> readDescriptor(const QString& mac, const QString& c, const QString& d) override {
        return m_inner->readDescriptor(mac, c, d);
    }
    rx::Single<rx::Unit> writeDescriptor(const QString& mac, const QString& c, const QString& d,
                                         const QByteArray& v) override {
        return m_inner->writeDescriptor(mac, c, d, v);
    }
    rx::Single<rx::Unit> startAdvertising(const std::optional<QString>& name, const QStringList& uuids) override {
        advertiseRequests.append({name, uuids});
        return rx::Single<rx::Unit>::just({});
    }
    rx::Single<rx::Unit> stopAdvertising() override {
        ++stopAdvertisingRequests;
        return rx::Single<rx::Unit>::just({});
    }
    void shutdown() override { m_inner->shutdown(); }

private:
    std::shared_ptr<BLEDevice> m_inner;
};

class ScreenFixture : public PreferenceFixture {
protected:
    void SetUp() override {
        PreferenceFixture::SetUp();
        BrandAnimation::setEnabled(false);
        simulator->setEnabled(true);
        appBloc = std::make_unique<AppBloc>(device, settings, scheduler);
        favorites = std::make_unique<FavoritesStore>();
    }
    void TearDown() override {
        appBloc.reset();
        processEvents();
        BrandAnimation::setEnabled(true);
        PreferenceFixture::TearDown();
    }

    void bluetoothOn() {
        real->setBluetoothState(BluetoothState::on);
        processEvents();
    }
    void startScanning() {
        bluetoothOn();
        appBloc->startScan(false);
        ASSERT_TRUE(waitUntil([&] { return appBloc->state.value() == AppState::searching; }));
    }
    // One advertisement of a non-simulated device.
    void detect(const QString& mac, const QString& name, std::optional<int> rssi = -60, bool connectable = true,
                QStringList services = {}) {
        DeviceDetected d;
        d.mac = mac;
        d.localName = name;
        d.signalStrength = rssi;
        d.isConnectable = connectable;
        d.serviceUuids = std::move(services);
        real->publish(BLEDeviceEvent::deviceDetected(d));
    }
    void openSimulatedSession() {
        appBloc->connect(simMac);
        ASSERT_TRUE(waitUntil([&] {
            for (const auto& session : appBloc->sessions.value())
                if (session->mac == simMac) return session->status == SessionStatus::ready();
            return false;
        }));
        processEvents();
    }
    std::optional<ToastCenter::Toast> toast() const { return ToastCenter::shared()->current(); }

    std::shared_ptr<rx::VirtualScheduler> scheduler = std::make_shared<rx::VirtualScheduler>();
    std::shared_ptr<RandomResponder> responder = std::make_shared<RandomResponder>(4, 1.0);
    std::shared_ptr<BLESimulator> simulator = std::make_shared<BLESimulator>(responder, scheduler);
    std::shared_ptr<FakeBLEDevice> real = std::make_shared<FakeBLEDevice>(scheduler);
    std::shared_ptr<BLEDeviceRouter> router = std::make_shared<BLEDeviceRouter>(real, simulator);
    std::shared_ptr<RecordingDevice> device = std::make_shared<RecordingDevice>(router);
    std::shared_ptr<SettingsStore> settings = std::make_shared<SettingsStore>();
    std::unique_ptr<AppBloc> appBloc;
    std::unique_ptr<FavoritesStore> favorites;
};

} // namespace ostrel::test
