// The time limits of the device steps over the real central, which answers on its own thread:
// the central's BlueZ platform talks to a mock BlueZ (MockBluez.h) with one device. Every limit's
// timer is armed and cancelled on the main thread, however the central answers.

#include "EventLoop.h"
#include "MockBluez.h"
#include "ThreadCheckedScheduler.h"

#include "ble/BLECentralImpl.h"
#include "ble/BLEDeviceRouter.h"
#include "ble/BLESimulator.h"
#include "ble/RandomResponder.h"
#include "workflow/executor/WorkflowExecutor.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace ostrel::test {
namespace {

const QString bluezDevice = QStringLiteral("AA:BB:CC:DD:EE:01");

// The steps one after another, in the order given.
WorkflowDocument chainOf(const QList<WorkflowStepConfig>& steps) {
    WorkflowDocument document;
    for (const WorkflowStepConfig& config : steps) {
        const WorkflowNode node{QUuid::createUuid(), {}, config};
        if (!document.nodes.isEmpty())
            document.edges.append(
                {QUuid::createUuid(), document.nodes.last().id, HandlePosition::right, node.id, HandlePosition::left});
        document.nodes.append(node);
    }
    return document;
}

class DeviceStepLimitsOverBluez : public ::testing::Test {
protected:
    void SetUp() override {
        mock = MockBluez::instance();
        ASSERT_TRUE(mock) << MockBluez::startError().toStdString();
        // QtDBus keeps the first system bus of a process. (CTest runs every test in its own.)
        if (qgetenv("DBUS_SYSTEM_BUS_ADDRESS") != mock->busAddress().toLocal8Bit())
            GTEST_SKIP() << "this process already uses another system bus";
        mock->reset();
        mock->addAdapter();
        const QString device = mock->addDevice(QStringLiteral("hci0"), bluezDevice, {{"name", "Thermo"}, {"rssi", -60}});
        const QString battery = mock->addService(device, QStringLiteral("180F"));
        mock->addCharacteristic(battery, QStringLiteral("2A19"), {"read", "notify"}, QByteArray::fromHex("55"));
        central = std::make_shared<BLECentralImpl>(makeBluezCentralPlatform, nullptr, scheduler);
        router = std::make_shared<BLEDeviceRouter>(
            central, std::make_shared<BLESimulator>(std::make_shared<RandomResponder>(4, 1.0), scheduler));
        bag += router->events().subscribe([this](const BLEDeviceEvent& e) { events.append(e); });
        router->prepare();
        ASSERT_TRUE(waitUntil([&] { return events.contains(BLEDeviceEvent::bluetoothState(BluetoothState::on)); }));
    }

    void TearDown() override {
        if (router) router->shutdown();
        bag.reset();
        if (mock) mock->reset();
    }

    MockBluez* mock = nullptr;
    std::shared_ptr<ThreadCheckedScheduler> scheduler = std::make_shared<ThreadCheckedScheduler>();
    std::shared_ptr<BLECentralImpl> central;
    std::shared_ptr<BLEDeviceRouter> router;
    QList<BLEDeviceEvent> events;
    rx::DisposeBag bag;
};

// Connect, Subscribe and Subscribe All (here its Unsubscribe) each put a limit on a request the
// central answers on its own thread; none of them cancels its timer there.
TEST_F(DeviceStepLimitsOverBluez, LimitedRequestsTheCentralAnswersOnItsThreadKeepTheirTimersOnTheMainThread) {
    WorkflowStepConfig connect(WorkflowStepKind::connect);
    connect.deviceMac = bluezDevice;
    connect.connectTimeoutSec = 10;
    WorkflowStepConfig subscribe(WorkflowStepKind::subscribe);
    subscribe.characteristicUuid = QStringLiteral("2A19");
    subscribe.subscribeTimeoutSec = 10;
    WorkflowStepConfig unsubscribeAll(WorkflowStepKind::unsubscribe);
    unsubscribeAll.subscribeAllChars = true;
    unsubscribeAll.subscribeTimeoutSec = 10;
    const WorkflowDocument document =
        chainOf({WorkflowStepConfig(WorkflowStepKind::start), connect,
                 WorkflowStepConfig(WorkflowStepKind::discoverCharacteristics), subscribe, unsubscribeAll,
                 WorkflowStepConfig(WorkflowStepKind::disconnect)});
    auto executor = WorkflowExecutor::create(router, [document] { return document; }, scheduler);
    executor->run();
    ASSERT_TRUE(waitUntil([&] { return !executor->state.value().is(WorkflowExecutionState::Case::running); }));
    EXPECT_EQ(executor->state.value(), WorkflowExecutionState::finished());
    QStringList outcomes;
    for (const WorkflowRunStep& step : executor->stepRuns.value())
        outcomes << step.label + QStringLiteral(": ") + step.resultText.value_or(QString());
    EXPECT_EQ(executor->errorCount.value(), 0) << outcomes.join(u'\n').toStdString();
    EXPECT_EQ(scheduler->callsOffMainThread(), 0);
}

} // namespace
} // namespace ostrel::test
