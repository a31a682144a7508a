// The application starts and runs on a machine without a Bluetooth adapter: the real side says
// so and refuses work, while simulated devices keep answering.

#include "CentralHarness.h"

#include "ble/BLEDeviceRouter.h"
#include "ble/BLEError.h"
#include "ble/BLESimulator.h"
#include "ble/RandomResponder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ostrel {
namespace {

template <class T>
rx::Result<T> await(const rx::Single<T>& single) {
    auto outcome = test::subscribe(single);
    EXPECT_TRUE(test::waitUntil([&] { return outcome->done(); }));
    return *outcome->result;
}

TEST(NoAdapter, RealDevicesAreNotAvailableWhileSimulatedOnesWork) {
    // No system bus, hence no BlueZ and no adapter, whatever the machine has. A bus chosen
    // already (a mock BlueZ of another test in this program) is kept: QtDBus keeps the first.
    if (qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS")) GTEST_SKIP() << "the system bus is set already";
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/ostrel-tests-no-system-bus");
    auto central = std::make_shared<BLECentralImpl>();
    auto simulator = std::make_shared<BLESimulator>(std::make_shared<RandomResponder>(4, 1.0));
    BLEDeviceRouter router(central, simulator);
    simulator->setEnabled(true);

    QList<BLEDeviceEvent> events;
    rx::DisposeBag bag;
    bag += router.events().subscribe([&](const BLEDeviceEvent& e) { events.append(e); });
    router.prepare();
    ASSERT_TRUE(test::waitUntil(
        [&] { return events.contains(BLEDeviceEvent::bluetoothState(BluetoothState::notAvailable)); }));

    // The simulator stands in for the radio: a scan finds the simulated devices; with the
    // simulator off, the scan names what is missing.
    EXPECT_TRUE(await(router.startScan({}, false, std::nullopt)).hasValue());
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&](const BLEDeviceEvent& e) {
        const DeviceDetected* d = e.as<DeviceDetected>();
        return d && d->mac == simulator->peripherals().value().first().mac;
    }));
    simulator->setEnabled(false);
    EXPECT_EQ(await(router.startScan({}, false, std::nullopt)).error(), toError(BLEError::adapterNotFound));
    simulator->setEnabled(true);

    const QString real = QStringLiteral("AA:BB:CC:DD:EE:FF");
    EXPECT_EQ(await(router.connect(real, 1.0)).error(), toError(BLEError::peripheralNotFound));
    EXPECT_EQ(await(router.readRSSI(real)).error(), toError(BLEError::peripheralNotFound));
    EXPECT_EQ(await(router.read(real, QStringLiteral("2A19"))).error(), toError(BLEError::characteristicNotFound));
    EXPECT_TRUE(await(router.disconnect(real)).hasValue());
    EXPECT_TRUE(router.notifyingCharacteristics(real).isEmpty());
    EXPECT_EQ(await(router.startAdvertising(QStringLiteral("Ostrel"), {})).error(),
              toError(BLEError::bluetoothNotReady));

    ASSERT_FALSE(simulator->peripherals().value().isEmpty());
    const QString simulated = simulator->peripherals().value().first().mac;
    EXPECT_TRUE(await(router.connect(simulated, 1.0)).value());
    EXPECT_FALSE(await(router.discoverServices(simulated, 1.0)).value().isEmpty());

    router.shutdown();
}

} // namespace
} // namespace ostrel
