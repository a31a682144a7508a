// The frame as the user meets it: panes, banners, toolbar, keys typed into the window, focus,
// sheets, the drawer and a tab switch, over a real workspace tab.

#include "EditorTestSupport.h"

#include "rx/MainThread.h"
#include "ui/canvas/WorkflowCanvasView.h"
#include "ui/canvas/WorkflowPaletteView.h"
#include "ui/canvas/WorkflowShareMenu.h"
#include "ui/editor/SaveToWorkspaceBanner.h"
#include "ui/editor/WorkflowEditorToolbar.h"
#include "ui/inspector/WorkflowInspectorView.h"
#include "ui/kit/PillButton.h"
#include "ui/kit/StatusViews.h"
#include "ui/replay/PNGPreviewSheet.h"
#include "ui/replay/ReplayExportSheet.h"

#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMediaPlayer>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace ostrel::test {
namespace {

using I = WorkflowToolbarItem;

class EditorView : public EditorFixture {
public:
    void TearDown() override {
        window.reset();
        EditorFixture::TearDown();
    }

    // The frame in a shown, active window, with a line edit outside it to take focus.
    WorkflowView* show(WorkflowViewSlots parts = {}) {
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        outside = new QLineEdit(window.get());
        column->addWidget(outside);
        view = new WorkflowView(services(), std::move(parts), prompts, window.get());
        column->addWidget(view, 1);
        window->resize(1440, 900);
        window->show();
        QApplication::setActiveWindow(window.get());
        processEvents();
        return view;
    }

    void key(QKeySequence keys) {
        const QKeyCombination combo = keys[0];
        QTest::keyClick(window.get(), combo.key(), combo.keyboardModifiers());
        processEvents();
    }

    QToolButton* button(I item) const { return view->toolbar()->button(item); }

    // A Start and a Delay beside it, shown; gives the Delay.
    WorkflowNode showStartAndDelay() {
        WorkflowDocument doc;
        doc.nodes = {workflowNode(K::start), workflowNode(K::delay, {260, 0})};
        load(doc);
        show();
        return doc.nodes[1];
    }

