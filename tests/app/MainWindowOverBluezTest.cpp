// The whole main window over the real Bluetooth stack: the composition root's central, BlueZ's D-Bus API
// and a mock BlueZ on a private system bus (MockBluez.h), with the kit's animations running. It
// scans, opens a device, reads and subscribes, loses the adapter (a dongle pulled out) and gets
// it back, as a user would meet it.

#include "MockBluez.h"
#include "WholeAppFixture.h"

#include "ble/BLECentralImpl.h"
#include "state/AppBloc.h"
#include "state/DeviceBloc.h"
#include "ui/main/CharacteristicViews.h"
#include "ui/main/DeviceList.h"
#include "ui/main/DeviceManageView.h"
#include "ui/main/ActivityPanel.h"
#include "ui/main/DeviceRow.h"
#include "ui/main/RSSIChartView.h"
#include "ui/main/RootView.h"
#include "ui/main/ScannerView.h"
#include "ui/main/SessionArea.h"
#include "ui/kit/ChromeTabBar.h"
#include "ui/main/ValueDisplay.h"

#include <QJsonArray>
#include <QJsonObject>

namespace ostrel::test {
namespace {

const QString mockThermoMac = QStringLiteral("AA:BB:CC:DD:EE:01");
const QString mockNamelessMac = QStringLiteral("AA:BB:CC:DD:EE:02");
const QString mockBatteryLevelUuid = QStringLiteral("2A19");

class MainWindowOverBluez : public WholeAppFixture {
protected:
    void SetUp() override {
        WholeAppFixture::SetUp();
        mock = MockBluez::instance();
        ASSERT_NE(mock, nullptr) << "the mock BlueZ did not start: " << MockBluez::startError().toStdString();
        if (qgetenv("DBUS_SYSTEM_BUS_ADDRESS") != mock->busAddress().toLocal8Bit())
            GTEST_SKIP() << "this process already uses another system bus";
        mock->reset();
    }
    void TearDown() override {
        WholeAppFixture::TearDown();
        if (mock) mock->reset();
    }

    void launch() {
        AppContainer::Options o = realTimeOptions();
        o.makeCentral = [] { return std::make_shared<BLECentralImpl>(); };
        start(o);
        app->window()->resize(1440, 900);
        ASSERT_EQ(app->currentScreen(), RootScreen::main);
    }

    // The device as bluetoothd lists it: a name, a battery level to read and to follow.
    void addThermo() {
        const QString path =
            mock->addDevice(QStringLiteral("hci0"), mockThermoMac, {{"name", "Thermo"}, {"rssi", -58}});
        const QString battery = mock->addService(path, QStringLiteral("180F"));
        batteryLevel = mock->addCharacteristic(battery, mockBatteryLevelUuid, {"read", "notify"}, QByteArray::fromHex("55"));
    }

    AppBloc& bloc() const { return *app->container().appBloc; }
    ScannerView* scanner() const { return qobject_cast<ScannerView*>(app->rootView()->currentScreen()); }
    DeviceManageView* browser() const {
        return scanner() ? qobject_cast<DeviceManageView*>(scanner()->sessionArea()->content()) : nullptr;
    }
    DeviceRow* rowOf(const QString& mac) const { return scanner() ? scanner()->deviceList()->rowFor(mac) : nullptr; }
    void click(QWidget* w, QPoint at = QPoint(-1, -1)) {
        ASSERT_NE(w, nullptr);
        // With animations on, what was just put up may still be on its way in.
        QPointer<QWidget> target = w;
        ASSERT_TRUE(waitUntil([&] { return target && target->isVisible(); }));
        QTest::mouseClick(w, Qt::LeftButton, {}, at.x() < 0 ? w->rect().center() : at);
        processEvents();
    }
    CharacteristicRow* rowOfCharacteristic(const QString& uuid) const {
        if (!browser()) return nullptr;
        for (CharacteristicRow* row : browser()->characteristicRows())
            if (row->characteristic().uuid == uuid) return row;
        return nullptr;
    }
    void selectCharacteristic(const QString& uuid) {
        // The session's screen slides in; its rows take clicks once shown.
        ASSERT_TRUE(waitUntil([&] { return rowOfCharacteristic(uuid) && rowOfCharacteristic(uuid)->isVisible(); }));
        click(rowOfCharacteristic(uuid), QPoint(10, 10));
        ASSERT_TRUE(waitUntil([&] { return browser() && browser()->editor(); }));
        ASSERT_EQ(browser()->editor()->characteristic().uuid, uuid);
    }
    int activityOf(ActivityEntry::Kind kind) const {
        int n = 0;
        for (const ActivityEntry& e : browser()->bloc().activity.value()) n += e.kind == kind;
        return n;
    }
    // Opens the device's session and reads and follows its battery level.
    void useThermo() {
        click(rowOf(mockThermoMac), QPoint(30, 20));
        ASSERT_TRUE(waitUntil([&] { return browser() != nullptr; }));
        selectCharacteristic(mockBatteryLevelUuid);
        if (HasFatalFailure()) return;
        const int reads = activityOf(ActivityEntry::Kind::read);
        click(browser()->editor()->readButton());
        ASSERT_TRUE(waitUntil([&] { return activityOf(ActivityEntry::Kind::read) > reads; }));
        // The screen shows what the log took at its next frame.
        ASSERT_TRUE(waitUntil([&] { return browser()->editor()->valueDisplay() != nullptr; }));
        click(browser()->editor()->notifyButton());
        ASSERT_TRUE(waitUntil([&] { return browser()->bloc().notifyingUuids.value().contains(mockBatteryLevelUuid); }));
        const int notified = activityOf(ActivityEntry::Kind::notify);
        ASSERT_TRUE(mock->notify(batteryLevel, QByteArray::fromHex("56")));
        ASSERT_TRUE(waitUntil([&] { return activityOf(ActivityEntry::Kind::notify) > notified; }));
    }

