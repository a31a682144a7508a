// A tour of the device screens as a user takes it, through the real main window that the
// application shell builds from the composition root: a scripted adapter that reports Bluetooth
// on and lists a few devices, the simulator on, and the kit's animations running. It clicks
// through the scanner and its filters, a failed and a working session, a read, writes, notify on
// and off, every copy button, the format and byte-order controls, the activity log's resend and
// the advertising screen, in the light and in the dark scheme (the dark one switched on while the
// window is open), at the smallest window the application allows and at a roomy one. After every
// step no shown text may be drawn in the colour behind it, no control may be cut by the edge of
// what holds it, and no text may be cut.
//
// With OSTREL_TOUR_SHOTS naming a folder, every step also leaves a screenshot there.
//
// The intro movie is made of this window's screens too: the scanner, a session and the workflow
// editor, taken in the tall window that fills the movie's portrait frame; they must be as whole
// and readable there. With OSTREL_SCREENSHOT_DIR naming a folder, each is written there as
// intro-<name>.png, from which scripts/make-intro-video.sh makes the movie.

#include "LayoutFaults.h"
#include "ReadableText.h"
#include "TextContrast.h"
#include "WholeAppFixture.h"

#include "ui/canvas/WorkflowCanvasView.h"
#include "ui/editor/WorkflowView.h"
#include "ui/kit/BrandChipButton.h"
#include "ui/kit/BrandFieldStyle.h"
#include "ui/kit/BrandSegmentedControl.h"
#include "ui/kit/PillButton.h"
#include "ui/kit/ToastCenter.h"
#include "ui/main/ActivityPanel.h"
#include "ui/main/AdvertisingView.h"
#include "ui/main/CharacteristicViews.h"
#include "ui/main/CopyButton.h"
#include "ui/main/DeviceList.h"
#include "ui/main/DeviceManageView.h"
#include "ui/main/DeviceRow.h"
#include "ui/main/FilterPanel.h"
#include "ui/main/RootView.h"
#include "ui/main/RSSIChartView.h"
#include "ui/main/ScannerView.h"
#include "ui/main/SessionArea.h"
#include "ui/main/ValueDisplay.h"
#include "ui/workspace/WorkflowWorkspaceView.h"
#include "workflow/model/WorkflowCanvasGeometry.h"
#include "workflow/model/WorkflowTemplate.h"
#include "workspace/WorkflowWorkspace.h"

#include <algorithm>

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

namespace ostrel::test {
namespace {

const QString simulatedMac = QStringLiteral("SIM:00000000-0000-0000-0000-000000000001");
const QString strapMac = QStringLiteral("C4:7F:51:0A:11:01");
const QString budsMac = QStringLiteral("5C:52:30:8E:22:02");
const QString beaconMac = QStringLiteral("F0:12:AB:3C:33:03");
const QString uartWrite = QStringLiteral("6E400002-B5A3-F393-E0A9-E50E24DCCA9E");
const QString batteryLevelUuid = QStringLiteral("2A19");

// As users have them: every spring, fade and slide runs.
class DeviceScreensTour : public WholeAppFixture {
protected:
    void launch(QSize size = QSize(1440, 900)) {
        start(realTimeOptions());
        processEvents(); // the window first takes its screen's usable area, as at every start
        app->window()->resize(size);
        processEvents();
        ASSERT_EQ(app->window()->size(), size);
        ASSERT_EQ(app->currentScreen(), RootScreen::main);
        AppContainer& c = app->container();
        SettingsStore::State s = c.settings->relay.value();
        s.retryFailedConnections = false; // a failed connection shows its panel at once
        c.settings->replace(s);
        c.simulator->setEnabled(true);
        processEvents();
    }

    void setScheme(ColorScheme scheme) {
        m_scheme = scheme;
        AppContainer& c = app->container();
        SettingsStore::State s = c.settings->relay.value();
        s.appearance = scheme == ColorScheme::dark ? AppAppearance::dark : AppAppearance::light;
        c.settings->replace(s);
        processEvents();
    }

