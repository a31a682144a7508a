// Every text the application shows reads, in the light and in the dark scheme, at the smallest
// window it allows (1200 × 720): the scanner with devices, sessions connected, connecting and
// failed, the advertising screen, the settings with the appearance picker, the workspace, and the
// workflow editor through every state a run passes through (idle, stepping, paused with steps
// queued, running, finished with errors, failed, cancelled, finished) with its progress panel, status
// banner, debug drawer and run log, and the sheets it opens (the permission review, the replay
// export, the node guide), and, on their own, the welcome screens and the Bluetooth permission
// screen, the sheets (the canvas image's preview, the node guide with a step's flow open) and the
// popovers (the device picker) with the shortcut list of the settings in view.
//
// Texts are found by what every widget paints (PaintedText.h), so badges, pills, run rows,
// canvas cards and picker captions painted by hand are measured as labels are: each must reach
// 4.5:1 against what lies under it (3:1 when large).
//
// With OSTREL_TOUR_SHOTS naming a folder, every step also leaves a screenshot there.

#include "PaintedText.h"
#include "ScreenshotLook.h"
#include "WholeAppFixture.h"
#include "WorkflowParts.h"

#include "ui/canvas/WorkflowNodeGuideSheet.h"
#include "ui/canvas/WorkflowPaletteView.h"
#include "ui/editor/WorkflowEditorToolbar.h"
#include "ui/editor/WorkflowView.h"
#include "ui/editor/run/WorkflowDebugDrawer.h"
#include "ui/editor/run/RunStepListView.h"
#include "ui/editor/run/WorkflowProgressPanel.h"
#include "ui/main/DeviceList.h"
#include "ui/main/RootView.h"
#include "ui/main/ScannerView.h"
#include "ui/canvas/NodeCardPopover.h"
#include "ui/inspector/WorkflowInspectorView.h"
#include "ui/replay/PNGPreviewSheet.h"
#include "ui/settings/BluetoothPermissionView.h"
#include "ui/kit/BrandSegmentedControl.h"
#include "ui/kit/CrossFade.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/ShortcutsList.h"
#include "ui/settings/WelcomeView.h"
#include "ui/replay/ReplayExportSheet.h"
#include "ui/workspace/WorkflowWorkspaceView.h"
#include "workflow/model/WorkflowTemplate.h"
#include "workspace/WorkflowWorkspace.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QScrollBar>
#include <QTest>

namespace ostrel::test {
namespace {

using RunKind = WorkflowStepKind;

// Start, a loop of `times` counts, then two reads with no device to read from: each fails, nothing
// catches it, and the run finishes with both errors counted.
WorkflowDocument runWithErrors(qint64 times) {
    WorkflowDocument doc = loopDocument(times);
    const WorkflowNode repeat = doc.nodes[2];
    WorkflowNode readA = workflowNode(RunKind::readCharacteristic, {320, 260}, QStringLiteral("Read battery"));
    WorkflowNode readB = workflowNode(RunKind::readCharacteristic, {600, 260}, QStringLiteral("Read firmware"));
    doc.nodes << readA << readB;
    doc.edges << edgeBetween(repeat, readA) << edgeBetween(readA, readB);
    return doc;
}

class EveryTextReadsTour : public WholeAppFixture, public ::testing::WithParamInterface<ColorScheme> {
protected:
    void SetUp() override {
        WholeAppFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(
            startAtSmallestWindow(GetParam(), [](SettingsStore::State& s) { s.autoReconnect = false; }));
        ASSERT_EQ(colorSchemeOf(app->window()->palette()), GetParam());
    }

