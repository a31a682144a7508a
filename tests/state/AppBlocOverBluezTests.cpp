// The scanner and the sessions as a user meets them on Linux: AppBloc over the real central and
// its BlueZ platform, talking to a mock BlueZ (MockBluez.h) that behaves as bluetoothd does: it reports
// the devices it knows as soon as a scan starts, announces new ones with InterfacesAdded, loses
// its adapter when a dongle is pulled out, and never answers a Connect to a device out of range.

#include "state/AppBloc.h"

#include "EventLoop.h"
#include "MockBluez.h"
#include "PreferenceFixture.h"

#include "ble/BLECentralImpl.h"
#include "state/DeviceBloc.h"
#include "state/RSSIPoller.h"
#include "rx/Scheduler.h"

#include <QJsonArray>
#include <functional>
#include <vector>
#include <QJsonObject>

#include <gmock/gmock.h>

namespace ostrel {
namespace {

using test::MockBluez;
using test::waitUntil;

const QString bluezThermo = QStringLiteral("AA:BB:CC:DD:EE:01");
const QString bluezNameless = QStringLiteral("AA:BB:CC:DD:EE:02");

class AppBlocOverBluez : public test::PreferenceFixture {
protected:
    void SetUp() override {
        PreferenceFixture::SetUp();
        mock = MockBluez::instance();
        ASSERT_NE(mock, nullptr) << "the mock BlueZ did not start: " << MockBluez::startError().toStdString();
        if (qgetenv("DBUS_SYSTEM_BUS_ADDRESS") != mock->busAddress().toLocal8Bit())
            GTEST_SKIP() << "this process already uses another system bus";
        mock->reset();
        settings = std::make_shared<SettingsStore>();
    }

    void TearDown() override {
        sessionWatch.dispose();
        bloc.reset(); // shuts the central down
        central.reset();
        // What the shutdown answered late is delivered here, not in a later test's lap.
        test::processEvents();
        if (mock) mock->reset();
        PreferenceFixture::TearDown();
    }

    void start(rx::SchedulerPtr scheduler = rx::mainScheduler()) {
        central = std::make_shared<BLECentralImpl>(makeBluezCentralPlatform, nullptr, scheduler);
        bloc = std::make_unique<AppBloc>(central, settings, scheduler);
        sessionWatch = bloc->sessions.asObservable().subscribe([this](const QList<DeviceSessionPtr>& sessions) {
            for (const auto& s : sessions) statuses.append(s->status);
        });
        // As the scanner does when it first shows.
        central->prepare();
    }

    QStringList listed() const {
        QStringList macs;
        for (const DevicePtr& d : bloc->devices.value()) macs.append(d->mac());
        return macs;
    }

    DevicePtr listedDevice(const QString& mac) const {
        for (const DevicePtr& d : bloc->devices.value())
            if (d->mac() == mac) return d;
        return nullptr;
    }

    DeviceSessionPtr session(const QString& mac) const {
        for (const auto& s : bloc->sessions.value())
            if (s->mac == mac) return s;
        return nullptr;
    }

    bool searchingWith(const QStringList& macs) const {
        return bloc->state.value() == AppState::searching && listed() == macs;
    }

    int callsTo(const QString& path, const QString& method) {
        int n = 0;
        for (const QJsonValue& call : mock->callLog(path))
            if (call.toObject().value("method").toString() == method) ++n;
        return n;
    }

    // A device that can be connected, with one readable characteristic.
    QString addThermo() {
        const QString path = mock->addDevice(QStringLiteral("hci0"), bluezThermo, {{"name", "Thermo"}, {"rssi", -60}});
        const QString battery = mock->addService(path, QStringLiteral("180F"));
        batteryLevel = mock->addCharacteristic(battery, QStringLiteral("2A19"), {"read", "notify"}, QByteArray::fromHex("55"));
        return path;
    }

    // Thermo listed by the first scan and its session ready.
    void useThermo() {
        mock->addAdapter();
        addThermo();
        start();
        ASSERT_TRUE(waitUntil([&] { return searchingWith({bluezThermo}); }));
        bloc->connect(bluezThermo);
        ASSERT_TRUE(waitUntil([&] { return session(bluezThermo) && session(bluezThermo)->status == SessionStatus::ready(); }));
    }

    // Thermo, whose Connect requests BlueZ takes and never brings the link up for, and the bloc
    // started on a clock the test moves; Thermo's path.
    QString startWithASilentThermo() {
        mock->addAdapter();
        const QString path = addThermo();
        mock->setFailure(path, QStringLiteral("Connect"), QStringLiteral("silent"));
        clock = std::make_shared<rx::VirtualScheduler>();
        start(clock);
        return path;
    }

