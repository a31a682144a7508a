// The workflow editor in a user's hands, in the whole application: a template opened from the
// workspace, its steps configured (also through the device picker) and run from the keyboard, the
// toolbar worked with keys, every control Tab reaches showing its focus, and each open tab keeping
// its view (zoom, scroll position, collapsed overlays) across a switch.

#include "WholeAppFixture.h"

#include "ble/BLESimulator.h"
#include "ui/canvas/CanvasFrame.h"
#include "ui/canvas/CanvasOverlayWidgets.h"
#include "ui/canvas/MinimapView.h"
#include "ui/canvas/WorkflowCanvasView.h"
#include "ui/canvas/WorkflowPaletteView.h"
#include "ui/editor/WorkflowEditorToolbar.h"
#include "ui/editor/WorkflowView.h"
#include "ui/editor/WorkflowViewModel.h"
#include "ui/editor/run/RunStepListModel.h"
#include "ui/editor/run/RunStepListView.h"
#include "ui/editor/run/WorkflowDebugDrawer.h"
#include "ui/editor/run/WorkflowProgressPanel.h"
#include "ui/kit/ChromeTabBar.h"
#include "ui/kit/ToastCenter.h"
#include "ui/kit/ToastOverlay.h"
#include "ui/workspace/WorkflowCards.h"
#include "ui/workspace/WorkflowWorkspaceView.h"
#include "ui/workspace/WorkspaceGrid.h"
#include "workflow/model/WorkflowDocument.h"
#include "workflow/model/WorkflowTemplate.h"
#include "workspace/WorkflowWorkspace.h"

#include <QAbstractAnimation>
#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QSet>
#include <QToolButton>
#include <QTest>

#include <gtest/gtest.h>

namespace ostrel::test {
namespace {

class EditorInHands : public WholeAppFixture {
protected:
    void SetUp() override {
        WholeAppFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(startAtSmallestWindow(ColorScheme::light));
        go(SidebarSection::workflow);
        workspaceView = qobject_cast<WorkflowWorkspaceView*>(root().currentScreen());
        ASSERT_NE(workspaceView, nullptr);
    }

    // The editor frame once it shows `tab`.
    WorkflowView* frameOf(const WorkflowEditorTabPtr& tab) {
        WorkflowView* found = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            found = qobject_cast<WorkflowView*>(workspaceView->editor());
            return found && &found->model().bloc() == tab->bloc.get() && found->isVisible();
        }));
        processEvents();
        return found;
    }

    // Presses `key` where the focus is, as the keyboard does.
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClick(focused, key, modifiers);
        processEvents();
    }

    // The window's pixels around `w` (a few points beyond it, where a field's frame draws its ring).
    QImage around(QWidget* w) const {
        QWidget* window = app->window();
        const QRect box = QRect(w->mapTo(window, QPoint(0, 0)), w->size()).adjusted(-4, -4, 4, 4);
        return window->grab(box).toImage();
    }

    // Tab until `done` holds for the focused widget, at most `limit` presses; every widget passed
    // on the way is checked to show that it has the focus.
    void tabUntil(const std::function<bool(QWidget*)>& done, QStringList& unseen, int limit = 80) {
        for (int i = 0; i < limit; ++i) {
            press(Qt::Key_Tab);
            QWidget* focused = QApplication::focusWidget();
            ASSERT_NE(focused, nullptr);
            ASSERT_TRUE(focused->isVisible());
            if (!showsFocus(focused))
                unseen << QStringLiteral("%1 %2 \"%3\" (%4 of it shows)")
                              .arg(QString::fromLatin1(focused->metaObject()->className()), focused->objectName(),
                                   focused->property("text").toString())
                              .arg(focused->visibleRegion().boundingRect().height());
            if (done(focused)) return;
        }
        FAIL() << "Tab never reached the control";
    }

    // Whether the window looks different around `w` with the focus on it and without.
    bool showsFocus(QWidget* w) {
        processEvents();
        const QImage focused = around(w);
        w->clearFocus();
        processEvents();
        const QImage unfocused = around(w);
        w->setFocus(Qt::TabFocusReason);
        processEvents();
        return focused != unfocused;
    }

    WorkflowWorkspaceView* workspaceView = nullptr;
};

