// Every built-in template run as the README's recipe has it on a computer without a Bluetooth
// adapter: the real central over a BlueZ that offers no adapter, the simulator switched on, each
// Connect step that names no device given the simulated one, and the steps that reach outside
// skipped, as the permission sheet lets the user do. A template that needs only a device runs
// to its end (or, when it never ends by design, until stopped) without a failure; the others
// fail only where the README says what they need.

#include "EventLoop.h"
#include "MockBluez.h"
#include "ScriptedBLEDevice.h"

#include "ble/BLECentralImpl.h"
#include "ble/BLEDeviceRouter.h"
#include "ble/BLEError.h"
#include "ble/BLESimulator.h"
#include "ble/RandomResponder.h"
#include "workflow/executor/WorkflowExecutor.h"
#include "workflow/executor/WorkflowPermissionStore.h"
#include "workflow/model/WorkflowTemplate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

namespace ostrel::test {
namespace {

using TemplateStep = WorkflowStepKind;

class TemplateRunsOverBluez : public ::testing::Test {
protected:
    void SetUp() override {
        MockBluez* mock = MockBluez::instance();
        ASSERT_TRUE(mock) << MockBluez::startError().toStdString();
        // QtDBus keeps the first system bus of a process. (CTest runs every test in its own.)
        if (qgetenv("DBUS_SYSTEM_BUS_ADDRESS") != mock->busAddress().toLocal8Bit())
            GTEST_SKIP() << "this process already uses another system bus";
        mock->reset(); // a BlueZ without any adapter
        central = std::make_shared<BLECentralImpl>(makeBluezCentralPlatform, nullptr);
        // The central, its scan requests recorded until it has answered them.
        recorded->forwardTo(central);
        recorded->decideBy(QStringLiteral("startScan"), [this](const ScriptedCall& asked) {
            return answerLater(central->startScan(asked.serviceUuids, asked.flag, asked.timeout));
        });
        recorded->decideBy(QStringLiteral("stopScan"), [this](const ScriptedCall&) { return answerLater(central->stopScan()); });
        router = std::make_shared<BLEDeviceRouter>(recorded, simulator);
        bag += router->events().subscribe([this](const BLEDeviceEvent& e) { events.append(e); });
        router->prepare();
        ASSERT_TRUE(waitUntil([&] { return events.contains(BLEDeviceEvent::bluetoothState(BluetoothState::notAvailable)); }));
    }

    void TearDown() override {
        if (router) router->shutdown();
        bag.reset();
    }

    // The newest recorded call, answered with what the central answers, on the main thread.
    ScriptedBLEDevice::Reply answerLater(const rx::Single<rx::Unit>& answer) {
        ScriptedCallPtr call = recorded->calls.back();
        bag += answer.observeOnMain().subscribe([call](const rx::Result<rx::Unit>& result) {
            if (result) call->succeed();
            else call->fail(result.error());
        });
        return std::nullopt;
    }

    bool centralAnswering() const {
        return std::any_of(recorded->calls.begin(), recorded->calls.end(), [](const ScriptedCallPtr& c) { return c->pending(); });
    }

    // The template as the recipe runs it: Connect steps without a device take the simulated one.
    WorkflowDocument prepared(const WorkflowTemplate& t, const std::function<void(WorkflowStepConfig&)>& change) const {
        const SimulatedPeripheral device = simulator->peripherals().value().first();
        WorkflowDocument doc = WorkflowTemplate::instantiate(t.buildDocument());
        for (WorkflowNode& node : doc.nodes) {
            if (node.config->kind == TemplateStep::connect && node.config->deviceMac.isEmpty()) {
                node.config.edit().deviceMac = device.mac;
                node.config.edit().deviceName = device.name;
            }
            if (change) change(node.config.edit());
        }
        return doc;
    }

    // Runs the document with its outside-reaching steps skipped for up to a minute of the run's
    // time; what is still running then is stopped.
    std::shared_ptr<WorkflowExecutor> run(const WorkflowDocument& doc) {
        QSet<QUuid> skipped;
        for (const WorkflowNode& node : doc.nodes)
            if (WorkflowPermissionStore::isGated(node.config->kind)) skipped.insert(node.id);
        auto executor = WorkflowExecutor::create(router, [doc] { return doc; }, scheduler);
        executor->setSkippedNodeIds(skipped);
        executor->run();
        for (int tick = 0; tick < 600 && executor->state.value().is(WorkflowExecutionState::Case::running); ++tick) {
            // The central answers on its own thread, in its own time; the run's clock waits for it.
            processEvents();
            EXPECT_TRUE(waitUntil([&] { return !centralAnswering(); }));
            scheduler->advanceBy(rx::Duration(100));
        }
        processEvents();
        return executor;
    }