    MockBluez* mock = nullptr;
    QString batteryLevel; // Thermo's characteristic's path
    std::shared_ptr<rx::VirtualScheduler> clock;
    std::shared_ptr<SettingsStore> settings;
    std::shared_ptr<BLECentralImpl> central;
    std::unique_ptr<AppBloc> bloc;
    rx::Disposable sessionWatch;
    QList<SessionStatus> statuses; // every status every session showed, in order
};

// --- the scanner ---------------------------------------------------------------------------------

TEST_F(AppBlocOverBluez, DevicesBluezKnowsAreTheScansFirstDetectionsInOrder) {
    mock->addAdapter();
    QStringList known;
    for (int i = 0; i < 12; ++i) {
        const QString mac = QStringLiteral("AA:BB:CC:DD:EE:%1").arg(0x10 + i, 2, 16, QLatin1Char('0')).toUpper();
        mock->addDevice(QStringLiteral("hci0"), mac, {{"name", QStringLiteral("Dev %1").arg(i)}, {"rssi", -50 - i}});
        known.append(mac);
    }
    start(); // Bluetooth on starts the first scan

    // BlueZ hands its devices over while the scan starts, in its own (address) order; nothing
    // advertises again afterwards.
    ASSERT_TRUE(waitUntil([&] { return searchingWith(known); })) << listed().join(u' ').toStdString();
    EXPECT_EQ(listedDevice(known.first())->name(), QStringLiteral("Dev 0"));
    EXPECT_EQ(listedDevice(known.first())->signalStrength(), QList<int>{-50});

    // Refresh empties the list and the restarted scan fills it again with the same devices.
    bloc->refresh();
    EXPECT_TRUE(listed().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return searchingWith(known); })) << listed().join(u' ').toStdString();
}

TEST_F(AppBlocOverBluez, DeviceAppearingDuringTheScanIsListed) {
    mock->addAdapter();
    start();
    ASSERT_TRUE(waitUntil([&] { return bloc->state.value() == AppState::searching; }));

    mock->addDevice(QStringLiteral("hci0"), bluezThermo, {{"name", "Thermo"}, {"rssi", -60}});
    ASSERT_TRUE(waitUntil([&] { return searchingWith({bluezThermo}); }));
    EXPECT_EQ(listedDevice(bluezThermo)->name(), QStringLiteral("Thermo"));
}

TEST_F(AppBlocOverBluez, DeviceWithoutNameIsUnknownAndHiddenByOnlyNamed) {
    mock->addAdapter();
    mock->addDevice(QStringLiteral("hci0"), bluezThermo, {{"name", "Thermo"}, {"rssi", -60}});
    mock->addDevice(QStringLiteral("hci0"), bluezNameless, {{"rssi", -70}});
    start();
    ASSERT_TRUE(waitUntil([&] { return searchingWith({bluezThermo, bluezNameless}); }));

    // Not BlueZ's Alias, which it makes of the address ("AA-BB-CC-DD-EE-02").
    EXPECT_EQ(listedDevice(bluezNameless)->name(), QStringLiteral("Unknown"));
    AppFilters onlyNamed;
    onlyNamed.showOnlyNamed = true;
    const QList<DevicePtr> shown = AppBloc::filterDevices(bloc->devices.value(), onlyNamed);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first()->mac(), bluezThermo);
}

TEST_F(AppBlocOverBluez, ScanThatEndsByItselfEndsSearching) {
    const QString adapter = mock->addAdapter();
    mock->addDevice(QStringLiteral("hci0"), bluezThermo, {{"name", "Thermo"}, {"rssi", -60}});
    start();
    ASSERT_TRUE(waitUntil([&] { return searchingWith({bluezThermo}); }));

    // Discovery stops, and BlueZ cannot take it up again.
    mock->setFailure(adapter, QStringLiteral("StartDiscovery"), QStringLiteral("org.bluez.Error.Failed"),
                     QStringLiteral("Discovery refused"));
    mock->endDiscovery();
    ASSERT_TRUE(waitUntil([&] { return bloc->state.value() == AppState::initial; }));
    EXPECT_EQ(listed(), QStringList{bluezThermo}); // kept, as after a stop

    // Start Scan works again once BlueZ can discover.
    mock->setFailure(adapter, QStringLiteral("StartDiscovery"), QString());
    bloc->startScan(false);
    ASSERT_TRUE(waitUntil([&] { return searchingWith({bluezThermo}); }));
}