// A Start, a Delay and a Log in a row: each step is selected on the canvas by keys, the Delay's
// time and the Log's message are reached with Tab and typed in, Tab leaves the message box, and
// Ctrl+R runs the workflow. Every control Tab passes on the way shows its focus; Return in the search adds nothing.
TEST_F(EditorInHands, StepsAreConfiguredAndRunByKeyboardWithEveryControlShowingItsFocus) {
    const WorkflowEditorTabPtr tab = app->container().workflowWorkspace->newTab();
    WorkflowDocument doc;
    for (const WorkflowStepKind kind : {WorkflowStepKind::start, WorkflowStepKind::delay, WorkflowStepKind::log})
        doc.nodes << WorkflowNode{QUuid::createUuid(), QPointF(40 + 300 * doc.nodes.size(), 120), WorkflowStepConfig(kind)};
    for (qsizetype i = 1; i < doc.nodes.size(); ++i)
        doc.edges << WorkflowEdge{QUuid::createUuid(), doc.nodes[i - 1].id, HandlePosition::right, doc.nodes[i].id,
                                  HandlePosition::left};
    tab->bloc->load(doc);
    const WorkflowDocument loaded = tab->bloc->document.value();
    ASSERT_EQ(loaded.nodes.size(), 3);
    WorkflowView* frame = frameOf(tab);
    ASSERT_NE(frame, nullptr);
    WorkflowPaletteView* palette = frame->palette();
    ASSERT_NE(palette, nullptr);
    palette->searchField()->setFocus(Qt::TabFocusReason);
    processEvents();
    QStringList unseen;

    QTest::keyClicks(palette->searchField(), "delay");
    press(Qt::Key_Return);
    EXPECT_TRUE(tab->bloc->document.value() == loaded) << "Return in the search changes nothing";
    EXPECT_FALSE(tab->bloc->canUndo.value());
    EXPECT_EQ(QApplication::focusWidget(), palette->searchField());

    // The Delay, selected by keys: Tab from the search to the canvas (past the palette's headers),
    // which selects the first step, Right to the Delay, Tab on to its milliseconds, type 20, and
    // Tab on.
    WorkflowCanvasView* canvas = frame->canvas();
    ASSERT_NO_FATAL_FAILURE(tabUntil([&](QWidget* w) { return w == canvas; }, unseen));
    EXPECT_EQ(tab->bloc->selectedNodeIds.value(), QSet<QUuid>{loaded.nodes[0].id}) << "Tab selects the first step";
    press(Qt::Key_Right);
    ASSERT_EQ(tab->bloc->selectedNodeIds.value(), QSet<QUuid>{loaded.nodes[1].id});
    ASSERT_NO_FATAL_FAILURE(tabUntil([](QWidget* w) { return w->objectName() == QStringLiteral("field.delaySec"); }, unseen));
    QLineEdit* ms = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(ms, nullptr);
    ms->selectAll();
    QTest::keyClicks(ms, "20");
    press(Qt::Key_Tab);
    EXPECT_DOUBLE_EQ(tab->bloc->document.value().nodes[1].config->delaySec, 0.02);

    // Back to the canvas with Shift+Tab, where the Delay still has the focus; Right to the Log, and
    // its message typed.
    for (int i = 0; i < 80 && QApplication::focusWidget() != canvas; ++i) press(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), canvas);
    EXPECT_EQ(tab->bloc->selectedNodeIds.value(), QSet<QUuid>{loaded.nodes[1].id});
    press(Qt::Key_Right);
    ASSERT_EQ(tab->bloc->selectedNodeIds.value(), QSet<QUuid>{loaded.nodes[2].id});
    ASSERT_NO_FATAL_FAILURE(tabUntil([](QWidget* w) { return w->objectName() == QStringLiteral("field.logMessage"); }, unseen));
    QTest::keyClicks(QApplication::focusWidget(), "all done");
    press(Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget()->objectName(), QStringLiteral("field.logMessage")) << "Tab leaves the box";
    EXPECT_EQ(tab->bloc->document.value().nodes[2].config->logMessage, QStringLiteral("all done"));
    EXPECT_EQ(unseen.join('\n').toStdString(), "") << "controls Tab reached that do not show their focus";

    press(Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return tab->executor->state.value().is(WorkflowExecutionState::Case::finished); }));
    EXPECT_EQ(tab->executor->errorCount.value(), 0);
}

