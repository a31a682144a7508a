// The device catalogue over the scripted device layer and the simulator, time on the virtual
// clock: one fetch per address, failures fetched again, the time-outs' messages, and only the
// latest fetch of an address writing its outcome. Then over the real central and a mock BlueZ
// (MockBluez.h), which answer on the central's own thread.

#include "state/WorkflowDeviceCatalog.h"

#include "EventLoop.h"
#include "MockBluez.h"
#include "ScriptedBLEDevice.h"
#include "ThreadCheckedScheduler.h"

#include "ble/BLECentralImpl.h"
#include "ble/BLEDeviceRouter.h"
#include "ble/BLEError.h"
#include "ble/BLESimulator.h"
#include "ble/RandomResponder.h"

#include <gtest/gtest.h>

using namespace ostrel;
using Entry = WorkflowDeviceCatalog::Entry;

namespace {

const QString catalogMac = QStringLiteral("AA:BB:CC:DD:EE:01");
const QString catalogSimMac = QStringLiteral("SIM:00000000-0000-0000-0000-000000000001");

QList<BLEServicePtr> batteryTree() {
    return {makeService(QStringLiteral("180F"), {makeCharacteristic(QStringLiteral("2A19"), 0x12)})};
}

// The catalogue reaches either the scripted device layer or the simulator through the router, and
// all of them share one virtual clock. A scripted call stays open until the test answers it,
// unless failWith has set an error, so a test can look at the entry between two steps.
class CatalogTest : public ::testing::Test {
protected:
    // Replaces the current catalogue, which ends its fetches. The router and the scripted device
    // stay, so a test that counts calls after a second make has to clear them itself.
    void make(WorkflowDeviceCatalog::Limits limits = {}) {
        catalog = std::make_unique<WorkflowDeviceCatalog>(router, scheduler, limits);
    }
    void SetUp() override { make(); }

    // Virtual time moves first and the event loop turns afterwards, so that outcomes queued by a
    // timer have reached the entry on return.
    void advance(double seconds) {
        scheduler->advanceBy(rx::seconds(seconds));
        test::processEvents();
    }
    // A missing entry becomes a failure with the text "absent", which equals none of the entries
    // expected below and shows plainly in the test output.
    Entry at(const QString& address) const { return catalog->entry(address).value_or(Entry{{}, false, QString("absent")}); }
    static Entry loading() { return {std::nullopt, true, std::nullopt}; }
    static Entry loaded(QList<BLEServicePtr> services) { return {std::move(services), false, std::nullopt}; }
    static Entry failed(const QString& message) { return {std::nullopt, false, message}; }

    std::shared_ptr<rx::VirtualScheduler> scheduler = std::make_shared<rx::VirtualScheduler>();
    std::shared_ptr<BLESimulator> simulator =
        std::make_shared<BLESimulator>(std::make_shared<RandomResponder>(4, 1.0), scheduler);
    std::shared_ptr<test::ScriptedBLEDevice> real = test::ScriptedBLEDevice::awaitingAnswers(scheduler);
    std::shared_ptr<BLEDeviceRouter> router = std::make_shared<BLEDeviceRouter>(real, simulator);
    // Declared last and therefore destroyed first, while the router and the scheduler it uses
    // still exist.
    std::unique_ptr<WorkflowDeviceCatalog> catalog;
};

} // namespace

TEST_F(CatalogTest, AddressesAreTrimmedAndCompareCaseSensitively) {
    catalog->load(QStringLiteral("  ") + catalogMac + QStringLiteral("\n"));
    catalog->load(catalogMac);
    catalog->load(QStringLiteral(" \t\n"));
    catalog->load(QString());
    // Of the four calls only the first starts a fetch: the second finds its entry, and the other
    // two are blank once trimmed.
    EXPECT_EQ(catalog->entries.value().keys(), QStringList{catalogMac}) << "padded and plain share one entry; blanks store nothing";
    EXPECT_EQ(real->macsOf(QStringLiteral("connect")), QStringList{catalogMac}) << "the device layer sees the trimmed address";
    // Looking up an entry trims the address in the same way as loading it.
    EXPECT_EQ(at(QStringLiteral("\t") + catalogMac + QStringLiteral(" ")), loading());

    catalog->load(catalogMac.toLower());
    EXPECT_EQ(catalog->entries.value().size(), 2) << "lower case is another device";
    EXPECT_EQ(real->count(QStringLiteral("connect")), 2);
    EXPECT_FALSE(catalog->entry(QStringLiteral("AA:BB")).has_value());
}