TEST_F(AppBlocOverBluez, ScanThatBluezRefusesLeavesTheScannerIdle) {
    const QString adapter = mock->addAdapter();
    mock->setFailure(adapter, QStringLiteral("StartDiscovery"), QStringLiteral("org.bluez.Error.Failed"),
                     QStringLiteral("Discovery refused"));
    start();
    ASSERT_TRUE(waitUntil([&] {
        return bloc->bluetoothState.value() == BluetoothState::on && callsTo(adapter, QStringLiteral("StartDiscovery")) > 0;
    }));
    // The refusal has come back through the central before the scanner could call it a scan.
    auto refused = std::make_shared<std::optional<rx::Result<rx::Unit>>>();
    central->startScan({}, true, std::nullopt).observeOnMain().subscribe([refused](rx::Result<rx::Unit> r) {
        refused->emplace(std::move(r));
    });
    ASSERT_TRUE(waitUntil([&] { return refused->has_value(); }));
    EXPECT_FALSE((*refused)->hasValue());
    EXPECT_EQ(bloc->state.value(), AppState::initial);
}

// --- the adapter going away and coming back -------------------------------------------------------

TEST_F(AppBlocOverBluez, AdapterRemovedAndAddedAgain) {
    mock->addAdapter();
    mock->addDevice(QStringLiteral("hci0"), bluezThermo, {{"name", "Thermo"}, {"rssi", -60}});
    start();
    ASSERT_TRUE(waitUntil([&] { return searchingWith({bluezThermo}); }));

    // The dongle is pulled out: nothing to scan with.
    mock->removeAdapter();
    ASSERT_TRUE(waitUntil([&] { return bloc->bluetoothState.value() == BluetoothState::notAvailable; }));
    EXPECT_EQ(bloc->state.value(), AppState::initial);

    // Plugged in again: Bluetooth is on, the first scan starts on the new adapter, and a device
    // it hears is listed.
    const QString adapter = mock->addAdapter();
    mock->addDevice(QStringLiteral("hci0"), bluezNameless, {{"rssi", -70}});
    ASSERT_TRUE(waitUntil([&] { return bloc->bluetoothState.value() == BluetoothState::on && searchingWith({bluezNameless}); }))
        << listed().join(u' ').toStdString();
    EXPECT_EQ(callsTo(adapter, QStringLiteral("StartDiscovery")), 1);

    mock->addDevice(QStringLiteral("hci0"), bluezThermo, {{"name", "Thermo"}, {"rssi", -60}});
    ASSERT_TRUE(waitUntil([&] { return searchingWith({bluezNameless, bluezThermo}); }));
}

TEST_F(AppBlocOverBluez, AdapterThatWentAwayIsMissingAndItsSessionsComeBackWithIt) {
    useThermo();
    if (HasFatalFailure()) return;
    ASSERT_FALSE(bloc->adapterLost.value());

    mock->removeAdapter();
    ASSERT_TRUE(waitUntil([&] { return bloc->bluetoothState.value() == BluetoothState::notAvailable; }));
    EXPECT_TRUE(bloc->adapterLost.value());
    EXPECT_EQ(session(bluezThermo), nullptr);

    // Plugged in again, with auto-reconnect on: the session is back and connected, and, as after
    // Bluetooth off and on, no scan starts while there are sessions to reconnect.
    ASSERT_TRUE(settings->relay.value().autoReconnect);
    const QString adapter = mock->addAdapter();
    addThermo();
    ASSERT_TRUE(waitUntil([&] { return session(bluezThermo) && session(bluezThermo)->status == SessionStatus::ready(); }));
    EXPECT_FALSE(bloc->adapterLost.value());
    EXPECT_EQ(bloc->state.value(), AppState::initial);
    EXPECT_EQ(callsTo(adapter, QStringLiteral("StartDiscovery")), 0);
    ASSERT_TRUE(waitUntil([&] { return session(bluezThermo)->device->name() == QStringLiteral("Thermo"); }));
}

TEST_F(AppBlocOverBluez, ComputerWithoutAdapterIsNotOneThatLostIt) {
    start();
    ASSERT_TRUE(waitUntil([&] { return bloc->bluetoothState.value() == BluetoothState::notAvailable; }));
    EXPECT_FALSE(bloc->adapterLost.value());

    // An adapter plugged in later is used at once: Bluetooth is on and the first scan hears.
    mock->addAdapter();
    mock->addDevice(QStringLiteral("hci0"), bluezThermo, {{"name", "Thermo"}, {"rssi", -60}});
    ASSERT_TRUE(waitUntil([&] { return bloc->bluetoothState.value() == BluetoothState::on && searchingWith({bluezThermo}); }))
        << listed().join(u' ').toStdString();
    EXPECT_FALSE(bloc->adapterLost.value());
}

