// The simulator panel over the real simulator: its forms, status, buttons and the copy flash on
// virtual time.

#include "EditorTestSupport.h"
#include "ScriptedBLEDevice.h"

#include "ble/BLEDeviceRouter.h"

#include "ble/SimulatedPeripheral.h"
#include "ui/canvas/WorkflowCanvasView.h"
#include "ui/editor/SimulatorStatusPanel.h"
#include "ui/kit/SymbolImage.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <ctime>

namespace ostrel::test {
namespace {

// Checks the simulator panel at two levels: a table of cases put straight through
// SimulatorPanelStatus::of, then the real widgets, shown on a canvas by a fixture. The widget
// tests change the simulator or click a button, call processEvents so that the change reaches the
// panel, and then read its form, labels and tooltips. The copy flash runs on a virtual clock that
// moves only when a test advances it, while the breathing and subscription tests wait in real
// time. Tests take the overlay's inner widget only after switching the simulator on, since the
// overlay starts hidden.
TEST(SimulatorPanelStatusRules, StatusTextToneAndSubscriptionCount) {
    const QString mac = QStringLiteral("SIM:01");
    const QString other = QStringLiteral("SIM:02");
    struct Row {
        MacSet connected, advertising;
        int notifying;
        const char* text;
        SimulatorPanelStatus::Tone tone;
        const char* subs;
        // True when any device is connected, not just the one being asked about; the disconnect
        // tooltip follows this and not the status text.
        bool any;
    };
    using T = SimulatorPanelStatus::Tone;
    // A connection of this device outranks its advertising, and the count is shown only while this
    // device is connected: two notifying characteristics with nothing connected give an empty
    // text. In the last row only SIM:02 is connected, so SIM:01 reads "Not advertising" with no
    // count, yet there is still a connection to drop.
    const Row rows[] = {
        {{mac}, {mac}, 0, "Connected", T::connected, "", true},
        {{mac}, {}, 1, "Connected", T::connected, "1 sub", true},
        {{mac}, {}, 2, "Connected", T::connected, "2 subs", true},
        {{}, {mac}, 2, "Idle \u00B7 advertising", T::advertising, "", false},
        {{}, {}, 0, "Not advertising", T::silent, "", false},
        {{other}, {}, 3, "Not advertising", T::silent, "", true},
    };
    for (const Row& row : rows) {
        const auto s = SimulatorPanelStatus::of(mac, row.connected, row.advertising, row.notifying);
        SCOPED_TRACE(row.text);
        EXPECT_EQ(s.text(), row.text);
        EXPECT_EQ(s.tone(), row.tone);
        EXPECT_EQ(s.subscriptionText(), row.subs);
        EXPECT_EQ(s.anyConnection, row.any);
        EXPECT_EQ(s.disconnectHelp(), row.any ? "Disconnect virtual peripheral (simulator stays on)"
                                               : "No active connection to drop");
    }
}

// The base SetUp has to run first, because the canvas is built from the tab's bloc and the
// simulator, which this class does not create. Teardown goes the other way: the window and the
// widgets under it go before the base takes down what they use.
class SimulatorPanel : public EditorFixture {
public:
    void SetUp() override {
        EditorFixture::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(1000, 700);
        canvas = new WorkflowCanvasView({tab->bloc, nullptr, nullptr, simulator}, window.get());
        canvas->resize(1000, 700);
        // The overlay gets the virtual clock here, so its copy flash ends only when a test
        // advances panelClock.
        overlay = new SimulatorStatusOverlay(simulator, canvas, panelClock);
        canvas->overlayWidgets().setSimulatorPanel(overlay);
        window->show();
        processEvents();
    }
    void TearDown() override {
        window.reset();
        EditorFixture::TearDown();
    }
    QString mac() const { return SimulatedPeripheral::defaultDevice().mac; }

