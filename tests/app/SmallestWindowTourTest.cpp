// The application at the smallest window it allows, 1200 × 720, in the light and the dark scheme,
// as a user walks it: the workflow editor through the states a run passes through (a node
// selected, a run with the simulator, its progress panel and debug drawer, full-canvas mode, the
// permission review of a workflow that writes a file), the device screens with many sessions,
// and the settings. After every step no widget may stick out of what holds it, no control may be
// cut, no text may be cut or read under the kit's least contrast.
//
// With OSTREL_TOUR_SHOTS naming a folder, every step also leaves a screenshot there.

#include "LayoutFaults.h"
#include "ReadableText.h"
#include "ScreenshotLook.h"
#include "TextContrast.h"
#include "WholeAppFixture.h"

#include "ble/BLEError.h"
#include "ble/BLEService.h"
#include "ui/canvas/WorkflowCanvasView.h"
#include "ui/editor/WorkflowEditorToolbar.h"
#include "ui/editor/WorkflowView.h"
#include "ui/kit/ChromeTabBar.h"
#include "ui/main/CharacteristicViews.h"
#include "ui/main/DeviceList.h"
#include "ui/main/DeviceManageView.h"
#include "ui/main/DeviceRow.h"
#include "ui/main/RootView.h"
#include "ui/main/ScannerView.h"
#include "ui/main/SessionArea.h"
#include "ui/workspace/WorkflowWorkspaceView.h"
#include "workflow/model/WorkflowTemplate.h"
#include "workspace/WorkflowWorkspace.h"

#include <QAbstractButton>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>

namespace ostrel::test {
namespace {

class SmallestWindowTour : public WholeAppFixture, public ::testing::WithParamInterface<ColorScheme> {
protected:
    void SetUp() override {
        WholeAppFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(startAtSmallestWindow(GetParam()));
    }

    void look(const QString& step) {
        processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QWidget& window = *app->window();
        const std::string at = step.toStdString();
        EXPECT_EQ(overflowingWidgets(window).join("\n").toStdString(), "") << at;
        EXPECT_EQ(overlappingPanes(window).join("\n").toStdString(), "") << at;
        EXPECT_EQ(clippedControls(window).join("\n").toStdString(), "") << at;
        EXPECT_EQ(cutTexts(window).join("\n").toStdString(), "") << at;
        EXPECT_EQ(lowContrastTexts(window).join("\n").toStdString(), "") << at;
        const QString folder = qEnvironmentVariable("OSTREL_TOUR_SHOTS");
        if (folder.isEmpty()) return;
        QDir().mkpath(folder);
        const QString name =
            QStringLiteral("smallest-%1-%2-%3.png").arg(schemeName(GetParam())).arg(++m_shot, 2, 10, QLatin1Char('0')).arg(step);
        EXPECT_TRUE(window.grab().save(QDir(folder).filePath(name)));
    }

    WorkflowView* openTemplate(const QString& name) {
        go(SidebarSection::workflow);
        for (const WorkflowTemplate& t : WorkflowTemplate::all())
            if (t.name == name) app->container().workflowWorkspace->openTemplate(t);
        auto* workspace = qobject_cast<WorkflowWorkspaceView*>(root().currentScreen());
        if (!workspace) return nullptr;
        waitUntil([&] { return qobject_cast<WorkflowView*>(workspace->editor()) != nullptr; });
        return qobject_cast<WorkflowView*>(workspace->editor());
    }
    void click(QAbstractButton* button) {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        processEvents();
    }

    // Whether all of `control` shows in the scroll area it sits in, not cut by its edge.
    static bool wholeInView(QWidget* control) {
        if (!control || !control->isVisible()) return false;
        for (QWidget* p = control->parentWidget(); p; p = p->parentWidget()) {
            auto* area = p->parentWidget() ? qobject_cast<QAbstractScrollArea*>(p->parentWidget()) : nullptr;
            if (area && area->viewport() == p)
                return p->rect().contains(QRect(control->mapTo(p, QPoint(0, 0)), control->size()));
        }
        return true;
    }

    // The editor's controls that its pane's edge cuts (shown in part): at rest each shows whole
    // or not at all, so that none sits cut under the split's grip.
    static QStringList cutByThePane(CharacteristicEditor* editor) {
        QStringList cut;
        QWidget* viewport = editor->scrollArea()->viewport();
        for (QWidget* w : editor->scrollArea()->widget()->findChildren<QWidget*>()) {
            if (!isControl(w) || !w->isVisibleTo(editor)) continue;
            const QRect r(w->mapTo(viewport, QPoint(0, 0)), w->size());
            if (r.intersects(viewport->rect()) && !viewport->rect().contains(r)) cut << describe(w);
        }
        return cut;
    }