    // Every text of `window` (the application's by default) as it stands now.
    void look(const QString& step, QWidget* window = nullptr) {
        processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QWidget& shown = window ? *window : *app->window();
        // Fades and slides come to rest first (a spinner turns for ever and is read as it stands):
        // what is read is what the user reads once the screen is still.
        ASSERT_TRUE(waitUntil([&] {
            for (QAbstractAnimation* a : shown.findChildren<QAbstractAnimation*>())
                if (a->state() == QAbstractAnimation::Running && a->loopCount() != -1) return false;
            return true;
        })) << step.toStdString();
        const QStringList faint = faintPaintedTexts(shown);
        EXPECT_EQ(faint.join("\n").toStdString(), "") << step.toStdString();
        m_looked << step;
        const QString folder = qEnvironmentVariable("OSTREL_TOUR_SHOTS");
        if (folder.isEmpty()) return;
        QDir().mkpath(folder);
        const QString name = QStringLiteral("every-text-%1-%2-%3.png")
                                 .arg(schemeName(GetParam()))
                                 .arg(m_looked.size(), 2, 10, QLatin1Char('0'))
                                 .arg(step);
        EXPECT_TRUE(shown.grab().save(QDir(folder).filePath(name)));
    }

    void detect(const QString& mac, const QString& name, int rssi) {
        DeviceDetected d;
        d.mac = mac;
        d.localName = name;
        d.signalStrength = rssi;
        d.isConnectable = true;
        central->publish(BLEDeviceEvent::deviceDetected(d));
    }