    std::shared_ptr<rx::VirtualScheduler> scheduler = std::make_shared<rx::VirtualScheduler>();
    std::shared_ptr<BLESimulator> simulator =
        std::make_shared<BLESimulator>(std::make_shared<RandomResponder>(4, 1.0), scheduler);
    std::shared_ptr<BLECentralImpl> central;
    std::shared_ptr<ScriptedBLEDevice> recorded = std::make_shared<ScriptedBLEDevice>();
    std::shared_ptr<BLEDeviceRouter> router;
    QList<BLEDeviceEvent> events;
    rx::DisposeBag bag;
};

// The kinds of the steps that failed, in the run log's order.
QList<TemplateStep> failedKinds(const WorkflowExecutor& executor) {
    QList<TemplateStep> kinds;
    for (const WorkflowRunStep& step : executor.stepRuns.value())
        if (step.outcome.is(WorkflowRunStep::Outcome::Case::error)) kinds << step.kind;
    return kinds;
}

TEST_F(TemplateRunsOverBluez, EachTemplateRunsOnTheSimulatorOrFailsWhereItNeedsMore) {
    enum class End { finishes, runsUntilStopped };
    const struct Row {
        const char* id;
        End end;
        // Steps that may fail, for what the README says the template needs; none for the rest.
        std::set<TemplateStep> mayFail;
        // Where the README has the user change the template for the simulator.
        std::function<void(WorkflowStepConfig&)> change;
        // Variables the run has set by its end: what a step hands on reaches the next.
        QStringList sets = {};
    } rows[] = {
        {"template.read-battery", End::finishes, {}, {}},
        {"template.reliable-connect", End::finishes, {}, {}},
        {"template.periodic-poll", End::runsUntilStopped, {}, {}},
        {"template.parallel-sensors", End::finishes, {}, {}},
        {"template.resilient-webhook", End::finishes, {}, {}},
        // Notifications that are UTF-8 text; the simulator's are random bytes.
        {"template.notify-logger", End::finishes, {TemplateStep::transform}, {}, {"packetHex"}},
        // A device whose name holds "Sensor".
        {"template.low-battery-desktop-alert", End::finishes,
         {TemplateStep::captureAdvertisement, TemplateStep::connect, TemplateStep::discoverServices, TemplateStep::discoverCharacteristics,
          TemplateStep::readCharacteristic, TemplateStep::transform},
         {}},
        // Named "Sim" instead, it runs; the desktop notification needs a notification service.
        {"template.low-battery-desktop-alert", End::finishes, {TemplateStep::macNotification},
         [](WorkflowStepConfig& c) {
             if (c.kind == TemplateStep::captureAdvertisement) c.captureAdNameMatch = QStringLiteral("Sim");
         }},
        {"template.connect-read-benchmark", End::finishes, {}, {}},
        {"template.notification-counter-milestones", End::runsUntilStopped, {}, {}, {"packet", "crc", "hits"}},
        // The network: what it fetches is not there.
        {"template.fetch-iterate-json", End::finishes, {TemplateStep::jsonExtract}, {}},
        {"template.throttle-mask-encode", End::runsUntilStopped, {}, {}},
    };
    simulator->setEnabled(true);
    std::set<QString> covered;
    for (const Row& row : rows) {
        const QString id = QString::fromLatin1(row.id);
        const auto found = std::find_if(WorkflowTemplate::all().begin(), WorkflowTemplate::all().end(),
                                        [&](const WorkflowTemplate& t) { return t.id == id; });
        ASSERT_NE(found, WorkflowTemplate::all().end()) << row.id;
        covered.insert(id);
        auto executor = run(prepared(*found, row.change));
        const WorkflowExecutionState state = executor->state.value();
        if (row.end == End::finishes) EXPECT_EQ(state, WorkflowExecutionState::finished()) << row.id;
        else EXPECT_EQ(state.kind(), WorkflowExecutionState::Case::running) << row.id;
        EXPECT_GT(executor->stepRuns.value().size(), 2) << row.id;
        for (TemplateStep kind : failedKinds(*executor))
            EXPECT_TRUE(row.mayFail.count(kind)) << row.id << ": " << toRaw(kind).toStdString() << " failed";
        for (const QString& name : row.sets)
            EXPECT_FALSE(executor->variable(name).isEmpty()) << row.id << ": " << name.toStdString();
        if (row.mayFail.empty()) {
            EXPECT_EQ(executor->errorCount.value(), 0) << row.id;
        }
        executor->stop();
        router->stopScan();
        // Every template starts without a connection.
        simulator->setEnabled(false);
        simulator->setEnabled(true);
        processEvents();
    }
    EXPECT_EQ(covered.size(), size_t(WorkflowTemplate::all().size())) << "every template has its row";
}

// With the simulator off, nothing stands in for the missing radio: Start Scan says what is missing.
TEST_F(TemplateRunsOverBluez, WithTheSimulatorOffStartScanNamesTheMissingAdapter) {
    const WorkflowTemplate& battery = WorkflowTemplate::all().first();
    ASSERT_EQ(battery.id, QStringLiteral("template.read-battery"));
    auto executor = run(prepared(battery, {}));
    std::optional<WorkflowRunStep::Outcome> scan;
    for (const WorkflowRunStep& step : executor->stepRuns.value())
        if (step.kind == TemplateStep::startScan) scan = step.outcome;
    EXPECT_EQ(scan, WorkflowRunStep::Outcome::error(QStringLiteral("No Bluetooth adapter found")));
}

} // namespace
} // namespace ostrel::test
