// The Bluetooth steps against the simulator (and, for time limits, a device that never answers).

#include "ExecutorHarness.h"

#include "workflow/executor/WorkflowStepHandlers.h"

using namespace ostrel;
using namespace ostrel::test;

namespace {


// Runs Bluetooth steps through the executor against two kinds of device. The simulated one answers
// while the run settles. Calls for the other are recorded in real->calls and stay open until a
// test answers them by index with succeed() and then settles, or lets virtual time run past a
// limit with advance(). A log entry can therefore still be pending after runChain() returns.
class BluetoothSteps : public ExecutorHarness {
protected:
    void SetUp() override { simulator->setEnabled(true); }

    // Start, then the given steps in a chain; runs and returns each step's run-log entry.
    QList<WorkflowRunStep> runChain(std::initializer_list<QUuid> steps) {
        // The start node gets its own entry at index 0 of log(). runChain() drops that entry, so
        // steps[0] is the first given step in the returned list, while the same step is
        // log().at(1) in tests that read the log directly.
        QUuid previous = add(K::start);
        for (const QUuid& step : steps) {
            link(previous, step);
            previous = step;
        }
        runAndSettle();
        // A copy taken at this moment: steps that finish later show up in log() but not in the
        // returned list.
        QList<WorkflowRunStep> out = log().toList();
        out.removeFirst();
        return out;
    }
    // An empty name makes the connect result show the bare address; with a name it shows the name
    // and then the address in brackets.
    QUuid connectSim(const QString& name = {}) {
        return add(K::connect, [name](auto& c) {
            c.deviceMac = simMac;
            c.deviceName = name;
        });
    }
};

TEST_F(BluetoothSteps, ConnectReadAndDisconnectTheSimulatedDevice) {
    const QUuid connect = connectSim();
    // Lower case on purpose next to the upper-case 2A19 below: the subtitle is still found as
    // Battery Level, so the lookup of known names must ignore case.
    const QUuid read = add(K::readCharacteristic, [](auto& c) { c.characteristicUuid = "2a19"; });
    const QUuid rssi = add(K::readRSSI);
    const QUuid mtu = add(K::mtu, [](auto& c) { c.variableName = "mtu"; });
    const QUuid descriptor = add(K::readDescriptor, [](auto& c) {
        c.characteristicUuid = "2A19";
        c.descriptorUuid = "2902";
    });
    const QUuid disconnect = add(K::disconnect);
    auto steps = runChain({connect, read, rssi, mtu, descriptor, disconnect});
    steps.prepend(WorkflowRunStep()); // numbered from 1 below

    // Starts at 1 to skip the blank entry just put in front. It is an ASSERT because the checks
    // below dereference resultText, which a failed step need not have.
    for (qsizetype i = 1; i < steps.size(); ++i)
        ASSERT_EQ(steps[i].outcome, WorkflowRunStep::Outcome::success()) << steps[i].label.toStdString();
    // The connect time differs from run to run, so the text is checked only at its two ends: the
    // address in front and the unit at the back.
    EXPECT_TRUE(steps[1].resultText->startsWith(QString::fromUtf8("Connected \u00B7 ") + simMac +
                                                QString::fromUtf8(" \u00B7 ")));
    EXPECT_TRUE(steps[1].resultText->endsWith(" ms"));
    EXPECT_EQ(steps[2].subtitle, "Battery Level");
    EXPECT_TRUE(steps[2].resultText->startsWith("0x ")); // bytes shown in the node's format (hex)
    EXPECT_TRUE(steps[3].resultText->endsWith(" dBm"));
    EXPECT_EQ(steps[4].resultText, "247 bytes");
    // The variable receives the bare number, without the unit shown in the run log, so that later
    // steps can calculate with it.
    EXPECT_EQ(executor->variable("mtu"), "247");
    EXPECT_EQ(steps[5].resultText, "0x 00 00");
    // The characteristic and the descriptor both store what they read here; the descriptor was
    // read last, so its two bytes are what remains.
    EXPECT_EQ(executor->lastReadHex(), "0x 00 00");
    // The disconnect node has no address of its own, so it takes the active device and clears it
    // afterwards.
    EXPECT_FALSE(executor->activeMac().has_value());
    EXPECT_EQ(executor->errorCount.value(), 0);
}

TEST_F(BluetoothSteps, ScanStepsSucceedOnceTheLayerHasStartedOrStopped) {
    const QUuid scan = add(K::startScan, [](auto& c) { c.scanTimeoutSec = 30; });
    const QUuid stop = add(K::stopScan);
    runChain({scan, stop});
    // The simulator is already scanning although the step is still pending: the step waits for the
    // real side as well before it counts as done.
    EXPECT_TRUE(simulator->isScanning());
    EXPECT_EQ(log().at(1).outcome, WorkflowRunStep::Outcome::pending()); // the real side has not answered
    // Call 0 is the start of the scan. Call 1, the stop, is answered further down, after the start
    // step has succeeded and let the chain go on.
    real->succeed(0);
    settle();
    EXPECT_EQ(log().at(1).outcome, WorkflowRunStep::Outcome::success());
    EXPECT_EQ(log().at(1).resultText, std::nullopt);
    real->succeed(1);
    settle();
    EXPECT_EQ(log().at(2).outcome, WorkflowRunStep::Outcome::success());
    EXPECT_FALSE(simulator->isScanning());
    EXPECT_EQ(state(), WorkflowExecutionState::finished());
}

TEST_F(BluetoothSteps, ReadBytesFollowTheNodesCurrentFormatOrFallBackToHex) {
    const QUuid connect = connectSim();
    const QUuid read = add(K::readDescriptor, [](auto& c) {
        c.characteristicUuid = "2A19";
        c.descriptorUuid = "2902";
        c.valueFormat = BLEValueFormat::uint16;
    });
    const QUuid after = add(K::delay, [](auto& c) { c.delaySec = 1; });
    const auto steps = runChain({connect, read, after});
    // The descriptor holds the bytes 00 00, which read as a uint16 give 0.
    EXPECT_EQ(steps[1].resultText, "0");
    EXPECT_EQ(executor->resultText(read), "0");

    // The log entry keeps the text made when the step ran, but resultText() formats the stored
    // bytes when asked, with the format the node has then. Once the node is gone there is no
    // format to look up, so the same bytes come out as hex.
    document.nodes.removeIf([&](const WorkflowNode& n) { return n.id == read; });
    EXPECT_EQ(executor->resultText(read), "0x 00 00");
}

TEST_F(BluetoothSteps, DiscoveryCountsAndDescribesServices) {
    const QUuid connect = connectSim("Sim");
    const QUuid services = add(K::discoverServices);
    const QUuid characteristics = add(K::discoverCharacteristics);
    const auto steps = runChain({connect, services, characteristics});

    // With a device name set, the address moves into brackets behind it.
    EXPECT_TRUE(steps[0].resultText->startsWith(QString::fromUtf8("Connected \u00B7 Sim (") + simMac + ")"));
    EXPECT_EQ(steps[1].resultText, "3 services");
    EXPECT_EQ(steps[2].resultText, QString::fromUtf8("3 services \u00B7 6 chars"));
    ASSERT_TRUE(steps[1].discoveryDetails.has_value());
    // Both kinds of discovery attach details to their entry; this flag tells a list of services
    // alone from one that also holds characteristics.
    EXPECT_FALSE(steps[1].discoveryDetails->includesCharacteristics);
    const auto& details = *steps[2].discoveryDetails;
    EXPECT_TRUE(details.includesCharacteristics);
    // Must stop the test on a mismatch, since the lines below index into the list.
    ASSERT_EQ(details.services.size(), 3);
    EXPECT_EQ(details.services[0].name, "Nordic UART");
    EXPECT_EQ(details.services[1].uuid, "180F");
    EXPECT_EQ(details.services[1].name, "Battery");
    EXPECT_EQ(details.services[1].characteristics[0].name, "Battery Level");
    // Properties are shown as short marks joined by a middle dot, and the order of the marks is
    // part of the expected text.
    EXPECT_EQ(details.services[1].characteristics[0].properties, QString::fromUtf8("R \u00B7 N"));
    EXPECT_EQ(details.services[0].characteristics[0].properties, QString::fromUtf8("Wnr \u00B7 W"));
    EXPECT_TRUE(executor->pendingDiscoveryDetails().isEmpty()); // moved into the entries
}

TEST_F(BluetoothSteps, PreconditionsFailWithTheirMessages) {
    // No device is active in these cases. The address of blanks counts as missing. Subscribe has
    // an address but still fails, so a configured address does not replace a connection. The
    // descriptor cases lack their UUIDs too, yet report the missing connection, which shows that
    // the connection is checked first.
    const struct {
        WorkflowStepKind kind;
        std::function<void(WorkflowStepConfig&)> configure;
        const char* message;
    } cases[] = {
        {K::connect, [](auto& c) { c.deviceMac = " \t "; }, "Connect node has no device address."},
        {K::disconnect, {}, "Disconnect needs an active device or a configured address."},
        {K::discoverServices, {}, "Discovery needs a connected device."},
        {K::discoverCharacteristics, {}, "Discovery needs a connected device."},
        {K::readCharacteristic, [](auto& c) { c.characteristicUuid = "2A19"; }, "Read needs a connected device."},
        {K::readDescriptor, {}, "Read Descriptor needs a connected device."},
        {K::writeDescriptor, {}, "Write Descriptor needs a connected device."},
        {K::readRSSI, {}, "Read RSSI needs a connected device."},
        {K::mtu, {}, "Request MTU needs a connected device."},
        {K::subscribe, [](auto& c) { c.deviceMac = simMac; }, "Subscribe needs a connected device."},
        {K::unsubscribe, {}, "Unsubscribe needs a connected device."},
        {K::waitForNotification, {}, "Wait Notification needs a connected device."},
        {K::triggerNotificationReceived, {}, "On Notification trigger needs a connected device."},
    };
    for (const auto& c : cases) {
        // Empties the document so that the run holds just this case's node; the executor and its
        // harness are shared by all cases.
        document = {};
        const QUuid node = add(c.kind, c.configure);
        const auto steps = runChain({node});
        EXPECT_EQ(steps[0].outcome, WorkflowRunStep::Outcome::error(QString::fromUtf8(c.message)))
            << rawText(c.kind);
        // The message must reach the result kept for the node as well as the run log.
        EXPECT_EQ(resultOf(node), QString::fromUtf8(c.message));
    }
}

TEST_F(BluetoothSteps, PreconditionsOnAConnectedDevice) {
    // The counterpart of the table above: with a device connected the first check passes, and the
    // missing UUID is what gets reported. The descriptor cases set one UUID of the two, a
    // different one for read and write, to show that both are needed.
    const struct {
        WorkflowStepKind kind;
        std::function<void(WorkflowStepConfig&)> configure;
        const char* message;
    } cases[] = {
        {K::readCharacteristic, {}, "Read node has no characteristic UUID."},
        {K::readDescriptor, [](auto& c) { c.characteristicUuid = "2A19"; },
         "Read Descriptor needs both characteristic and descriptor UUIDs."},
        {K::writeDescriptor, [](auto& c) { c.descriptorUuid = "2902"; },
         "Write Descriptor needs both characteristic and descriptor UUIDs."},
        {K::subscribe, {}, "Subscribe node has no characteristic UUID."},
        {K::unsubscribe, {}, "Unsubscribe node has no characteristic UUID."},
        {K::waitForNotification, {}, "Wait Notification has no characteristic UUID."},
        {K::triggerNotificationReceived, {}, "On Notification trigger has no characteristic UUID."},
    };
    for (const auto& c : cases) {
        document = {};
        const QUuid node = add(c.kind, c.configure);
        // The node was added to the document before the connect, but the links decide the order of
        // the run, so the connect is steps[0] and the node under test steps[1].
        const auto steps = runChain({connectSim(), node});
        EXPECT_EQ(steps[1].outcome, WorkflowRunStep::Outcome::error(QString::fromUtf8(c.message)))
            << rawText(c.kind);
    }
}

TEST_F(BluetoothSteps, LayerErrorsReachTheRunLogUnchanged) {
    const QUuid unknown = add(K::connect, [](auto& c) { c.deviceMac = "SIM:nope"; });
    const QUuid connect = connectSim();
    const QUuid subscribe = add(K::subscribe, [](auto& c) { c.characteristicUuid = "2A19"; });
    // The first connect fails, and the chain still goes on to the second connect and the
    // subscribe. A failed step is logged and counted but does not end this run.
    const auto steps = runChain({unknown, connect, subscribe});
    EXPECT_EQ(steps[0].outcome, WorkflowRunStep::Outcome::error("Simulator has no virtual device with MAC SIM:nope."));
    EXPECT_EQ(steps[2].outcome, WorkflowRunStep::Outcome::success());
    EXPECT_EQ(steps[2].subtitle, "Battery Level");
    EXPECT_EQ(executor->errorCount.value(), 1);
}

TEST_F(BluetoothSteps, ConnectInterpolatesAndTrimsItsAddress) {
    executor->setVariable("mac", realMac);
    executor->setVariable("blank", " \t ");
    WorkflowNode node;
    node.id = QUuid::createUuid();
    node.config = WorkflowStepConfig(K::connect);
    node.config.edit().deviceMac = " \t${mac} ";
    std::optional<rx::Result<rx::Unit>> outcome;
    auto record = [&outcome](rx::Result<rx::Unit> r) { outcome.emplace(std::move(r)); };
    // Declared after outcome, so it is destroyed first. The first connect is never answered, and
    // its subscription has to go before the variable it would write to.
    rx::DisposeBag bag;
    WorkflowStepContext step = run();
    // Calls the handler directly instead of running a document. The address is interpolated and
    // then trimmed: the tab and blanks around ${mac} must not reach the device.
    bag += executeConnect(step, node).subscribe(record);
    ASSERT_EQ(real->calls.size(), 1u);
    EXPECT_EQ(real->calls[0]->mac, realMac);

    // This text is not blank as typed and becomes blank only when the variable is put in, so the
    // check for a missing address has to come after interpolation.
    node.config.edit().deviceMac = "${blank}";
    bag += executeConnect(step, node).subscribe(record);
    // The first connect is still open, so whatever has been recorded here comes from the second.
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->error().message, "Connect node has no device address.");
    // Still one call: the blank address was refused before the device was asked.
    EXPECT_EQ(real->calls.size(), 1u);
}