    std::unique_ptr<QWidget> window;
    QLineEdit* outside = nullptr;
    WorkflowView* view = nullptr;
};

QWidget* labelledPanel(const char* name, QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

TEST_F(EditorView, TheRightPaneShowsTabsInspectorOrTheRunUntilItIsDismissed) {
    WorkflowDocument doc = loopDocument(1000000);
    load(doc);
    WorkflowViewSlots parts;
    parts.progressPanel = [](WorkflowViewModel&, QWidget* parent) { return labelledPanel("progress", parent); };
    // The host's additions reach each inspector the frame builds, beside the frame's own.
    int mapPickers = 0;
    parts.inspectorServices = [&](WorkflowInspectorServices& services) {
        EXPECT_EQ(services.toasts, toasts);
        EXPECT_TRUE(services.ensureSavedURL);
        services.makeMapPicker = [&](GPSCoordinate, std::function<void()>, std::function<void(GPSCoordinate)>) {
            ++mapPickers;
            return nullptr;
        };
    };
    show(std::move(parts));
    EXPECT_EQ(view->windowTitle(), "Workflow");
    ASSERT_EQ(view->rightPaneKind(), WorkflowRightPane::tabs);
    EXPECT_TRUE(qobject_cast<EmptyStateView*>(view->rightPaneContent()));

    tab->bloc->selectNode(doc.nodes[1].id);
    processEvents();
    ASSERT_TRUE(view->inspector());
    EXPECT_FALSE(view->inspector()->isLocked());
    ASSERT_TRUE(view->inspector()->services().makeMapPicker);
    view->inspector()->services().makeMapPicker({}, {}, {});
    EXPECT_EQ(mapPickers, 1);

    // Paused at once, so the run is still going when the events have been handled, however fast
    // the machine gets through the loop.
    tab->executor->run();
    view->model().togglePause();
    processEvents();
    EXPECT_EQ(view->rightPaneContent()->objectName(), "progress");
    EXPECT_TRUE(view->canvas()->isLocked());
    tab->executor->stop();
    tab->bloc->selectNode(doc.nodes[2].id);
    processEvents();
    EXPECT_EQ(view->rightPaneKind(), WorkflowRightPane::progress) << "an ended run stays until dismissed";
    tab->executor->reset();
    processEvents();
    EXPECT_EQ(view->rightPaneKind(), WorkflowRightPane::inspector);

    // Full canvas: the canvas alone; the pane comes back only if its switch is still on.
    view->model().toggleInspector();
    view->model().setFullCanvas(true);
    processEvents();
    EXPECT_FALSE(view->palette());
    EXPECT_FALSE(view->rightPane()->isVisible());
    view->model().setFullCanvas(false);
    processEvents();
    ASSERT_TRUE(view->palette());
    EXPECT_FALSE(view->rightPane()->isVisible());
    button(I::inspector)->click();
    processEvents();
    EXPECT_TRUE(view->rightPane()->isVisible());
    EXPECT_EQ(view->splitter()->count(), 3);
}

// What a run needs is made while the frame is idle: not while the frame is built or brings up its
// first frames (a tab switch waits for those), nor in the turn that starts a run, which shows the
// panel made beforehand; and again once a run's panel has been dismissed.
TEST_F(EditorView, WhatARunNeedsIsMadeWhileTheFrameIsIdleAndTheRunShowsIt) {
    load(loopDocument(1000000));
    WorkflowViewSlots parts;
    int panelsMade = 0, prepared = 0;
    // The frame's paints, as the window system asks for them.
    struct PaintCount : QObject {
        int paints = 0;
        bool eventFilter(QObject* receiver, QEvent* event) override {
            if (event->type() == QEvent::Paint && qobject_cast<WorkflowView*>(receiver)) ++paints;
            return false;
        }
    } frame;
    qApp->installEventFilter(&frame);
    int paintsBeforePrepared = -1;
    parts.progressPanel = [&](WorkflowViewModel&, QWidget* parent) {
        ++panelsMade;
        return labelledPanel(qPrintable(QStringLiteral("progress %1").arg(panelsMade)), parent);
    };
    parts.prepareRun = [&] {
        if (++prepared == 1) paintsBeforePrepared = frame.paints;
    };
    show(std::move(parts));
    ASSERT_TRUE(waitUntil([&] { return prepared == 1; }));
    qApp->removeEventFilter(&frame);
    EXPECT_GT(paintsBeforePrepared, 0) << "after the frame's first frames";
    EXPECT_EQ(panelsMade, 1);
    QTest::qWait(2 * WorkflowView::preparePanelAfterShowMs);
    EXPECT_EQ(prepared, 1) << "once";

    tab->executor->run();
    view->model().togglePause();
    processEvents();
    ASSERT_EQ(view->rightPaneKind(), WorkflowRightPane::progress);
    EXPECT_EQ(view->rightPaneContent()->objectName(), "progress 1") << "the panel made beforehand";
    EXPECT_TRUE(view->rightPaneContent()->isVisible());
    EXPECT_EQ(panelsMade, 1);
    EXPECT_EQ(prepared, 1) << "nothing made while the run goes on";

    tab->executor->stop();
    processEvents();
    EXPECT_EQ(prepared, 1) << "nor while the ended run is shown";
    tab->executor->reset();
    ASSERT_TRUE(waitUntil([&] { return prepared == 2; }));
    EXPECT_EQ(panelsMade, 2);
    EXPECT_NE(view->rightPaneKind(), WorkflowRightPane::progress);
}

// The preparation takes a turn of the loop per step: what arrives while one step runs (a click, a
// repaint) is done before the next step, not after the whole preparation.
TEST_F(EditorView, TheIdlePreparationForARunGivesTheLoopBackBetweenItsSteps) {
    load(loopDocument(3));
    WorkflowViewSlots parts;
    int steps = 0;
    bool arrived = false, arrivedBeforeTheNextStep = false;
    auto step = [&] {
        if (++steps == 1) QMetaObject::invokeMethod(qApp, [&] { arrived = true; }, Qt::QueuedConnection);
        else arrivedBeforeTheNextStep = arrived;
    };
    parts.progressPanel = [&](WorkflowViewModel&, QWidget* parent) {
        step();
        return labelledPanel("progress", parent);
    };
    parts.prepareRun = [&] { step(); };
    show(std::move(parts));
    ASSERT_TRUE(waitUntil([&] { return steps == 2; }));
    EXPECT_TRUE(arrivedBeforeTheNextStep);
}

// The widths each pane really has, and that they fill the split view with nothing between them.
struct PaneWidths {
    int palette = 0, canvas = 0, pane = 0;
    friend bool operator==(const PaneWidths&, const PaneWidths&) = default;
    friend std::ostream& operator<<(std::ostream& os, const PaneWidths& w) {
        return os << "{palette " << w.palette << ", canvas " << w.canvas << ", pane " << w.pane << "}";
    }
};

PaneWidths paneWidths(const WorkflowView& view) {
    const QSplitter& split = *view.splitter();
    PaneWidths widths;
    int x = 0;
    for (int i = 0; i < split.count(); ++i) {
        QWidget* part = split.widget(i);
        if (part->isHidden()) continue;
        if (x > 0) x += split.handleWidth();
        EXPECT_EQ(part->geometry().left(), x) << "a gap before part " << i;
        x += part->width();
        if (part == view.palette()) widths.palette = part->width();
        else if (part == view.canvas()) widths.canvas = part->width();
        else if (part == view.rightPane()) widths.pane = part->width();
    }
    EXPECT_EQ(x, split.width()) << "the parts leave the split view's end empty";
    return widths;
}

TEST_F(EditorView, ThePalettePaneAndCanvasTakeTheirWidthsThroughResizesAndFullCanvas) {
    load(loopDocument(3));
    show();
    const int handle = view->splitter()->handleWidth();
    auto canvasRest = [&] { return view->splitter()->width() - 200 - 320 - 2 * handle; };
    ASSERT_GT(canvasRest(), WorkflowView::canvasMinWidth);
    EXPECT_EQ(paneWidths(*view), (PaneWidths{200, canvasRest(), 320}));

    // The window's width goes to or comes from the canvas alone.
    struct Case {
        int windowWidth;
    };
    for (const Case& c : {Case{1800}, Case{1200}, Case{1440}}) {
        window->resize(c.windowWidth, 900);
        processEvents();
        EXPECT_EQ(paneWidths(*view), (PaneWidths{200, canvasRest(), 320})) << c.windowWidth;
    }
    // Narrower than the three minimums together: the canvas keeps its own.
    window->resize(800, 900);
    processEvents();
    EXPECT_GE(view->canvas()->width(), WorkflowView::canvasMinWidth);
    window->resize(1440, 900);
    processEvents();

    // Full canvas, the pane switched off and both back: each time the canvas has the rest.
    view->model().setFullCanvas(true);
    processEvents();
    EXPECT_EQ(paneWidths(*view), (PaneWidths{0, view->splitter()->width(), 0}));
    view->model().setFullCanvas(false);
    processEvents();
    EXPECT_EQ(paneWidths(*view), (PaneWidths{200, canvasRest(), 320}));
    view->model().toggleInspector();
    processEvents();
    EXPECT_EQ(paneWidths(*view), (PaneWidths{200, view->splitter()->width() - 200 - handle, 0}));
    view->model().toggleInspector();
    processEvents();
    EXPECT_EQ(paneWidths(*view), (PaneWidths{200, canvasRest(), 320}));

    // A divider dragged by hand holds through a resize, within the pane's bounds.
    QSplitterHandle* divider = view->splitter()->handle(2);
    const QPoint grip(divider->width() / 2, divider->height() / 2);
    QTest::mousePress(divider, Qt::LeftButton, {}, grip);
    QTest::mouseMove(divider, grip - QPoint(60, 0));
    QTest::mouseRelease(divider, Qt::LeftButton, {}, grip - QPoint(60, 0));
    processEvents();
    EXPECT_EQ(paneWidths(*view), (PaneWidths{200, canvasRest() - 60, 380}));
    window->resize(1600, 900);
    processEvents();
    EXPECT_EQ(paneWidths(*view), (PaneWidths{200, canvasRest() - 60, 380}));
    QTest::mousePress(divider, Qt::LeftButton, {}, grip);
    QTest::mouseMove(divider, grip - QPoint(200, 0));
    QTest::mouseRelease(divider, Qt::LeftButton, {}, grip - QPoint(200, 0));
    processEvents();
    EXPECT_EQ(paneWidths(*view).pane, WorkflowView::paneMaxWidth);
}

// Pixels of `widget` drawn in a clear red (the brand's danger colour), text and icon alike.
int redPixels(QWidget* widget) {
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 150 && c.red() - c.green() > 80 && c.red() - c.blue() > 60) ++count;
        }
    return count;
}