TEST_F(AppBlocOverBluez, SecondAdapterKeepsTheScanGoing) {
    mock->addAdapter(QStringLiteral("hci0"));
    mock->addAdapter(QStringLiteral("hci1"));
    mock->addDevice(QStringLiteral("hci0"), bluezThermo, {{"name", "Thermo"}, {"rssi", -60}});
    start();
    ASSERT_TRUE(waitUntil([&] { return searchingWith({bluezThermo}); }));

    mock->removeAdapter(QStringLiteral("hci0"));
    mock->addDevice(QStringLiteral("hci1"), bluezNameless, {{"rssi", -70}});
    ASSERT_TRUE(waitUntil([&] { return searchingWith({bluezThermo, bluezNameless}); })) << listed().join(u' ').toStdString();
    EXPECT_EQ(bloc->bluetoothState.value(), BluetoothState::on);
}

TEST_F(AppBlocOverBluez, RefusedScanGivesBluezReason) {
    const QString adapter = mock->addAdapter();
    mock->setFailure(adapter, QStringLiteral("StartDiscovery"), QStringLiteral("org.bluez.Error.Failed"),
                     QStringLiteral("Discovery refused"));
    start(); // Bluetooth on starts the first scan, which BlueZ refuses
    ASSERT_TRUE(waitUntil([&] { return bloc->scanFailure.value() == QStringLiteral("Discovery refused"); }));
    EXPECT_EQ(bloc->state.value(), AppState::initial);

    mock->setFailure(adapter, QStringLiteral("StartDiscovery"), QString());
    bloc->startScan(false);
    ASSERT_TRUE(waitUntil([&] { return bloc->state.value() == AppState::searching; }));
    EXPECT_EQ(bloc->scanFailure.value(), std::nullopt);
}

// Every way of starting a scan while one runs stops it first; a refused start then leaves the
// adapter idle, and the scanner must say so with BlueZ's reason rather than go on "searching".
TEST_F(AppBlocOverBluez, RefusedRestartOnEveryPathLeavesTheScannerIdleWithTheReason) {
    const std::vector<std::pair<const char*, std::function<void(AppBloc&)>>> paths{
        {"Start Scan", [](AppBloc& b) { b.startScanWithFilters(); }},
        {"Refresh", [](AppBloc& b) { b.refresh(); }},
        {"service filter changed", [](AppBloc& b) {
             AppFilters f = b.filters.value();
             f.serviceUuid = QStringLiteral("180F");
             b.setFilters(f);
         }},
    };
    const QString adapter = mock->addAdapter();
    start();
    for (const auto& [name, startAgain] : paths) {
        SCOPED_TRACE(name);
        mock->setFailure(adapter, QStringLiteral("StartDiscovery"), QString());
        AppFilters plain = bloc->filters.value();
        plain.serviceUuid.clear();
        bloc->setFilters(plain);
        bloc->startScan(false);
        ASSERT_TRUE(waitUntil([&] { return bloc->state.value() == AppState::searching && !bloc->scanFailure.value(); }));
        mock->setFailure(adapter, QStringLiteral("StartDiscovery"), QStringLiteral("org.bluez.Error.Failed"),
                         QStringLiteral("Discovery refused"));
        startAgain(*bloc);
        ASSERT_TRUE(waitUntil([&] { return bloc->scanFailure.value() == QStringLiteral("Discovery refused"); }));
        EXPECT_EQ(bloc->state.value(), AppState::initial);
    }
}

TEST_F(AppBlocOverBluez, NameHeardAfterTheDeviceReachesItsRow) {
    mock->addAdapter();
    const QString path = mock->addDevice(QStringLiteral("hci0"), bluezThermo, {{"rssi", -60}});
    start();
    ASSERT_TRUE(waitUntil([&] { return searchingWith({bluezThermo}); }));
    ASSERT_EQ(listedDevice(bluezThermo)->name(), QStringLiteral("Unknown"));

    mock->setName(path, QStringLiteral("Thermo"));
    ASSERT_TRUE(waitUntil([&] { return listedDevice(bluezThermo)->name() == QStringLiteral("Thermo"); }));
}

// --- sessions ------------------------------------------------------------------------------------