    // After each step: still readable, and a picture when asked for one.
    void look(const QString& step) {
        processEvents();
        // What the running application's loop does between frames: released widgets go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QWidget& window = *app->window();
        EXPECT_EQ(unreadableTexts(window).join("\n").toStdString(), "") << step.toStdString();
        EXPECT_EQ(lowContrastTexts(window).join("\n").toStdString(), "") << step.toStdString();
        EXPECT_EQ(clippedControls(window).join("\n").toStdString(), "") << step.toStdString();
        EXPECT_EQ(cutTexts(window).join("\n").toStdString(), "") << step.toStdString();
        const QString folder = qEnvironmentVariable("OSTREL_TOUR_SHOTS");
        if (folder.isEmpty()) return;
        QDir().mkpath(folder);
        const QString name = QStringLiteral("%1x%2-%3-%4-%5.png")
                                 .arg(window.width())
                                 .arg(window.height())
                                 .arg(m_scheme == ColorScheme::dark ? "dark" : "light")
                                 .arg(++m_shot, 2, 10, QLatin1Char('0'))
                                 .arg(step);
        EXPECT_TRUE(window.grab().save(QDir(folder).filePath(name)));
    }

    ScannerView* scanner() const { return qobject_cast<ScannerView*>(root().currentScreen()); }
    DeviceManageView* browser() const {
        return scanner() ? qobject_cast<DeviceManageView*>(scanner()->sessionArea()->content()) : nullptr;
    }
    SidebarNavRow* navRow(SidebarSection section) const {
        for (SidebarNavRow* row : root().navRows())
            if (row->section() == section) return row;
        return nullptr;
    }
    DeviceRow* rowOf(const QString& mac) const {
        return scanner() ? scanner()->deviceList()->rowFor(mac) : nullptr;
    }
    void click(QWidget* w, QPoint at = QPoint(-1, -1)) {
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->isVisible()) << w->metaObject()->className();
        QTest::mouseClick(w, Qt::LeftButton, {}, at.x() < 0 ? w->rect().center() : at);
        processEvents();
    }
    // The pointer moved to `at` in `widget`, as the window system tells it. It comes from a pixel
    // beside, as Qt drops a move to where the pointer last was, which a test before may have left.
    void pointAt(QWidget* widget, QPoint at) {
        const QPoint inWindow = widget->mapTo(app->window(), at);
        QTest::mouseMove(app->window()->windowHandle(), inWindow + QPoint(1, 1));
        QTest::mouseMove(app->window()->windowHandle(), inWindow);
        processEvents();
    }
    void clickSegment(BrandSegmentedControl* control, int index) {
        ASSERT_NE(control, nullptr);
        click(control, control->segmentRect(index).center().toPoint());
    }
    void type(QLineEdit* field, const QString& text) {
        ASSERT_NE(field, nullptr);
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
        processEvents();
    }
    void selectCharacteristic(const QString& uuid) {
        ASSERT_NE(browser(), nullptr);
        for (CharacteristicRow* row : browser()->characteristicRows())
            if (row->characteristic().uuid == uuid) {
                click(row, QPoint(10, 10));
                break;
            }
        ASSERT_NE(browser()->editor(), nullptr);
        ASSERT_EQ(browser()->editor()->characteristic().uuid, uuid);
    }
    int activityOf(ActivityEntry::Kind kind) const {
        int n = 0;
        for (const ActivityEntry& e : browser()->bloc().activity.value()) n += e.kind == kind;
        return n;
    }
    void detect(const QString& mac, std::optional<QString> name, int rssi, QStringList services = {},
                bool connectable = true) {
        DeviceDetected d;
        d.mac = mac;
        d.localName = std::move(name);
        d.signalStrength = rssi;
        d.serviceUuids = std::move(services);
        d.isConnectable = connectable;
        central->publish(BLEDeviceEvent::deviceDetected(d));
    }