// The editor's Delete, copy and paste act on the step the keys selected on the canvas, and the
// focus stays on the canvas, on the pasted copy, for the next key.
TEST_F(EditorInHands, TheStepSelectedByKeysIsCopiedPastedAndDeletedByKeys) {
    const WorkflowEditorTabPtr tab = app->container().workflowWorkspace->newTab();
    WorkflowDocument doc;
    for (const WorkflowStepKind kind : {WorkflowStepKind::start, WorkflowStepKind::delay})
        doc.nodes << WorkflowNode{QUuid::createUuid(), QPointF(40 + 300 * doc.nodes.size(), 120), WorkflowStepConfig(kind)};
    tab->bloc->load(doc);
    WorkflowView* frame = frameOf(tab);
    ASSERT_NE(frame, nullptr);
    WorkflowCanvasView* canvas = frame->canvas();
    frame->palette()->searchField()->setFocus(Qt::TabFocusReason);
    processEvents();
    QStringList unseen;
    ASSERT_NO_FATAL_FAILURE(tabUntil([&](QWidget* w) { return w == canvas; }, unseen));
    press(Qt::Key_End);
    const QUuid delay = doc.nodes[1].id;
    ASSERT_EQ(tab->bloc->selectedNodeIds.value(), QSet<QUuid>{delay});

    press(Qt::Key_C, Qt::ControlModifier);
    press(Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return tab->bloc->document.value().nodes.size() == 3; }));
    const QSet<QUuid> pasted = tab->bloc->selectedNodeIds.value();
    ASSERT_EQ(pasted.size(), 1);
    EXPECT_FALSE(pasted.contains(delay));
    EXPECT_EQ(QApplication::focusWidget(), canvas);
    EXPECT_EQ(canvas->keyboard().focusedNode(), *pasted.begin());

    press(Qt::Key_Delete);
    ASSERT_TRUE(waitUntil([&] { return tab->bloc->document.value().nodes.size() == 2; }));
    EXPECT_TRUE(tab->bloc->selectedNodeIds.value().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), canvas);
    press(Qt::Key_Home);
    EXPECT_EQ(tab->bloc->selectedNodeIds.value(), QSet<QUuid>{doc.nodes[0].id});
    EXPECT_EQ(unseen.join('\n').toStdString(), "") << "controls Tab reached that do not show their focus";
}