TEST_F(CatalogTest, OneFetchPerAddressUntilItFails) {
    catalog->load(catalogMac);
    catalog->load(catalogMac);
    EXPECT_EQ(real->count(QStringLiteral("connect")), 1) << "the second call finds the entry loading";
    // With the default limits the device layer is given 10 seconds for the connect, and 15 for the
    // discovery below.
    EXPECT_EQ(real->callsOf(QStringLiteral("connect")).first()->timeout, 10.0);
    EXPECT_EQ(catalog->runningFetches(), 1u);

    // The connect is answered with false and the discovery follows all the same; an error is what
    // stops a fetch.
    real->answerPending(QStringLiteral("connect"), false); // any answer moves on
    test::processEvents();
    ASSERT_EQ(real->count(QStringLiteral("discoverServices")), 1);
    EXPECT_EQ(real->callsOf(QStringLiteral("discoverServices")).first()->timeout, 15.0);
    // The same list is given as the answer and expected in the entry, so the comparison does not
    // depend on two separately built trees being equal.
    const QList<BLEServicePtr> tree = batteryTree();
    real->answerPending(QStringLiteral("discoverServices"), tree);
    test::processEvents();
    EXPECT_EQ(at(catalogMac), loaded(tree));
    EXPECT_EQ(catalog->runningFetches(), 0u) << "a finished fetch is released";

    // Loaded stays loaded, even for a device that has gone since.
    real->failWith(QStringLiteral("connect"), toError(BLEError::peripheralNotFound));
    // A second connect would now fail and replace the services with an error, so the unchanged
    // entry shows that no fetch was started.
    catalog->load(catalogMac);
    test::processEvents();
    EXPECT_EQ(real->count(QStringLiteral("connect")), 1);
    EXPECT_EQ(at(catalogMac), loaded(tree));
}

TEST_F(CatalogTest, AFailedAddressIsFetchedAgainWithoutItsOldError) {
    real->failWith(QStringLiteral("connect"), toError(BLEError::peripheralNotFound));
    catalog->load(catalogMac);
    test::processEvents();
    EXPECT_EQ(at(catalogMac), failed(QStringLiteral("Peripheral not found")));

    // Takes the place of the failing answer set above, so that the second fetch stays open and its
    // loading state can be seen.
    real->leavePending(QStringLiteral("connect"), true);
    catalog->load(catalogMac);
    EXPECT_EQ(at(catalogMac), loading()) << "the old error is gone while the new fetch runs";
    EXPECT_EQ(real->count(QStringLiteral("connect")), 2);
    real->answerPending(QStringLiteral("connect"), true);
    test::processEvents();
    real->answerPending(QStringLiteral("discoverServices"), QList<BLEServicePtr>());
    test::processEvents();
    // An empty list of services is a result of its own, different from the missing list of an
    // entry that is loading or has failed.
    EXPECT_EQ(at(catalogMac), loaded({})) << "a device without services is loaded with none";
}