    void detectAll() {
        detect(strapMac, QStringLiteral("Polar H10"), -58, {QStringLiteral("180D")});
        detect(budsMac, QStringLiteral("AirPods Pro"), -71);
        detect(beaconMac, std::nullopt, -93, {}, false);
    }

    void tour();
    void introScreens();

private:
    ColorScheme m_scheme = ColorScheme::light;
    int m_shot = 0;
};

void DeviceScreensTour::tour() {
    AppBloc& bloc = *app->container().appBloc;

    // The scanner fills with the adapter's devices and the simulator's.
    central->setBluetoothState(BluetoothState::on);
    ASSERT_TRUE(waitUntil([&] { return bloc.state.value() == AppState::searching; }));
    detectAll();
    ASSERT_TRUE(waitUntil([&] { return rowOf(simulatedMac) && rowOf(strapMac) && rowOf(beaconMac); }));
    look("scanner");

    // Filters: a name narrows the list, a service text that is no UUID says why nothing scans.
    click(scanner()->filtersButton());
    ASSERT_TRUE(scanner()->showsFilters());
    FilterPanel* panel = scanner()->filterPanel();
    type(panel->nameField()->lineEdit(), QStringLiteral("Pol"));
    EXPECT_EQ(scanner()->deviceList()->macs(), QStringList({strapMac}));
    look("filters");
    type(panel->serviceField()->lineEdit(), QStringLiteral("heart"));
    EXPECT_EQ(scanner()->statusText(), QStringLiteral("Service UUID filter is not a UUID"));
    look("filter-not-a-uuid");
    const auto scans = central->callsOf("startScan").size();
    click(panel->resetChip());
    // The reset restarts the scan, which empties the list until the devices are heard again.
    ASSERT_TRUE(waitUntil([&] { return central->callsOf("startScan").size() > scans; }));
    processEvents();
    detectAll();
    ASSERT_TRUE(waitUntil([&] { return rowOf(simulatedMac) && rowOf(budsMac); }));
    click(scanner()->filtersButton());

    // A device that does not answer: connecting, then the failure panel, then closed.
    click(rowOf(budsMac), QPoint(30, 20));
    ASSERT_FALSE(central->callsOf("connect").isEmpty());
    look("connecting");
    central->callsOf("connect").last()->fail(toError(BLEError::connectTimeout));
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<ErrorPlaceholder*>(scanner()->sessionArea()->content()); }));
    look("connection-failed");
    bloc.closeSession(budsMac);

    // The simulated device: a session with its GATT browser.
    click(rowOf(simulatedMac), QPoint(30, 20));
    ASSERT_TRUE(waitUntil([&] { return browser() != nullptr; }));
    look("session");

    // A read, then every format and both byte orders of the value.
    selectCharacteristic(batteryLevelUuid);
    click(browser()->editor()->readButton());
    ASSERT_TRUE(waitUntil([&] { return browser()->editor()->valueDisplay() != nullptr; }));
    look("read");
    ValueDisplay* value = browser()->editor()->valueDisplay();
    for (int i = 0; i < value->formatPicker()->count(); ++i) {
        value->formatPicker()->setCurrentIndex(i);
        processEvents();
        if (value->showsEndianSwitch())
            for (int side : {1, 0, 1, 0}) clickSegment(value->endianSwitch(), side);
    }
    value->formatPicker()->setCurrentIndex(value->formatPicker()->findData(int(BLEValueFormat::uint16)));
    ASSERT_EQ(value->format(), BLEValueFormat::uint16);
    look("formats");

    // Notify on until a value arrives, then off.
    click(browser()->editor()->notifyButton());
    ASSERT_TRUE(waitUntil([&] { return activityOf(ActivityEntry::Kind::notify) > 0; }));
    look("notifying");
    click(browser()->editor()->notifyButton());
    ASSERT_TRUE(waitUntil([&] { return !browser()->bloc().notifyingUuids.value().contains(batteryLevelUuid); }));

    // Writes in hex and in text, the mode switched back and forth, then a resend from the log.
    selectCharacteristic(uartWrite);
    CharacteristicEditor* editor = browser()->editor();
    type(editor->writeField(), QStringLiteral("01 02 03"));
    click(editor->writeButton());
    for (int side : {1, 0, 1, 0, 1}) clickSegment(editor->modeControl(), side);
    type(editor->writeField(), QStringLiteral("hello"));
    click(editor->writeButton());
    clickSegment(editor->modeControl(), 0);
    ASSERT_TRUE(waitUntil([&] { return activityOf(ActivityEntry::Kind::write) >= 2; }));
    look("written");
    // The log shows the writes at its next frame; a write's row has its resend button under the
    // pointer.
    ActivityPanel* log = browser()->activityPanel();
    ASSERT_TRUE(waitUntil([&] {
        const QList<ActivityRow*> rows = log->rows();
        return std::count_if(rows.begin(), rows.end(), [](ActivityRow* row) { return row->hasResend(); }) >= 2;
    }));
    for (ActivityRow* row : log->rows())
        if (row->hasResend()) {
            const QPoint middle = row->geometry().center();
            log->findChild<QScrollArea*>()->ensureVisible(middle.x(), middle.y());
            processEvents();
            pointAt(log->list(), middle);
            ASSERT_EQ(log->hoveredRow(), row);
            click(log->resendButton());
            break;
        }
    ASSERT_TRUE(waitUntil([&] { return activityOf(ActivityEntry::Kind::write) >= 3; }));

    // Every copy button in view, one after another: each toast replaces the one still sliding in.
    int copies = 0;
    for (CopyButton* copy : browser()->findChildren<CopyButton*>()) {
        if (!copy->isVisibleTo(app->window()) || copy->visibleRegion().isEmpty()) continue;
        click(copy);
        ++copies;
        ASSERT_TRUE(ToastCenter::shared()->current().has_value());
    }
    EXPECT_GE(copies, 6) << "services, characteristics, the value and the log";
    look("copied");

    // The advertising screen, reached by its sidebar row: a name, a service chip and a start.
    click(navRow(SidebarSection::advertising));
    ASSERT_EQ(root().shownSection(), SidebarSection::advertising);
    auto* advertising = qobject_cast<AdvertisingView*>(root().currentScreen());
    ASSERT_NE(advertising, nullptr);
    type(advertising->nameField(), QStringLiteral("Ostrel Bench"));
    type(advertising->uuidField(), QStringLiteral("180d"));
    click(advertising->addButton());
    EXPECT_EQ(advertising->chipTexts(), QStringList({QStringLiteral("180D")}));
    click(advertising->startButton());
    look("advertising");

    // Back on the scanner, built afresh: the session carried on.
    click(navRow(SidebarSection::home));
    ASSERT_NE(scanner(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return browser() != nullptr; }));
    look("back-home");
}