TEST_F(EditorView, TheLockFollowsTheRunAndTheSwitchAcrossCanvasPaletteInspectorAndToolbar) {
    WorkflowDocument doc = loopDocument(1000000);
    load(doc);
    show();
    tab->bloc->selectNode(doc.nodes[1].id);
    processEvents();
    view->canvas()->setManualLock(true); // the canvas's own lock button
    processEvents();
    EXPECT_TRUE(view->model().manualLock());
    EXPECT_TRUE(view->inspector()->isLocked());
    ASSERT_TRUE(view->palette());
    EXPECT_TRUE(view->palette()->isLocked());
    EXPECT_TRUE(view->toolbar()->isShown(I::stop));
    EXPECT_FALSE(view->toolbar()->isShown(I::run));
    EXPECT_FALSE(button(I::save)->isEnabled());
    EXPECT_FALSE(button(I::deleteSelection)->isEnabled());
    EXPECT_EQ(redPixels(button(I::deleteSelection)), 0) << "Delete greyed out, its title too";
    EXPECT_GT(redPixels(button(I::stop)), 0);
    button(I::stop)->click();
    EXPECT_EQ(tab->executor->state.value(), WorkflowExecutionState::cancelled());
    tab->executor->reset();
    view->canvas()->setManualLock(false);
    processEvents();
    EXPECT_GT(redPixels(button(I::deleteSelection)), 0);
    EXPECT_FALSE(view->inspector()->isLocked());
    EXPECT_TRUE(view->toolbar()->isShown(I::run));
    EXPECT_FALSE(view->palette()->isLocked());
    EXPECT_FALSE(button(I::run)->isEnabled()) << "no run without the pre-run checks";
}

