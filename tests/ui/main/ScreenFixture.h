#pragma once

// The device screens over real services: AppBloc and FavoritesStore over the router, the
// simulator answering for "SIM:" devices, a scripted central for the rest, time on a virtual
// clock. A second scripted device stands between the screens and the router to hold
// signal-strength reads and record advertising requests.

#include "EventLoop.h"
#include "ScriptedBLEDevice.h"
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

// Stands between the screens and the router: passes everything on, recording it, except
// advertising requests, which it answers itself; a test may hold or fail signal-strength reads.
inline std::shared_ptr<ScriptedBLEDevice> screensDevice(std::shared_ptr<BLEDevice> router) {
    auto device = std::make_shared<ScriptedBLEDevice>();
    device->forwardTo(std::move(router));
    device->answerAtOnce(QStringLiteral("startAdvertising"));
    device->answerAtOnce(QStringLiteral("stopAdvertising"));
    return device;
}

class ScreenFixture : public PreferenceFixture {
protected:
    void SetUp() override {
        PreferenceFixture::SetUp();
        BrandAnimation::setEnabled(false);
        simulator->setEnabled(true);
        // The scanner lists the scripted devices only: the simulated peripheral is opened by its
        // address and does not advertise (it would be heard as soon as a scan starts).
        ASSERT_TRUE(simulator->setAdvertising(simMac, false).hasValue());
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
    std::shared_ptr<ScriptedBLEDevice> real = test::ScriptedBLEDevice::awaitingAnswers(scheduler);
    std::shared_ptr<BLEDeviceRouter> router = std::make_shared<BLEDeviceRouter>(real, simulator);
    std::shared_ptr<ScriptedBLEDevice> device = screensDevice(router);
    std::shared_ptr<SettingsStore> settings = std::make_shared<SettingsStore>();
    std::unique_ptr<AppBloc> appBloc;
    std::unique_ptr<FavoritesStore> favorites;
};

} // namespace ostrel::test