// From the workspace to a finished run by keys alone: Tab from the sidebar to the "Read Battery
// Level" template and Return opens it; Tab to the toolbar's simulator switch and Space turns it on;
// Tab to the canvas and Right to the Connect step selects it; Tab to its Browse button and Space
// opens the device picker, Down chooses the simulated peripheral and Return picks it; Ctrl+R runs
// the workflow to its end without an error.
TEST_F(EditorInHands, ATemplateIsOpenedConfiguredThroughTheDevicePickerAndRunByKeys) {
    WorkflowWorkspace& workspace = *app->container().workflowWorkspace;
    SidebarNavRow* workflowRow = nullptr;
    for (SidebarNavRow* row : root().navRows())
        if (row->section() == SidebarSection::workflow) workflowRow = row;
    ASSERT_NE(workflowRow, nullptr);
    workflowRow->setFocus(Qt::TabFocusReason);
    processEvents();
    QStringList unseen;
    const QString wanted = QStringLiteral("template.read-battery");
    ASSERT_NO_FATAL_FAILURE(tabUntil(
        [&](QWidget* w) {
            auto* card = qobject_cast<WorkflowTemplateCard*>(w);
            return card && card->workflowTemplate().id == wanted;
        },
        unseen));
    press(Qt::Key_Return);
    ASSERT_EQ(workspace.openTabs.value().size(), 1);
    const WorkflowEditorTabPtr tab = workspace.openTabs.value().first();
    WorkflowView* frame = frameOf(tab);
    ASSERT_NE(frame, nullptr);

    // The simulator (which the window starts with on: off here), so that the picker lists its
    // peripheral and the run talks to it.
    app->container().simulator->setEnabled(false);
    processEvents();
    frame->palette()->searchField()->setFocus(Qt::TabFocusReason);
    processEvents();
    QToolButton* simulator = frame->toolbar()->button(WorkflowToolbarItem::simulator);
    ASSERT_NO_FATAL_FAILURE(tabUntil([&](QWidget* w) { return w == simulator; }, unseen, 200));
    press(Qt::Key_Space);
    ASSERT_TRUE(app->container().simulator->isEnabled().value());

    // The Connect step, selected by keys: Tab on to the canvas, which selects the Start, and Right
    // past the Start Scan to the Connect; its device chosen in the picker.
    const WorkflowDocument opened = tab->bloc->document.value();
    const auto connect = std::find_if(opened.nodes.begin(), opened.nodes.end(), [](const WorkflowNode& n) {
        return n.config->kind == WorkflowStepKind::connect;
    });
    ASSERT_NE(connect, opened.nodes.end());
    ASSERT_TRUE(connect->config->deviceMac.trimmed().isEmpty());
    ASSERT_NO_FATAL_FAILURE(tabUntil([&](QWidget* w) { return w == frame->canvas(); }, unseen, 200));
    press(Qt::Key_Right);
    press(Qt::Key_Right);
    ASSERT_EQ(tab->bloc->selectedNodeIds.value(), QSet<QUuid>{connect->id});
    ASSERT_TRUE(waitUntil([&] { return frame->inspector() != nullptr; }));
    ASSERT_NO_FATAL_FAILURE(tabUntil([](QWidget* w) { return w->objectName() == QStringLiteral("browse.deviceMac"); },
                                     unseen, 200));
    press(Qt::Key_Space);
    QLineEdit* search = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        search = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        return search && search->objectName() == QStringLiteral("picker.filter");
    })) << "the device picker opens with its search focused";
    const bool canUndoBefore = tab->bloc->canUndo.value();
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    const QString mac = SimulatedPeripheral::defaultDevice().mac;
    ASSERT_TRUE(waitUntil([&] { return tab->bloc->document.value().nodes[connect - opened.nodes.begin()].config->deviceMac == mac; }));
    EXPECT_FALSE(canUndoBefore);
    EXPECT_TRUE(tab->bloc->canUndo.value());
    EXPECT_EQ(unseen.join('\n').toStdString(), "") << "controls Tab reached that do not show their focus";

    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() != nullptr && QApplication::activePopupWidget() == nullptr; }));
    press(Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return tab->executor->state.value().is(WorkflowExecutionState::Case::finished); }, 60000));
    EXPECT_EQ(tab->executor->errorCount.value(), 0);
}

// The editor's toolbar in the keyboard's hands: Tab reaches every button it shows and can be
// pressed (the simulator switch, the run controls, the debugger, the exports, save, the zoom
// read-out, the inspector switch), each shows its focus, and Return or Space presses the one
// focused as a click does.
TEST_F(EditorInHands, TheToolbarsButtonsAreTabStopsShowingTheirFocusAndWorkWithTheKeys) {
    WorkflowWorkspace& workspace = *app->container().workflowWorkspace;
    const WorkflowEditorTabPtr tab = workspace.openTemplate(WorkflowTemplate::all().first());
    WorkflowView* frame = frameOf(tab);
    ASSERT_NE(frame, nullptr);
    WorkflowEditorToolbar* toolbar = frame->toolbar();
    QSet<QWidget*> wanted;
    using I = WorkflowToolbarItem;
    for (const I item : {I::simulator, I::stop, I::run, I::pause, I::step, I::debug, I::capture, I::replay, I::save,
                         I::share, I::zoom, I::deleteSelection, I::inspector})
        if (toolbar->isShown(item) && toolbar->button(item)->isEnabled()) wanted.insert(toolbar->button(item));
    ASSERT_GE(wanted.size(), 6);

    // The focus handed over without a key (as to the first button of a tab opened with the pointer)
    // is not ringed; once the keys move the focus, it is.
    QToolButton* simulator = toolbar->button(I::simulator);
    ASSERT_TRUE(wanted.contains(simulator));
    frame->window()->setAttribute(Qt::WA_KeyboardFocusChange, false);
    simulator->setFocus(Qt::OtherFocusReason);
    EXPECT_FALSE(showsFocus(simulator)) << "a ring before any key was pressed";

    frame->palette()->searchField()->setFocus(Qt::TabFocusReason);
    processEvents();
    QStringList unseen;
    QSet<QWidget*> reached;
    for (int i = 0; i < 300 && reached.size() < wanted.size(); ++i) {
        press(Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        if (!wanted.contains(focused) || reached.contains(focused)) continue;
        reached.insert(focused);
        if (!showsFocus(focused)) unseen << focused->toolTip();
    }
    QStringList missed;
    for (QWidget* w : std::as_const(wanted))
        if (!reached.contains(w)) missed << w->toolTip();
    EXPECT_EQ(missed.join('\n').toStdString(), "") << "toolbar buttons Tab never reached";
    EXPECT_EQ(unseen.join('\n').toStdString(), "") << "toolbar buttons that do not show their focus";

    // Return on the debugger's switch opens the drawer, Space closes it again.
    QToolButton* debug = toolbar->button(I::debug);
    debug->setFocus(Qt::TabFocusReason);
    processEvents();
    ASSERT_FALSE(frame->model().showDebug());
    press(Qt::Key_Return);
    EXPECT_TRUE(frame->model().showDebug());
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() != nullptr; }));
    debug->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    EXPECT_FALSE(frame->model().showDebug());
}