TEST_F(EditorView, ToolbarItemsTheirTooltipsAndTheZoomReadOut) {
    show();
    EXPECT_FALSE(button(I::capture)->isEnabled());
    EXPECT_FALSE(button(I::save)->isEnabled());
    EXPECT_FALSE(button(I::share)->isEnabled());
    EXPECT_EQ(button(I::share)->toolTip(), "Save the workflow first to enable sharing");
    EXPECT_EQ(button(I::simulator)->toolTip(),
              "Turn on the BLE simulator to run workflows without a physical device");
    button(I::simulator)->click();
    processEvents();
    EXPECT_TRUE(simulator->isEnabled().value());
    EXPECT_EQ(view->toolbar()->look(I::simulator).symbol, "cpu.fill");

    WorkflowDocument doc = loopDocument(2);
    load(doc);
    EXPECT_TRUE(button(I::capture)->isEnabled());
    EXPECT_FALSE(view->toolbar()->isShown(I::deleteSelection));
    tab->bloc->selectEdge(doc.edges[0].id);
    processEvents();
    EXPECT_TRUE(view->toolbar()->isShown(I::deleteSelection));
    button(I::deleteSelection)->click();
    processEvents();
    EXPECT_EQ(tab->bloc->document.value().edges.size(), 2);

    view->canvas()->setZoom(1.5);
    emit view->canvas()->zoomChanged(1.5);
    processEvents();
    EXPECT_EQ(button(I::zoom)->text(), "150%");
    EXPECT_EQ(button(I::zoom)->toolTip(), "Reset zoom");
    button(I::zoom)->click();
    processEvents();
    EXPECT_EQ(view->canvas()->zoom(), 1.0);
    EXPECT_EQ(button(I::zoom)->text(), "100%");

    // Saved, the share control offers the bundle through the share menu.
    view->model().saveToWorkspace();
    processEvents();
    EXPECT_TRUE(button(I::share)->isEnabled());
    EXPECT_EQ(button(I::share)->menu(), view->toolbar()->shareMenu());
    QMenu* menu = view->toolbar()->shareMenu();
    ASSERT_TRUE(menu);
    QStringList texts;
    for (QAction* action : menu->actions()) texts << action->text();
    EXPECT_EQ(texts, (QStringList{"Show in File Manager", "Copy File", "Copy Path"}));
    const QString saved = *tab->bloc->currentFileURL.value();
    EXPECT_EQ(view->windowTitle(), QFileInfo(saved).completeBaseName());
    menu->actions()[2]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), saved);
    menu->actions()[1]->trigger();
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied && copied->hasUrls());
    EXPECT_EQ(copied->urls().first().toLocalFile(), saved);

    // Saved under another name, the menu shares the new file.
    const QString renamed = QFileInfo(saved).dir().filePath(QStringLiteral("Renamed.ostrel"));
    ASSERT_TRUE(tab->bloc->save(renamed).hasValue());
    processEvents();
    ASSERT_TRUE(view->toolbar()->shareMenu());
    EXPECT_EQ(button(I::share)->menu(), view->toolbar()->shareMenu());
    view->toolbar()->shareMenu()->actions()[2]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), renamed);
    EXPECT_EQ(view->windowTitle(), "Renamed");
}

TEST_F(EditorView, ATemplateCopyShowsTheSaveBannerUntilItHasAFile) {
    workspace->openTemplate(WorkflowTemplate::all().first());
    tab = workspace->tab(*workspace->activeTabId.value());
    processEvents();
    show();
    ASSERT_TRUE(view->saveBanner());
    EXPECT_TRUE(view->saveBanner()->saveButton()->isEnabled());
    // During a run the banner's button still saves; the toolbar's does not.
    view->model().setManualLock(true);
    processEvents();
    EXPECT_TRUE(view->saveBanner()->saveButton()->isEnabled());
    EXPECT_FALSE(button(I::save)->isEnabled());
    view->saveBanner()->saveButton()->click();
    processEvents();
    EXPECT_FALSE(view->saveBanner());
    EXPECT_EQ(view->windowTitle(), "Workflow");
    EXPECT_TRUE(tab->bloc->currentFileURL.value());
}

