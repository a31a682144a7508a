/*
 * Drives AppBloc against a scripted Bluetooth device and a virtual clock, so scanning, filters,
 * sessions, retries and polling run without hardware or real waiting. A test acts through the
 * bloc's own methods or plays the device's side, by publishing events, changing the Bluetooth
 * state or answering a recorded call, and then reads the bloc's values and the calls that reached
 * the fake. Bloc, fake and pollers share one scheduler, so timed work happens only when a test
 * advances it. Filters go through stored preferences, so a bloc built later in the same test
 * starts from what an earlier one saved.
 */
#include "state/AppBloc.h"
#include "state/RSSIPoller.h"

#include "ScriptedBLEDevice.h"
#include "PreferenceFixture.h"

#include <gmock/gmock.h>

using namespace ostrel;
using namespace std::chrono_literals;
using test::ScriptedBLEDevice;
using ::testing::ElementsAre;

namespace {


class AppBlocTest : public test::PreferenceFixture {
protected:
    // The base set-up has to come first: the settings store is built only once the preference
    // fixture is in place.
    void SetUp() override {
        PreferenceFixture::SetUp();
        settings = std::make_shared<SettingsStore>();
    }

    // The new bloc is built before the old one is destroyed, so for a moment both listen to the
    // same fake. The returned reference is good only until the next makeBloc() or bloc.reset().
    AppBloc& makeBloc() {
        bloc = std::make_unique<AppBloc>(fake, settings, scheduler);
        return *bloc;
    }

    // A bloc scanning with Bluetooth on.
    AppBloc& scanningBloc() {
        makeBloc();
        // Coming on is enough to start the first scan, and the fake answers that start at once
        // unless a test has left startScan pending. A malformed service filter in the preferences
        // would keep the state from reaching searching.
        fake->setBluetoothState(BluetoothState::on);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns
        // void.
        EXPECT_EQ(bloc->state.value(), AppState::searching);
        return *bloc;
    }

    // The defaults give a connectable device at -60 dBm that advertises 180D. No name (nullopt)
    // and an empty name are different input to the bloc, and no strength means the report adds no
    // sample.
    void detect(const QString& mac, std::optional<QString> name = std::nullopt, std::optional<int> rssi = -60,
                bool connectable = true) {
        fake->publish(BLEDeviceEvent::deviceDetected(
            DeviceDetected{mac, std::move(name), rssi, {QStringLiteral("180D")}, connectable, QByteArray("\x4C\x00")}));
    }

    void changeSettings(const std::function<void(SettingsStore::State&)>& change) {
        // This is a copy: the edit touches nothing until replace() puts the whole state back, with
        // the other settings as they were.
        auto s = settings->relay.value();
        change(s);
        settings->replace(s);
    }

    // Looks only in the current list and gives null once a session is closed, so a test that needs
    // a session after its end must take the pointer beforehand.
    DeviceSessionPtr session(const QString& mac) const {
        for (const auto& s : bloc->sessions.value())
            if (s->mac == mac) return s;
        return nullptr;
    }

    QStringList sessionMacs() const {
        QStringList macs;
        for (const auto& s : bloc->sessions.value()) macs.append(s->mac);
        return macs;
    }

    // Counts the first attempt as well as the retries, so three retries read as 4. The count
    // belongs to the fake: it runs on across blocs until a test puts in a new fake.
    int connectsTo(const QString& mac) const {
        return int(fake->macsOf("connect").count(mac));
    }

    // Takes fractions of a second, so a test can stop just short of a deadline (19.9) and then
    // step onto it (0.1).
    void advance(double s) { scheduler->advanceBy(rx::seconds(s)); }

    // Declared before the fake, whose initializer already uses it; members are initialized in
    // declaration order.
    std::shared_ptr<rx::VirtualScheduler> scheduler = std::make_shared<rx::VirtualScheduler>();
    // Some tests replace it between cases so that call counts and call indexes begin at zero
    // again. The new one must be in place before makeBloc(), which hands it to the bloc.
    std::shared_ptr<ScriptedBLEDevice> fake = test::ScriptedBLEDevice::awaitingAnswers(scheduler);
    std::shared_ptr<SettingsStore> settings;
    std::unique_ptr<AppBloc> bloc;
};

// Takes the address first, while the Device constructor takes the name first. Samples run from
// oldest to newest.
DevicePtr makeDevice(const QString& mac, const QString& name, QList<int> samples, bool connectable = true) {
    return std::make_shared<Device>(name, mac, std::move(samples), QList<BLEServicePtr>(), QStringList(), connectable,
                                    std::nullopt);
}

} // namespace

// Scanner

TEST_F(AppBlocTest, BluetoothComingOnStartsTheFirstScanAndDetectionsFillTheList) {
    makeBloc();
    EXPECT_EQ(bloc->bluetoothState.value(), BluetoothState::unknown);
    EXPECT_TRUE(fake->callsOf("startScan").isEmpty());

    fake->setBluetoothState(BluetoothState::on);
    ASSERT_EQ(fake->callsOf("startScan").size(), 1);
    // Even the first start sends a stop ahead of it, with nothing running yet. Counts of stopScan
    // in the restart test include this one.
    EXPECT_EQ(fake->count("stopScan"), 1);
    EXPECT_TRUE(fake->callsOf("startScan")[0]->serviceUuids.isEmpty());
    EXPECT_TRUE(fake->callsOf("startScan")[0]->flag) << "duplicates are allowed";
    EXPECT_GE(fake->count("prepare"), 1);
    EXPECT_EQ(bloc->state.value(), AppState::searching);

    // Five reports for two addresses. A has no name at first, so it can still take "Heart"; B has
    // an empty one, so "Named later" comes too late. A's second report has no strength, which
    // leaves the samples -60 and -55. A's last report differs in name, services and
    // connectability, and none of these may overwrite the entry.
    detect(QStringLiteral("A"), std::nullopt, -60);
    detect(QStringLiteral("B"), QString(), -40);
    detect(QStringLiteral("A"), QStringLiteral("Heart"), std::nullopt);
    detect(QStringLiteral("B"), QStringLiteral("Named later"), -41);
    fake->publish(BLEDeviceEvent::deviceDetected(DeviceDetected{QStringLiteral("A"), QStringLiteral("Other"), -55, {},
                                                                false, std::nullopt}));

    const auto devices = bloc->devices.value();
    ASSERT_EQ(devices.size(), 2);
    EXPECT_EQ(devices[0]->mac(), "A");
    EXPECT_EQ(devices[0]->name(), "Heart") << "an Unknown device takes the first real name, and keeps it";
    EXPECT_EQ(devices[0]->signalStrength(), (QList<int>{-60, -55}))
        << "a detection without a strength adds no sample (0 dBm would read as the strongest signal)";
    EXPECT_EQ(devices[0]->advertisedServiceUuids(), QStringList{"180D"}) << "fields of the first report stay";
    EXPECT_TRUE(devices[0]->isConnectable());
    EXPECT_EQ(devices[1]->name(), "") << "an empty name is a name";
}

// A detection without a strength (what BlueZ holds of a device it has not heard lately) says
// nothing of the signal: the row shows none rather than 0 dBm, the strongest there is.
TEST_F(AppBlocTest, ADeviceFirstDetectedWithoutAStrengthHasNoSample) {
    scanningBloc();
    detect(QStringLiteral("A"), QStringLiteral("Heart"), std::nullopt);
    ASSERT_EQ(bloc->devices.value().size(), 1);
    EXPECT_TRUE(bloc->devices.value()[0]->signalStrength().isEmpty());
    EXPECT_EQ(bloc->devices.value()[0]->lastSignalStrength(), std::nullopt);
}