// Two tabs: the first zoomed out, scrolled and with its minimap collapsed; after a visit to the
// second (which keeps its own view) the first comes back as it was left.
TEST_F(EditorInHands, EachTabKeepsItsViewAcrossASwitch) {
    WorkflowWorkspace& workspace = *app->container().workflowWorkspace;
    const WorkflowEditorTabPtr first = workspace.openTemplate(WorkflowTemplate::all().first());
    WorkflowView* frame = frameOf(first);
    ASSERT_NE(frame, nullptr);
    WorkflowCanvasView* canvas = frame->canvas();
    canvas->zoomOut();
    canvas->zoomOut();
    const double zoom = canvas->zoom();
    ASSERT_LT(zoom, 1.0);
    canvas->horizontalScrollBar()->setValue(180);
    canvas->verticalScrollBar()->setValue(120);
    emit canvas->overlayWidgets().minimapArea()->minimizeRequested(true);
    processEvents();
    const QPointF scroll = canvas->scrollOffset();
    ASSERT_EQ(scroll, QPointF(180, 120));
    ASSERT_TRUE(canvas->overlayWidgets().minimapMinimized());

    const WorkflowEditorTabPtr second = workspace.openTemplate(WorkflowTemplate::all().last());
    WorkflowView* other = frameOf(second);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->canvas()->zoom(), 1.0) << "a tab of its own starts at its own view";
    EXPECT_FALSE(other->canvas()->overlayWidgets().minimapMinimized());

    workspace.selectTab(first->id);
    frame = frameOf(first);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(waitUntil([&] { return frame->canvas()->scrollOffset() == scroll; }))
        << frame->canvas()->scrollOffset().x() << "," << frame->canvas()->scrollOffset().y();
    EXPECT_EQ(frame->canvas()->zoom(), zoom);
    EXPECT_EQ(frame->model().zoom(), zoom);
    EXPECT_TRUE(frame->canvas()->overlayWidgets().minimapMinimized());
}

// In the smallest window an empty workflow's hint card shows whole: within the canvas's viewport
// (not cut at its right edge) and under none of the canvas's floating controls.
TEST_F(EditorInHands, TheEmptyWorkflowsHintShowsWholeInTheSmallestWindow) {
    const WorkflowEditorTabPtr tab = app->container().workflowWorkspace->newTab();
    WorkflowView* frame = frameOf(tab);
    ASSERT_NE(frame, nullptr);
    WorkflowCanvasView* canvas = frame->canvas();
    ASSERT_TRUE(canvas->scene().frame().showsHint());
    const QRectF hint = CanvasFrame::hintRect();
    const QRectF shown(canvas->viewportPointOf(hint.topLeft()), canvas->viewportPointOf(hint.bottomRight()));
    const QRect viewport = canvas->viewport()->rect();
    EXPECT_TRUE(QRectF(viewport).contains(shown)) << "the card " << shown.left() << ".." << shown.right()
                                                 << " in a viewport " << viewport.width() << " wide";
    const QList<QWidget*> overlays = canvas->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    ASSERT_GE(overlays.size(), 3) << "the control bar, the minimap and the simulator's panel";
    for (const QWidget* overlay : overlays) {
        if (overlay->isVisible()) {
            EXPECT_FALSE(QRectF(overlay->geometry()).intersects(shown)) << overlay->metaObject()->className();
        }
    }
}