TEST_F(EditorView, KeysTypedIntoTheWindowActAndStandAsideWhileATextFieldHasFocus) {
    const WorkflowNode delay = showStartAndDelay();
    view->canvas()->setFocus();
    tab->bloc->selectNodes({delay.id});
    processEvents();
    key(QKeySequence(Qt::Key_Backspace));
    EXPECT_EQ(tab->bloc->document.value().nodes.size(), 1);
    key(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(tab->bloc->document.value().nodes.size(), 2);

    // Focus in a text field: the poll and the focus signal turn the editing keys off.
    outside->setFocus();
    processEvents();
    EXPECT_TRUE(view->model().isTextFieldFocused());
    EXPECT_FALSE(view->keyAction(WorkflowKeyCommand::undo)->isEnabled());
    EXPECT_FALSE(view->keyAction(WorkflowKeyCommand::deleteForward)->isEnabled());
    EXPECT_TRUE(view->keyAction(WorkflowKeyCommand::save)->isEnabled());
    tab->bloc->selectNodes({delay.id});
    processEvents();
    key(QKeySequence(Qt::Key_Delete));
    EXPECT_EQ(tab->bloc->document.value().nodes.size(), 2);
    view->canvas()->setFocus();
    processEvents();
    EXPECT_FALSE(view->model().isTextFieldFocused());
    EXPECT_TRUE(view->keyAction(WorkflowKeyCommand::deleteForward)->isEnabled());
    EXPECT_TRUE(view->focusPoll().isActive());
    window->hide();
    EXPECT_FALSE(view->focusPoll().isActive());
}

TEST_F(EditorView, SaveByKeyCommitsTheFieldBeingEditedFirst) {
    WorkflowDocument doc;
    doc.nodes = {workflowNode(K::start)};
    load(doc);
    show();
    QStringList order;
    const QMetaObject::Connection edited =
        QObject::connect(outside, &QLineEdit::editingFinished, [&] { order << "field"; });
    rx::Disposable saved = tab->bloc->currentFileURL.subscribe([&](const std::optional<QString>& file) {
        if (file) order << "saved";
    });
    outside->setFocus();
    outside->setText(QStringLiteral("typed"));
    processEvents();
    key(QKeySequence(Qt::CTRL | Qt::Key_S));
    saved.dispose();
    QObject::disconnect(edited);
    EXPECT_EQ(order.mid(0, 2), (QStringList{"field", "saved"}));
    EXPECT_TRUE(WorkflowView::isTextEntry(outside));
    EXPECT_FALSE(WorkflowView::isTextEntry(view->canvas()));
}

// Toolbar buttons take no focus, so a click leaves the field being typed in as it was: the
// command has to take the typed value with it, or a run starts without it and the pane it
// swaps in drops it.
TEST_F(EditorView, ToolbarCommandsTakeWhatIsBeingTypedWithThem) {
    for (const I item : {I::run, I::save, I::capture}) {
        SCOPED_TRACE(int(item));
        const WorkflowNode delay = showStartAndDelay();
        std::optional<double> delayWhenRun;
        view->model().setRunWorkflowAction([&] {
            delayWhenRun = tab->bloc->document.value().nodes[1].config->delaySec;
            tab->executor->run();
        });
        tab->bloc->selectNode(delay.id);
        processEvents();
        ASSERT_TRUE(view->inspector());
        auto* field = view->inspector()->findChild<QLineEdit*>(QStringLiteral("field.delaySec"));
        ASSERT_TRUE(field);
        field->setFocus();
        processEvents();
        field->selectAll();
        QTest::keyClicks(field, "250");
        button(item)->click();
        processEvents();
        EXPECT_DOUBLE_EQ(tab->bloc->document.value().nodes[1].config->delaySec, 0.25);
        if (item == I::run) {
            EXPECT_EQ(delayWhenRun, 0.25);
            tab->executor->stop();
            tab->executor->reset();
        }
        if (item == I::save) {
            EXPECT_FALSE(tab->bloc->isDirty.value()) << "the save holds the typed value";
        }
        window.reset();
        processEvents();
    }
}

TEST_F(EditorView, StopPressedDuringALoopOfInstantStepsEndsTheRun) {
    load(loopDocument(100000000));
    show();
    view->model().setRunWorkflowAction([this] { tab->executor->run(); });
    processEvents();
    view->canvas()->setFocus();
    key(QKeySequence(Qt::CTRL | Qt::Key_R));
    ASSERT_TRUE(tab->executor->state.value().is(WorkflowExecutionState::Case::running));
    // The loop runs on; the window still takes input between its steps.
    ASSERT_TRUE(waitUntil([&] { return tab->executor->stepRuns.value().size() > 2000; }));
    EXPECT_TRUE(view->keyAction(WorkflowKeyCommand::stop)->isEnabled());
    EXPECT_TRUE(button(I::pause)->isEnabled());
    button(I::pause)->click();
    EXPECT_TRUE(tab->executor->isPaused.value());
    button(I::pause)->click();
    EXPECT_FALSE(tab->executor->isPaused.value());
    ASSERT_TRUE(waitUntil([&] { return view->toolbar()->isShown(I::stop); }));
    key(QKeySequence(Qt::CTRL | Qt::Key_Period));
    EXPECT_EQ(tab->executor->state.value(), WorkflowExecutionState::cancelled());
    EXPECT_TRUE(view->toolbar()->isShown(I::run));
}

TEST_F(EditorView, TheCanvasImageOpensAPreviewAndTheReplaySheetOpensAfterARun) {
    WorkflowDocument doc = loopDocument(2);
    load(doc);
    show();
    button(I::capture)->click();
    processEvents();
    PNGPreviewSheet* sheet = view->pngPreviewSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    sheet->cancelButton()->click();
    processEvents();
    EXPECT_FALSE(view->pngPreviewSheet());
    EXPECT_FALSE(view->model().pngPreview());

    // Save: the save dialog runs an event loop of its own, in which the frame redraws and lets
    // the closed sheet go; it opens only once the sheet has finished with its button.
    button(I::capture)->click();
    processEvents();
    QPointer<PNGPreviewSheet> saving = view->pngPreviewSheet();
    ASSERT_TRUE(saving);
    bool sheetFinished = false, finishedBeforeAsking = false;
    QObject::connect(saving.data(), &QDialog::finished, [&] { sheetFinished = true; });
    prompts->answer = folder.filePath(QStringLiteral("canvas.png"));
    prompts->whileChoosing = [&] {
        finishedBeforeAsking = sheetFinished;
        QEventLoop dialog;
        QTimer::singleShot(20, &dialog, &QEventLoop::quit);
        dialog.exec();
    };
    saving->saveButton()->click();
    processEvents();
    prompts->whileChoosing = nullptr;
    EXPECT_EQ(prompts->requests.size(), 1);
    EXPECT_TRUE(finishedBeforeAsking);
    EXPECT_TRUE(saving.isNull());
    EXPECT_FALSE(view->pngPreviewSheet());
    EXPECT_FALSE(QImage(*prompts->answer).isNull()) << "the picture is written";

    EXPECT_FALSE(button(I::replay)->isEnabled());
    tab->executor->run();
    ASSERT_TRUE(waitUntil([&] { return tab->executor->terminated(); }));
    processEvents();
    ASSERT_TRUE(button(I::replay)->isEnabled());
    button(I::replay)->click();
    processEvents();
    ReplayExportSheet* replay = view->replayExportSheet();
    ASSERT_TRUE(replay);
    EXPECT_TRUE(replay->isVisible());
    EXPECT_EQ(replay->stepCountLabel()->text(), ReplayExportSheet::stepCountText(tab->executor->stepRuns.value().size()));
    // The title bar's close is the cancel path.
    replay->close();
    processEvents();
    EXPECT_FALSE(view->replayExportSheet());
    EXPECT_FALSE(view->model().showReplayExport());
}

TEST_F(EditorView, TheDebugDrawerSlidesInAndOutWithAnimationsOn) {
    BrandAnimation::setEnabled(true);
    WorkflowViewSlots parts;
    parts.debugDrawer = [](WorkflowViewModel&, QWidget* parent) {
        QWidget* drawer = labelledPanel("drawer", parent);
        auto* column = new QVBoxLayout(drawer);
        auto* body = new QWidget(drawer);
        body->setMinimumHeight(200);
        column->addWidget(body);
        return drawer;
    };
    show(std::move(parts));
    button(I::debug)->click();
    processEvents();
    QPointer<QWidget> drawer = view->debugDrawer();
    ASSERT_TRUE(drawer);
    EXPECT_TRUE(tab->executor->stepMode.value());
    EXPECT_LT(drawer->maximumHeight(), 200) << "it starts closed and slides up";
    ASSERT_TRUE(waitUntil([&] { return drawer->maximumHeight() == QWIDGETSIZE_MAX; }));
    button(I::debug)->click();
    processEvents();
    EXPECT_FALSE(tab->executor->stepMode.value());
    ASSERT_TRUE(waitUntil([&] { return drawer.isNull(); }));
}

// Hosts build a new frame each time a tab is shown again: the frame's own values start afresh,
// while the tab's document and executor keep theirs.
TEST_F(EditorView, AFrameBuiltAgainForATabStartsAfreshWhileTheTabKeepsItsWork) {
    load(loopDocument(3));
    QPointer<WorkflowView> first = show();
    first->model().setZoom(1.5);
    first->model().toggleDebugDrawer();
    processEvents();
    EXPECT_TRUE(tab->executor->stepMode.value());
    const WorkflowDocument doc = tab->bloc->document.value();

    window.reset();
    EXPECT_TRUE(first.isNull());
    show();
    EXPECT_EQ(view->model().zoom(), 1.0);
    EXPECT_EQ(view->canvas()->zoom(), 1.0);
    EXPECT_FALSE(view->model().showDebug());
    EXPECT_EQ(view->model().doc().value(), doc);
    EXPECT_TRUE(tab->executor->stepMode.value()) << "the executor keeps its own state";
}

// What a screen reader reads of the toolbar: every button named by its word or, where it shows an
// icon alone, by what the icon stands for, its tooltip as its description; the names follow the
// state (Pause becomes Resume, the zoom read-out its value).
TEST_F(EditorView, EveryToolbarButtonHasANameAndItsTooltipAsItsDescription) {
    load(loopDocument(1000000));
    show();
    const auto reads = [&](I item) { return QAccessible::queryAccessibleInterface(button(item)); };
    struct Row {
        I item;
        const char* name;
    };
    const auto check = [&](const QList<Row>& rows) {
        for (const Row& r : rows) {
            SCOPED_TRACE(r.name);
            QAccessibleInterface* b = reads(r.item);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->text(QAccessible::Name), QString::fromUtf8(r.name));
            EXPECT_EQ(b->text(QAccessible::Description), button(r.item)->toolTip());
        }
    };
    check({{I::simulator, "BLE Simulator"}, {I::run, "Run"}, {I::pause, "Pause"}, {I::step, "Step"},
           {I::debug, "Debug Drawer"}, {I::capture, "Capture Canvas as PNG"}, {I::replay, "Export Replay Video"},
           {I::save, "Save"}, {I::share, "Share"}, {I::zoom, "Zoom 100%"}, {I::inspector, "Inspector"}});
    EXPECT_EQ(reads(I::share)->text(QAccessible::Description), "Save the workflow first to enable sharing");
    tab->executor->run();
    tab->executor->setPaused(true);
    view->model().setZoom(1.5);
    processEvents();
    processEvents();
    check({{I::stop, "Stop"}, {I::pause, "Resume"}, {I::zoom, "Zoom 150%"}});
    tab->executor->stop();
}