// The intro movie's window: as wide as the application allows at the least, and tall enough to
// fill the movie's 3:4 portrait frame with a margin around it.
constexpr QSize introWindow(RootView::minimumWidth, 1500);

void DeviceScreensTour::introScreens() {
    AppBloc& bloc = *app->container().appBloc;
    const auto take = [&](const QString& name) {
        // Springs and fades come to rest first: the movie holds each screen as a still.
        BrandAnimation::setEnabled(false);
        look(QStringLiteral("intro-") + name);
        const QImage image = app->window()->grab().toImage();
        EXPECT_EQ(image.size(), introWindow);
        const QString folder = qEnvironmentVariable("OSTREL_SCREENSHOT_DIR");
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            EXPECT_TRUE(image.save(QDir(folder).filePath(QStringLiteral("intro-%1.png").arg(name))));
        }
        BrandAnimation::setEnabled(true);
    };

    central->setBluetoothState(BluetoothState::on);
    ASSERT_TRUE(waitUntil([&] { return bloc.state.value() == AppState::searching; }));
    detectAll();
    detect(QStringLiteral("E4:15:F6:7A:44:04"), QStringLiteral("Thingy:52"), -64, {QStringLiteral("180F")});
    ASSERT_TRUE(waitUntil([&] { return rowOf(simulatedMac) && rowOf(strapMac) && rowOf(beaconMac); }));
    take(QStringLiteral("scanner"));

    // The simulated device: its services, a signal-strength trace, a write, a read and
    // notifications in the activity log.
    click(rowOf(simulatedMac), QPoint(30, 20));
    ASSERT_TRUE(waitUntil([&] { return browser() != nullptr; }));
    for (int i = 0; i < 30; ++i) browser()->chart()->poller()->poll(), processEvents();
    selectCharacteristic(uartWrite);
    type(browser()->editor()->writeField(), QStringLiteral("DE AD BE EF"));
    click(browser()->editor()->writeButton());
    selectCharacteristic(batteryLevelUuid);
    click(browser()->editor()->readButton());
    click(browser()->editor()->notifyButton());
    ASSERT_TRUE(waitUntil([&] {
        return activityOf(ActivityEntry::Kind::notify) > 0 && activityOf(ActivityEntry::Kind::read) > 0;
    }));
    take(QStringLiteral("session"));

    // The workflow section with a branching template open in its editor, the canvas alone and
    // zoomed so that the whole workflow shows.
    click(navRow(SidebarSection::workflow));
    const WorkflowTemplate& parallel = WorkflowTemplate::all().at(3);
    ASSERT_EQ(parallel.name, QStringLiteral("Parallel Sensor Snapshot"));
    const WorkflowEditorTabPtr tab = app->container().workflowWorkspace->openTemplate(parallel);
    auto* workspace = qobject_cast<WorkflowWorkspaceView*>(root().currentScreen());
    ASSERT_NE(workspace, nullptr);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<WorkflowView*>(workspace->editor()) != nullptr; }));
    auto* frame = qobject_cast<WorkflowView*>(workspace->editor());
    frame->canvas()->setFullCanvas(true);
    processEvents();
    const WorkflowDocument doc = tab->bloc->document.value();
    const std::optional<QRectF> bounds = canvasContentBounds(doc.nodes, doc.edges, doc.groups);
    ASSERT_TRUE(bounds);
    const QSizeF viewport = frame->canvas()->viewport()->size();
    const QRectF framed = bounds->adjusted(-60, -60, 60, 60);
    const double zoom = std::min({viewport.width() / framed.width(), viewport.height() / framed.height(), 1.0});
    frame->model().setZoom(zoom);
    processEvents();
    const double shown = frame->canvas()->effectiveZoom();
    frame->canvas()->setScrollOffset(framed.center() * shown - QPointF(viewport.width(), viewport.height()) / 2);
    processEvents();
    EXPECT_TRUE(frame->canvas()->visibleCanvasRect().contains(*bounds)) << "the workflow is cut";
    take(QStringLiteral("workflow"));
}

TEST_F(DeviceScreensTour, LightThroughout) {
    launch();
    setScheme(ColorScheme::light);
    tour();
}

TEST_F(DeviceScreensTour, LightInTheSmallestWindow) {
    launch(QSize(RootView::minimumWidth, RootView::minimumHeight));
    setScheme(ColorScheme::light);
    tour();
}

TEST_F(DeviceScreensTour, DarkInTheSmallestWindow) {
    launch(QSize(RootView::minimumWidth, RootView::minimumHeight));
    setScheme(ColorScheme::dark);
    tour();
}

TEST_F(DeviceScreensTour, DarkSwitchedOnWhileTheWindowIsOpen) {
    launch();
    look("before-the-switch");
    setScheme(ColorScheme::dark);
    EXPECT_EQ(colorSchemeOf(app->window()->palette()), ColorScheme::dark);
    tour();
}

TEST_F(DeviceScreensTour, TheIntroMoviesScreensInItsPortraitWindow) {
    launch(introWindow);
    setScheme(ColorScheme::light);
    introScreens();
}

} // namespace
} // namespace ostrel::test