TEST_F(AppBlocTest, DetectionsKeepOneEntryWithTheNewestHundredSamples) {
    scanningBloc();
    // The strengths run from 0 down to -149. With room for 100, the oldest 50 (0 to -49) fall out,
    // which leaves -50 first and -149 last.
    for (int i = 0; i < 150; ++i) detect(QStringLiteral("A"), std::nullopt, -i);
    const auto devices = bloc->devices.value();
    ASSERT_EQ(devices.size(), 1);
    const auto samples = devices[0]->signalStrength();
    ASSERT_EQ(samples.size(), 100);
    EXPECT_EQ(samples.first(), -50);
    EXPECT_EQ(samples.last(), -149);
}

TEST_F(AppBlocTest, AfterRefreshADetectionStartsANewEntry) {
    scanningBloc();
    detect(QStringLiteral("A"));
    detect(QStringLiteral("B"));
    // Holding the old entry keeps its object alive, so the later pointer comparison cannot be
    // fooled by a new device at a reused address.
    const DevicePtr old = bloc->devices.value()[1];
    // Refresh starts a scan again as well as emptying the list; without a running scan the next
    // detection would be dropped.
    bloc->refresh();
    EXPECT_TRUE(bloc->devices.value().isEmpty());
    detect(QStringLiteral("B"));
    ASSERT_EQ(bloc->devices.value().size(), 1);
    EXPECT_NE(bloc->devices.value()[0], old);
    EXPECT_EQ(bloc->devices.value()[0]->signalStrength().size(), 1) << "a new device, not the old entry";
    EXPECT_EQ(old->signalStrength().size(), 1) << "the dropped entry hears nothing more";
}

// The scanner's rules, applied by the bloc for every view: Start and Refresh never hand a
// malformed service filter to a scan, Refresh always empties the list.
TEST_F(AppBlocTest, StartAndRefreshScanOnlyWithAUsableServiceFilter) {
    struct Case {
        // The text as typed, before trimming.
        const char* service;
        QStringList scanned; // none: no scan is started
        bool scans;
    };
    // Empty text is a usable filter: it scans without one. Blanks around a short UUID are cut, a
    // full 128-bit UUID passes as it is, and "18" and "heart" are no UUIDs.
    const Case cases[] = {
        {"", {}, true},
        {" 180D\t", {"180D"}, true},
        {"6E400001-B5A3-F393-E0A9-E50E24DCCA9E", {"6E400001-B5A3-F393-E0A9-E50E24DCCA9E"}, true},
        {"18", {}, false},
        {"heart", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.service);
        // The fake is kept from case to case, so its calls add up and the checks below compare
        // against a count taken just before the action.
        makeBloc();
        AppFilters f;
        f.serviceUuid = QString::fromUtf8(c.service);
        bloc->setFilters(f);
        fake->setBluetoothState(BluetoothState::on); // the first scan, started by the bloc itself
        // For a malformed filter no scan has started, so this stop finds the bloc idle. Either way
        // the case goes on from the initial state.
        bloc->stopScan();
        ASSERT_EQ(bloc->state.value(), AppState::initial);

        qsizetype before = fake->callsOf("startScan").size();
        bloc->startScanWithFilters();
        EXPECT_EQ(fake->callsOf("startScan").size() - before, c.scans ? 1 : 0) << "Start";
        if (c.scans) {
            EXPECT_EQ(fake->callsOf("startScan").last()->serviceUuids, c.scanned);
        }
        EXPECT_EQ(bloc->state.value(), c.scans ? AppState::searching : AppState::initial);

        // A scan runs without a service filter, then the filter is typed: a malformed one
        // leaves the running scan alone.
        bloc->setFilters(AppFilters());
        // Needed for the malformed cases, which are still idle here; the detection below counts
        // only while a scan runs.
        bloc->startScanWithFilters();
        // A valid filter restarts the scan here and empties the list, so the device has to be
        // detected after this line and not before.
        bloc->setFilters(f);
        detect(QStringLiteral("A"));
        ASSERT_EQ(bloc->devices.value().size(), 1);
        // Taken again, since the calls above have started scans of their own.
        before = fake->callsOf("startScan").size();
        bloc->refresh();
        EXPECT_TRUE(bloc->devices.value().isEmpty()) << "Refresh empties the list";
        EXPECT_EQ(fake->callsOf("startScan").size() - before, c.scans ? 1 : 0) << "Refresh";
        if (c.scans) {
            EXPECT_EQ(fake->callsOf("startScan").last()->serviceUuids, c.scanned);
        }
    }
}

