// Session tabs over AppBloc and the simulator: states and texts, selection when closing, and the
// content kept across republishes.

#include "LayoutFaults.h"
#include "ScreenFixture.h"
#include "ShownAsCharacters.h"

#include "ui/kit/BrandPalette.h"
#include "ui/kit/ChromeTabBar.h"
#include "ui/kit/PillButton.h"
#include "ui/main/DeviceManageView.h"
#include "ui/main/SessionArea.h"

using namespace ostrel;
using namespace ostrel::test;

namespace {

// The area is fed by two observed values over appBloc's session list and selection. Tests change
// state through appBloc, through the area's own buttons or by publishing events on the scripted
// central, then process events before reading the area. Because that central leaves requests
// unanswered, a session stays in each state until the test moves it on.
class UiMainSessionArea : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        // Both observed values must exist before the area, whose constructor takes references to
        // them.
        sessionsObs = std::make_unique<RxObservedValue<QList<DeviceSessionPtr>>>(appBloc->sessions);
        selectedObs = std::make_unique<RxObservedValue<std::optional<QString>>>(appBloc->selectedMac);
        area = std::make_unique<SessionArea>(*appBloc, *sessionsObs, *selectedObs);
        area->resize(900, 700);
        area->show();
        bluetoothOn();
    }
    void TearDown() override {
        // The area was built on appBloc, which the base tear-down destroys, so it has to go first.
        area.reset();
        ScreenFixture::TearDown();
    }
    // Gives null when the address has no tab or the tab's label is of another type. The tests use
    // the result directly, so they ask for addresses whose tab they expect to be open.
    SessionTabLabel* label(const QString& mac) const {
        ChromeTabItem* tab = area->tabBar()->tabFor(mac);
        return tab ? qobject_cast<SessionTabLabel*>(tab->label()) : nullptr;
    }

    // Members are destroyed in reverse order, so declaring these before the area keeps them alive
    // longer than it.
    std::unique_ptr<RxObservedValue<QList<DeviceSessionPtr>>> sessionsObs;
    std::unique_ptr<RxObservedValue<std::optional<QString>>> selectedObs;
    std::unique_ptr<SessionArea> area;
};

TEST_F(UiMainSessionArea, ConnectingThenReadyKeepsOneBrowserAcrossRepublishes) {
    EXPECT_TRUE(area->showsSelectDevice());
    appBloc->connect("AA:00:00:00:00:01"); // stays connecting: the scripted central does not answer
    processEvents();
    auto* connecting = qobject_cast<ConnectingPlaceholder*>(area->content());
    ASSERT_NE(connecting, nullptr);
    // No advertisement was published for this address, so there is no name to show and the title
    // falls back to "Unknown".
    EXPECT_EQ(connecting->titleText(), "Connecting to Unknown…");
    EXPECT_EQ(label("AA:00:00:00:00:01")->indicatorKind(), "spinner");

    openSimulatedSession();
    auto* browser = qobject_cast<DeviceManageView*>(area->content());
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(label(simMac)->indicatorColor(), brandSuccess());
    EXPECT_EQ(label(simMac)->text(), "Unknown");
    // Taken once the browser is up, so any later rebuild raises the count. Comparing pointers
    // alone could miss one, since a new widget may be given the address of a deleted one.
    const int builds = area->contentBuilds();
    // The other session is reconnected: the list is published again, this session unchanged.
    appBloc->reconnect(QStringLiteral("AA:00:00:00:00:01"));
    // Selected again before events are processed, so the area settles with the simulated session
    // in front whatever the reconnect did to the selection.
    appBloc->select(simMac);
    processEvents();
    EXPECT_EQ(area->contentBuilds(), builds);
    EXPECT_EQ(area->content(), browser);

    // Another tab and back: a fresh browser.
    appBloc->select(QStringLiteral("AA:00:00:00:00:01"));
    processEvents();
    appBloc->select(simMac);
    processEvents();
    // The old browser may already be deleted here, so its address is compared but not
    // dereferenced.
    EXPECT_NE(area->content(), browser);

    // Fetched again because the button to click belongs to the new browser, not to the one that
    // was replaced.
    browser = qobject_cast<DeviceManageView*>(area->content());
    ASSERT_NE(browser, nullptr);
    browser->disconnectButton()->click();
    processEvents();
    EXPECT_EQ(appBloc->sessions.value().size(), 1) << "Disconnect closes the tab";
    EXPECT_EQ(appBloc->selectedMac.value(), QStringLiteral("AA:00:00:00:00:01"));
}