    std::shared_ptr<rx::VirtualScheduler> panelClock = std::make_shared<rx::VirtualScheduler>();
    std::unique_ptr<QWidget> window;
    // Plain pointers that the fixture never deletes: the canvas is built under the window, and the
    // overlay under the canvas.
    WorkflowCanvasView* canvas = nullptr;
    SimulatorStatusOverlay* overlay = nullptr;
};

// The minimised choice is read back from the canvas, not from the simulator. So off and on again
// goes pill, hidden, pill, and only the restore button brings the expanded form back.
TEST_F(SimulatorPanel, HiddenWhileOffAndTheMinimisedChoiceOutlivesSwitchingOff) {
    using F = SimulatorStatusOverlay::Form;
    EXPECT_EQ(overlay->form(), F::hidden);
    EXPECT_EQ(overlay->size(), QSize(0, 0));
    simulator->setEnabled(true);
    processEvents();
    ASSERT_EQ(overlay->form(), F::expanded);
    EXPECT_EQ(overlay->widget()->size(), QSize(260, 140));
    // Each line fits its room in the panel: a text too long for it ends in "…", not in half a letter.
    bool shortened = false;
    for (const QLabel* label : overlay->widget()->findChildren<QLabel*>()) {
        // A wrapping label may be wider than its room on one line, so the width check does not
        // apply to it. isVisibleTo leaves out labels that are themselves hidden inside the panel.
        if (label->wordWrap() || !label->isVisibleTo(overlay)) continue;
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width()) << label->text().toStdString();
        shortened = shortened || label->text().endsWith(QChar(0x2026));
    }
    // Without this the width check could pass merely because every text happened to be short; at
    // least one label must really have been cut.
    EXPECT_TRUE(shortened) << "the subtitle is longer than the header leaves it";
    overlay->widget()->minimizeButton()->click();
    processEvents();
    EXPECT_TRUE(canvas->simulatorMinimized());
    ASSERT_EQ(overlay->form(), F::pill);
    EXPECT_EQ(overlay->restoreButton()->toolTip(), "Show simulator");
    simulator->setEnabled(false);
    processEvents();
    EXPECT_EQ(overlay->form(), F::hidden);
    simulator->setEnabled(true);
    processEvents();
    EXPECT_EQ(overlay->form(), F::pill);
    overlay->restoreButton()->click();
    processEvents();
    EXPECT_EQ(overlay->form(), F::expanded);
    // The power button turns the simulator off and the panel leaves.
    overlay->widget()->powerButton()->click();
    processEvents();
    EXPECT_FALSE(simulator->isEnabled().value());
    EXPECT_EQ(overlay->form(), F::hidden);
}

// One widget pointer is used through every step, so the panel has to update its widget in place
// when the status changes; a rebuilt widget would leave the pointer dangling.
TEST_F(SimulatorPanel, StatusFollowsTheSimulatorAndDisconnectDropsEveryConnection) {
    simulator->setEnabled(true);
    processEvents();
    SimulatorStatusWidget* w = overlay->widget();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->peripheral().mac, mac());
    EXPECT_EQ(w->statusLabel()->text(), "Idle \u00B7 advertising");
    EXPECT_FALSE(w->disconnectButton()->isEnabled());
    EXPECT_EQ(w->disconnectButton()->toolTip(), "No active connection to drop");

    ASSERT_TRUE(simulator->connect(mac()));
    processEvents();
    EXPECT_EQ(w->statusLabel()->text(), "Connected");
    EXPECT_TRUE(w->disconnectButton()->isEnabled());
    // Being connected is not enough for a count: with no characteristic notifying, the label stays
    // hidden.
    EXPECT_FALSE(w->subscriptionLabel()->isVisibleTo(w));

    w->advertisingButton()->click();
    processEvents();
    EXPECT_EQ(simulator->advertisingMacs().value().count(mac()), 0u);
    EXPECT_EQ(w->advertisingButton()->symbolName(), "antenna.radiowaves.left.and.right.slash");
    EXPECT_EQ(w->advertisingButton()->toolTip(), "Start advertising (device reappears in scans)");
    EXPECT_EQ(w->statusLabel()->text(), "Connected") << "connected wins over advertising";

    w->disconnectButton()->click();
    processEvents();
    EXPECT_TRUE(simulator->connectedMacs().value().empty());
    EXPECT_TRUE(simulator->isEnabled().value()) << "the simulator stays on";
    // Advertising was switched off earlier in this test, so dropping the connection uncovers "Not
    // advertising" and not the idle text seen at the start.
    EXPECT_EQ(w->statusLabel()->text(), "Not advertising");
}