    QStringList m_looked;
};

TEST_P(EveryTextReadsTour, EveryScreenAndRunState) {
    // The scanner with devices; sessions connected, connecting and failed.
    const QString simulated = QStringLiteral("SIM:00000000-0000-0000-0000-000000000001");
    const QString waiting = QStringLiteral("C4:7F:51:0A:11:01");
    const QString refusing = QStringLiteral("C4:7F:51:0A:11:02");
    detect(waiting, QStringLiteral("Polar H10"), -58);
    detect(refusing, QStringLiteral("Thingy:52"), -91);
    auto* scanner = qobject_cast<ScannerView*>(root().currentScreen());
    ASSERT_NE(scanner, nullptr);
    ASSERT_TRUE(waitUntil([&] {
        return scanner->deviceList()->rowFor(simulated) && scanner->deviceList()->rowFor(waiting) &&
               scanner->deviceList()->rowFor(refusing);
    }));
    look(QStringLiteral("scanner"));
    AppBloc& bloc = *app->container().appBloc;
    bloc.connect(simulated);
    ASSERT_TRUE(waitUntil([&] {
        const auto sessions = bloc.sessions.value();
        return std::any_of(sessions.begin(), sessions.end(), [&](const DeviceSessionPtr& s) {
            return s->mac == simulated && s->status.kind == SessionStatus::Kind::ready;
        });
    }));
    look(QStringLiteral("session-connected"));
    bloc.connect(waiting);
    processEvents();
    look(QStringLiteral("session-connecting"));
    central->failWith(QStringLiteral("connect"), toError(BLEError::connectFailed));
    bloc.connect(refusing);
    ASSERT_TRUE(waitUntil([&] {
        const auto sessions = bloc.sessions.value();
        return std::any_of(sessions.begin(), sessions.end(), [&](const DeviceSessionPtr& s) {
            return s->mac == refusing && s->status.kind != SessionStatus::Kind::connecting;
        });
    }));
    look(QStringLiteral("session-failed"));

    go(SidebarSection::advertising);
    look(QStringLiteral("advertising"));
    go(SidebarSection::settings);
    look(QStringLiteral("settings-with-the-appearance-picker"));

    // The workspace, then the editor with a workflow of its own.
    go(SidebarSection::workflow);
    look(QStringLiteral("workspace"));
    auto* workspace = qobject_cast<WorkflowWorkspaceView*>(root().currentScreen());
    ASSERT_NE(workspace, nullptr);

    // The permission review of a workflow that writes a file, asked before its run.
    for (const WorkflowTemplate& t : WorkflowTemplate::all())
        if (t.name == QStringLiteral("Periodic Poll and Log")) app->container().workflowWorkspace->openTemplate(t);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<WorkflowView*>(workspace->editor()) != nullptr; }));
    qobject_cast<WorkflowView*>(workspace->editor())->model().runWorkflow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeModalWidget() != nullptr; }));
    QWidget* review = QApplication::activeModalWidget();
    look(QStringLiteral("permission-review"), review);
    // Each row's choices, Skip and Delete among them, on the red wash of a row to delete too.
    const QList<BrandSegmentedControl*> choices = review->findChildren<BrandSegmentedControl*>();
    ASSERT_FALSE(choices.isEmpty());
    for (BrandSegmentedControl* choice : choices)
        QTest::mouseClick(choice, Qt::LeftButton, {}, choice->segmentRect(2).center().toPoint());
    // The marks have come to rest on Delete.
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(choices.begin(), choices.end(), [](BrandSegmentedControl* c) {
            return qAbs(c->markRect().center().x() - c->segmentRect(2).center().x()) < 0.5;
        });
    }));
    processEvents();
    look(QStringLiteral("permission-review-deleting"), review);
    review->close();
    processEvents();

    const WorkflowEditorTabPtr tab = app->container().workflowWorkspace->openTemplate(WorkflowTemplate::all().first());
    ASSERT_TRUE(waitUntil([&] {
        auto* editor = qobject_cast<WorkflowView*>(workspace->editor());
        return editor && &editor->model().bloc() == tab->bloc.get();
    }));
    auto* frame = qobject_cast<WorkflowView*>(workspace->editor());
    tab->bloc->commit(runWithErrors(40));
    processEvents();
    look(QStringLiteral("editor-idle"));
    // The inspector of a step that reads from a device.
    tab->bloc->selectNode(tab->bloc->document.value().nodes.at(3).id);
    ASSERT_TRUE(waitUntil([&] { return frame->inspector() != nullptr; }));
    look(QStringLiteral("inspector"));
    tab->bloc->clearSelection();
    WorkflowExecutor& executor = frame->model().executor();

    // Stepping with the drawer open, then paused with a step queued.
    frame->model().toggleDebugDrawer();
    ASSERT_TRUE(waitUntil([&] { return frame->debugDrawer() && frame->debugDrawer()->isVisible(); }));
    executor.setStepMode(true);
    executor.run();
    ASSERT_TRUE(waitUntil([&] { return executor.pendingStepCount.value() >= 1; }));
    for (int i = 0; i < 4; ++i) {
        executor.singleStep();
        processEvents();
    }
    executor.setVariable(QStringLiteral("deviceName"), QStringLiteral("Thermo-7"));
    look(QStringLiteral("stepping-with-the-drawer"));
    frame->model().pause();
    ASSERT_TRUE(waitUntil([&] {
        auto* drawer = qobject_cast<WorkflowDebugDrawer*>(frame->debugDrawer());
        return executor.isPaused.value() && drawer && drawer->pillText().startsWith(QStringLiteral("Paused"));
    }));
    look(QStringLiteral("paused-with-the-drawer"));

    // Running, then finished with its errors, in the panel and the banner.
    frame->model().closeDebugDrawer();
    ASSERT_TRUE(waitUntil([&] { return frame->debugDrawer() == nullptr; }));
    executor.setStepMode(false);
    look(QStringLiteral("running-in-the-panel"));
    executor.resume();
    ASSERT_TRUE(waitUntil([&] {
        auto* panel = qobject_cast<WorkflowProgressPanel*>(frame->rightPaneContent());
        return executor.state.value().is(WorkflowExecutionState::Case::finished) && panel && panel->badgeView()->badge() &&
               panel->badgeView()->badge()->text.startsWith(QStringLiteral("Finished · "));
    }));
    EXPECT_EQ(executor.errorCount.value(), 2);
    look(QStringLiteral("finished-with-errors"));
    // The failed steps at the end of the log, with their error lines.
    auto* panel = qobject_cast<WorkflowProgressPanel*>(frame->rightPaneContent());
    QScrollBar* bar = panel->stepList()->verticalScrollBar();
    // Rows are measured as they come into view, so the end moves until the last one is reached.
    ASSERT_TRUE(waitUntil([&] {
        const int end = bar->maximum();
        bar->setValue(end);
        processEvents();
        return bar->maximum() == end && bar->value() == end;
    }));
    look(QStringLiteral("finished-with-errors-the-failed-steps"));

    // The replay sheet over the finished run, then the node guide.
    frame->model().openReplayExport();
    ASSERT_TRUE(waitUntil([&] { return frame->replayExportSheet() && frame->replayExportSheet()->isVisible(); }));
    look(QStringLiteral("replay-sheet"));
    if (frame->replayExportSheet()->window() != app->window())
        look(QStringLiteral("replay-sheet-alone"), frame->replayExportSheet()->window());
    frame->model().closeReplayExport();
    ASSERT_TRUE(waitUntil([&] { return !frame->replayExportSheet() || !frame->replayExportSheet()->isVisible(); }));
    frame->palette()->setShowNodeGuide(true);
    ASSERT_TRUE(waitUntil([&] { return frame->palette()->nodeGuide() && frame->palette()->nodeGuide()->isVisible(); }));
    look(QStringLiteral("node-guide"), frame->palette()->nodeGuide());
    frame->palette()->setShowNodeGuide(false);
    processEvents();

    // Failed: a workflow without its Start cannot begin.
    executor.reset();
    WorkflowDocument noStart = runWithErrors(1);
    noStart.nodes.removeFirst();
    tab->bloc->commit(noStart);
    processEvents();
    executor.run();
    ASSERT_TRUE(waitUntil([&] { return executor.state.value().is(WorkflowExecutionState::Case::failed); }));
    look(QStringLiteral("failed"));

    // Cancelled: stopped while it runs.
    executor.reset();
    tab->bloc->commit(runWithErrors(100000));
    processEvents();
    executor.run();
    ASSERT_TRUE(waitUntil([&] { return executor.state.value().is(WorkflowExecutionState::Case::running); }));
    look(QStringLiteral("running"));
    executor.stop();
    ASSERT_TRUE(waitUntil([&] { return executor.state.value().is(WorkflowExecutionState::Case::cancelled); }));
    look(QStringLiteral("cancelled"));

    // Finished with no error: the loop alone.
    executor.reset();
    WorkflowDocument clean = runWithErrors(3);
    clean.nodes.removeLast();
    clean.nodes.removeLast();
    clean.edges.removeLast();
    clean.edges.removeLast();
    tab->bloc->commit(clean);
    processEvents();
    executor.run();
    ASSERT_TRUE(waitUntil([&] {
        auto* panel = qobject_cast<WorkflowProgressPanel*>(frame->rightPaneContent());
        return executor.state.value().is(WorkflowExecutionState::Case::finished) && panel && panel->badgeView()->badge() &&
               panel->badgeView()->badge()->text == QStringLiteral("Finished");
    }));
    look(QStringLiteral("finished"));
}