TEST_F(UiMainSessionArea, ClosingSelectsTheLeftNeighbourAndUnknownSelectionShowsPanel) {
    for (const char* mac : {"AA:00:00:00:00:01", "AA:00:00:00:00:02", "AA:00:00:00:00:03"}) appBloc->connect(mac);
    processEvents();
    ASSERT_EQ(area->tabBar()->tabs().size(), 3);
    appBloc->select(QStringLiteral("AA:00:00:00:00:02"));
    processEvents();
    // The selected middle tab of three is closed: with 01, 02 and 03 open, the selection must move
    // to 01 on the left, not to 03 on the right.
    area->tabBar()->tabFor("AA:00:00:00:00:02")->closeButton()->click();
    processEvents();
    EXPECT_EQ(appBloc->selectedMac.value(), QStringLiteral("AA:00:00:00:00:01"));
    area->tabBar()->tabFor("AA:00:00:00:00:03")->closeButton()->click();
    processEvents();
    EXPECT_EQ(appBloc->selectedMac.value(), QStringLiteral("AA:00:00:00:00:01")) << "an unselected tab keeps the selection";
    // This is the last tab, so no neighbour is left to take over: the selection becomes empty and
    // the area returns to its select-device panel.
    area->tabBar()->tabFor("AA:00:00:00:00:01")->closeButton()->click();
    processEvents();
    EXPECT_FALSE(appBloc->selectedMac.value().has_value());
    EXPECT_TRUE(area->showsSelectDevice());

    appBloc->connect("AA:00:00:00:00:04");
    // The selection now holds a value that matches no session while one session is open. That
    // differs from an empty selection, so the select-device panel must not appear, nor may the
    // open session's connecting placeholder.
    appBloc->select(QStringLiteral("nothing"));
    processEvents();
    EXPECT_FALSE(area->showsSelectDevice());
    EXPECT_EQ(qobject_cast<ConnectingPlaceholder*>(area->content()), nullptr);
}

TEST_F(UiMainSessionArea, PlaceholdersForDisconnectionAndFailure) {
    appBloc->connect("AA:00:00:00:00:01");
    processEvents();
    const DeviceSessionPtr session = appBloc->sessions.value().first();
    const QString mac = session->mac;
    // Replaces the whole settings state with a copy that differs in one field, so the other
    // settings keep their values.
    auto setAutoReconnect = [&](bool on) {
        SettingsStore::State s = settings->relay.value();
        s.autoReconnect = on;
        settings->replace(s);
    };

    // Set before the event is published, because the same disconnection reads "Reconnecting to"
    // with the setting on and "Disconnected from" with it off.
    setAutoReconnect(true);
    real->publish(BLEDeviceEvent::deviceConnectionState(mac, DeviceConnectionState::disconnected,
                                                        QStringLiteral("Link lost")));
    processEvents();
    auto* down = qobject_cast<DisconnectedPlaceholder*>(area->content());
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(down->titleText(), "Reconnecting to Unknown…");
    EXPECT_EQ(down->reasonText(), "Link lost");
    EXPECT_EQ(down->symbolName(), "arrow.triangle.2.circlepath");
    // isVisibleTo asks whether the button would show if the placeholder did, so the answer does
    // not depend on the window's own visibility.
    EXPECT_FALSE(down->connectButton()->isVisibleTo(down));
    EXPECT_EQ(label("AA:00:00:00:00:01")->indicatorColor(), brandWarning());

    setAutoReconnect(false);
    // Published without a reason this time, so the earlier "Link lost" must be cleared from the
    // reused placeholder.
    real->publish(BLEDeviceEvent::deviceConnectionState(mac, DeviceConnectionState::disconnected));
    processEvents();
    EXPECT_EQ(area->content(), down) << "the same case updates in place";
    EXPECT_EQ(down->titleText(), "Disconnected from Unknown");
    EXPECT_EQ(down->reasonText(), "");
    EXPECT_TRUE(down->connectButton()->isVisibleTo(down));
    EXPECT_EQ(label("AA:00:00:00:00:01")->indicatorColor(), brandMuted());
    down->connectButton()->click();
    processEvents();
    // The session pointer was taken before the link dropped, so this also checks that connecting
    // again reuses the same session object.
    EXPECT_EQ(session->status, SessionStatus::connecting());

    // The link comes up but the services cannot be read.
    real->publish(BLEDeviceEvent::deviceConnectionState(mac, DeviceConnectionState::connected));
    // The connected event must lead to a service discovery request straight away, as no events are
    // processed in between. The check also guards last(), which must not be called on an empty
    // list.
    ASSERT_FALSE(real->callsOf("discoverServices").isEmpty());
    // The message becomes "Discover services failed: timeout"; the error's domain and its number 7
    // do not appear in it.
    real->callsOf("discoverServices").last()->fail(Error{QStringLiteral("test"), 7, QStringLiteral("timeout")});
    processEvents();
    auto* failed = qobject_cast<ErrorPlaceholder*>(area->content());
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->titleText(), "Couldn't connect to Unknown");
    EXPECT_EQ(failed->messageText(), "Discover services failed: timeout");
    EXPECT_EQ(label("AA:00:00:00:00:01")->indicatorKind(), "error");
    failed->closeButton()->click();
    processEvents();
    EXPECT_TRUE(appBloc->sessions.value().isEmpty());
    EXPECT_TRUE(area->showsSelectDevice());
}