// In milliseconds of virtual time: copies at 0 and 1000 are due to reset at 1500 and 2500. The
// flash is still on at 1499, off at 1500, and the second reset at 2500 finds it off already. No
// processEvents is needed, as the click and the clock act directly.
TEST_F(SimulatorPanel, EachCopyFlashesForOneAndAHalfSecondsOfItsOwn) {
    simulator->setEnabled(true);
    processEvents();
    SimulatorStatusWidget* w = overlay->widget();
    ASSERT_TRUE(w);
    w->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), mac());
    EXPECT_TRUE(w->copiedFlash());
    EXPECT_EQ(w->copyButton()->symbolName(), "checkmark");
    panelClock->advanceBy(rx::Duration(1000));
    w->copyButton()->click(); // a second copy a second later
    panelClock->advanceBy(rx::Duration(499));
    EXPECT_TRUE(w->copiedFlash());
    // The first copy's reset comes 0.5 s after the second copy: the later copy did not postpone it.
    panelClock->advanceBy(rx::Duration(1));
    EXPECT_FALSE(w->copiedFlash());
    EXPECT_EQ(w->copyButton()->symbolName(), "doc.on.doc");
    panelClock->advanceBy(rx::Duration(1000));
    EXPECT_FALSE(w->copiedFlash());
    // Both resets have run and nothing was scheduled again.
    EXPECT_EQ(panelClock->pendingCount(), 0u);
}

TEST_F(SimulatorPanel, TheDotAndOutlineBreatheWhileAnimationsAreOn) {
    BrandAnimation::setEnabled(true);
    simulator->setEnabled(true);
    processEvents();
    SimulatorStatusWidget* w = overlay->widget();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->pulse());
    EXPECT_TRUE(w->glow());
    // The levels swing away from their start and come back: the animations are running.
    EXPECT_TRUE(waitUntil([&] { return w->pulseLevel() > 0.2 && w->glowLevel() > 0.2; }));
    // Waiting for the fall after the rise is what proves a swing: a level that only climbed and
    // stayed up would time out here.
    EXPECT_TRUE(waitUntil([&] { return w->pulseLevel() < 0.2; }));
    simulator->setEnabled(false);
    processEvents();
    EXPECT_EQ(overlay->form(), SimulatorStatusOverlay::Form::hidden);
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    // Qt removes an event filter when the filtering object is destroyed, so a counter on the stack
    // can safely go before the widget it watches.
    explicit PaintCounter(QWidget* watched) { watched->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        count += event->type() == QEvent::Paint;
        // Returning false passes the event on, so counting does not stop the widget from painting.
        return false;
    }
};

// Processor time used by all threads of the process, in seconds: 2 s and 500,000,000 ns give 2.5.
// Time spent asleep does not add to it.
double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

TEST_F(SimulatorPanel, AfterAFewBreathsAnIdlePanelRestsAndCostsNoProcessorTime) {
    BrandAnimation::setEnabled(true);
    simulator->setEnabled(true);
    processEvents();
    SimulatorStatusWidget* w = overlay->widget();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isBreathing()) << "the panel breathes as it appears";
    // The measurement below means something only once the breathing has stopped, so this waits in
    // real time and ends the test if the panel never rests.
    ASSERT_TRUE(waitUntil([&] { return !w->isBreathing(); }, 15000)) << "and then comes to rest";
    EXPECT_DOUBLE_EQ(w->pulseLevel(), 1.0) << "at rest in the full look";
    EXPECT_DOUBLE_EQ(w->glowLevel(), 1.0);

    // Idle seconds with the panel on show: nothing is painted, and the process sleeps.
    PaintCounter panelPaints(w);
    // A scroll area's contents are painted on its viewport, so that is the widget to watch.
    PaintCounter canvasPaints(canvas->viewport());
    const double cpuBefore = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QEventLoop idle; // sleeps until an event comes, as the application's own loop does
    QTimer::singleShot(3000, &idle, &QEventLoop::quit);
    idle.exec();
    // Processor seconds over wall seconds: 0.015 s used in 3 s gives 0.005. The limit of 0.01
    // allows about 30 ms for the whole wait.
    const double cpuShare = (processCpuSeconds() - cpuBefore) / (double(wall.elapsed()) / 1000.0);
    EXPECT_EQ(panelPaints.count, 0);
    EXPECT_EQ(canvasPaints.count, 0);
    EXPECT_LT(cpuShare, 0.01) << "share of one core while idle";

    // A change of status is shown with a few breaths again.
    ASSERT_TRUE(simulator->connect(mac()));
    processEvents();
    EXPECT_TRUE(w->isBreathing());
    simulator->setEnabled(false);
    processEvents();
}

} // namespace
} // namespace ostrel::test