// A sensor logged over notifications keeps being logged across a link drop: after the automatic
// reconnection and its discovery the session asks BlueZ again for every notification the user had
// on (a characteristic that only indicates among them), says so once each, and values flow again.
// One that BlueZ refuses then is logged with BlueZ's reason and shown off. Closing the session
// (the user's own disconnect) forgets them.
TEST_F(AppBlocOverBluez, NotificationsTheUserHadOnComeBackAfterAnAutomaticReconnect) {
    mock->addAdapter();
    const QString path = addThermo();
    const QString battery = batteryLevel;
    const QString thermometer = mock->addService(path, QStringLiteral("1809"));
    const QString measurement = mock->addCharacteristic(thermometer, QStringLiteral("2A1C"), {"indicate"});
    clock = std::make_shared<rx::VirtualScheduler>();
    start(clock);
    ASSERT_TRUE(waitUntil([&] { return searchingWith({bluezThermo}); }));
    bloc->connect(bluezThermo);
    ASSERT_TRUE(waitUntil([&] { return session(bluezThermo) && session(bluezThermo)->status == SessionStatus::ready(); }));
    const std::shared_ptr<DeviceBloc> device = session(bluezThermo)->bloc;
    ASSERT_NE(device, nullptr);
    auto characteristic = [&](const QString& uuid) {
        for (const auto& service : session(bluezThermo)->device->services())
            for (const auto& c : service->characteristics())
                if (c->uuid() == uuid) return c;
        return BLECharacteristicPtr();
    };
    auto entries = [&](ActivityEntry::Kind kind, const QString& uuid, const std::optional<QString>& message = {}) {
        int n = 0;
        for (const ActivityEntry& e : device->activity.value())
            n += e.kind == kind && e.characteristicUuid == uuid && (!message || e.message == message);
        return n;
    };
    auto valuesFlow = [&](const QString& chrc, const QString& uuid, const char* hex) {
        const int before = entries(ActivityEntry::Kind::notify, uuid);
        return mock->notify(chrc, QByteArray::fromHex(hex)) &&
               waitUntil([&] { return entries(ActivityEntry::Kind::notify, uuid) == before + 1; });
    };
    auto dropAndComeBack = [&] {
        mock->dropConnection(path);
        ASSERT_TRUE(waitUntil([&] {
            return session(bluezThermo)->status.kind == SessionStatus::Kind::disconnected && clock->pendingCount() > 0;
        }));
        clock->advanceBy(rx::seconds(AppBloc::reconnectDelay));
        ASSERT_TRUE(waitUntil([&] { return session(bluezThermo)->status == SessionStatus::ready(); }));
    };
    ASSERT_NE(characteristic(QStringLiteral("2A19")), nullptr);
    ASSERT_NE(characteristic(QStringLiteral("2A1C")), nullptr);

    // The battery sends its level as soon as it is subscribed to, before BlueZ answers.
    mock->notifyOnStart(battery, QByteArray::fromHex("55"));
    device->toggleNotify(*characteristic(QStringLiteral("2A19")));
    device->toggleNotify(*characteristic(QStringLiteral("2A1C")));
    const QSet<QString> both{QStringLiteral("2A19"), QStringLiteral("2A1C")};
    ASSERT_TRUE(waitUntil([&] { return device->notifyingUuids.value() == both; }));
    EXPECT_EQ(entries(ActivityEntry::Kind::notify, QStringLiteral("2A19")), 1) << "the value sent on subscribing";
    ASSERT_TRUE(valuesFlow(battery, QStringLiteral("2A19"), "56"));
    ASSERT_TRUE(valuesFlow(measurement, QStringLiteral("2A1C"), "00fe0100"));

    // And again when the subscription is asked for anew.
    mock->notifyOnStart(battery, QByteArray::fromHex("55"));
    const int batteryValues = entries(ActivityEntry::Kind::notify, QStringLiteral("2A19"));
    dropAndComeBack();
    if (HasFatalFailure()) return;
    const QString again = DeviceBloc::kNotificationsReenabled;
    ASSERT_TRUE(waitUntil([&] {
        return entries(ActivityEntry::Kind::info, QStringLiteral("2A19"), again) == 1 &&
               entries(ActivityEntry::Kind::info, QStringLiteral("2A1C"), again) == 1;
    }));
    EXPECT_EQ(entries(ActivityEntry::Kind::notify, QStringLiteral("2A19")), batteryValues + 1)
        << "the value sent on subscribing again";
    EXPECT_EQ(callsTo(battery, QStringLiteral("StartNotify")), 2);
    EXPECT_EQ(callsTo(measurement, QStringLiteral("StartNotify")), 2);
    EXPECT_EQ(device->notifyingUuids.value(), both);
    EXPECT_EQ(session(bluezThermo)->bloc, device) << "the session kept its log";
    ASSERT_TRUE(valuesFlow(battery, QStringLiteral("2A19"), "57"));
    ASSERT_TRUE(valuesFlow(measurement, QStringLiteral("2A1C"), "00ff0100"));

    // The next time BlueZ refuses one: the other comes back, the refused one is shown off, why.
    mock->setFailure(measurement, QStringLiteral("StartNotify"), QStringLiteral("org.bluez.Error.NotAuthorized"),
                     QStringLiteral("Insufficient authentication"));
    dropAndComeBack();
    if (HasFatalFailure()) return;
    const QString refused = DeviceBloc::kNotificationsNotReenabled + QStringLiteral("Insufficient authentication");
    ASSERT_TRUE(waitUntil([&] {
        return entries(ActivityEntry::Kind::error, QStringLiteral("2A1C"), refused) == 1 &&
               entries(ActivityEntry::Kind::info, QStringLiteral("2A19"), again) == 2;
    }));
    EXPECT_EQ(device->notifyingUuids.value(), QSet<QString>{QStringLiteral("2A19")});
    ASSERT_TRUE(valuesFlow(battery, QStringLiteral("2A19"), "58"));

    // The user closes the session and opens it again: nothing is asked for again.
    const int batteryStarts = callsTo(battery, QStringLiteral("StartNotify"));
    // Opened again once the central has told of the old link's end (the bloc hears it first): BlueZ
    // logs the Disconnect before that end reaches the central's thread and then the main one, and
    // an end arriving after the new session began would be taken for a drop of the new link.
    bool oldLinkDown = false;
    rx::Disposable linkWatch = central->events().subscribe([&](const BLEDeviceEvent& e) {
        const auto* change = e.as<BLEDeviceEvent::ConnectionStateChange>();
        if (change && change->mac == bluezThermo && change->state == DeviceConnectionState::disconnected)
            oldLinkDown = true;
    });
    bloc->closeSession(bluezThermo);
    ASSERT_TRUE(waitUntil([&] { return oldLinkDown; }));
    linkWatch.dispose();
    EXPECT_EQ(callsTo(path, QStringLiteral("Disconnect")), 1);
    bloc->connect(bluezThermo);
    ASSERT_TRUE(waitUntil([&] { return session(bluezThermo) && session(bluezThermo)->status == SessionStatus::ready(); }));
    ASSERT_NE(session(bluezThermo)->bloc, nullptr);
    EXPECT_NE(session(bluezThermo)->bloc, device);
    EXPECT_TRUE(session(bluezThermo)->bloc->notifyingUuids.value().isEmpty());
    EXPECT_TRUE(session(bluezThermo)->bloc->activity.value().isEmpty());
    test::processEvents();
    EXPECT_EQ(callsTo(battery, QStringLiteral("StartNotify")), batteryStarts);
}