// A toast lies where every toast of the window does, at the top centre 18 below the window's
// content, also over the tab strip when many tabs are open; it takes no click, so the tab under it
// is chosen as ever.
TEST_F(EditorInHands, AToastOverTheTabStripLeavesTheTabsUnderItUsable) {
    WorkflowWorkspace& workspace = *app->container().workflowWorkspace;
    QList<WorkflowEditorTabPtr> tabs;
    for (int i = 0; i < 5; ++i) tabs << workspace.newTab();
    ASSERT_NE(frameOf(tabs.last()), nullptr);
    ToastCenter::shared()->show(QStringLiteral("Start node skipped — this workflow already has one."),
                                QStringLiteral("exclamationmark.triangle.fill"));
    ToastOverlay* overlay = root().toastOverlay();
    ASSERT_TRUE(waitUntil([&] { return overlay->shownToast().has_value(); }));
    ASSERT_EQ(overlay->geometry(), root().rect());
    const QRectF capsule = overlay->capsuleRect();
    EXPECT_DOUBLE_EQ(capsule.top(), 18);
    EXPECT_NEAR(capsule.center().x(), root().width() / 2.0, 1);

    // A tab whose title the capsule covers: a click on it there chooses it.
    QWidget* window = app->window();
    const QRect covered = QRectF(overlay->mapTo(window, capsule.topLeft()), capsule.size()).toAlignedRect();
    std::optional<QUuid> chosen;
    QPoint at;
    for (const WorkflowEditorTabPtr& tab : tabs) {
        ChromeTabItem* item = workspaceView->tabBar()->tabFor(QVariant::fromValue(tab->id));
        ASSERT_NE(item, nullptr);
        const QRect title(item->label()->mapTo(window, QPoint(0, 0)), item->label()->size());
        if (!item->isSelected() && title.intersects(covered)) {
            chosen = tab->id;
            at = title.intersected(covered).center();
            break;
        }
    }
    ASSERT_TRUE(chosen) << "five tabs reach under the toast in the smallest window";
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
    processEvents();
    EXPECT_EQ(workspace.activeTabId.value(), chosen);
}

// Shift+Tab all the way round the window, from the editor's palette search with a template open and
// a step selected, and from the sidebar over the workspace's grid: every stop shows that it has the
// focus.
TEST_F(EditorInHands, EveryShiftTabStopShowsItsFocus) {
    WorkflowWorkspace& workspace = *app->container().workflowWorkspace;
    const WorkflowEditorTabPtr tab = workspace.openTemplate(WorkflowTemplate::all().first());
    WorkflowView* frame = frameOf(tab);
    ASSERT_NE(frame, nullptr);
    tab->bloc->selectNode(tab->bloc->document.value().nodes.at(1).id);
    ASSERT_TRUE(waitUntil([&] { return frame->inspector() != nullptr; }));

    const auto walkRound = [&](QWidget* start) {
        SCOPED_TRACE(start->metaObject()->className());
        start->setFocus(Qt::TabFocusReason);
        processEvents();
        QStringList unseen;
        int stops = 0;
        for (; stops < 200; ++stops) {
            press(Qt::Key_Backtab, Qt::ShiftModifier);
            QWidget* focused = QApplication::focusWidget();
            ASSERT_NE(focused, nullptr);
            if (focused == start) break;
            if (!showsFocus(focused))
                unseen << QStringLiteral("%1 %2 \"%3\" in %4")
                              .arg(QString::fromLatin1(focused->metaObject()->className()), focused->objectName(),
                                   focused->property("text").toString(),
                                   QString::fromLatin1(focused->parentWidget()->metaObject()->className()));
        }
        EXPECT_LT(stops, 200) << "Shift+Tab comes back round to where it started";
        EXPECT_EQ(unseen.join('\n').toStdString(), "") << "stops that do not show their focus";
    };
    walkRound(frame->palette()->searchField());

    workspace.selectTab(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return workspaceView->editor() == nullptr; }));
    processEvents();
    SidebarNavRow* workflowRow = nullptr;
    for (SidebarNavRow* row : root().navRows())
        if (row->section() == SidebarSection::workflow) workflowRow = row;
    ASSERT_NE(workflowRow, nullptr);
    walkRound(workflowRow);
}