    int m_shot = 0;
};

TEST_P(SmallestWindowTour, TheEditorThroughARun) {
    WorkflowView* frame = openTemplate(QStringLiteral("Read Battery Level"));
    ASSERT_NE(frame, nullptr);
    look(QStringLiteral("editor"));

    const WorkflowDocument doc = frame->model().bloc().document.value();
    ASSERT_FALSE(doc.nodes.isEmpty());
    frame->model().bloc().selectNode(doc.nodes.last().id);
    look(QStringLiteral("inspector"));

    click(frame->toolbar()->button(WorkflowToolbarItem::debug));
    // The drawer slides up from the frame's bottom edge; it comes to rest whole within it.
    ASSERT_TRUE(waitUntil([&] {
        QWidget* drawer = frame->debugDrawer();
        return drawer && drawer->isVisible() && frame->rect().contains(drawer->geometry());
    }));
    const auto running = [&] { return frame->model().executor().state.value().is(WorkflowExecutionState::Case::running); };
    click(frame->toolbar()->button(WorkflowToolbarItem::run));
    ASSERT_TRUE(waitUntil(running));
    look(QStringLiteral("running-with-the-drawer"));
    // The toolbar's red Stop reads on the face drawn for it.
    QToolButton* stop = frame->toolbar()->button(WorkflowToolbarItem::stop);
    ASSERT_TRUE(stop->isVisible());
    const QImage drawn = stop->grab().toImage();
    const QColor title = stop->palette().color(QPalette::ButtonText);
    for (int y = drawn.height() / 4; y < drawn.height() * 3 / 4; ++y)
        EXPECT_GE(contrastRatio(title, drawn.pixelColor(3, y)), kMinimumTextContrast - 0.01)
            << qPrintable(title.name()) << " on " << qPrintable(drawn.pixelColor(3, y).name());
    click(frame->toolbar()->button(WorkflowToolbarItem::stop));
    ASSERT_TRUE(waitUntil([&] { return !running(); }));
    look(QStringLiteral("run-ended-with-the-drawer"));

    frame->model().setFullCanvas(true);
    look(QStringLiteral("full-canvas"));
    frame->model().setFullCanvas(false);
    frame->model().closeDebugDrawer();
    ASSERT_TRUE(waitUntil([&] { return frame->debugDrawer() == nullptr; }));
    look(QStringLiteral("run-panel"));
}

TEST_P(SmallestWindowTour, ThePermissionReviewOfAWorkflowThatWritesAFile) {
    WorkflowView* frame = openTemplate(QStringLiteral("Periodic Poll and Log"));
    ASSERT_NE(frame, nullptr);
    click(frame->toolbar()->button(WorkflowToolbarItem::run));
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeModalWidget() != nullptr; }));
    QWidget* sheet = QApplication::activeModalWidget();
    look(QStringLiteral("permission-review"));
    EXPECT_EQ(lowContrastTexts(*sheet).join("\n").toStdString(), "");
    EXPECT_EQ(clippedControls(*sheet).join("\n").toStdString(), "");
    sheet->close();
    processEvents();
}

TEST_P(SmallestWindowTour, ManySessionsKeepTheSelectedTabWhole) {
    for (int i = 1; i <= 7; ++i) {
        DeviceDetected d;
        d.mac = QStringLiteral("C4:7F:51:0A:11:0%1").arg(i);
        d.localName = QStringLiteral("Sensor Node %1").arg(i);
        d.signalStrength = -50 - i;
        d.isConnectable = true;
        central->publish(BLEDeviceEvent::deviceDetected(d));
    }
    auto* scanner = qobject_cast<ScannerView*>(root().currentScreen());
    ASSERT_NE(scanner, nullptr);
    ASSERT_TRUE(waitUntil([&] { return scanner->deviceList()->rowFor(QStringLiteral("C4:7F:51:0A:11:07")); }));
    AppBloc& bloc = *app->container().appBloc;
    for (int i = 1; i <= 7; ++i) {
        const QString mac = QStringLiteral("C4:7F:51:0A:11:0%1").arg(i);
        bloc.connect(mac);
        processEvents();
        const auto strip = scanner->findChild<ChromeTabBar*>();
        ASSERT_NE(strip, nullptr);
        ChromeTabItem* tab = strip->tabFor(mac);
        ASSERT_NE(tab, nullptr);
        // The selected tab shows whole, with its close button.
        EXPECT_TRUE(tab->isVisible()) << i;
        EXPECT_TRUE(strip->rect().contains(tab->geometry())) << i;
        look(QStringLiteral("sessions-%1").arg(i));
    }
    // An earlier tab can be brought back, picked and closed from the strip.
    const auto strip = scanner->findChild<ChromeTabBar*>();
    ChromeTabItem* first = strip->tabFor(QStringLiteral("C4:7F:51:0A:11:01"));
    ASSERT_NE(first, nullptr);
    for (int i = 0; i < 7 && !first->isVisible(); ++i) click(strip->scrollBackButton());
    ASSERT_TRUE(first->isVisible());
    look(QStringLiteral("sessions-scrolled-back"));
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(12, first->height() / 2));
    processEvents();
    EXPECT_EQ(bloc.selectedMac.value(), QStringLiteral("C4:7F:51:0A:11:01"));
    click(first->closeButton());
    EXPECT_EQ(bloc.sessions.value().size(), 6);
    look(QStringLiteral("sessions-after-a-close"));
}