// Bluetooth switched off and on, or bluetoothd leaving and coming back, while two sessions
// follow notifications: the sessions come back as the user left them, as after a dropped link.
// Each keeps its log (the record of the test under way), the notifications it had on (asked for
// again, once each, and their values logged as notifications), what its screen showed and its
// signal-strength polling.
TEST_F(AppBlocOverBluez, SessionsComeBackWholeAfterBluetoothWasAway) {
    enum class Away { poweredOff, bluetoothdRestarted };
    struct Case {
        const char* name;
        Away away;
    };
    for (const Case& c : {Case{"powered off and on", Away::poweredOff},
                          Case{"bluetoothd restarted", Away::bluetoothdRestarted}}) {
        SCOPED_TRACE(c.name);
        mock->reset();
        mock->addAdapter();
        addThermo();
        const QString pulsePath = mock->addDevice(QStringLiteral("hci0"), bluezNameless, {{"rssi", -70}});
        const QString heartRate = mock->addCharacteristic(mock->addService(pulsePath, QStringLiteral("180D")),
                                                          QStringLiteral("2A37"), {"notify"});
        const QList<std::pair<QString, QString>> followed{{bluezThermo, batteryLevel}, {bluezNameless, heartRate}};
        const QStringList uuids{QStringLiteral("2A19"), QStringLiteral("2A37")};
        start();
        ASSERT_TRUE(waitUntil([&] { return searchingWith({bluezThermo, bluezNameless}); }));

        struct Kept {
            DeviceSessionPtr session;
            std::shared_ptr<DeviceBloc> bloc;
            std::shared_ptr<SessionScreenMemory> screen;
            QUuid firstEntry;
        };
        QList<Kept> kept;
        for (int i = 0; i < 2; ++i) {
            const QString mac = followed[i].first;
            bloc->connect(mac);
            ASSERT_TRUE(waitUntil([&] { return session(mac) && session(mac)->status == SessionStatus::ready(); }));
            const DeviceSessionPtr s = session(mac);
            ASSERT_NE(s->bloc, nullptr);
            s->bloc->toggleNotify(*s->device->services().first()->characteristics().first());
            ASSERT_TRUE(waitUntil([&] { return s->bloc->notifyingUuids.value() == QSet<QString>{uuids[i]}; }));
            ASSERT_TRUE(mock->notify(followed[i].second, QByteArray::fromHex("41")));
            ASSERT_TRUE(waitUntil([&] { return s->bloc->activity.value().size() == 2; }));
            // What the user set up on its screen.
            s->screen->selected = SessionScreenMemory::Selection{s->device->services().first()->uuid(), uuids[i], 0x10};
            s->screen->poller = std::make_shared<RSSIPoller>(mac, central, s->device);
            s->screen->poller->start();
            kept.append({s, s->bloc, s->screen, s->bloc->activity.value().first().id});
        }
        const QString selected = *bloc->selectedMac.value();

        if (c.away == Away::poweredOff) mock->setPowered(QStringLiteral("hci0"), false);
        else mock->releaseBusName();
        ASSERT_TRUE(waitUntil([&] { return bloc->sessions.value().isEmpty(); }));
        ASSERT_EQ(bloc->waitingSessions.value().size(), 2);
        EXPECT_EQ(bloc->waitingSessions.value()[0], kept[0].session->device);
        if (c.away == Away::poweredOff) mock->setPowered(QStringLiteral("hci0"), true);
        else mock->takeBusName();

        ASSERT_TRUE(waitUntil([&] {
            for (const auto& k : kept)
                if (!session(k.session->mac) || session(k.session->mac)->status != SessionStatus::ready()) return false;
            return true;
        }));
        EXPECT_EQ(*bloc->selectedMac.value(), selected);
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(uuids[i].toStdString());
            const DeviceSessionPtr s = session(followed[i].first);
            EXPECT_EQ(s, kept[i].session);
            ASSERT_EQ(s->bloc, kept[i].bloc) << "the session came back without its log";
            EXPECT_EQ(s->bloc->activity.value().first().id, kept[i].firstEntry);
            EXPECT_EQ(s->screen, kept[i].screen);
            EXPECT_EQ(s->screen->selected->uuid, uuids[i]);
            // Asked for again at BlueZ, said once in the log, the bell still on.
            ASSERT_TRUE(waitUntil([&] {
                int again = 0;
                for (const ActivityEntry& e : s->bloc->activity.value())
                    again += e.message == DeviceBloc::kNotificationsReenabled;
                return again == 1;
            }));
            EXPECT_EQ(s->bloc->notifyingUuids.value(), QSet<QString>{uuids[i]});
            EXPECT_EQ(callsTo(followed[i].second, QStringLiteral("StartNotify")), 2);
            // The values that then arrive are logged as notifications.
            const qsizetype before = s->bloc->activity.value().size();
            ASSERT_TRUE(mock->notify(followed[i].second, QByteArray::fromHex("42")));
            ASSERT_TRUE(waitUntil([&] { return s->bloc->activity.value().size() == before + 1; }));
            EXPECT_EQ(s->bloc->activity.value().last().kind, ActivityEntry::Kind::notify);
            EXPECT_EQ(s->bloc->activity.value().last().data, QByteArray::fromHex("42"));
            // Polling goes on.
            ASSERT_NE(s->screen->poller, nullptr);
            EXPECT_TRUE(s->screen->poller->isRunning());
            EXPECT_EQ(s->screen->poller->lastError(), std::nullopt);
        }
        kept.clear();
        sessionWatch.dispose();
        bloc.reset();
        central.reset();
        test::processEvents();
    }
}