TEST_F(AppBlocTest, AChangedServiceFilterRestartsARunningScan) {
    struct Case {
        const char* change;
        bool searching;
        std::function<void(AppFilters&)> edit;
        // Whether the device found under the old filter is gone after the change.
        bool emptied;
        // No value means that no scan is started; an empty list means one is started without a
        // service filter. The table writes the first as {} and the second as QStringList{}.
        std::optional<QStringList> restartedWith;
    };
    // Only the service reaches the scan itself, so changes of name, switches or strength leave
    // scan and list alone. A half-typed service empties the list but starts nothing, and a change
    // while idle does neither.
    const Case cases[] = {
        {"name while scanning", true, [](AppFilters& f) { f.deviceName = QStringLiteral("Heart"); }, false, {}},
        {"switches and RSSI while scanning", true,
         [](AppFilters& f) {
             f.onlyConnectable = true;
             f.minRssi = -70;
         },
         false, {}},
        {"service while scanning", true, [](AppFilters& f) { f.serviceUuid = QStringLiteral("180D"); }, true,
         QStringList{"180D"}},
        {"half-typed service while scanning", true, [](AppFilters& f) { f.serviceUuid = QStringLiteral("18"); },
         true, {}},
        {"service cleared while scanning", true, [](AppFilters& f) { f.serviceUuid.clear(); }, true, QStringList{}},
        {"service while idle", false, [](AppFilters& f) { f.serviceUuid = QStringLiteral("180D"); }, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        // Each case starts from no stored filter: a half-typed one left by the case before would
        // keep the new bloc from scanning at all.
        AppBloc::saveFilters(AppFilters());
        scanningBloc();
        AppFilters start;
        // Starting from 180F makes 180D, 18 and the cleared text real changes of the service.
        start.serviceUuid = QStringLiteral("180F");
        // This is itself a change of service and restarts the scan, so the device is detected only
        // afterwards.
        bloc->setFilters(start);
        detect(QStringLiteral("A"));
        // A stop leaves the list on show, so the idle case still has its one device to keep.
        if (!c.searching) bloc->stopScan();
        ASSERT_EQ(bloc->state.value(), c.searching ? AppState::searching : AppState::initial);
        ASSERT_EQ(bloc->devices.value().size(), 1);

        AppFilters next = start;
        c.edit(next);
        // The restart caused by setting 180F is already counted here; what follows measures the
        // case's own change.
        const qsizetype before = fake->callsOf("startScan").size();
        bloc->setFilters(next);
        EXPECT_EQ(bloc->filters.value(), next);
        // The service is stored as typed, the half-typed "18" included.
        EXPECT_EQ(storedJson(AppBloc::kFiltersPreferenceKey)["serviceUuid"], next.serviceUuid.toStdString());
        EXPECT_EQ(bloc->devices.value().isEmpty(), c.emptied);
        EXPECT_EQ(fake->callsOf("startScan").size() - before, c.restartedWith ? 1 : 0);
        if (c.restartedWith) {
            EXPECT_EQ(fake->callsOf("startScan").last()->serviceUuids, *c.restartedWith);
        }
    }
}

TEST_F(AppBlocTest, DetectionsWhileNotSearchingAreDropped) {
    makeBloc();
    // Bluetooth is still unknown and no scan runs, so this report must leave no entry behind.
    detect(QStringLiteral("A"));
    EXPECT_TRUE(bloc->devices.value().isEmpty());

    fake->setBluetoothState(BluetoothState::on);
    detect(QStringLiteral("A"));
    bloc->stopScan();
    EXPECT_EQ(bloc->state.value(), AppState::initial);
    EXPECT_EQ(bloc->devices.value().size(), 1) << "the list stays visible after a stop";
    // The entry is still listed, but with the scan stopped this report must not add a second
    // sample to it.
    detect(QStringLiteral("A"));
    EXPECT_EQ(bloc->devices.value()[0]->signalStrength().size(), 1);
}

TEST_F(AppBlocTest, StartingAScanWithBluetoothOffOnlyPreparesAndResetsTheState) {
    scanningBloc();
    detect(QStringLiteral("A"));
    // An adapter that is not available ends the scan but keeps the list, unlike Bluetooth going
    // off, which empties it.
    fake->setBluetoothState(BluetoothState::notAvailable);
    EXPECT_EQ(bloc->state.value(), AppState::initial);
    EXPECT_EQ(bloc->devices.value().size(), 1) << "not-available keeps the devices";

    const int prepares = fake->count("prepare");
    const auto starts = fake->callsOf("startScan").size();
    // The argument is onlyIfIdle: false asks for a new start whatever the state. Without Bluetooth
    // that goes no further than prepare, and the list is kept.
    bloc->startScan(false);
    EXPECT_EQ(fake->count("prepare"), prepares + 1);
    EXPECT_EQ(fake->callsOf("startScan").size(), starts);
    EXPECT_EQ(bloc->devices.value().size(), 1);
}

TEST_F(AppBlocTest, ARestartEmptiesTheListOnlyWhenTheNewStartSucceeds) {
    scanningBloc();
    detect(QStringLiteral("A"));

    fake->leavePending("startScan"); // the next start stays pending
    bloc->startScan(false);
    // One stop came with the first scan and one with this restart, sent before the new start has
    // been answered.
    EXPECT_EQ(fake->count("stopScan"), 2);
    ASSERT_EQ(fake->callsOf("startScan").size(), 2);
    // The old list stays while the start is pending; it may go only once the new scan is known to
    // run.
    EXPECT_EQ(bloc->devices.value().size(), 1);
    fake->callsOf("startScan")[1]->fail(toError(BLEError::bluetoothNotReady));
    EXPECT_EQ(bloc->devices.value().size(), 1);
    // The running scan was stopped for the new one, which did not start: nothing scans now.
    EXPECT_EQ(bloc->state.value(), AppState::initial);

    bloc->startScan(false);
    // startScan is still left pending, so this third start has to be answered by hand. Its success
    // is what empties the list.
    fake->callsOf("startScan")[2]->succeed();
    EXPECT_TRUE(bloc->devices.value().isEmpty());
    EXPECT_EQ(bloc->state.value(), AppState::searching);

    bloc->startScan(true);
    EXPECT_EQ(fake->callsOf("startScan").size(), 3) << "onlyIfIdle while searching starts nothing";

    fake->failWith("stopScan", toError(BLEError::bluetoothNotReady));
    bloc->stopScan();
    EXPECT_EQ(bloc->state.value(), AppState::searching) << "a failed stop changes nothing";
}

TEST_F(AppBlocTest, TheServiceFilterIsTrimmedOfSpacesAndTabsOnly) {
    // Blanks alone mean no filter. The letter case is passed on as typed: "\t180d" reaches the
    // scan as "180d".
    const std::pair<const char*, QStringList> cases[] = {
        {"", {}},
        {"   \t ", {}},
        {" 180D ", {"180D"}},
        {"\t180d", {"180d"}},
    };
    scanningBloc();
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        AppFilters f = bloc->filters.value();
        f.serviceUuid = QString::fromUtf8(text);
        bloc->setFilters(f);
        // An explicit start, because setFilters alone starts nothing when the filter is unchanged,
        // as with the first case, and the check below would then read an earlier scan.
        bloc->startScan(false);
        EXPECT_EQ(fake->callsOf("startScan").last()->serviceUuids, expected);
    }
}

