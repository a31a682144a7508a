/*
 * Sets up one virtual scheduler per test and hands it to the scripted device, the simulator, the
 * catalogue, the toasts and the scanner, so they share one time. SetUp puts them into `services`,
 * which a test's later `open` relies on. A test then feeds devices in with `detect`, opens a
 * picker and reaches it through `openPicker`, and ends a fetch with `answerFetch`. Nothing answers
 * a connection to the scripted device until the test does.
 */
#pragma once

// The device pickers' world for the tests: a scanner (AppBloc) scanning over the scripted device
// layer, the simulator behind the router, and the device catalogue over both, time on a virtual
// clock. `detect` reports an advertisement; connections and discoveries wait for the test.

#include "SectionsTestSupport.h"
#include "ScriptedBLEDevice.h"

#include "ble/BLEDeviceRouter.h"
#include "ble/BLESimulator.h"
#include "ble/RandomResponder.h"
#include "state/AppBloc.h"
#include "state/SettingsStore.h"
#include "state/WorkflowDeviceCatalog.h"
#include "ui/canvas/NodeCardPopover.h"
#include "ui/inspector/WorkflowCharPicker.h"
#include "ui/inspector/WorkflowDevicePicker.h"
#include "ui/inspector/WorkflowPickerParts.h"
#include "ui/kit/SymbolImage.h"
#include "ui/kit/ToastCenter.h"

namespace ostrel::test {

// The tests scan this address as well to get a twin of a simulated peripheral, so it has to stay
// equal to the address of one of the simulator's own.
inline const QString simMac = QStringLiteral("SIM:00000000-0000-0000-0000-000000000001");

// Listed by the characteristic picker this makes five rows: header 180F (0), 2A19 (1), header
// 6E400001 (2), 6E400002 (3) and 6E400003 (4). Tests name rows by these numbers, so a change here
// moves them.
inline QList<BLEServicePtr> sampleTree() {
    return {makeService(QStringLiteral("180F"), {makeCharacteristic(QStringLiteral("2A19"), 0x12)}),
            makeService(QStringLiteral("6E400001-B5A3-F393-E0A9-E50E24DCCA9E"),
                        {makeCharacteristic(QStringLiteral("6E400002-B5A3-F393-E0A9-E50E24DCCA9E"), 0x0C),
                         makeCharacteristic(QStringLiteral("6E400003-B5A3-F393-E0A9-E50E24DCCA9E"), 0x20)})};
}

class DevicePickerFixture : public SectionsFixture {
protected:
    void SetUp() override {
        SectionsFixture::SetUp();
        // The scanner gets the scripted device itself, not the router, so simulated peripherals
        // reach a picker only through the simulator.
        appBloc = std::make_shared<AppBloc>(real, std::make_shared<SettingsStore>(), scheduler);
        real->setBluetoothState(BluetoothState::on);
        processEvents();
        services.appBloc = appBloc;
        services.simulator = simulator;
        services.catalog = catalog;
        services.toasts = toasts;
    }
    void TearDown() override {
        // The base fixture goes first, so that whatever it tears down can still use the scanner.
        SectionsFixture::TearDown();
        appBloc.reset();
    }

    // An empty name is sent as no name at all. The events are processed here, so the scanner has
    // the device on return.
    void detect(const QString& mac, const QString& name, std::optional<int> rssi = -60, QStringList serviceUuids = {}) {
        real->publish(BLEDeviceEvent::deviceDetected(
            DeviceDetected{mac, name.isEmpty() ? std::optional<QString>() : std::optional<QString>(name), rssi,
                           std::move(serviceUuids), true, std::nullopt}));
        processEvents();
    }

    // Answers the pending connection and discovery of `mac` with `tree`.
    void answerFetch(const QString& mac, const QList<BLEServicePtr>& tree) {
        // The order matters: the discovery is asked for only once the connection's success has
        // been delivered, hence the events between the two loops. Calls already answered are
        // skipped, so a second fetch of the same address can be answered too.
        for (const auto& call : real->callsOf(QStringLiteral("connect")))
            if (call->mac == mac && call->pending()) call->succeed(true);
        processEvents();
        for (const auto& call : real->callsOf(QStringLiteral("discoverServices")))
            if (call->mac == mac && call->pending()) call->succeed(tree);
        processEvents();
    }

    // The picker open in the panel's popover.
    template <class Picker>
    Picker* openPicker() const {
        // Null as well when the open picker is of the other kind, so callers check the result
        // before using it.
        NodeCardPopover* popover = panel ? panel->pickerPopover() : nullptr;
        return popover ? qobject_cast<Picker*>(popover->content()) : nullptr;
    }

    // Members are built in the order they are declared: the scheduler comes before those that take
    // it, the two devices before the router, and the router before the catalogue.
    std::shared_ptr<rx::VirtualScheduler> scheduler = std::make_shared<rx::VirtualScheduler>();
    std::shared_ptr<BLESimulator> simulator =
        std::make_shared<BLESimulator>(std::make_shared<RandomResponder>(4, 1.0), scheduler);
    std::shared_ptr<ScriptedBLEDevice> real = ScriptedBLEDevice::awaitingAnswers(scheduler);
    std::shared_ptr<BLEDeviceRouter> router = std::make_shared<BLEDeviceRouter>(real, simulator);
    std::shared_ptr<WorkflowDeviceCatalog> catalog = std::make_shared<WorkflowDeviceCatalog>(router, scheduler);
    std::shared_ptr<ToastCenter> toasts = ToastCenter::create(scheduler);
    std::shared_ptr<AppBloc> appBloc;
};

} // namespace ostrel::test