TEST_F(AppBlocOverBluez, ConnectThatNeverAnswersTimesOutFourTimesThenStops) {
    const QString path = startWithASilentThermo();
    ASSERT_TRUE(waitUntil([&] { return bloc->state.value() == AppState::searching; }));

    const QString timedOut = QStringLiteral("Connection timed out");
    bloc->connect(bluezThermo);
    for (int attempt = 1; attempt <= 4; ++attempt) {
        SCOPED_TRACE(attempt);
        // The attempt is under way and its timeout (the default 30 s) is set.
        ASSERT_TRUE(waitUntil([&] { return callsTo(path, QStringLiteral("Connect")) == attempt && clock->pendingCount() == 1; }));
        clock->advanceBy(rx::seconds(30.0));
        if (attempt < 4) {
            // Each timed-out attempt shows why and is tried again 2 s later.
            ASSERT_TRUE(waitUntil([&] {
                return session(bluezThermo)->status == SessionStatus::error(-1, timedOut) && clock->pendingCount() == 1;
            }));
            clock->advanceBy(rx::seconds(2.0));
        }
    }
    ASSERT_TRUE(waitUntil([&] { return session(bluezThermo)->status == SessionStatus::error(0, timedOut); }));

    // No fifth attempt, whatever auto-reconnect says (it is on).
    ASSERT_TRUE(settings->relay.value().autoReconnect);
    clock->advanceBy(rx::seconds(60.0));
    test::processEvents();
    EXPECT_EQ(callsTo(path, QStringLiteral("Connect")), 4);
    EXPECT_EQ(session(bluezThermo)->status, SessionStatus::error(0, timedOut));
    // A cancelled attempt is not a dropped link.
    for (const SessionStatus& s : statuses) EXPECT_NE(s.kind, SessionStatus::Kind::disconnected);
}