namespace ostrel::test {
namespace {

// Two tabs run Start -> Connect -> Subscribe -> Endless on the simulated device: the panel counts
// one notifying characteristic. A run that ends leaves it on (as Subscribe promises); a closed tab
// lets go of it, and once both tabs are closed nothing listens and the panel says so at once.
TEST_F(SimulatorPanel, TheSubscriptionCountFollowsTheRunsThatHoldThem) {
    simulator->setEnabled(true);
    WorkflowWorkspace::Services services;
    services.workspaceFolder = folder.path() + QStringLiteral("/Subscribed");
    // The router gets the same simulator that the panel watches, so what the runs do to the
    // simulated device shows in the panel.
    services.bleDevice = std::make_shared<BLEDeviceRouter>(std::make_shared<ScriptedBLEDevice>(), simulator);
    const WorkflowWorkspacePtr tabs = WorkflowWorkspace::create(services);
    WorkflowDocument doc;
    WorkflowNode start = workflowNode(K::start, {40, 40});
    WorkflowNode connect = workflowNode(K::connect, {300, 40});
    connect.config.edit().deviceMac = mac();
    WorkflowNode subscribe = workflowNode(K::subscribe, {560, 40});
    subscribe.config.edit().characteristicUuid = QStringLiteral("2A37");
    // Keeps each run going after Subscribe, so that a run ends when the test stops it or closes
    // its tab.
    WorkflowNode keepAlive = workflowNode(K::endless, {820, 40});
    doc.nodes = {start, connect, subscribe, keepAlive};
    doc.edges = {edgeBetween(start, connect), edgeBetween(connect, subscribe), edgeBetween(subscribe, keepAlive)};
    WorkflowEditorTabPtr first = tabs->newTab(), second = tabs->newTab();
    // Both tabs load the same device and characteristic, which is why two runs show "1 sub" and
    // not "2 subs".
    for (const auto& t : {first, second}) {
        t->bloc->load(doc);
        t->executor->run();
    }
    SimulatorStatusWidget* w = overlay->widget();
    ASSERT_TRUE(w);
    // A hidden label reads as an empty string, so "no count" can be awaited and compared like any
    // other text.
    const auto subs = [&] { return w->subscriptionLabel()->isVisibleTo(w) ? w->subscriptionLabel()->text() : QString(); };
    const auto waitFor = [&](const QString& shown) {
        return QTest::qWaitFor(
            [&] {
                // Events are handled on every poll, for up to 20 s, because the runs and the panel
                // move on only as events are delivered.
                processEvents();
                return subs() == shown;
            },
            20000);
    };
    ASSERT_TRUE(waitFor("1 sub")) << subs().toStdString();
    EXPECT_EQ(w->statusLabel()->text(), "Connected");

    first->executor->stop();
    processEvents();
    EXPECT_EQ(simulator->notifyingCharacteristics(mac()), QStringList{"2A37"});
    EXPECT_EQ(subs(), "1 sub");

    // The ids are copied first because each tab pointer is reset before its tab is closed.
    // Resetting drops this test's own share of the tab, which would otherwise keep it alive after
    // closeTab.
    const QUuid firstId = first->id, secondId = second->id;
    first.reset();
    tabs->closeTab(firstId); // the other tab's run still listens
    processEvents();
    EXPECT_EQ(simulator->notifyingCharacteristics(mac()), QStringList{"2A37"});
    EXPECT_EQ(subs(), "1 sub");
    second.reset();
    tabs->closeTab(secondId);
    ASSERT_TRUE(waitFor(QString())) << subs().toStdString();
    EXPECT_TRUE(simulator->notifyingCharacteristics(mac()).isEmpty());
}

} // namespace
} // namespace ostrel::test