TEST_F(CatalogTest, TheFirstTimeOutToPassNamesTheFailure) {
    struct Case {
        const char* what;
        double connectLimit;
        double guard;
        QString message;
    };
    const QList<Case> cases = {
        {"the catalogue's guard first", 12, 10, WorkflowDeviceCatalog::connectGuardMessage(catalogMac)},
        {"the device layer's limit first", 8, 10, QStringLiteral("Connection timed out")},
        {"both at once: the guard, armed first", 10, 10, WorkflowDeviceCatalog::connectGuardMessage(catalogMac)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        real->calls.clear();
        make({c.connectLimit, c.guard, 15});
        // The padded address shows that the message names the trimmed one.
        catalog->load(QStringLiteral(" ") + catalogMac);
        // Stops half a second short of the nearer limit, then goes exactly onto it. With 12 and 10
        // that is 9.5, still loading, then 10, where the guard fires; with 8 and 10 it is 7.5 and
        // then 8, where the device layer gives up.
        advance(std::min(c.connectLimit, c.guard) - 0.5);
        EXPECT_EQ(at(catalogMac), loading());
        advance(0.5);
        EXPECT_EQ(at(catalogMac), failed(c.message));
        EXPECT_EQ(real->count(QStringLiteral("discoverServices")), 0);
    }
    // The cases above compare with this function's own result, so its wording is pinned down once
    // here.
    EXPECT_EQ(WorkflowDeviceCatalog::connectGuardMessage(catalogMac),
              QStringLiteral("Connect timed out fetching characteristics for AA:BB:CC:DD:EE:01."));
}

TEST_F(CatalogTest, DiscoveryIsBoundOnlyByTheDeviceLayer) {
    catalog->load(catalogMac);
    real->answerPending(QStringLiteral("connect"), true);
    test::processEvents();
    // The connect was answered at time zero, so the discovery's 15 seconds run from there: 14.5 is
    // beyond the guard's 10 but within the limit, and the next half second reaches it.
    advance(14.5); // past the guard: it bounds the connect step only
    EXPECT_EQ(at(catalogMac), loading());
    advance(0.5);
    EXPECT_EQ(at(catalogMac), failed(QStringLiteral("Operation timed out")));
}

TEST_F(CatalogTest, SimulatedPeripheralsLoadWhileTheSimulatorIsOn) {
    simulator->setEnabled(true);
    catalog->load(catalogSimMac);
    // The simulator answers on the virtual clock, so each look at the condition also moves that
    // clock on by a second; waiting in real time alone would not get there.
    ASSERT_TRUE(test::waitUntil([&] {
        scheduler->advanceBy(rx::seconds(1));
        return !at(catalogSimMac).loading;
    }));
    const Entry simulated = at(catalogSimMac);
    ASSERT_TRUE(simulated.services.has_value());
    // Compared with the first simulated peripheral, so catalogSimMac has to be the address of that
    // one.
    EXPECT_EQ(simulated.services->size(), simulator->peripherals().value().first().services.size());
    EXPECT_EQ(real->count(QStringLiteral("connect")), 0);

    simulator->setEnabled(false);
    // Another address is needed, because the first one is loaded and would not be fetched again.
    const QString other = QStringLiteral("SIM:00000000-0000-0000-0000-000000000002");
    catalog->load(other);
    ASSERT_TRUE(test::waitUntil([&] {
        scheduler->advanceBy(rx::seconds(1));
        return !at(other).loading;
    }));
    EXPECT_EQ(at(other), failed(QStringLiteral("BLE simulator is off \u2014 turn it on from the workflow toolbar.")));
}

// A reload (drop the entry, load again) during a fetch starts a second fetch; the first one's
// late outcome, success or failure, must not replace the entry the second one shows.
TEST_F(CatalogTest, OnlyTheLatestFetchOfAnAddressWritesItsOutcome) {
    for (const bool firstSucceeds : {true, false}) {
        SCOPED_TRACE(firstSucceeds ? "superseded success" : "superseded failure");
        real->calls.clear();
        // A new catalogue for each round, so the second one does not start with the services
        // loaded in the first.
        make();
        catalog->load(catalogMac);
        // This drops the entry but not the running fetch. The load that follows finds no entry and
        // so starts a second fetch beside the first.
        catalog->removeEntry(catalogMac);
        catalog->load(catalogMac);
        ASSERT_EQ(real->count(QStringLiteral("connect")), 2);
        EXPECT_EQ(catalog->runningFetches(), 2u) << "a running fetch is never cancelled";

        const auto first = real->callsOf(QStringLiteral("connect")).at(0);
        // A success has to be carried through the discovery, since the outcome is written at its
        // end; a failure ends the fetch at the connect.
        if (firstSucceeds) {
            first->succeed(true);
            test::processEvents();
            real->callsOf(QStringLiteral("discoverServices")).at(0)->succeed(batteryTree());
        } else {
            first->fail(toError(BLEError::peripheralNotFound));
        }
        test::processEvents();
        EXPECT_EQ(at(catalogMac), loading()) << "the spinner of the new fetch stays";
        EXPECT_EQ(catalog->runningFetches(), 1u);

        real->callsOf(QStringLiteral("connect")).at(1)->succeed(true);
        test::processEvents();
        // Unlike the battery tree given to the first fetch, so an outcome written by the wrong
        // fetch would be noticed.
        const QList<BLEServicePtr> fresh = {makeService(QStringLiteral("1800"), {})};
        // After a superseded success there are two discoveries on record, after a superseded
        // failure just one; the last belongs to the second fetch in both rounds.
        real->callsOf(QStringLiteral("discoverServices")).last()->succeed(fresh);
        test::processEvents();
        EXPECT_EQ(at(catalogMac), loaded(fresh));
    }

    // Dropped without a new load: the running fetch writes nothing back.
    real->calls.clear();
    catalog->removeEntry(QStringLiteral("AA:BB:CC:DD:EE:02"));
    catalog->load(QStringLiteral("AA:BB:CC:DD:EE:02"));
    // Removing trims the address too: the leading space still finds the entry.
    catalog->removeEntry(QStringLiteral(" AA:BB:CC:DD:EE:02"));
    real->answerPending(QStringLiteral("connect"), true);
    test::processEvents();
    real->answerPending(QStringLiteral("discoverServices"), batteryTree());
    test::processEvents();
    // The fetch went through both of its steps, yet its outcome must not bring back an entry that
    // was dropped.
    EXPECT_FALSE(catalog->entry(QStringLiteral("AA:BB:CC:DD:EE:02")).has_value());
}

TEST_F(CatalogTest, AGoneCatalogueStartsNoDiscoveryAndWritesNothing) {
    catalog->load(catalogMac);
    // Kept by the test, so that an answer can still be given after the catalogue is gone.
    const auto connect = real->callsOf(QStringLiteral("connect")).first();
    catalog.reset();
    EXPECT_TRUE(connect->disposed) << "its fetches end with it";
    connect->succeed(true);
    test::processEvents();
    EXPECT_EQ(real->count(QStringLiteral("discoverServices")), 0);
}

// The central answers the connect on its own thread; the catalogue's guard on the connect is a
// timer of its scheduler all the same, armed and cancelled on the main thread only.
TEST(CatalogOverBluez, TheConnectGuardIsCancelledOnTheMainThreadWhenTheCentralAnswers) {
    test::MockBluez* mock = test::MockBluez::instance();
    ASSERT_TRUE(mock) << test::MockBluez::startError().toStdString();
    // QtDBus keeps the first system bus of a process. (CTest runs every test in its own.)
    if (qgetenv("DBUS_SYSTEM_BUS_ADDRESS") != mock->busAddress().toLocal8Bit())
        GTEST_SKIP() << "this process already uses another system bus";
    // The mock is shared within the process, so it is emptied before use and again at the end.
    mock->reset();
    mock->addAdapter();
    const QString device = mock->addDevice(QStringLiteral("hci0"), catalogMac, {{"name", "Thermo"}});
    mock->addCharacteristic(mock->addService(device, QStringLiteral("180F")), QStringLiteral("2A19"), {"read"});
    // Counts the calls made to it from other threads. The central and the catalogue both get this
    // one, so timers of either are covered.
    auto scheduler = std::make_shared<test::ThreadCheckedScheduler>();
    auto central = std::make_shared<BLECentralImpl>(makeBluezCentralPlatform, nullptr, scheduler);
    central->prepare();
    {
        // The block ends the catalogue before the calls are counted and the central is shut down,
        // so what it does to its timers on the way out is counted as well.
        WorkflowDeviceCatalog catalog(central, scheduler);
        catalog.load(catalogMac);
        // A fetch is released whether it succeeds or fails, so the wait ends either way; the entry
        // then tells which, and its error is printed if there are no services.
        ASSERT_TRUE(test::waitUntil([&] { return catalog.runningFetches() == 0; }));
        const auto entry = catalog.entry(catalogMac);
        ASSERT_TRUE(entry && entry->services) << (entry && entry->error ? entry->error->toStdString() : "no entry");
        EXPECT_EQ(entry->services->size(), 1);
    }
    EXPECT_EQ(scheduler->callsOffMainThread(), 0);
    central->shutdown();
    mock->reset();
}