// Calls back on every paint event of a widget.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget* widget, std::function<void()> onPaint) : m_onPaint(std::move(onPaint)) {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) m_onPaint();
        return false;
    }

private:
    std::function<void()> m_onPaint;
};

// A loop of a million instant visits shown in the frame: a timer armed before the run fires long
// before the loop would end, a repaint asked for at that moment reaches the screen while the loop
// goes on, and a Stop pressed then ends the run with its steps cut off.
TEST_F(EditorView, AMillionVisitLoopLeavesTimersAndPaintingTheirTurn) {
    load(loopDocument(500000)); // Start, then Counter and Repeat once per pass
    constexpr qsizetype wholeRun = 1000001;
    show();
    QWidget* screen = view->canvas()->viewport();
    WorkflowExecutor& executor = *tab->executor;

    struct Moment {
        qsizetype visits = -1;
        bool running = false;
    } atTimer, atPaint;
    bool repaintAsked = false;
    int paintsWhileRunning = 0;
    PaintWatch watch(screen, [&] {
        const bool running = executor.state.value().is(WorkflowExecutionState::Case::running);
        paintsWhileRunning += running;
        if (!repaintAsked || atPaint.visits >= 0) return;
        atPaint = {executor.stepRuns.value().size(), running};
        view->model().stop();
    });
    QTimer::singleShot(1, Qt::PreciseTimer, screen, [&] {
        atTimer = {executor.stepRuns.value().size(), executor.state.value().is(WorkflowExecutionState::Case::running)};
        screen->update();
        repaintAsked = true;
    });
    executor.run();
    ASSERT_TRUE(waitUntil([&] { return executor.terminated(); }));

    EXPECT_TRUE(atTimer.running);
    EXPECT_GT(atTimer.visits, 0);
    EXPECT_LT(atTimer.visits, wholeRun / 10) << "the timer waits for no more than a few turns of the loop";
    EXPECT_TRUE(atPaint.running) << "the repaint came while the loop was going";
    EXPECT_LT(atPaint.visits, wholeRun);
    EXPECT_GT(paintsWhileRunning, 0);
    EXPECT_EQ(executor.state.value(), WorkflowExecutionState::cancelled());
    EXPECT_EQ(executor.stepRuns.value().last().outcome, WorkflowRunStep::Outcome::error(QStringLiteral("cancelled")));
}