// The places the tour above does not pass: the welcome screens and the Bluetooth permission
// screen at the smallest window, the settings' shortcut keys in view, the canvas image's preview
// sheet, the node guide with a step's common flow open, and the device picker's popover.
TEST_P(EveryTextReadsTour, WelcomeScreensSheetsAndPopovers) {
    {
        QWidget window;
        window.resize(RootView::minimumWidth, RootView::minimumHeight);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        auto* welcome = new WelcomeView([] {}, QString(), &window);
        column->addWidget(welcome);
        window.show();
        for (int i = 0; i < welcome->screens().size(); ++i) {
            if (i > 0) welcome->next();
            // Read once the old screen's picture has faded out over the new one.
            ASSERT_TRUE(waitUntil([&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return welcome->screenIndex() == i && window.findChildren<CrossFadeCover*>().isEmpty();
            }));
            look(QStringLiteral("welcome-%1").arg(i + 1), &window);
        }
        delete welcome;
        auto* primer = new BluetoothPermissionView([] {}, [] {}, OstrelMacApp::bluetoothReasons(), &window);
        column->addWidget(primer);
        look(QStringLiteral("bluetooth-permission"), &window);
    }

    go(SidebarSection::settings);
    auto* settings = app->window()->findChild<SettingsView*>();
    ASSERT_NE(settings, nullptr);
    settings->shortcutsHeader()->click();
    processEvents();
    auto* chip = app->window()->findChild<ShortcutKeysChip*>();
    ASSERT_NE(chip, nullptr);
    for (QWidget* w = chip->parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w)) area->ensureWidgetVisible(chip);
    look(QStringLiteral("settings-shortcut-keys"));

    go(SidebarSection::workflow);
    auto* workspace = qobject_cast<WorkflowWorkspaceView*>(root().currentScreen());
    ASSERT_NE(workspace, nullptr);
    const WorkflowEditorTabPtr tab = app->container().workflowWorkspace->openTemplate(WorkflowTemplate::all().first());
    ASSERT_TRUE(waitUntil([&] {
        auto* editor = qobject_cast<WorkflowView*>(workspace->editor());
        return editor && &editor->model().bloc() == tab->bloc.get();
    }));
    auto* frame = qobject_cast<WorkflowView*>(workspace->editor());
    frame->toolbar()->button(WorkflowToolbarItem::capture)->click();
    ASSERT_TRUE(waitUntil([&] { return frame->pngPreviewSheet() && frame->pngPreviewSheet()->isVisible(); }));
    look(QStringLiteral("png-preview-sheet"), frame->pngPreviewSheet()->window());
    frame->model().cancelPNGPreview();
    ASSERT_TRUE(waitUntil([&] { return !frame->pngPreviewSheet(); }));

    frame->palette()->setShowNodeGuide(true);
    ASSERT_TRUE(waitUntil([&] { return frame->palette()->nodeGuide() && frame->palette()->nodeGuide()->isVisible(); }));
    WorkflowNodeGuideSheet* guide = frame->palette()->nodeGuide();
    guide->setQuery(QStringLiteral("Read Char"));
    ASSERT_TRUE(waitUntil([&] { return guide->row(WorkflowStepKind::readCharacteristic) != nullptr; }));
    guide->row(WorkflowStepKind::readCharacteristic)->setExpanded(true);
    look(QStringLiteral("node-guide-common-flow"), guide->window());
    frame->palette()->setShowNodeGuide(false);
    processEvents();

    // The device picker of a Connect step, with devices found.
    WorkflowDocument doc = tab->bloc->document.value();
    WorkflowNode connect = workflowNode(WorkflowStepKind::connect, {40, 400});
    doc.nodes << connect;
    tab->bloc->commit(doc);
    tab->bloc->selectNode(connect.id);
    ASSERT_TRUE(waitUntil([&] { return frame->inspector() != nullptr; }));
    detect(QStringLiteral("C4:7F:51:0A:11:01"), QStringLiteral("Polar H10"), -58);
    auto* browse = frame->inspector()->findChild<QAbstractButton*>(QStringLiteral("browse.deviceMac"));
    ASSERT_NE(browse, nullptr);
    browse->click();
    ASSERT_TRUE(waitUntil([&] { return frame->inspector()->pickerPopover() && frame->inspector()->pickerPopover()->isVisible(); }));
    look(QStringLiteral("device-picker"), frame->inspector()->pickerPopover()->window());
}