TEST_P(SmallestWindowTour, ASessionWithItsReadAndWriteForms) {
    // The simulated device: its GATT browser under the header and the chart, the editor over the
    // activity log in what is left of the height.
    const QString simulated = QStringLiteral("SIM:00000000-0000-0000-0000-000000000001");
    auto* scanner = qobject_cast<ScannerView*>(root().currentScreen());
    ASSERT_NE(scanner, nullptr);
    ASSERT_TRUE(waitUntil([&] { return scanner->deviceList()->rowFor(simulated) != nullptr; }));
    app->container().appBloc->connect(simulated);
    const auto browser = [&] { return qobject_cast<DeviceManageView*>(scanner->sessionArea()->content()); };
    ASSERT_TRUE(waitUntil([&] { return browser() != nullptr && !browser()->characteristicRows().isEmpty(); }));
    look(QStringLiteral("session"));
    for (const QString& uuid : {QStringLiteral("2A19"), QStringLiteral("6E400002-B5A3-F393-E0A9-E50E24DCCA9E")}) {
        for (CharacteristicRow* row : browser()->characteristicRows())
            if (row->characteristic().uuid == uuid) QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(10, 10));
        processEvents();
        ASSERT_NE(browser()->editor(), nullptr);
        look(QStringLiteral("session-") + uuid.left(8));
    }
}