// A run started in a shown frame changes the whole frame (the palette locks, the panes move and
// the right pane shows the run); no step runs between that change and its repaint, so that the
// turn of the change and the repaint's turn keep a timer waiting no longer than they must.
TEST_F(EditorView, NoStepRunsBetweenTheFrameChangingForARunAndItsRepaint) {
    load(loopDocument(500000));
    show();
    WorkflowExecutor& executor = *tab->executor;
    const auto running = [&] { return executor.state.value().is(WorkflowExecutionState::Case::running); };
    qsizetype visitsAtChange = -1;
    qsizetype visitsAtPaint = -1;
    QObject::connect(&view->model(), &WorkflowViewModel::changed, view, [&] {
        if (visitsAtChange < 0 && running() && view->model().state().isLocked())
            visitsAtChange = executor.stepRuns.value().size();
    });
    PaintWatch watch(view->canvas()->viewport(), [&] {
        if (visitsAtChange >= 0 && visitsAtPaint < 0) visitsAtPaint = executor.stepRuns.value().size();
    });
    executor.run();
    ASSERT_TRUE(waitUntil([&] { return visitsAtPaint >= 0; }));
    view->model().stop();
    ASSERT_TRUE(waitUntil([&] { return executor.terminated(); }));
    EXPECT_GT(visitsAtChange, 0);
    EXPECT_EQ(visitsAtPaint, visitsAtChange) << "steps ran between the frame's change and its repaint";
}