// A workflow of a Start and twenty Logs, run to its end: the run panel scrolled back to its top and
// the debug drawer opened (step mode on); after a visit to another tab the first comes back with
// its drawer open beside the switch shown on, the drawer saying what the panel says of the ended
// run, and its steps where they were left. Then a run held in step mode, across a switch too.
TEST_F(EditorInHands, ATabKeepsItsDebugDrawerAndItsRunPanelsScrollAcrossASwitch) {
    WorkflowWorkspace& workspace = *app->container().workflowWorkspace;
    const WorkflowEditorTabPtr first = workspace.newTab();
    WorkflowDocument doc;
    doc.nodes << WorkflowNode{QUuid::createUuid(), QPointF(40, 120), WorkflowStepConfig(WorkflowStepKind::start)};
    for (int i = 0; i < 20; ++i) {
        doc.nodes << WorkflowNode{QUuid::createUuid(), QPointF(340 + 300 * i, 120), WorkflowStepConfig(WorkflowStepKind::log)};
        doc.edges << WorkflowEdge{QUuid::createUuid(), doc.nodes[i].id, HandlePosition::right, doc.nodes[i + 1].id,
                                  HandlePosition::left};
    }
    first->bloc->load(doc);
    WorkflowView* frame = frameOf(first);
    ASSERT_NE(frame, nullptr);
    frame->palette()->searchField()->setFocus(Qt::TabFocusReason);
    press(Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return first->executor->state.value().is(WorkflowExecutionState::Case::finished); }));

    const auto panelOf = [](WorkflowView* f) { return qobject_cast<WorkflowProgressPanel*>(f->rightPaneContent()); };
    WorkflowProgressPanel* panel = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        panel = panelOf(frame);
        return panel && panel->isVisible() && panel->stepModel()->rowCount() == 21 &&
               panel->stepList()->verticalScrollBar()->maximum() > 0;
    }));
    // The list has come to rest at the run's end (its glide to the newest row is over).
    ASSERT_TRUE(waitUntil([&] {
        for (const QAbstractAnimation* a : panel->stepList()->findChildren<QAbstractAnimation*>())
            if (a->state() == QAbstractAnimation::Running) return false;
        return true;
    }));
    QScrollBar* bar = panel->stepList()->verticalScrollBar();
    const int kept = bar->maximum() / 3;
    bar->setValue(kept);
    frame->toolbar()->button(WorkflowToolbarItem::debug)->click();
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<WorkflowDebugDrawer*>(frame->debugDrawer()) != nullptr; }));
    EXPECT_EQ(qobject_cast<WorkflowDebugDrawer*>(frame->debugDrawer())->pillText(), panel->badgeView()->badge()->text)
        << "one run, one status";

    const WorkflowEditorTabPtr second = workspace.newTab();
    WorkflowView* other = frameOf(second);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->debugDrawer(), nullptr) << "a tab of its own has its own drawer";
    workspace.selectTab(first->id);
    frame = frameOf(first);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->model().showDebug());
    EXPECT_TRUE(frame->toolbar()->look(WorkflowToolbarItem::debug).tinted) << "the switch shows the drawer open";
    auto* drawer = qobject_cast<WorkflowDebugDrawer*>(frame->debugDrawer());
    ASSERT_NE(drawer, nullptr);
    ASSERT_TRUE(waitUntil([&] { return panelOf(frame) && panelOf(frame)->isVisible(); }));
    EXPECT_EQ(drawer->pillText(), QStringLiteral("Finished"));
    EXPECT_TRUE(waitUntil([&] { return panelOf(frame)->stepList()->verticalScrollBar()->value() == kept; }))
        << panelOf(frame)->stepList()->verticalScrollBar()->value() << " for " << kept;

    // A run held in step mode: its drawer is there after a switch, saying it steps.
    first->executor->reset();
    ASSERT_TRUE(waitUntil([&] { return first->executor->state.value().is(WorkflowExecutionState::Case::idle); }));
    processEvents();
    frame->palette()->searchField()->setFocus(Qt::TabFocusReason);
    press(Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return first->executor->pendingStepCount.value() >= 1; }));
    workspace.selectTab(second->id);
    ASSERT_NE(frameOf(second), nullptr);
    workspace.selectTab(first->id);
    frame = frameOf(first);
    ASSERT_NE(frame, nullptr);
    drawer = qobject_cast<WorkflowDebugDrawer*>(frame->debugDrawer());
    ASSERT_NE(drawer, nullptr) << "the drawer closed on the switch";
    EXPECT_TRUE(waitUntil([&] { return drawer->pillText().startsWith(QStringLiteral("Stepping")); })) << drawer->pillText().toStdString();
    frame->model().stop();
    ASSERT_TRUE(waitUntil([&] { return first->executor->state.value().is(WorkflowExecutionState::Case::cancelled); }));
    EXPECT_TRUE(waitUntil([&] { return drawer->pillText() == QStringLiteral("Cancelled"); })) << drawer->pillText().toStdString();
}