TEST_F(UiMainSessionArea, PlaceholderTextsGetEveryLineTheyNeed) {
    appBloc->connect("AA:00:00:00:00:01");
    processEvents();
    const QString mac = appBloc->sessions.value().first()->mac;
    real->publish(BLEDeviceEvent::deviceConnectionState(mac, DeviceConnectionState::disconnected,
                                                        QStringLiteral("The peripheral disconnected")));
    processEvents();
    // Makes sure the placeholder with the long reason is on screen; otherwise the width checks
    // could pass on some other content.
    ASSERT_NE(qobject_cast<DisconnectedPlaceholder*>(area->content()), nullptr);
    // From the narrowest session area the scanner leaves to a wide one.
    for (int width : {400, 560, 900}) {
        SCOPED_TRACE(width);
        area->resize(width, 600);
        processEvents();
        // Joining the cut texts and comparing with an empty string makes a failure print the texts
        // themselves, and the trace adds the width.
        EXPECT_EQ(cutTexts(*area).join("\n").toStdString(), "");
    }

    // Puts the session back into connecting, so that the connected event leads to a discovery that
    // can be failed with a long message.
    appBloc->reconnect(mac);
    processEvents();
    real->publish(BLEDeviceEvent::deviceConnectionState(mac, DeviceConnectionState::connected));
    ASSERT_FALSE(real->callsOf("discoverServices").isEmpty());
    real->callsOf("discoverServices").last()->fail(
        Error{QStringLiteral("test"), 7, QStringLiteral("The peripheral did not answer the service discovery in time")});
    processEvents();
    ASSERT_NE(qobject_cast<ErrorPlaceholder*>(area->content()), nullptr);
    for (int width : {400, 560, 900}) {
        SCOPED_TRACE(width);
        area->resize(width, 600);
        processEvents();
        EXPECT_EQ(cutTexts(*area).join("\n").toStdString(), "");
    }
}

// A device's advertised name and the stack's reasons and errors are shown as their characters in
// every placeholder, whatever markup they look like.
TEST_F(UiMainSessionArea, NamesAndReasonsThatLookLikeMarkupAreShownAsTheirCharacters) {
    const QString mac = QStringLiteral("AA:00:00:00:00:01");
    const QString name = QStringLiteral("<b>Thermo</b> <img src=\"x.png\">");
    // Detected before connecting so that the session has a name; without it the titles would say
    // "Unknown" and the markup would go untested.
    detect(mac, name);
    processEvents();
    appBloc->connect(mac);
    processEvents();
    // Two checks are needed: the count proves that some label carries the text, since an empty
    // list of mistaken labels would also result if none did.
    const auto expectShown = [&](const char* state, const QString& outside) {
        SCOPED_TRACE(state);
        const LabelsShowing shown = labelsShowing(*area, outside);
        EXPECT_GT(shown.count, 0) << "no label shows " << outside.toStdString();
        EXPECT_EQ(shown.mistaken.join("\n").toStdString(), "");
    };
    ASSERT_NE(qobject_cast<ConnectingPlaceholder*>(area->content()), nullptr);
    expectShown("connecting", name);

    // Holds both a tag pair and a lone "<", so it covers text that looks like markup as well as a
    // plain comparison sign.
    const QString reason = QStringLiteral("<i>Link</i> lost: 1 < 2");
    real->publish(BLEDeviceEvent::deviceConnectionState(mac, DeviceConnectionState::disconnected, reason));
    processEvents();
    ASSERT_NE(qobject_cast<DisconnectedPlaceholder*>(area->content()), nullptr);
    expectShown("disconnected, title", name);
    expectShown("disconnected, reason", reason);

    appBloc->reconnect(mac);
    processEvents();
    real->publish(BLEDeviceEvent::deviceConnectionState(mac, DeviceConnectionState::connected));
    ASSERT_FALSE(real->callsOf("discoverServices").isEmpty());
    const QString error = QStringLiteral("<h1>org.bluez.Error.Failed</h1>");
    real->callsOf("discoverServices").last()->fail(Error{QStringLiteral("test"), 7, error});
    processEvents();
    ASSERT_NE(qobject_cast<ErrorPlaceholder*>(area->content()), nullptr);
    // The name and the error sit in different labels, title and message, so each is checked
    // separately.
    expectShown("failed, title", name);
    expectShown("failed, message", error);
}

} // namespace