// A device on the Bluetooth stack through every state its session's screen passes through: the
// write form with no value yet, a value read, a long value, a logged write and a write the device
// refused. Each state adds a line to the log and may grow the editor's pane; both panes must keep
// every control whole in what the smallest window leaves them.
TEST_P(SmallestWindowTour, ASessionThroughItsStates) {
    const QString mac = QStringLiteral("C4:7F:51:0A:22:01");
    const QString rx = QStringLiteral("6E400002-B5A3-F393-E0A9-E50E24DCCA9E");
    DeviceDetected d;
    d.mac = mac;
    d.localName = QStringLiteral("UART Bridge");
    d.signalStrength = -55;
    d.isConnectable = true;
    central->publish(BLEDeviceEvent::deviceDetected(d));
    auto* scanner = qobject_cast<ScannerView*>(root().currentScreen());
    ASSERT_NE(scanner, nullptr);
    ASSERT_TRUE(waitUntil([&] { return scanner->deviceList()->rowFor(mac) != nullptr; }));
    const QString tx = QStringLiteral("6E400003-B5A3-F393-E0A9-E50E24DCCA9E");
    const auto uart = std::make_shared<BLEService>(
        QStringLiteral("6E400001-B5A3-F393-E0A9-E50E24DCCA9E"),
        QList<BLECharacteristicPtr>{
            std::make_shared<BLECharacteristic>(rx, BLEProperty::write | BLEProperty::writeWithoutResponse),
            std::make_shared<BLECharacteristic>(
                tx, BLEProperty::read | BLEProperty::write | BLEProperty::writeWithoutResponse | BLEProperty::notify)});
    central->answerAtOnce("connect", true);
    central->answerAtOnce("discoverServices", QList<BLEServicePtr>{uart});
    app->container().appBloc->connect(mac);
    central->publish(BLEDeviceEvent::deviceConnectionState(mac, DeviceConnectionState::connected));
    const auto browser = [&] { return qobject_cast<DeviceManageView*>(scanner->sessionArea()->content()); };
    ASSERT_TRUE(waitUntil([&] { return browser() != nullptr && !browser()->characteristicRows().isEmpty(); }));
    CharacteristicEditor* editor = nullptr;
    const auto pick = [&](const QString& uuid) {
        for (CharacteristicRow* row : browser()->characteristicRows())
            if (row->characteristic().uuid == uuid) QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(10, 10));
        processEvents();
        editor = browser()->editor();
        ASSERT_NE(editor, nullptr);
        ASSERT_EQ(editor->characteristic().uuid, uuid);
    };
    const auto lookAt = [&](const QString& state) {
        look(state);
        EXPECT_EQ(cutByThePane(editor).join(u'\n').toStdString(), "") << state.toStdString();
    };
    pick(tx);
    lookAt(QStringLiteral("states-no-value"));
    // With no value yet, the whole editor shows: nothing to scroll to.
    for (QWidget* control : std::initializer_list<QWidget*>{editor->readButton(), editor->notifyButton(),
                                                             editor->modeControl(), editor->writeField(),
                                                             editor->writeButton()})
        EXPECT_TRUE(wholeInView(control)) << describe(control).toStdString();

    const auto entries = [&] { return browser()->bloc().activity.value().size(); };
    const auto read = [&](const QByteArray& value) {
        central->answerAtOnce("read", value);
        const auto before = entries();
        click(editor->readButton());
        ASSERT_TRUE(waitUntil([&] { return entries() == before + 2 && editor->valueDisplay() != nullptr; }));
    };
    read(QByteArray::fromHex("55"));
    lookAt(QStringLiteral("states-a-value"));
    EXPECT_TRUE(wholeInView(editor->readButton()));
    read(QByteArray(64, '\x5A'));
    lookAt(QStringLiteral("states-a-long-value"));
    EXPECT_TRUE(wholeInView(editor->readButton()));

    const auto write = [&](const QString& typed, qsizetype logged) {
        editor->writeField()->clear();
        QTest::keyClicks(editor->writeField(), typed);
        const auto before = entries();
        click(editor->writeButton());
        ASSERT_TRUE(waitUntil([&] { return entries() == before + logged; }));
        // The form the user writes with stays whole once the value it sent shows above it.
        processEvents();
        for (QWidget* control : std::initializer_list<QWidget*>{editor->modeControl(), editor->writeField(),
                                                                 editor->writeButton()})
            EXPECT_TRUE(wholeInView(control)) << describe(control).toStdString();
    };
    central->answerAtOnce("write");
    write(QStringLiteral("0x01 0x02"), 1);
    lookAt(QStringLiteral("states-a-logged-write"));
    central->failWith("write", Error{attErrorDomain, 3, QStringLiteral("Write not permitted")});
    write(QStringLiteral("03 04"), 2);
    lookAt(QStringLiteral("states-a-refused-write"));

    // A characteristic that can only be written: its form alone, then with what it was sent.
    pick(rx);
    lookAt(QStringLiteral("states-write-only"));
    EXPECT_TRUE(wholeInView(editor->writeField()) && wholeInView(editor->writeButton()));
    central->answerAtOnce("write");
    write(QStringLiteral("0x 05 06"), 1);
    lookAt(QStringLiteral("states-write-only-a-logged-write"));
    central->failWith("write", Error{attErrorDomain, 3, QStringLiteral("Write not permitted")});
    write(QStringLiteral("0708"), 2);
    lookAt(QStringLiteral("states-write-only-a-refused-write"));
}

// The scanner's Stop Scan title is drawn in its danger tone on a shaded face, lighter towards its
// middle and lighter again under the pointer: it reads at the least contrast on all of it.
TEST_P(SmallestWindowTour, StopScanReadsOnEveryShadeOfItsFace) {
    auto* scanner = qobject_cast<ScannerView*>(root().currentScreen());
    ASSERT_NE(scanner, nullptr);
    QPushButton* stop = nullptr;
    for (QPushButton* button : scanner->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Stop Scan")) stop = button;
    ASSERT_NE(stop, nullptr);
    ASSERT_TRUE(waitUntil([&] { return stop->isVisible(); }));
    const QColor title = stop->palette().color(QPalette::ButtonText);
    for (const bool hovered : {false, true}) {
        SCOPED_TRACE(hovered ? "under the pointer" : "at rest");
        stop->setAttribute(Qt::WA_UnderMouse, hovered);
        const QImage face = stop->grab().toImage();
        // Down the face beside the title, inside the border.
        const int x = 4;
        for (int y = 3; y < face.height() - 3; ++y) {
            const QColor shade = face.pixelColor(x, y);
            EXPECT_GE(contrastRatio(title, shade), kMinimumTextContrast - 0.005)
                << title.name().toStdString() << " on " << shade.name().toStdString() << " at row " << y;
        }
    }
    stop->setAttribute(Qt::WA_UnderMouse, false);
}

TEST_P(SmallestWindowTour, TheSettings) {
    go(SidebarSection::settings);
    look(QStringLiteral("settings"));
}

INSTANTIATE_TEST_SUITE_P(BothSchemes, SmallestWindowTour, ::testing::Values(ColorScheme::light, ColorScheme::dark),
                         [](const auto& info) { return schemeName(info.param).toStdString(); });

} // namespace
} // namespace ostrel::test