// A timeout too long to count, read from a damaged settings record, has no end: the attempt
// waits for the link as long as it takes, instead of timing out at once.
TEST_F(AppBlocOverBluez, ATimeoutTooLongToCountFromADamagedRecordNeverEndsTheAttempt) {
    plant(SettingsStore::kPreferenceKey, QStringLiteral(R"({"connectionTimeout":1e308})"));
    settings = std::make_shared<SettingsStore>();
    ASSERT_EQ(settings->relay.value().connectionTimeout, 1e308);
    const QString path = startWithASilentThermo();
    ASSERT_TRUE(waitUntil([&] { return bloc->state.value() == AppState::searching; }));

    bloc->connect(bluezThermo);
    ASSERT_TRUE(waitUntil([&] { return callsTo(path, QStringLiteral("Connect")) == 1; }));
    test::processEvents();
    EXPECT_EQ(clock->pendingCount(), 0u) << "the attempt has a time limit";
    clock->advanceBy(rx::seconds(7 * 24 * 3600.0));
    // A request that the central's queue answers after whatever a timer set going there.
    bool answered = false;
    rx::Disposable probe = central->discoverServices(bluezNameless, std::nullopt).observeOnMain().subscribe(
        [&](const rx::Result<QList<BLEServicePtr>>&) { answered = true; });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    test::processEvents();
    EXPECT_EQ(session(bluezThermo)->status, SessionStatus::connecting());
    EXPECT_EQ(callsTo(path, QStringLiteral("Connect")), 1);
}

TEST_F(AppBlocOverBluez, RefusedConnectShowsBluezReason) {
    mock->addAdapter();
    const QString path = addThermo();
    mock->setFailure(path, QStringLiteral("Connect"), QStringLiteral("org.bluez.Error.Failed"),
                     QStringLiteral("Page Timeout"));
    settings->update([](SettingsStore::State& s) { s.retryFailedConnections = false; });
    start();
    ASSERT_TRUE(waitUntil([&] { return bloc->state.value() == AppState::searching; }));

    bloc->connect(bluezThermo);
    ASSERT_TRUE(waitUntil([&] { return session(bluezThermo)->status.kind == SessionStatus::Kind::error; }));
    EXPECT_EQ(session(bluezThermo)->status.message, QStringLiteral("Page Timeout"));
}

TEST_F(AppBlocOverBluez, SessionRestoredAfterPowerCycleTakesTheDeviceWhenSeen) {
    useThermo();
    if (HasFatalFailure()) return;

    mock->setPowered(QStringLiteral("hci0"), false);
    ASSERT_TRUE(waitUntil([&] { return bloc->bluetoothState.value() == BluetoothState::off && !session(bluezThermo); }));
    mock->setPowered(QStringLiteral("hci0"), true);
    // Restored with a stand-in (the scanner's list was emptied with Bluetooth off) that takes the
    // name BlueZ holds as it connects.
    ASSERT_TRUE(waitUntil([&] { return session(bluezThermo) && session(bluezThermo)->status == SessionStatus::ready(); }));
    const DevicePtr standIn = session(bluezThermo)->device;
    EXPECT_EQ(standIn->name(), QStringLiteral("Thermo"));
    const QList<BLEServicePtr> services = standIn->services();
    EXPECT_FALSE(services.isEmpty());

    // The scanner sees the device again: the session shows it as the list does.
    bloc->startScan(false);
    ASSERT_TRUE(waitUntil([&] { return searchingWith({bluezThermo}); }));
    EXPECT_EQ(session(bluezThermo)->device, listedDevice(bluezThermo));
    EXPECT_EQ(session(bluezThermo)->device->name(), QStringLiteral("Thermo"));
    EXPECT_EQ(session(bluezThermo)->device->lastSignalStrength(), -60);
    EXPECT_EQ(session(bluezThermo)->device->services(), services);
}

} // namespace
} // namespace ostrel
