// The workflow editor in a user's hands, in the whole application: a workflow built, configured,
// connected and run from the keyboard alone, every control Tab reaches showing its focus, and each
// open tab keeping its view (zoom, scroll position, collapsed overlays) across a switch.

#include "WholeAppFixture.h"

#include "ui/canvas/CanvasOverlayWidgets.h"
#include "ui/canvas/MinimapView.h"
#include "ui/canvas/WorkflowCanvasView.h"
#include "ui/canvas/WorkflowPaletteView.h"
#include "ui/editor/WorkflowView.h"
#include "ui/inspector/WorkflowInspectorView.h"
#include "ui/workspace/WorkflowWorkspaceView.h"
#include "workflow/model/WorkflowTemplate.h"
#include "workspace/WorkflowWorkspace.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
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

// Start, Delay and Log: each chosen by name in the palette and added with Return after the one
// before it, connected to it; the Delay's time and the Log's message typed in the inspector,
// reached with Tab; the run started with Ctrl+R. Every control on the way shows its focus.
TEST_F(EditorInHands, AWorkflowIsBuiltConfiguredConnectedAndRunByKeyboardAlone) {
    const WorkflowEditorTabPtr tab = app->container().workflowWorkspace->newTab();
    WorkflowView* frame = frameOf(tab);
    ASSERT_NE(frame, nullptr);
    WorkflowPaletteView* palette = frame->palette();
    ASSERT_NE(palette, nullptr);
    palette->searchField()->setFocus(Qt::TabFocusReason);
    processEvents();
    QStringList unseen;

    const auto add = [&](const char* name) {
        QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(name));
        press(Qt::Key_Return);
    };
    add("start");
    ASSERT_EQ(tab->bloc->document.value().nodes.size(), 1) << "Return adds the best match";
    add("delay");
    // Down and Up move the choice; Return adds the chosen one.
    ASSERT_TRUE(palette->chosenKind());
    EXPECT_EQ(*palette->chosenKind(), WorkflowStepKind::delay);
    const WorkflowDocument two = tab->bloc->document.value();
    ASSERT_EQ(two.nodes.size(), 2);
    ASSERT_EQ(two.edges.size(), 1);
    const QUuid delay = two.nodes[1].id;
    EXPECT_EQ(two.nodes[1].config->kind, WorkflowStepKind::delay);
    EXPECT_EQ(tab->bloc->selectedNodeId.value(), delay);

    // To the Delay's milliseconds, type 20, and Tab on.
    ASSERT_NO_FATAL_FAILURE(tabUntil([](QWidget* w) { return w->objectName() == QStringLiteral("field.delaySec"); }, unseen));
    QLineEdit* ms = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(ms, nullptr);
    ms->selectAll();
    QTest::keyClicks(ms, "20");
    press(Qt::Key_Tab);
    EXPECT_DOUBLE_EQ(tab->bloc->document.value().nodes[1].config->delaySec, 0.02);

    // Back to the palette's search with Shift+Tab, then the Log after the Delay.
    for (int i = 0; i < 80 && QApplication::focusWidget() != palette->searchField(); ++i) press(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), palette->searchField());
    QTest::keyClicks(palette->searchField(), "lo");
    // Down moves the choice from the best match to the next row, Up back.
    const WorkflowStepKind best = *palette->chosenKind();
    press(Qt::Key_Down);
    EXPECT_NE(*palette->chosenKind(), best);
    press(Qt::Key_Up);
    EXPECT_EQ(*palette->chosenKind(), best);
    ASSERT_EQ(best, WorkflowStepKind::log);
    press(Qt::Key_Return);
    const WorkflowDocument three = tab->bloc->document.value();
    ASSERT_EQ(three.nodes.size(), 3);
    ASSERT_EQ(three.edges.size(), 2);
    EXPECT_EQ(three.edges[0].toNodeId, delay);
    EXPECT_EQ(three.edges[1].fromNodeId, delay);
    EXPECT_EQ(three.edges[1].toNodeId, three.nodes[2].id);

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

} // namespace
} // namespace ostrel::test
