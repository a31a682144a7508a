// On Device Discovered, On Device Connected, On Device Disconnected and Capture Ad, against the
// simulator's advertisements and connections, and against a scripted device for exact reports.

#include "ExecutorHarness.h"

#include "ble/BLEError.h"

using namespace ostrel;
using namespace ostrel::test;

namespace {

// The name contains the same middle dot that separates the parts of a result, so the tests compare
// whole results and do not split them.
const QString simName = QString::fromUtf8("Sim \u00B7 Nordic UART");
const QString dot = QString::fromUtf8(" \u00B7 ");

// An empty optional means that the advertisement lacks the field, which is not the same as an
// empty value. The case tables pass {} for this.
DeviceDetected advertisement(const QString& mac, std::optional<QString> name, std::optional<int> rssi,
                             std::optional<QByteArray> manufacturer) {
    DeviceDetected d;
    d.mac = mac;
    d.localName = std::move(name);
    d.signalStrength = rssi;
    d.manufacturerData = std::move(manufacturer);
    return d;
}

// Events come from two sources: the simulator, which advertises and connects by itself, and the
// scripted device `real`, which reports just what a test publishes. Requests to `real` pile up in
// its calls list until a test answers them by index with succeed or fail, and advance moves the
// time for limits and advertisements.
class DeviceTriggers : public ExecutorHarness {
protected:
    void SetUp() override { simulator->setEnabled(true); }

    // Adds a log node whose visits show how often the run got past the node before it.
    QUuid mark(const char* name) {
        return add(K::log, [name](auto& c) {
            c.label = QString::fromUtf8(name);
            c.logMessage = QString::fromUtf8(name);
        });
    }
    // Gives the first logged step of the node, or a default step if it has none. For a node that
    // ran several times, the later steps are not seen.
    WorkflowRunStep stepOf(const QUuid& node) const {
        for (const WorkflowRunStep& s : log())
            if (s.nodeId == node) return s;
        return {};
    }
    // Start -> `trigger` -> "after".
    QUuid runTrigger(K kind, const Config& configure) {
        // Starting from an empty document and an empty call list lets each run count its requests
        // from index 0.
        document = {};
        real->calls.clear();
        const QUuid start = add(K::start);
        const QUuid trigger = add(kind, configure);
        after = mark("after");
        chain({start, trigger, after});
        runAndSettle();
        return trigger;
    }
    // Publishes the report directly, with no scan needed, and settles so that the trigger has
    // handled it before the test looks.
    void emitAd(const DeviceDetected& d) {
        real->publish(BLEDeviceEvent::deviceDetected(d));
        settle();
    }
    void emitConnection(const QString& mac, DeviceConnectionState state) {
        real->publish(BLEDeviceEvent::deviceConnectionState(mac, state));
        settle();
    }