// The tabs by the desktop's keys, from inside an editor: Ctrl+Tab goes round to the Workspace and
// on to the first tab, Ctrl+Page Down and Ctrl+Shift+Tab to the next and the one before, and Ctrl+W
// closes the tab shown; the keys keep working after each switch, as the focus stays in the window's
// workflow part. The strip and its tabs read as a page-tab list with the selected tab marked.
TEST_F(EditorInHands, TabsAreSwitchedAndClosedByTheDesktopsKeys) {
    WorkflowWorkspace& workspace = *app->container().workflowWorkspace;
    const WorkflowEditorTabPtr first = workspace.openTemplate(WorkflowTemplate::all().first());
    const WorkflowEditorTabPtr second = workspace.openTemplate(WorkflowTemplate::all().last());
    WorkflowView* frame = frameOf(second);
    ASSERT_NE(frame, nullptr);
    frame->palette()->searchField()->setFocus(Qt::TabFocusReason);
    processEvents();
    const auto shows = [&](const WorkflowEditorTabPtr& tab) {
        return waitUntil([&] {
            auto* editor = qobject_cast<WorkflowView*>(workspaceView->editor());
            return tab ? editor && &editor->model().bloc() == tab->bloc.get() && editor->isVisible()
                       : workspaceView->editor() == nullptr && workspaceView->grid()->isVisible();
        });
    };
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        WorkflowEditorTabPtr shown; // null: the Workspace
    };
    const QList<Step> steps{
        {Qt::Key_Tab, Qt::ControlModifier, nullptr},
        {Qt::Key_Tab, Qt::ControlModifier, first},
        {Qt::Key_PageDown, Qt::ControlModifier, second},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, first},
        {Qt::Key_PageUp, Qt::ControlModifier, nullptr},
        {Qt::Key_PageUp, Qt::ControlModifier, second},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(QKeySequence(step.key | step.modifiers).toString().toStdString());
        press(step.key, step.modifiers);
        ASSERT_TRUE(shows(step.shown));
        processEvents();
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_TRUE(workspaceView->isAncestorOf(QApplication::focusWidget())) << "the keys go on working";
    }
    QAccessibleInterface* strip = QAccessible::queryAccessibleInterface(workspaceView->tabBar());
    EXPECT_EQ(strip->role(), QAccessible::PageTabList);
    QAccessibleInterface* shownTab = QAccessible::queryAccessibleInterface(workspaceView->tabBar()->tabFor(QVariant::fromValue(second->id)));
    EXPECT_TRUE(shownTab->state().selected);
    EXPECT_EQ(shownTab->role(), QAccessible::PageTab);
    EXPECT_FALSE(shownTab->text(QAccessible::Name).isEmpty());
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(workspaceView->workspaceItem())->state().selected);

    press(Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return workspace.openTabs.value().size() == 1; })) << "Ctrl+W closes the tab shown";
    EXPECT_EQ(workspace.openTabs.value().first(), first);
    ASSERT_TRUE(shows(first));
    processEvents();
    press(Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return workspace.openTabs.value().isEmpty(); }));
    ASSERT_TRUE(shows(nullptr));
}

} // namespace
} // namespace ostrel::test