TEST_F(AppBlocTest, AServiceFilterThatIsNoUuidStartsNothingAndSaysWhy) {
    struct Case {
        const char* text;
        bool scans;
    };
    // Accepted are 4, 8 or 32 hex digits and the dashed 128-bit form, in either letter case and
    // with spaces or tabs around them. Three digits, a space in the middle, a line break and
    // braces are refused.
    const Case cases[] = {
        {"180D", true},
        {" 180d\t", true},
        {"0000180D", true},
        {"0000180D00001000800000805F9B34FB", true},
        {"6e400001-b5a3-f393-e0a9-e50e24dcca9e", true},
        {"heart", false},
        {"180", false},
        {"18 0D", false},
        {"180D\n", false}, // a line break is no blank: the text stays as typed
        {"{6E400001-B5A3-F393-E0A9-E50E24DCCA9E}", false},
    };
    scanningBloc();
    detect(QStringLiteral("A"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        AppFilters f = bloc->filters.value();
        f.serviceUuid = QString::fromUtf8(c.text);
        bloc->setFilters(f); // restarts a valid one at once; asked again below
        EXPECT_EQ(AppBloc::scanFilterProblem(f),
                  c.scans ? std::nullopt : std::optional<QString>("Service UUID filter is not a UUID"));
        // Counted after setFilters, which may already have stopped and started a scan for a valid
        // text.
        const auto starts = fake->callsOf("startScan").size();
        const int stops = fake->count("stopScan");
        bloc->startScan(false);
        EXPECT_EQ(fake->callsOf("startScan").size(), starts + (c.scans ? 1 : 0));
        // Refused before the running scan is stopped: it carries on, and the bloc still says so.
        EXPECT_EQ(fake->count("stopScan"), stops + (c.scans ? 1 : 0));
        EXPECT_EQ(bloc->state.value(), AppState::searching);
    }

    // Stored from an earlier launch: Bluetooth coming on starts no scan with it either.
    fake = test::ScriptedBLEDevice::awaitingAnswers(scheduler);
    // The last case left its UUID in braces in the preferences, and this new bloc loads it. The
    // fresh fake has no starts recorded, so an empty list of starts says that this bloc made none.
    makeBloc();
    fake->setBluetoothState(BluetoothState::on);
    EXPECT_TRUE(fake->callsOf("startScan").isEmpty());
    EXPECT_EQ(bloc->state.value(), AppState::initial);
}

TEST_F(AppBlocTest, BluetoothStateTransitionsStartScansOnlyAfterOffUnknownOrNoAdapter) {
    struct Case {
        BluetoothState from;
        bool scans;
    };
    const Case cases[] = {
        {BluetoothState::unknown, true},       {BluetoothState::off, true},
        {BluetoothState::on, false},           {BluetoothState::unauthorized, false},
        // An adapter that comes back (plugged in again) turns Bluetooth on.
        {BluetoothState::notAvailable, true},  {BluetoothState::error, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toRaw(c.from).toStdString());
        // A new fake for each case, so that no start and no Bluetooth state is carried over from
        // the case before.
        fake = test::ScriptedBLEDevice::awaitingAnswers(scheduler);
        makeBloc();
        // A new bloc already starts from unknown, so there is nothing to publish for that case.
        if (c.from != BluetoothState::unknown) fake->setBluetoothState(c.from);
        // Counted after the move to the starting state, because for the case "on" that move comes
        // from unknown and starts a scan itself. Only the second "on" must start none.
        const auto before = fake->callsOf("startScan").size();
        fake->setBluetoothState(BluetoothState::on);
        EXPECT_EQ(fake->callsOf("startScan").size(), before + (c.scans ? 1 : 0));
        EXPECT_EQ(bloc->bluetoothState.value(), BluetoothState::on);
    }
}

TEST(AppBlocFilterRule, AppliesEveryFilterInTurn) {
    // The rows sit on the edges of the rules: 01 exactly at -70, 02 one below it with the
    // placeholder name, 03 with no sample and an empty name, 04 with a weak older sample, a
    // lower-case "unknown" and not connectable.
    const QList<DevicePtr> devices = {
        makeDevice(QStringLiteral("AB:CD:01"), QStringLiteral("Heartbeat Sensor"), {-70}),
        makeDevice(QStringLiteral("AB:CD:02"), QStringLiteral("Unknown"), {-71}),
        makeDevice(QStringLiteral("AA:DD:03"), QStringLiteral(""), {}),
        makeDevice(QStringLiteral("CC:00:04"), QStringLiteral("unknown"), {-90, -20}, false),
    };
    // The last two characters of the address are enough to tell the rows apart, and the list also
    // checks that filtering keeps their order.
    auto macsOf = [](const QList<DevicePtr>& list) {
        QStringList macs;
        for (const auto& d : list) macs.append(d->mac().right(2));
        return macs;
    };
    struct Case {
        const char* name;
        std::function<void(AppFilters&)> set;
        QStringList expected;
    };
    // The threshold is inclusive, so -70 passes and -71 does not; a device without samples passes,
    // and 04 passes with its -20 despite the older -90. "Unknown" and the empty name count as
    // unnamed, lower-case "unknown" as a name. Name and address match a part of the text in either
    // letter case, but the blank in " heart" is searched for too and finds nothing.
    const Case cases[] = {
        {"none", [](AppFilters&) {}, {"01", "02", "03", "04"}},
        {"minRssi -70", [](AppFilters& f) { f.minRssi = -70; }, {"01", "03", "04"}},
        {"named only", [](AppFilters& f) { f.showOnlyNamed = true; }, {"01", "04"}},
        {"connectable only", [](AppFilters& f) { f.onlyConnectable = true; }, {"01", "02", "03"}},
        {"name BEAT", [](AppFilters& f) { f.deviceName = QStringLiteral("BEAT"); }, {"01"}},
        {"address ab:c", [](AppFilters& f) { f.macAddress = QStringLiteral("ab:c"); }, {"01", "02"}},
        {"untrimmed name", [](AppFilters& f) { f.deviceName = QStringLiteral(" heart"); }, {}},
        {"service uuid is not a rule", [](AppFilters& f) { f.serviceUuid = QStringLiteral("FFFF"); },
         {"01", "02", "03", "04"}},
        {"combined",
         [](AppFilters& f) {
             // "ab" leaves 01 and 02, and the threshold then takes out 02 with its -71.
             f.macAddress = QStringLiteral("ab");
             f.minRssi = -70;
         },
         {"01"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppFilters f;
        c.set(f);
        EXPECT_EQ(macsOf(AppBloc::filterDevices(devices, f)), c.expected);
    }
}

TEST(AppFiltersCount, CountsEveryFilterInUse) {
    AppFilters f;
    EXPECT_EQ(f.activeCount(), 0);
    // A single blank already counts as a name filter in use.
    f.deviceName = QStringLiteral(" ");
    f.macAddress = QStringLiteral("a");
    f.serviceUuid = QStringLiteral("180D");
    // 0 counts as well: what matters is that a threshold is set, not its value.
    f.minRssi = 0;
    f.onlyConnectable = true;
    f.showOnlyNamed = true;
    EXPECT_EQ(f.activeCount(), 6);
}

TEST_F(AppBlocTest, FiltersAreStoredOnEveryChangeAndReadBackKeyByKey) {
    makeBloc();
    EXPECT_EQ(bloc->filters.value(), AppFilters());
    EXPECT_FALSE(isStored(AppBloc::kFiltersPreferenceKey)) << "construction writes nothing";

    AppFilters f;
    f.deviceName = QStringLiteral("Heart");
    f.onlyConnectable = true;
    bloc->setFilters(f);
    auto stored = storedJson(AppBloc::kFiltersPreferenceKey);
    EXPECT_FALSE(stored.contains("minRssi")) << "an absent threshold is left out";
    EXPECT_EQ(stored["deviceName"], "Heart");

    // With the entry gone, only a write by the next call can bring it back, which shows that an
    // equal value is not skipped.
    QSettings().remove(AppBloc::kFiltersPreferenceKey);
    bloc->setFilters(f);
    EXPECT_TRUE(isStored(AppBloc::kFiltersPreferenceKey)) << "an equal value is written again";

    f.minRssi = -80;
    bloc->setFilters(f);
    // The first bloc is gone before the next is built, so the filters can only come back through
    // the preferences.
    bloc.reset();
    makeBloc();
    EXPECT_EQ(bloc->filters.value(), f);
}

TEST_F(AppBlocTest, DamagedStoredFiltersFallBackFieldByField) {
    struct Case {
        const char* json;
        // Starts from default filters and sets just the fields that survive the damage.
        std::function<void(AppFilters&)> expect;
    };
    // Text that is no JSON object gives the defaults. Otherwise each field stands alone: a number
    // as text, a null, a fraction or a 1 in place of true loses that field only, and an unknown
    // key is passed over. -7.05E1 is -70.5 and so not whole, and 99999999999 is more than a 32-bit
    // int holds.
    const Case cases[] = {
        {"not json", [](AppFilters&) {}},
        {"[1]", [](AppFilters&) {}},
        {R"({"minRssi":"-70","deviceName":"Heart","showOnlyNamed":true})",
         [](AppFilters& f) {
             f.deviceName = QStringLiteral("Heart");
             f.showOnlyNamed = true;
         }},
        {R"({"minRssi":-70.5,"macAddress":null,"onlyConnectable":1,"serviceUuid":"180D"})",
         [](AppFilters& f) { f.serviceUuid = QStringLiteral("180D"); }},
        {R"({"minRssi":-70,"extra":[1]})", [](AppFilters& f) { f.minRssi = -70; }},
        // A whole number however written: with an exponent (either letter) or a zero fraction.
        {R"({"minRssi":-7E1})", [](AppFilters& f) { f.minRssi = -70; }},
        {R"({"minRssi":-7e1})", [](AppFilters& f) { f.minRssi = -70; }},
        {R"({"minRssi":-70.0})", [](AppFilters& f) { f.minRssi = -70; }},
        {R"({"minRssi":-7.05E1})", [](AppFilters&) {}},
        {R"({"minRssi":99999999999})", [](AppFilters&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // Written straight to the preferences, past setFilters, which could not produce such text.
        plant(AppBloc::kFiltersPreferenceKey, QString::fromUtf8(c.json));
        AppFilters expected;
        c.expect(expected);
        EXPECT_EQ(AppBloc::loadFilters(), expected);
    }
}

TEST_F(AppBlocTest, ReleasingTheBlocShutsBluetoothDownAndLateAnswersAreDropped) {
    makeBloc();
    // Keeps the start open, so that a scan and a connection are both unanswered when the bloc
    // goes.
    fake->leavePending("startScan");
    fake->setBluetoothState(BluetoothState::on);
    bloc->connect(QStringLiteral("A"));
    // The calls are held by the test, so they can still be answered after the bloc's end.
    auto pendingScan = fake->callsOf("startScan").last();
    auto pendingConnect = fake->callsOf("connect").last();
    bloc.reset();
    EXPECT_EQ(fake->count("shutdown"), 1);
    pendingScan->succeed();
    pendingConnect->fail(toError(BLEError::connectFailed));
    fake->publish(BLEDeviceEvent::deviceConnectFailed(1, QStringLiteral("A"), QStringLiteral("gone")));
    // Longer than the two seconds before a retry, so a retry set off by the late failures would
    // have run by now; the count then shows that nothing is left waiting.
    scheduler->advanceBy(10s);
    EXPECT_EQ(scheduler->pendingCount(), 0u);
}

// Sessions

TEST_F(AppBlocTest, OpeningASessionSharesTheListedDeviceOrMakesAPlaceholder) {
    scanningBloc();
    detect(QStringLiteral("A"), QStringLiteral("Heart"));
    // Changed after the bloc was built: the timeout in force when connect is called goes with the
    // request.
    changeSettings([](auto& s) { s.connectionTimeout = 12.5; });

    bloc->connect(QStringLiteral("A"));
    // Never detected, so there is no list entry to share and a placeholder device is made.
    bloc->connect(QStringLiteral("SIM:X"));
    EXPECT_EQ(sessionMacs(), (QStringList{"A", "SIM:X"}));
    EXPECT_EQ(bloc->selectedMac.value(), "SIM:X");
    // Compares pointers: the session holds the list's own entry, not a copy of it.
    EXPECT_EQ(session("A")->device, bloc->devices.value()[0]);
    const auto placeholder = session("SIM:X")->device;
    EXPECT_EQ(placeholder->name(), "Unknown");
    EXPECT_TRUE(placeholder->isConnectable());
    EXPECT_TRUE(placeholder->signalStrength().isEmpty());
    EXPECT_EQ(session("A")->status, SessionStatus::connecting());
    ASSERT_EQ(fake->callsOf("connect").size(), 2);
    EXPECT_EQ(fake->callsOf("connect")[0]->timeout, 12.5);
}

TEST_F(AppBlocTest, ConnectingAnOpenAddressSelectsItAndReconnectsOnlyWhenDown) {
    scanningBloc();
    bloc->connect(QStringLiteral("A"));
    bloc->connect(QStringLiteral("B"));
    // A is still connecting, so this only moves the selection back from B and sends no second
    // request.
    bloc->connect(QStringLiteral("A"));
    EXPECT_EQ(bloc->selectedMac.value(), "A");
    EXPECT_EQ(bloc->sessions.value().size(), 2);
    EXPECT_EQ(connectsTo("A"), 1) << "a connecting session is only selected";

    // The failed answer puts A in error at once, so the next connect() has a session that is down
    // and sends a new request.
    fake->callsOf("connect")[0]->fail(toError(BLEError::connectFailed));
    EXPECT_EQ(session("A")->status, SessionStatus::error(-1, "Connection failed"));
    // Set by hand, so that the return to 0 by the user's new connect can be seen.
    session("A")->retryCount = 2;
    bloc->connect(QStringLiteral("A"));
    EXPECT_EQ(connectsTo("A"), 2);
    EXPECT_EQ(session("A")->status, SessionStatus::connecting());
    EXPECT_EQ(session("A")->retryCount, 0);

    // An address without a session is ignored: nothing is opened, and no disconnect goes to the
    // device.
    bloc->reconnect(QStringLiteral("nobody"));
    bloc->closeSession(QStringLiteral("nobody"));
    EXPECT_EQ(bloc->sessions.value().size(), 2);
    EXPECT_TRUE(fake->macsOf("disconnect").isEmpty());
}

TEST_F(AppBlocTest, AConnectionBecomesReadyAfterDiscoveryOrAnErrorWithoutRetry) {
    scanningBloc();
    bloc->connect(QStringLiteral("A"));
    bloc->connect(QStringLiteral("B"));
    // Set by hand, so that the reset by the connected event shows.
    session("A")->retryCount = 2;

    // Both requests succeed, yet only A's discovery is found below: discovery waits for the
    // connected event, not for the answer to connect.
    fake->callsOf("connect")[0]->succeed(true);
    fake->callsOf("connect")[1]->succeed(true);
    fake->publish(BLEDeviceEvent::deviceConnectionState(QStringLiteral("A"), DeviceConnectionState::connected));
    EXPECT_EQ(session("A")->retryCount, 0);
    EXPECT_EQ(session("A")->status, SessionStatus::connecting()) << "unchanged until discovery ends";
    ASSERT_EQ(fake->callsOf("discoverServices").size(), 1);
    EXPECT_EQ(fake->callsOf("discoverServices")[0]->timeout, 20.0);
    auto services = QList<BLEServicePtr>{makeService(QStringLiteral("180d"), {})};
    fake->callsOf("discoverServices")[0]->succeed(services);
    EXPECT_EQ(session("A")->status, SessionStatus::ready());
    EXPECT_EQ(session("A")->device->services(), services);

    fake->publish(BLEDeviceEvent::deviceConnectionState(QStringLiteral("B"), DeviceConnectionState::connected));
    // Discovery has 20 seconds. At 19.9 B is still connecting, and the next tenth ends it in an
    // error.
    advance(19.9);
    EXPECT_EQ(session("B")->status, SessionStatus::connecting());
    advance(0.1);
    EXPECT_EQ(session("B")->status, SessionStatus::error(0, "Discover services failed: Operation timed out"));
    // Long enough for a retry to show. A failed discovery ends the attempt: B keeps its one
    // connect, and the two discoveries are one for A and one for B.
    advance(60);
    EXPECT_EQ(connectsTo("B"), 1);
    EXPECT_EQ(fake->callsOf("discoverServices").size(), 2);
}

TEST_F(AppBlocTest, ConnectFailuresAreRetriedThreeTimesTwoSecondsApart) {
    scanningBloc();
    bloc->connect(QStringLiteral("A"));
    int published = 0;
    // A new subscriber first receives the current list; skip(1) drops it, so only later
    // publications are counted.
    auto sub = bloc->sessions.asObservable().skip(1).subscribe([&](const auto&) { ++published; });

    // Each failure is counted at once but stays hidden behind the connecting status, and the new
    // request goes out only at two seconds. With the first attempt included, retry n makes n + 1
    // connects.
    for (int retry = 1; retry <= 3; ++retry) {
        SCOPED_TRACE(retry);
        fake->publish(BLEDeviceEvent::deviceConnectFailed(133, QStringLiteral("A"), QStringLiteral("Refused")));
        EXPECT_EQ(session("A")->retryCount, retry);
        EXPECT_EQ(session("A")->status, SessionStatus::connecting());
        advance(1.9);
        EXPECT_EQ(connectsTo("A"), retry);
        advance(0.1);
        EXPECT_EQ(connectsTo("A"), retry + 1);
    }
    EXPECT_EQ(published, 0) << "a scheduled retry publishes nothing";
    // The fourth failure finds the three retries used up: its code and text become the status, and
    // the count returns to 0 for a later attempt.
    fake->publish(BLEDeviceEvent::deviceConnectFailed(133, QStringLiteral("A"), QStringLiteral("Refused")));
    EXPECT_EQ(session("A")->status, SessionStatus::error(133, "Refused"));
    EXPECT_EQ(session("A")->retryCount, 0);
    advance(10);
    EXPECT_EQ(connectsTo("A"), 4);
    sub.dispose();

    // With the setting off the first failure is final. The running bloc follows the change without
    // being rebuilt.
    changeSettings([](auto& s) { s.retryFailedConnections = false; });
    bloc->connect(QStringLiteral("B"));
    fake->publish(BLEDeviceEvent::deviceConnectFailed(7, QStringLiteral("B"), QStringLiteral("No")));
    EXPECT_EQ(session("B")->status, SessionStatus::error(7, "No"));
    advance(10);
    EXPECT_EQ(connectsTo("B"), 1);
}

TEST_F(AppBlocTest, AConnectionThatComesUpResetsTheRetryCount) {
    scanningBloc();
    bloc->connect(QStringLiteral("A"));
    for (int i = 0; i < 2; ++i) {
        fake->publish(BLEDeviceEvent::deviceConnectFailed(1, QStringLiteral("A"), QStringLiteral("x")));
        advance(2);
    }
    // The count stands at 2 here. Were it not reset, the second of the three failures below would
    // already end in an error.
    fake->publish(BLEDeviceEvent::deviceConnectionState(QStringLiteral("A"), DeviceConnectionState::connected));
    for (int i = 0; i < 3; ++i) {
        fake->publish(BLEDeviceEvent::deviceConnectFailed(1, QStringLiteral("A"), QStringLiteral("x")));
        advance(2);
    }
    EXPECT_EQ(session("A")->retryCount, 3);
    // One first attempt, two retries before the connection came up and three after it.
    EXPECT_EQ(connectsTo("A"), 6);
}

TEST_F(AppBlocTest, ADeviceThatNeverAnswersEndsInConnectionTimedOutAfterFourAttempts) {
    scanningBloc();
    bloc->connect(QStringLiteral("A"));
    // An attempt times out after 30 seconds and the next follows two seconds later, so the
    // attempts start at 0, 32, 64 and 96 seconds and the last one ends at 126.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        advance(29.9);
        // While a retry runs, the previous attempt's error stays on show.
        EXPECT_EQ(session("A")->status,
                  attempt == 1 ? SessionStatus::connecting() : SessionStatus::error(-1, "Connection timed out"));
        EXPECT_EQ(connectsTo("A"), attempt);
        advance(0.1);
        EXPECT_EQ(session("A")->status, SessionStatus::error(-1, "Connection timed out"));
        advance(2.0);
        EXPECT_EQ(connectsTo("A"), attempt + 1);
    }
    advance(30);
    // A timeout that is still to be retried shows code -1; the last one, with no retry left, shows
    // 0.
    EXPECT_EQ(session("A")->status, SessionStatus::error(0, "Connection timed out"));
    advance(120);
    EXPECT_EQ(connectsTo("A"), 4);
    EXPECT_EQ(scheduler->pendingCount(), 0u);
}

TEST_F(AppBlocTest, ADropReconnectsAfterTwoSecondsUnlessTheSessionIsClosed) {
    scanningBloc();
    bloc->connect(QStringLiteral("A"));
    bloc->connect(QStringLiteral("B"));
    for (const char* mac : {"A", "B"})
        fake->publish(BLEDeviceEvent::deviceConnectionState(QString::fromUtf8(mac), DeviceConnectionState::disconnected,
                                                            QStringLiteral("Link lost")));
    // The flag says whether a reconnection will follow; with autoReconnect switched off below, it
    // is false.
    EXPECT_EQ(session("A")->status, SessionStatus::disconnected(QStringLiteral("Link lost"), true));
    // B is already down, but closing still sends a disconnect, and it takes back the reconnection
    // due in two seconds.
    bloc->closeSession(QStringLiteral("B"));
    EXPECT_EQ(fake->macsOf("disconnect"), QStringList{"B"});
    advance(2.0);
    EXPECT_EQ(connectsTo("A"), 2);
    EXPECT_EQ(connectsTo("B"), 1) << "closing cancelled the reconnection";
    EXPECT_EQ(session("A")->status, SessionStatus::disconnected(QStringLiteral("Link lost"), true))
        << "the attempt leaves the status as it is";

    // Every drop schedules again, without limit.
    for (int i = 0; i < 5; ++i) {
        fake->publish(BLEDeviceEvent::deviceConnectionState(QStringLiteral("A"), DeviceConnectionState::disconnected));
        advance(2.0);
    }
    // The first connect, the reconnection after the first drop and one for each of the five drops
    // in the loop.
    EXPECT_EQ(connectsTo("A"), 7);

    changeSettings([](auto& s) { s.autoReconnect = false; });
    fake->publish(BLEDeviceEvent::deviceConnectionState(QStringLiteral("A"), DeviceConnectionState::disconnected));
    EXPECT_EQ(session("A")->status, SessionStatus::disconnected(std::nullopt, false));
    advance(10);
    EXPECT_EQ(connectsTo("A"), 7);
}

TEST_F(AppBlocTest, ClosingTheSelectedSessionSelectsItsLeftNeighbour) {
    struct Case {
        const char* close;
        // Null leaves nothing selected.
        const char* selected; // before closing
        std::optional<QString> expected;
    };
    // A session in the middle or at the right end passes the selection to the one on its left. A
    // has none there, so B, now the first, takes it. Closing a session that is not selected leaves
    // the selection as it is, even when that is none.
    const Case cases[] = {
        {"B", "B", QStringLiteral("A")}, {"C", "C", QStringLiteral("B")}, {"A", "A", QStringLiteral("B")},
        {"A", "C", QStringLiteral("C")}, {"B", nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.close);
        scanningBloc();
        for (const char* mac : {"A", "B", "C"}) bloc->connect(QString::fromUtf8(mac));
        // Opening the three leaves C selected, so each case sets its own selection before closing.
        bloc->select(c.selected ? std::optional<QString>(QString::fromUtf8(c.selected)) : std::nullopt);
        bloc->closeSession(QString::fromUtf8(c.close));
        EXPECT_EQ(bloc->selectedMac.value(), c.expected);
        EXPECT_EQ(bloc->sessions.value().size(), 2);
    }
    scanningBloc();
    bloc->connect(QStringLiteral("A"));
    bloc->closeSession(QStringLiteral("A"));
    EXPECT_EQ(bloc->selectedMac.value(), std::nullopt);
}

TEST_F(AppBlocTest, BluetoothOffRemembersSessionsAndOnReopensThemWithAutoReconnect) {
    scanningBloc();
    detect(QStringLiteral("A"), QStringLiteral("Heart"));
    bloc->connect(QStringLiteral("A"));
    bloc->connect(QStringLiteral("B"));
    bloc->select(QStringLiteral("A"));
    // With both requests answered, their timeouts are out of the way and B's reconnection is the
    // only scheduled work, which the count below depends on.
    fake->callsOf("connect")[0]->succeed(true);
    fake->callsOf("connect")[1]->succeed(true);
    fake->publish(BLEDeviceEvent::deviceConnectionState(QStringLiteral("B"), DeviceConnectionState::disconnected));
    ASSERT_EQ(scheduler->pendingCount(), 1u) << "B's reconnection";

    fake->setBluetoothState(BluetoothState::off);
    EXPECT_TRUE(bloc->sessions.value().isEmpty());
    EXPECT_EQ(bloc->selectedMac.value(), std::nullopt);
    EXPECT_TRUE(bloc->devices.value().isEmpty());
    EXPECT_EQ(bloc->state.value(), AppState::initial);
    // Remembered in the order of the tabs, B included although it was already down.
    EXPECT_EQ(bloc->btOffSessionMacs(), (QStringList{"A", "B"}));
    // What the scanner lists as waiting for Bluetooth: the sessions' devices, their names kept.
    ASSERT_EQ(bloc->waitingSessions.value().size(), 2);
    EXPECT_EQ(bloc->waitingSessions.value()[0]->name(), "Heart");
    EXPECT_EQ(bloc->waitingSessions.value()[1]->mac(), "B");
    EXPECT_EQ(scheduler->pendingCount(), 0u) << "pending reconnections are cancelled";
    EXPECT_TRUE(fake->macsOf("disconnect").isEmpty());

    // Counted while Bluetooth is off, so that the two new connects and the absence of a scan can
    // be told from what came before.
    const auto scans = fake->callsOf("startScan").size();
    const auto connects = fake->callsOf("connect").size();
    fake->setBluetoothState(BluetoothState::on);
    EXPECT_EQ(sessionMacs(), (QStringList{"A", "B"}));
    // The earlier selection of A does not come back: B, the last session in the order, is selected
    // now.
    EXPECT_EQ(bloc->selectedMac.value(), "B");
    // The sessions that went come back, with their devices (the scanner list was emptied).
    EXPECT_EQ(session("A")->device->name(), "Heart");
    EXPECT_EQ(fake->callsOf("connect").size(), connects + 2);
    EXPECT_EQ(fake->callsOf("startScan").size(), scans) << "restoring starts no scan";
    EXPECT_TRUE(bloc->btOffSessionMacs().isEmpty());
    EXPECT_TRUE(bloc->waitingSessions.value().isEmpty());
}

TEST_F(AppBlocTest, BluetoothOnWithoutAutoReconnectScansInstead) {
    scanningBloc();
    bloc->connect(QStringLiteral("A"));
    // Changed while the session is still open. When Bluetooth returns, the session is not
    // reopened, the remembered address is dropped and a scan starts as it would without sessions.
    changeSettings([](auto& s) { s.autoReconnect = false; });
    fake->setBluetoothState(BluetoothState::off);
    const auto scans = fake->callsOf("startScan").size();
    fake->setBluetoothState(BluetoothState::on);
    EXPECT_TRUE(bloc->sessions.value().isEmpty());
    EXPECT_TRUE(bloc->btOffSessionMacs().isEmpty());
    EXPECT_EQ(fake->callsOf("startScan").size(), scans + 1);
}

// The signal strength a session polled goes on being polled once Bluetooth is back and the
// session is ready again, also when a read still out as the link went failed (before Bluetooth
// was told off, or after); polling the user stopped stays stopped.
TEST_F(AppBlocTest, PollingThatBluetoothGoingAwayStoppedGoesOnWhenTheSessionIsBack) {
    // When the outstanding read fails, in relation to the link going down and Bluetooth being
    // reported off.
    enum class Read { none, failsWithTheLink, failsAfterOff };
    struct Case {
        const char* name;
        Read read;
        bool userStopped;
    };
    const Case cases[] = {
        {"no read out", Read::none, false},
        {"a read fails as the link drops", Read::failsWithTheLink, false},
        {"a read fails after Bluetooth went off", Read::failsAfterOff, false},
        {"the user had stopped it", Read::none, true},
    };
    const Error linkLost{QStringLiteral("CBErrorDomain"), 7, QStringLiteral("The peripheral disconnected")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake = ScriptedBLEDevice::awaitingAnswers(scheduler);
        // Reads wait for the test to answer them, so it can choose the moment at which one fails.
        fake->leavePending("readRSSI", 0);
        scanningBloc();
        bloc->connect(QStringLiteral("A"));
        // The three steps that bring a session to ready, in the order they must come. Used for the
        // first connection and for the one after Bluetooth returns, so it answers the newest call
        // each time.
        auto ready = [&] {
            fake->callsOf("connect").last()->succeed(true);
            fake->publish(BLEDeviceEvent::deviceConnectionState(QStringLiteral("A"), DeviceConnectionState::connected));
            fake->callsOf("discoverServices").last()->succeed(QList<BLEServicePtr>{});
        };
        ready();
        ASSERT_EQ(session("A")->status, SessionStatus::ready());
        // Kept to show below that the same session object comes back; its screen, and with it the
        // poller, survives only on that object.
        const DeviceSessionPtr kept = session("A");
        // The poller is placed on the session's own screen, where the bloc can reach it to stop it
        // and start it again.
        kept->screen->poller = std::make_shared<RSSIPoller>(QStringLiteral("A"), fake, kept->device, scheduler);
        RSSIPoller& poller = *kept->screen->poller;
        poller.start();
        // Answers the first read, so that waiting one interval sends the next.
        fake->callsOf("readRSSI").last()->succeed(-50);
        if (c.read != Read::none) scheduler->advanceBy(RSSIPoller::interval); // the next read goes out
        if (c.userStopped) poller.stop();

        // The failure comes before the disconnect here and after Bluetooth went off below. In
        // neither case may the failed read be taken for the user's wish to stop.
        if (c.read == Read::failsWithTheLink) fake->callsOf("readRSSI").last()->fail(linkLost);
        fake->publish(BLEDeviceEvent::deviceConnectionState(QStringLiteral("A"), DeviceConnectionState::disconnected));
        fake->setBluetoothState(BluetoothState::off);
        if (c.read == Read::failsAfterOff) fake->callsOf("readRSSI").last()->fail(linkLost);
        EXPECT_FALSE(poller.isRunning());
        fake->setBluetoothState(BluetoothState::on);
        ASSERT_EQ(session("A"), kept);
        ready();
        ASSERT_EQ(session("A")->status, SessionStatus::ready());
        // Polling goes on unless the user had stopped it, and the failure that came with the lost
        // link is not left standing as an error.
        EXPECT_EQ(poller.isRunning(), !c.userStopped);
        if (!c.userStopped) { EXPECT_EQ(poller.lastError(), std::nullopt); }
        bloc.reset();
    }
}

TEST_F(AppBlocTest, ResultsForAClosedSessionChangeNothingInTheList) {
    scanningBloc();
    bloc->connect(QStringLiteral("A"));
    // Starts a discovery, so that both it and the connect request are still open when the session
    // closes.
    fake->publish(BLEDeviceEvent::deviceConnectionState(QStringLiteral("A"), DeviceConnectionState::connected));
    bloc->closeSession(QStringLiteral("A"));
    fake->callsOf("discoverServices")[0]->succeed();
    fake->callsOf("connect")[0]->fail(toError(BLEError::connectFailed));
    // While the session was open, this event would have led to a retry and the next one to a
    // reconnection; the count of scheduled work shows that neither was set up.
    fake->publish(BLEDeviceEvent::deviceConnectFailed(1, QStringLiteral("A"), QStringLiteral("x")));
    fake->publish(BLEDeviceEvent::deviceConnectionState(QStringLiteral("A"), DeviceConnectionState::disconnected));
    EXPECT_TRUE(bloc->sessions.value().isEmpty());
    EXPECT_EQ(scheduler->pendingCount(), 0u);
}

// Closing a session's tab ends what the session kept while it was open: its log, what its screen
// showed and its signal-strength polling go, also for a screen that still holds the session on its
// way out, and the polling stops reading the device. The device opened again starts afresh.
TEST_F(AppBlocTest, AClosedSessionForgetsWhatItKeptAndTheDeviceOpensAgainAfresh) {
    fake->leavePending("readRSSI", 0);
    scanningBloc();
    detect(QStringLiteral("A"), QStringLiteral("Heart"));
    // Opens the device and brings it to ready, then hands back the session, or null if the list
    // has none for the address.
    auto open = [&] {
        bloc->connect(QStringLiteral("A"));
        fake->callsOf("connect").last()->succeed(true);
        fake->publish(BLEDeviceEvent::deviceConnectionState(QStringLiteral("A"), DeviceConnectionState::connected));
        fake->callsOf("discoverServices").last()->succeed(QList<BLEServicePtr>{});
        return session(QStringLiteral("A"));
    };
    // Stands for a screen that still holds the session: the object outlives its place in the list,
    // so what closing clears can be checked on it.
    const DeviceSessionPtr closed = open();
    ASSERT_EQ(closed->status, SessionStatus::ready());
    ASSERT_NE(closed->bloc, nullptr);
    // One received value makes one entry in the session's log, so there is something to lose on
    // closing.
    fake->publish(BLEDeviceEvent::characteristicValue(QStringLiteral("A"), QStringLiteral("2A37"), QByteArray("\x01")));
    ASSERT_EQ(closed->bloc->activity.value().size(), 1);
    closed->screen->selected = SessionScreenMemory::Selection{QStringLiteral("180D"), QStringLiteral("2A37"), 2};
    closed->screen->writeDrafts.insert(QStringLiteral("2A39"), {QStringLiteral("01"), true});
    closed->screen->poller = std::make_shared<RSSIPoller>(QStringLiteral("A"), fake, closed->device, scheduler);
    // A second owner, because closing clears the screen's pointer and the poller must still be
    // there to be asked whether it stopped.
    const std::shared_ptr<RSSIPoller> poller = closed->screen->poller;
    poller->start();
    fake->callsOf("readRSSI").last()->succeed(-50);

    bloc->closeSession(QStringLiteral("A"));
    EXPECT_EQ(closed->bloc, nullptr) << "the log goes with the session";
    EXPECT_FALSE(closed->screen->selected);
    EXPECT_TRUE(closed->screen->writeDrafts.isEmpty());
    EXPECT_EQ(closed->screen->poller, nullptr);
    EXPECT_FALSE(poller->isRunning());
    const auto reads = fake->callsOf("readRSSI").size();
    // Three intervals would have sent further reads if the poller were still scheduled.
    scheduler->advanceBy(RSSIPoller::interval * 3);
    EXPECT_EQ(fake->callsOf("readRSSI").size(), reads) << "nothing polls the closed device";

    // The same address gets a new session with an empty log and an empty screen, and no poller
    // until one is put there again.
    const DeviceSessionPtr again = open();
    ASSERT_NE(again, nullptr);
    ASSERT_NE(again->bloc, nullptr);
    EXPECT_TRUE(again->bloc->activity.value().isEmpty());
    EXPECT_FALSE(again->screen->selected);
    EXPECT_TRUE(again->screen->writeDrafts.isEmpty());
    EXPECT_EQ(again->screen->poller, nullptr);
    scheduler->advanceBy(RSSIPoller::interval * 3);
    EXPECT_EQ(fake->callsOf("readRSSI").size(), reads) << "the device opened again polls only once asked";
}

// A connection request (or discovery) that is never answered must not outlive its session: the bloc lets go of
// it when the session closes, when a new request for the address replaces it, when Bluetooth goes
// off (which ends every session), and when the bloc goes. Held on, its chain of callbacks would keep itself alive for good.
TEST_F(AppBlocTest, AnUnansweredConnectIsLetGoWhenItsSessionEnds) {
    enum class End { close, reconnect, bluetoothOff, release };
    struct Case {
        const char* name;
        End end;
    };
    const std::vector<Case> cases{
        {"session closed", End::close},
        {"reconnected", End::reconnect},
        {"Bluetooth off", End::bluetoothOff},
        {"bloc released", End::release},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fresh fake makes indexes 0 and 1 below this case's own requests.
        fake = ScriptedBLEDevice::awaitingAnswers(scheduler);
        scanningBloc();
        bloc->connect(QStringLiteral("A"));
        // The second address shows whether an ending reaches only A or the other request too.
        bloc->connect(QStringLiteral("B"));
        const auto first = fake->callsOf("connect")[0];
        const auto other = fake->callsOf("connect")[1];
        EXPECT_FALSE(first->disposed);
        // A connection that came up while the request stays unanswered: its discovery neither.
        fake->publish(BLEDeviceEvent::deviceConnectionState(QStringLiteral("A"), DeviceConnectionState::connected));
        ASSERT_EQ(fake->count("discoverServices"), 1);
        const auto discovery = fake->callsOf("discoverServices")[0];

        // Closing and reconnecting concern A alone, while Bluetooth going off and releasing the
        // bloc end what is open for B as well.
        switch (c.end) {
        case End::close: bloc->closeSession(QStringLiteral("A")); break;
        case End::reconnect: bloc->reconnect(QStringLiteral("A")); break;
        case End::bluetoothOff: fake->setBluetoothState(BluetoothState::off); break;
        case End::release: bloc.reset(); break;
        }
        EXPECT_TRUE(first->disposed);
        EXPECT_TRUE(first->pending()) << "only the wait for the answer ends, not the request";
        EXPECT_EQ(discovery->disposed, c.end != End::reconnect) << "a reconnection leaves the discovery to its answer";
        if (c.end == End::reconnect) {
            // The replaced request is let go, and the new one is a call of its own that the bloc
            // still waits for.
            ASSERT_EQ(connectsTo(QStringLiteral("A")), 2);
            EXPECT_FALSE(fake->callsOf("connect").last()->disposed);
            EXPECT_EQ(session(QStringLiteral("A"))->status, SessionStatus::connecting());
        }
        if (c.end == End::close || c.end == End::reconnect) {
            EXPECT_FALSE(other->disposed) << "another address's request carries on";
            // Answering B shows that its request is still listened to and not merely left
            // undisposed: the failure reaches B's status.
            other->fail(toError(BLEError::connectFailed));
            EXPECT_EQ(session(QStringLiteral("B"))->status, SessionStatus::error(-1, "Connection failed"));
        } else {
            EXPECT_TRUE(other->disposed);
        }
        // Already empty after the release case, where this does nothing; in the others the bloc
        // goes before the next case replaces the fake.
        bloc.reset();
    }
}