    MockBluez* mock = nullptr;
    QString batteryLevel;
};

TEST_F(MainWindowOverBluez, ScanUseLoseTheAdapterAndGetItBack) {
    mock->addAdapter();
    addThermo();
    mock->addDevice(QStringLiteral("hci0"), mockNamelessMac, {{"rssi", -80}});
    launch();

    // The devices BlueZ already knows fill the list as the first scan starts.
    ASSERT_TRUE(waitUntil([&] { return rowOf(mockThermoMac) && rowOf(mockNamelessMac); }));
    EXPECT_EQ(bloc().state.value(), AppState::searching);
    EXPECT_EQ(rowOf(mockThermoMac)->nameText(), QStringLiteral("Thermo"));
    EXPECT_EQ(rowOf(mockNamelessMac)->nameText(), QStringLiteral("Unknown"));

    useThermo();
    if (HasFatalFailure()) return;
    const std::weak_ptr<DeviceBloc> thermoLog = bloc().sessions.value().first()->bloc;
    const qsizetype logged = browser()->bloc().activity.value().size();

    // A second session, so that two wait for the adapter.
    click(rowOf(mockNamelessMac), QPoint(30, 20));
    ASSERT_TRUE(waitUntil([&] { return bloc().sessions.value().size() == 2; }));

    // The dongle is pulled out: Bluetooth is not available, nothing scans.
    mock->removeAdapter();
    ASSERT_TRUE(waitUntil([&] { return bloc().bluetoothState.value() == BluetoothState::notAvailable; }));
    EXPECT_EQ(bloc().state.value(), AppState::initial);
    // The sessions lost their links with the adapter; where their tabs were, the user reads which
    // sessions wait for it.
    ASSERT_TRUE(waitUntil([&] { return browser() == nullptr; }));
    SessionArea* area = scanner()->sessionArea();
    ASSERT_TRUE(waitUntil([&] { return area->showsWaiting(); }));
    EXPECT_EQ(area->waitingTitle(), QStringLiteral("Waiting for the Bluetooth adapter"));
    EXPECT_EQ(area->waitingText(), QStringLiteral("Thermo \u00B7 AA:BB:CC:DD:EE:01\nUnknown \u00B7 AA:BB:CC:DD:EE:02\n"
                                                  "These sessions reopen when it is back."));

    // Plugged in again: the sessions come back by themselves and, as after Bluetooth off and on,
    // no scan starts while there are sessions to reconnect; the list keeps what it heard.
    mock->addAdapter();
    addThermo();
    ASSERT_TRUE(waitUntil([&] { return bloc().bluetoothState.value() == BluetoothState::on; }));
    ASSERT_TRUE(waitUntil([&] { return !scanner()->sessionArea()->showsWaiting(); }));
    EXPECT_EQ(bloc().sessions.value().size(), 2);
    EXPECT_EQ(bloc().state.value(), AppState::initial);
    EXPECT_NE(rowOf(mockThermoMac), nullptr);
    click(scanner()->sessionArea()->tabBar()->tabFor(mockThermoMac), QPoint(20, 10));
    ASSERT_TRUE(waitUntil([&] { return bloc().selectedMac.value() == mockThermoMac; }));

    // The session works again once reconnected, with what it had: its log, and the battery level
    // it followed, asked for again and logged as notifications.
    bloc().reconnect(mockThermoMac);
    ASSERT_TRUE(waitUntil([&] { return browser() != nullptr; }));
    ASSERT_EQ(&browser()->bloc(), thermoLog.lock().get());
    EXPECT_GE(browser()->bloc().activity.value().size(), logged);
    EXPECT_EQ(browser()->selectedCharacteristic()->uuid, mockBatteryLevelUuid);
    ASSERT_TRUE(waitUntil([&] {
        return browser()->bloc().notifyingUuids.value().contains(mockBatteryLevelUuid) &&
               rowOfCharacteristic(mockBatteryLevelUuid) && rowOfCharacteristic(mockBatteryLevelUuid)->showsBell();
    }));
    const int notified = activityOf(ActivityEntry::Kind::notify);
    ASSERT_TRUE(mock->notify(batteryLevel, QByteArray::fromHex("57")));
    ASSERT_TRUE(waitUntil([&] { return activityOf(ActivityEntry::Kind::notify) > notified; }));
}

// What the user set up in a session stays while its tab is open: a click on another session's tab,
// or a visit to Settings, shows the same selection, value, log and signal-strength polling on
// return (the log even takes what arrived meanwhile); closing the tab ends them.
TEST_F(MainWindowOverBluez, ASessionKeepsWhatTheUserSetUpAcrossTabSwitchesAndSettings) {
    mock->addAdapter();
    addThermo();
    mock->addDevice(QStringLiteral("hci0"), mockNamelessMac, {{"rssi", -80}});
    launch();
    ASSERT_TRUE(waitUntil([&] { return rowOf(mockThermoMac) && rowOf(mockNamelessMac); }));
    useThermo();
    if (HasFatalFailure()) return;
    click(browser()->chart()->toggleButton());
    ASSERT_TRUE(waitUntil([&] { return browser()->chart()->poller()->isRunning(); }));
    std::weak_ptr<DeviceBloc> kept;
    std::weak_ptr<RSSIPoller> poller;
    for (const auto& session : bloc().sessions.value())
        if (session->mac == mockThermoMac) {
            kept = session->bloc;
            poller = session->screen->poller;
        }
    ASSERT_EQ(kept.lock().get(), &browser()->bloc());
    QList<ActivityEntry> log = browser()->bloc().activity.value();
    ASSERT_GE(log.size(), 4);
    ASSERT_FALSE(poller.expired());

    auto expectKept = [&](const char* when) {
        SCOPED_TRACE(when);
        ASSERT_TRUE(waitUntil([&] { return browser() && browser()->editor() && browser()->editor()->valueDisplay(); }));
        EXPECT_EQ(browser()->selectedCharacteristic()->uuid, mockBatteryLevelUuid);
        EXPECT_EQ(browser()->editor()->valueDisplay()->value(), log.last().data.value_or(QByteArray()));
        EXPECT_EQ(browser()->bloc().activity.value().size(), log.size());
        ASSERT_TRUE(waitUntil([&] { return browser()->activityPanel()->countText() == QString::number(log.size()); }))
            << browser()->activityPanel()->countText().toStdString();
        EXPECT_FALSE(browser()->activityPanel()->showsEmptyState());
        EXPECT_TRUE(browser()->chart()->poller()->isRunning());
        EXPECT_EQ(browser()->chart()->toggleButton()->text(), QStringLiteral("Stop"));
        EXPECT_TRUE(rowOfCharacteristic(mockBatteryLevelUuid)->showsBell());
    };
    for (int lap = 1; lap <= 2; ++lap) {
        SCOPED_TRACE(lap);
        // The other session's tab (the first lap opens it from the list).
        if (lap == 1) click(rowOf(mockNamelessMac), QPoint(30, 20));
        else click(scanner()->sessionArea()->tabBar()->tabFor(mockNamelessMac), QPoint(20, 10));
        ASSERT_TRUE(waitUntil([&] { return bloc().selectedMac.value() == mockNamelessMac; }));
        ASSERT_TRUE(waitUntil([&] { return browser() == nullptr || browser()->nameText() != QStringLiteral("Thermo"); }));
        // A value that arrives meanwhile reaches the session's log.
        ASSERT_TRUE(mock->notify(batteryLevel, QByteArray::fromHex(lap == 1 ? "60" : "61")));
        ASSERT_TRUE(waitUntil([&] { return kept.lock()->activity.value().size() == log.size() + 1; }));
        log = kept.lock()->activity.value();
        click(scanner()->sessionArea()->tabBar()->tabFor(mockThermoMac), QPoint(20, 10));
        ASSERT_TRUE(waitUntil([&] { return bloc().selectedMac.value() == mockThermoMac; }));
        expectKept("back on its tab");
        if (HasFatalFailure()) return;
    }

    app->rootView()->setSelection(SidebarSection::settings);
    ASSERT_TRUE(waitUntil([&] { return scanner() == nullptr; }));
    app->rootView()->setSelection(SidebarSection::home);
    expectKept("back from Settings");
    if (HasFatalFailure()) return;
    EXPECT_EQ(&browser()->bloc(), kept.lock().get());

    // Closing the tab ends what it kept: the log, the notifications and the polling.
    bloc().closeSession(mockThermoMac);
    ASSERT_TRUE(waitUntil([&] {
        // The screen that showed them goes once the loop it was closed in has turned.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return kept.expired() && poller.expired();
    })) << kept.use_count() << " " << poller.use_count();
}

// A write BlueZ refuses (one without response too long for the link's MTU, or one the device
// answers with an ATT error) shows as refused, with BlueZ's reason, and its bytes never become
// the characteristic's last value: the editor goes on showing the value written before.
TEST_F(MainWindowOverBluez, ARefusedWriteShowsWhyAndIsNotTheLastValue) {
    struct Case {
        const char* name;
        QString uuid;
        QStringList flags;
        QString typed;
        QString failure, failureText; // set on the characteristic's WriteValue
        QString shown;                // the error entry's words
    };
    const QList<Case> cases{
        {"without response, longer than the MTU allows", QStringLiteral("6E400002-B5A3-F393-E0A9-E50E24DCCA9E"),
         {"write-without-response"}, QStringLiteral("AA BB CC DD EE FF 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE"),
         {}, {}, QStringLiteral("Failed to initiate write")},
        {"with response, refused by the device", QStringLiteral("2A39"), {"write"}, QStringLiteral("AA BB"),
         QStringLiteral("org.bluez.Error.NotPermitted"), QStringLiteral("Write not permitted"),
         QStringLiteral("ATT 0x03 Write Not Permitted: Write not permitted")},
    };
    mock->addAdapter();
    addThermo();
    const QString service = mock->addService(QStringLiteral("/org/bluez/hci0/dev_AA_BB_CC_DD_EE_01"),
                                             QStringLiteral("6E400001-B5A3-F393-E0A9-E50E24DCCA9E"));
    QStringList paths;
    for (const Case& c : cases) paths.append(mock->addCharacteristic(service, c.uuid, c.flags));
    launch();
    ASSERT_TRUE(waitUntil([&] { return rowOf(mockThermoMac) != nullptr; }));
    click(rowOf(mockThermoMac), QPoint(30, 20));
    ASSERT_TRUE(waitUntil([&] { return browser() != nullptr; }));

    auto write = [&](const QString& typed) {
        QLineEdit* field = browser()->editor()->writeField();
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, typed);
        processEvents();
        click(browser()->editor()->writeButton());
    };
    for (int i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        selectCharacteristic(c.uuid);
        if (HasFatalFailure()) return;
        write(QStringLiteral("01"));
        ASSERT_TRUE(waitUntil([&] {
            return browser()->editor()->valueDisplay() &&
                   browser()->editor()->valueDisplay()->value() == QByteArray::fromHex("01");
        }));
        if (!c.failure.isEmpty()) mock->setFailure(paths[i], QStringLiteral("WriteValue"), c.failure, c.failureText);

        const int errors = activityOf(ActivityEntry::Kind::error);
        write(c.typed);
        ASSERT_TRUE(waitUntil([&] { return activityOf(ActivityEntry::Kind::error) == errors + 1; }))
            << "the refused write passed for written";
        const QList<ActivityEntry> log = browser()->bloc().activity.value();
        ASSERT_GE(log.size(), 2);
        EXPECT_EQ(log.last().message, c.shown);
        EXPECT_EQ(log.at(log.size() - 2).kind, ActivityEntry::Kind::write);
        EXPECT_TRUE(log.at(log.size() - 2).failed);
        // The screen has taken the log's answer by its next frame.
        ASSERT_TRUE(waitUntil([&] { return browser()->activityPanel()->countText() == QString::number(log.size()); }));
        ASSERT_NE(browser()->editor()->valueDisplay(), nullptr);
        EXPECT_EQ(browser()->editor()->valueDisplay()->value(), QByteArray::fromHex("01"));
    }
}

} // namespace
} // namespace ostrel::test