// In the editor of the smallest window, every step's name in the palette reads whole (on two
// lines where it must), none cut short.
TEST_P(EveryTextReadsTour, EveryStepNameReadsWholeInThePalette) {
    go(SidebarSection::workflow);
    app->container().workflowWorkspace->openTemplate(WorkflowTemplate::all().first());
    auto* workspace = qobject_cast<WorkflowWorkspaceView*>(root().currentScreen());
    ASSERT_NE(workspace, nullptr);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<WorkflowView*>(workspace->editor()) != nullptr; }));
    auto* frame = qobject_cast<WorkflowView*>(workspace->editor());
    processEvents();
    const QList<PaletteRow*> rows = frame->palette()->findChildren<PaletteRow*>();
    ASSERT_EQ(rows.size(), int(allCases<WorkflowStepKind>().size()));
    QStringList cut;
    for (PaletteRow* row : rows) {
        const QString shown = row->shownTitle();
        if (QString(shown).replace(QLatin1Char('\n'), QLatin1Char(' ')) != displayName(row->kind()))
            cut << QStringLiteral("%1 -> %2").arg(displayName(row->kind()), QString(shown).replace(QLatin1Char('\n'), QLatin1Char('|')));
    }
    EXPECT_EQ(cut.join("\n").toStdString(), "") << "palette " << frame->palette()->width() << " wide";
}

INSTANTIATE_TEST_SUITE_P(BothSchemes, EveryTextReadsTour, ::testing::Values(ColorScheme::light, ColorScheme::dark),
                         [](const auto& info) { return schemeName(info.param).toStdString(); });

} // namespace
} // namespace ostrel::test