TEST_F(BluetoothSteps, ConnectGuardTimerNamesTheAddressAndWholeSeconds) {
    // The limit never drops below 100 ms, so 0 and -2 both fire at 100 ms, and the message then
    // names 0 seconds. A limit of 2.5 fires at 2500 ms, but the message cuts it to whole seconds
    // and says 2s.
    const struct {
        double timeout;
        int fireAfterMs;
        const char* message;
    } cases[] = {{0, 100, "after 0s."}, {-2, 100, "after 0s."}, {2.5, 2500, "after 2s."}};
    for (const auto& c : cases) {
        document = {};
        const QUuid connect = add(K::connect, [&](auto& cfg) {
            cfg.deviceMac = realMac;
            cfg.connectTimeoutSec = c.timeout;
        });
        runChain({connect});
        // Stops one millisecond short, so that the pair of checks pins the exact moment the timer
        // fires.
        advance(c.fireAfterMs - 1);
        EXPECT_EQ(log().at(1).outcome, WorkflowRunStep::Outcome::pending());
        advance(1);
        // mid(6) cuts the word "after" and its blank from the table text, which leaves "2s." to be
        // joined to the full sentence.
        EXPECT_EQ(log().at(1).outcome,
                  WorkflowRunStep::Outcome::error("Connect to " + realMac + " timed out after " +
                                                  QString::fromUtf8(c.message).mid(6)));
        // Timing out also drops the request to the device, so a late answer can't make it the
        // active device.
        EXPECT_TRUE(real->calls.back()->disposed);
        EXPECT_FALSE(executor->activeMac().has_value());
    }
}

