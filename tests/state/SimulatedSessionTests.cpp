// A session with a simulated peripheral end to end: AppBloc and DeviceBloc over the router, the
// simulator answering, time on the virtual clock.

#include "state/AppBloc.h"
#include "state/DeviceBloc.h"

#include "EventLoop.h"
#include "ScriptedBLEDevice.h"
#include "PreferenceFixture.h"

#include "ble/BLEDeviceRouter.h"

using namespace ostrel;

namespace {

const QString simMac = QStringLiteral("SIM:00000000-0000-0000-0000-000000000001");

// Runs the app's own blocs against the simulator with one virtual clock shared by the simulator,
// the scripted device and AppBloc. The members are built in the order they are declared, each from
// those above it, so that order has to be kept.
class SimulatedSessionTest : public test::PreferenceFixture {
protected:
    void SetUp() override {
        // The preferences are cleared first, because the SettingsStore made below reads them when
        // it is built.
        PreferenceFixture::SetUp();
        simulator->setEnabled(true);
        bloc = std::make_unique<AppBloc>(router, std::make_shared<SettingsStore>(), scheduler);
    }
    void TearDown() override {
        bloc.reset();
        PreferenceFixture::TearDown();
    }

    // Null unless exactly one session is open, so a wait on it also fails when a second session
    // appears.
    DeviceSessionPtr only() const {
        const auto sessions = bloc->sessions.value();
        return sessions.size() == 1 ? sessions.first() : nullptr;
    }

    std::shared_ptr<rx::VirtualScheduler> scheduler = std::make_shared<rx::VirtualScheduler>();
    std::shared_ptr<RandomResponder> responder = std::make_shared<RandomResponder>(4, 1.0);
    std::shared_ptr<BLESimulator> simulator = std::make_shared<BLESimulator>(responder, scheduler);
    std::shared_ptr<test::ScriptedBLEDevice> real = test::ScriptedBLEDevice::awaitingAnswers(scheduler);
    std::shared_ptr<BLEDeviceRouter> router = std::make_shared<BLEDeviceRouter>(real, simulator);
    std::unique_ptr<AppBloc> bloc;
};

} // namespace

TEST_F(SimulatedSessionTest, OpensReadsSubscribesAndCloses) {
    bloc->connect(simMac);
    ASSERT_TRUE(test::waitUntil([&] { return only() && only()->status == SessionStatus::ready(); }));
    const DevicePtr device = only()->device;
    ASSERT_EQ(device->services().size(), 3);
    // The router sent the address to the simulator: the real device layer saw no connect.
    EXPECT_TRUE(real->callsOf("connect").isEmpty());

    DeviceBloc screen(device, router);
    const BLECharacteristicPtr battery = device->services().at(1)->characteristics().at(0);
    screen.read(*battery);
    // A read leaves two entries, the request and then the answer.
    ASSERT_TRUE(test::waitUntil([&] { return screen.activity.value().size() == 2; }));
    EXPECT_EQ(screen.activity.value()[0].message, DeviceBloc::kReadRequested);
    EXPECT_EQ(screen.activity.value()[1].kind, ActivityEntry::Kind::read);
    EXPECT_EQ(screen.activity.value()[1].data->size(), 4) << "the simulated value reaches the log";

    screen.toggleNotify(*battery);
    ASSERT_TRUE(test::waitUntil([&] { return screen.notifyingUuids.value().contains(QStringLiteral("2A19")); }));
    scheduler->advanceBy(std::chrono::seconds(3));
    test::processEvents();
    const auto entries = screen.activity.value();
    // Two entries from the read, one for switching the notifications on, and three notifications
    // for the three seconds of virtual time: 2 + 1 + 3 = 6.
    ASSERT_EQ(entries.size(), 6);
    EXPECT_EQ(entries[2].message, DeviceBloc::kNotificationsEnabled);
    for (int i = 3; i < 6; ++i) EXPECT_EQ(entries[i].kind, ActivityEntry::Kind::notify);

    bloc->closeSession(simMac);
    test::processEvents();
    EXPECT_TRUE(bloc->sessions.value().isEmpty());
    EXPECT_EQ(bloc->selectedMac.value(), std::nullopt);
    EXPECT_TRUE(simulator->connectedMacs().value().empty());
    // The simulator uses this clock as well, so a notification timer that outlived the session
    // would also be counted here.
    EXPECT_EQ(scheduler->pendingCount(), 0u) << "no reconnection for a closed session";
}

TEST_F(SimulatedSessionTest, ASimulatorSwitchedOffFailsTheConnectionWithItsOwnText) {
    simulator->setEnabled(false);
    bloc->connect(simMac);
    ASSERT_TRUE(test::waitUntil([&] { return only() && only()->status.kind == SessionStatus::Kind::error; }));
    // The message is checked just for being there; its wording is not fixed by this test.
    EXPECT_EQ(only()->status.code, -1);
    EXPECT_FALSE(only()->status.message.isEmpty());
}