// Nor does a step run in the rest of the repaint's own turn: a timer due as that repaint begins
// waits for the repaint alone. What the paint posts is delivered at the start of the next turn,
// before that turn's steps.
TEST_F(EditorView, NoStepRunsInTheTurnOfTheRepaintOfTheFrameChangingForARun) {
    load(loopDocument(500000));
    show();
    WorkflowExecutor& executor = *tab->executor;
    bool changed = false;
    QObject::connect(&view->model(), &WorkflowViewModel::changed, view, [&] {
        changed = changed || (executor.state.value().is(WorkflowExecutionState::Case::running) &&
                              view->model().state().isLocked());
    });
    qsizetype visitsAtPaint = -1;
    qsizetype visitsInTheNextTurn = -1;
    PaintWatch watch(view->canvas()->viewport(), [&] {
        if (!changed || visitsAtPaint >= 0) return;
        visitsAtPaint = executor.stepRuns.value().size();
        QMetaObject::invokeMethod(view, [&] { visitsInTheNextTurn = executor.stepRuns.value().size(); },
                                  Qt::QueuedConnection);
    });
    executor.run();
    ASSERT_TRUE(waitUntil([&] { return visitsInTheNextTurn >= 0; }));
    view->model().stop();
    ASSERT_TRUE(waitUntil([&] { return executor.terminated(); }));
    EXPECT_GT(visitsAtPaint, 0);
    EXPECT_EQ(visitsInTheNextTurn, visitsAtPaint) << "steps ran in the repaint's turn, after the repaint";
}

// A repaint asked for while a chain of work runs reaches the screen before the chain's next slice:
// each link here outlasts a slice, so each slice delivers one link, and the repaint the first
// link asks for is painted before the second link runs.
TEST_F(EditorView, ARepaintAskedForDuringALongChainIsPaintedBeforeItsNextSlice) {
    show();
    QWidget* screen = view->canvas()->viewport();
    int links = 0;
    int linksAtPaint = -1;
    bool repaintAsked = false;
    PaintWatch watch(screen, [&] {
        if (repaintAsked && linksAtPaint < 0) linksAtPaint = links;
    });
    std::function<void()> link = [&] {
        ++links;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(6);
        while (std::chrono::steady_clock::now() < until) {
        }
        if (links == 1) {
            screen->update();
            repaintAsked = true;
        }
        if (links < 4) rx::MainThread::postLater(link);
    };
    rx::MainThread::postLater(link);
    ASSERT_TRUE(waitUntil([&] { return links == 4 && linksAtPaint >= 0; }));
    EXPECT_EQ(linksAtPaint, 1) << "the repaint waited behind another slice of the chain";
}

} // namespace
} // namespace ostrel::test