// A timeout too long to count (a damaged document's 1e308 seconds, or infinity) is no limit: the
// device is asked without one and the step waits for its answer.
TEST_F(BluetoothSteps, AConnectTimeoutTooLongToCountWaitsWithoutALimit) {
    // 4.7e15 seconds are 4.7e18 ms, which would still fit a signed 64-bit count (about 9.2e18). It
    // is treated as no limit all the same, so the cut-off lies below the point of overflow.
    for (const double timeout : {1e308, std::numeric_limits<double>::infinity(), 4.7e15}) {
        SCOPED_TRACE(timeout);
        document = {};
        const QUuid connect = add(K::connect, [&](auto& cfg) {
            cfg.deviceMac = realMac;
            cfg.connectTimeoutSec = timeout;
        });
        runChain({connect});
        EXPECT_FALSE(real->calls.back()->timeout.has_value());
        EXPECT_EQ(scheduler->pendingCount(), 0u) << "the step has a time limit";
        // A week in milliseconds is 604800000, which still fits a 32-bit int.
        advance(7 * 24 * 3600 * 1000);
        EXPECT_EQ(log().at(1).outcome, WorkflowRunStep::Outcome::pending());
        // Calls pile up over the three cases, so the current one is the last and not index 0.
        real->calls.back()->succeed(true);
        settle();
        EXPECT_EQ(log().at(1).outcome, WorkflowRunStep::Outcome::success());
    }
}