    // The marker node of the latest runTrigger call; tests that build their own document leave it
    // unset.
    QUuid after;
};

TEST_F(DeviceTriggers, DiscoveryFilters) {
    const QByteArray apple = QByteArray::fromHex("4C000215");
    // The name filter is trimmed and matches part of the name in either case; an advertisement
    // without a name fails it. Manufacturer hex may be spaced or split by colons, and it must
    // match from the first byte: "4C:00:02" fits 4C 00 02 15, but "00" does not, although it is
    // the second byte. The signal limit is inclusive, so -70 passes and -75 fails, as does a
    // missing strength. With no filter set, a bare advertisement fires.
    const struct {
        const char* name;
        const char* manufacturer;
        std::optional<qint64> rssiMin;
        DeviceDetected ad;
        bool fires;
    } cases[] = {
        {" Thermo\n", "", {}, advertisement(realMac, "Thermo-01", -60, {}), true},
        {" Thermo\n", "", {}, advertisement(realMac, "MYTHERMO", -60, {}), true},
        {"Thermo", "", {}, advertisement(realMac, std::nullopt, -60, {}), false},
        {"", "4c 00", {}, advertisement(realMac, {}, {}, apple), true},
        {"", "4C:00:02", {}, advertisement(realMac, {}, {}, apple), true},
        {"", "0x4C00", {}, advertisement(realMac, {}, {}, apple), false},
        {"", "00", {}, advertisement(realMac, {}, {}, apple), false},
        {"", "4C", {}, advertisement(realMac, {}, {}, std::nullopt), false},
        {"", "", -70, advertisement(realMac, {}, -65, {}), true},
        {"", "", -70, advertisement(realMac, {}, -70, {}), true},
        {"", "", -70, advertisement(realMac, {}, -75, {}), false},
        {"", "", -70, advertisement(realMac, {}, std::nullopt, {}), false},
        {"", "", {}, advertisement(realMac, {}, {}, {}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "|" + c.manufacturer);
        runTrigger(K::triggerDeviceDiscovered, [&](auto& cfg) {
            cfg.triggerNameMatch = QString::fromUtf8(c.name);
            cfg.triggerManufacturerHex = QString::fromUtf8(c.manufacturer);
            cfg.triggerRssiMin = c.rssiMin;
            cfg.triggerAutoScan = false;
        });
        emitAd(c.ad);
        EXPECT_EQ(visits(after), c.fires ? 1 : 0);
        EXPECT_TRUE(real->calls.empty()) << "without auto scan no scan is started or stopped";
        // In the cases that do not fire the trigger is still waiting, so the run has to be ended
        // before the next one starts.
        executor->stop();
    }
}

TEST_F(DeviceTriggers, DiscoveredWithAutoScanFindsTheSimulatedDeviceAndStopsScanningFirst) {
    const QUuid trigger = runTrigger(K::triggerDeviceDiscovered, [](auto& c) {
        c.triggerNameMatch = "nordic";
        c.triggerStoreAs = "found";
    });
    ASSERT_EQ(real->calls.size(), 1u);
    EXPECT_EQ(real->calls[0]->name, "startScan");
    // One scan request reaches both the scripted device and the simulator. The simulator starts
    // without waiting for the answer that the test gives to request 0.
    EXPECT_TRUE(simulator->isScanning());
    real->succeed(0);
    settle();
    advance(1000); // the simulator advertises once a second
    // The matching advertisement makes the trigger ask for the scan to stop, and the step stays
    // open until that second request is answered.
    ASSERT_EQ(real->calls.size(), 2u);
    EXPECT_EQ(real->calls[1]->name, "stopScan");
    EXPECT_FALSE(simulator->isScanning());
    EXPECT_EQ(resultOf(trigger), std::nullopt) << "recorded once the scan has stopped";
    real->succeed(1);
    settle();
    EXPECT_EQ(resultOf(trigger), simName + dot + simMac);
    // The variable receives the bare address, while the result text also has the name. Discovery
    // alone does not make the device active, as the next check shows.
    EXPECT_EQ(executor->variable("found"), simMac);
    EXPECT_EQ(executor->activeMac(), std::nullopt);
    EXPECT_EQ(visits(after), 1);
}

TEST_F(DeviceTriggers, ScanFailuresDoNotFailTheTrigger) {
    const QUuid trigger = runTrigger(K::triggerDeviceDiscovered, [](auto&) {});
    // Request 0 is the scan start and request 1 the stop. Both fail, yet the simulator's
    // advertisement after one second still fires the trigger, so the step succeeds.
    real->fail(0, toError(BLEError::bluetoothNotReady));
    settle();
    advance(1000);
    real->fail(1, toError(BLEError::bluetoothNotReady));
    settle();
    EXPECT_EQ(stepOf(trigger).outcome, WorkflowRunStep::Outcome::success());
}

TEST_F(DeviceTriggers, DiscoveredTimesOutAndLeavesTheScanRunning) {
    const QUuid trigger = runTrigger(K::triggerDeviceDiscovered, [](auto& c) {
        c.triggerNameMatch = "nothing like it";
        // The fraction counts for the waiting time but not for the message: the step is still
        // pending at 2899 ms, fails at 2900 ms, and reports 2s.
        c.triggerTimeoutSec = 2.9;
    });
    real->succeed(0);
    settle();
    advance(2899);
    EXPECT_EQ(stepOf(trigger).outcome, WorkflowRunStep::Outcome::pending());
    advance(1);
    EXPECT_EQ(stepOf(trigger).outcome, WorkflowRunStep::Outcome::error("On Device Discovered timed out after 2s."));
    EXPECT_TRUE(simulator->isScanning());
    // The only request is the scan start, so the time limit has sent no stop.
    EXPECT_EQ(real->calls.size(), 1u);
    EXPECT_EQ(visits(after), 1) << "an unhandled failure goes on along the edges";
}

TEST_F(DeviceTriggers, RepeatingDiscoveryScansAgainAndFiresAtEachNextAdvertisement) {
    runTrigger(K::triggerDeviceDiscovered, [](auto& c) { c.triggerRepeat = true; });
    for (int i = 0; i < 3; ++i) {
        // Each round adds a start and a stop request, so the newest one is always the one to
        // answer: indexes 0 and 1 in the first round, 2 and 3 in the second. The marker is reached
        // only after the stop is answered.
        real->succeed(real->calls.size() - 1); // the scan request
        settle();
        advance(1000);
        real->succeed(real->calls.size() - 1); // the stop request
        settle();
        EXPECT_EQ(visits(after), i + 1);
    }
    // A repeating trigger goes back to waiting, so the run does not finish by itself.
    EXPECT_TRUE(state().is(WorkflowExecutionState::Case::running));
}

TEST_F(DeviceTriggers, ConnectionTriggersFilterByAddressInAnyCase) {
    // An empty filter accepts each address. A filled one is trimmed and compared without regard to
    // case, but with the whole address, so "AA:BB" does not match "aa:bb:cc". The state has to be
    // the one the trigger is for; "connecting" does not count as connected.
    const struct {
        K kind;
        const char* filter;
        const char* mac;
        DeviceConnectionState state;
        bool fires;
    } cases[] = {
        {K::triggerDeviceConnected, "", "11:22", DeviceConnectionState::connected, true},
        {K::triggerDeviceConnected, " AA:BB\t", "aa:bb", DeviceConnectionState::connected, true},
        {K::triggerDeviceConnected, " AA:BB\t", "Aa:bB", DeviceConnectionState::connected, true},
        {K::triggerDeviceConnected, "AA:BB", "aa:bb:cc", DeviceConnectionState::connected, false},
        {K::triggerDeviceConnected, "", "aa:bb", DeviceConnectionState::disconnected, false},
        {K::triggerDeviceConnected, "", "aa:bb", DeviceConnectionState::connecting, false},
        {K::triggerDeviceDisconnected, "", "aa:bb", DeviceConnectionState::disconnected, true},
        {K::triggerDeviceDisconnected, "", "aa:bb", DeviceConnectionState::connected, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.filter) + "|" + c.mac);
        const QUuid trigger = runTrigger(c.kind, [&](auto& cfg) {
            cfg.deviceMac = QString::fromUtf8(c.filter);
            cfg.triggerStoreAs = "who";
        });
        emitConnection(QString::fromUtf8(c.mac), c.state);
        EXPECT_EQ(visits(after), c.fires ? 1 : 0);
        if (c.fires) {
            // The result and the variable hold the address as it was reported, "Aa:bB" for
            // example, not as the filter spells it.
            EXPECT_EQ(resultOf(trigger), QString::fromUtf8(c.mac));
            EXPECT_EQ(executor->variable("who"), QString::fromUtf8(c.mac));
        }
        executor->stop();
    }
}

TEST_F(DeviceTriggers, OnDeviceConnectedMakesTheSimulatedDeviceActive) {
    const QUuid start = add(K::start);
    const QUuid trigger = add(K::triggerDeviceConnected);
    const QUuid read = add(K::readRSSI);
    const QUuid wait = add(K::delay);
    const QUuid connect = add(K::connect, [](auto& c) { c.deviceMac = simMac; });
    chain({start, trigger, read});
    // The second branch waits before it connects, so the trigger on the first branch is already
    // listening when the connection is made.
    chain({start, wait, connect});
    runAndSettle();
    advance(1000);
    EXPECT_EQ(stepOf(trigger).resultText, simMac);
    EXPECT_EQ(executor->activeMac(), simMac);
    // The read node is given no address, so it depends on the trigger having made the connected
    // device active.
    EXPECT_EQ(stepOf(read).outcome, WorkflowRunStep::Outcome::success());
}

TEST_F(DeviceTriggers, OnDeviceDisconnectedClearsOnlyTheActiveDevice) {
    const QString sim2 = simMac.toLower(); // the same address in another case
    // The trigger has no address filter and succeeds in both cases. What differs is the active
    // device: a report for another address leaves it alone, while one for the same address in
    // lower case clears it.
    const struct {
        QString disconnected;
        std::optional<QString> activeAfter;
    } cases[] = {{"SIM:OTHER", simMac}, {sim2, std::nullopt}};
    for (const auto& c : cases) {
        document = {};
        const QUuid start = add(K::start);
        const QUuid connect = add(K::connect, [](auto& cfg) { cfg.deviceMac = simMac; });
        const QUuid trigger = add(K::triggerDeviceDisconnected);
        chain({start, connect, trigger});
        runAndSettle();
        // Each round connects again, because the check after the event means something only if a
        // device was active before it.
        ASSERT_EQ(executor->activeMac(), simMac);
        emitConnection(c.disconnected, DeviceConnectionState::disconnected);
        EXPECT_EQ(stepOf(trigger).outcome, WorkflowRunStep::Outcome::success());
        EXPECT_EQ(executor->activeMac(), c.activeAfter);
    }
}

TEST_F(DeviceTriggers, SimulatorSwitchedOffCountsAsADisconnection) {
    const QUuid start = add(K::start);
    const QUuid connect = add(K::connect, [](auto& c) { c.deviceMac = simMac; });
    const QUuid trigger = add(K::triggerDeviceDisconnected, [](auto& c) { c.deviceMac = simMac; });
    chain({start, connect, trigger});
    runAndSettle();
    // No disconnection is published by the test itself; switching the simulator off has to be
    // enough to fire the trigger and clear the active device.
    simulator->setEnabled(false);
    settle();
    EXPECT_EQ(stepOf(trigger).resultText, simMac);
    EXPECT_EQ(executor->activeMac(), std::nullopt);
}

TEST_F(DeviceTriggers, ConnectionTriggerTimeLimitNamesTheTrigger) {
    // The limit runs for the full 1500 ms, but the message shows whole seconds, rounded down to
    // 1s.
    const QUuid connected = runTrigger(K::triggerDeviceConnected, [](auto& c) { c.triggerTimeoutSec = 1.5; });
    advance(1500);
    EXPECT_EQ(stepOf(connected).outcome, WorkflowRunStep::Outcome::error("On Device Connected timed out after 1s."));
    const QUuid disconnected = runTrigger(K::triggerDeviceDisconnected, [](auto& c) { c.triggerTimeoutSec = 3; });
    advance(3000);
    EXPECT_EQ(stepOf(disconnected).outcome, WorkflowRunStep::Outcome::error("On Device Disconnected timed out after 3s."));
}

TEST_F(DeviceTriggers, CaptureAdCopiesTheSimulatedAdvertisementIntoVariables) {
    const QUuid capture = runTrigger(K::captureAdvertisement, [](auto& c) {
        // The blanks and the lower case show that the address filter is trimmed and ignores case,
        // since the simulated device still matches.
        c.captureAdMac = " " + simMac.toLower() + " ";
        c.captureAdPrefix = "x";
    });
    real->succeed(0);
    settle();
    advance(1000);
    // Scanning is on by default here, so request 0 was the start and request 1 is the stop, which
    // must be answered before the step completes.
    real->succeed(1);
    settle();
    const auto vars = executor->variablesObservable.value();
    EXPECT_EQ(vars.value("x_mac"), simMac);
    EXPECT_EQ(vars.value("x_name"), simName);
    const int rssi = vars.value("x_rssi").toInt();
    // The simulated strength is checked as a range, so the result text further down is compared
    // with the captured variable and not with a fixed number.
    EXPECT_TRUE(rssi <= -45 && rssi >= -75) << rssi;
    EXPECT_EQ(vars.value("x_mfg"), "0x 59 00 00 01");
    EXPECT_EQ(vars.value("x_services"), "6E400001-B5A3-F393-E0A9-E50E24DCCA9E,180F");
    EXPECT_EQ(vars.value("x_connectable"), "true");
    // Exactly six variables are written, one for each name checked above, and nothing besides.
    EXPECT_EQ(vars.size(), 6);
    EXPECT_EQ(resultOf(capture), simName + dot + simMac + dot + vars.value("x_rssi") + " dBm");
    EXPECT_FALSE(simulator->isScanning());
}

TEST_F(DeviceTriggers, CaptureAdOfABareAdvertisement) {
    const QUuid capture = runTrigger(K::captureAdvertisement, [](auto& c) {
        c.captureAdAutoScan = false;
        // An empty prefix falls back to "ad", as the variable names below show.
        c.captureAdPrefix = "";
        c.captureAdNameMatch = "";
    });
    emitAd(advertisement(realMac, std::nullopt, std::nullopt, std::nullopt));
    const auto vars = executor->variablesObservable.value();
    EXPECT_EQ(vars.value("ad_mac"), realMac);
    // Missing fields still create their variables, with empty text, so a later node finds the name
    // instead of an unknown variable.
    for (const char* empty : {"ad_name", "ad_rssi", "ad_mfg", "ad_services"}) {
        EXPECT_TRUE(vars.contains(empty)) << empty;
        EXPECT_EQ(vars.value(empty), "") << empty;
    }
    EXPECT_EQ(vars.value("ad_connectable"), "false");
    // "?" stands in for the missing name, and the signal part is dropped altogether when no
    // strength was reported.
    EXPECT_EQ(resultOf(capture), "?" + dot + realMac);
}

TEST_F(DeviceTriggers, CaptureAdGivesUpAfterEightSecondsByDefault) {
    // The simulator keeps advertising during the wait, but its manufacturer data starts with 59
    // 00, so this filter never matches and the step runs into its limit.
    const QUuid capture = runTrigger(K::captureAdvertisement, [](auto& c) { c.captureAdMfgHex = "4C00"; });
    real->succeed(0);
    settle();
    advance(7999);
    EXPECT_EQ(stepOf(capture).outcome, WorkflowRunStep::Outcome::pending());
    advance(1);
    EXPECT_EQ(stepOf(capture).outcome,
              WorkflowRunStep::Outcome::error("Capture Ad timed out after 8s with no matching advertisement."));
    // Variables are written only on a match, so a capture that times out leaves none behind.
    EXPECT_TRUE(executor->variablesObservable.value().isEmpty());
}

} // namespace