TEST_F(BluetoothSteps, DisconnectClearsOnlyTheActiveDevice) {
    const QUuid connect = connectSim();
    const QUuid other = add(K::disconnect, [](auto& c) { c.deviceMac = realMac; });
    runChain({connect, other});
    // The connect went to the simulator, so the disconnect is call 0 on the real side.
    real->succeed(0);
    settle();
    // Disconnecting some other address must leave the active device in place.
    EXPECT_EQ(executor->activeMac(), simMac);
    EXPECT_EQ(real->calls.at(0)->name, "disconnect");
    EXPECT_EQ(real->calls.at(0)->mac, realMac);
}

TEST_F(BluetoothSteps, SubscribeTimeLimitNamesTheStep) {
    const QUuid connect = add(K::connect, [](auto& c) { c.deviceMac = realMac; });
    const QUuid subscribe = add(K::subscribe, [](auto& c) {
        c.characteristicUuid = "2A19";
        c.subscribeTimeoutSec = 5.9;
    });
    runChain({connect, subscribe});
    // Answers the connect, which makes the device active and lets the subscribe start. That second
    // call is left open, so its own limit has to end it.
    real->succeed(0);
    settle();
    // The limit counts from the start of the subscribe and fires at 5900 ms; the message cuts 5.9
    // down to 5s.
    advance(5900);
    EXPECT_EQ(log().at(2).outcome, WorkflowRunStep::Outcome::error("Subscribe timed out after 5s."));
}

} // namespace
