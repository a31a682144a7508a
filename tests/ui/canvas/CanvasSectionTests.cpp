// The Workflow section over a real workspace: the active tab's canvas, a tab of its own when none
// is open, the host's values per tab, and the lock that a real run puts on the canvas.

#include "CanvasFixture.h"

#include "ui/canvas/WorkflowCanvasSection.h"

#include <QTemporaryDir>
#include <QTimer>

#include <functional>

namespace ostrel::test {
namespace {

// Calls back on every paint event of a widget.
class PaintWatch : public QObject {
public:
    // Installing the filter is all the wiring there is: Qt hands the widget's events to
    // eventFilter first, and drops the filter by itself when either object is destroyed. The
    // callback is kept for the watch's lifetime, so whatever it captures by reference has to
    // outlive the watch.
    PaintWatch(QWidget* widget, std::function<void()> onPaint) : m_onPaint(std::move(onPaint)) {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        // The callback runs before the widget handles the event, and returning false passes the
        // event on, so the widget still paints.
        if (event->type() == QEvent::Paint) m_onPaint();
        return false;
    }

private:
    std::function<void()> m_onPaint;
};

class CanvasSection : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        workspace = WorkflowWorkspace::create({nullptr, nullptr, nullptr, folder.filePath(QStringLiteral("Workflows"))});
    }

    // Returns without running the event loop. Callers wait for the canvas, the tab or the palette
    // they need before using it.
    std::unique_ptr<WorkflowCanvasSection> makeSection() {
        auto section = std::make_unique<WorkflowCanvasSection>(WorkflowCanvasSection::Services{workspace, nullptr, nullptr, nullptr});
        section->resize(900, 700);
        section->show();
        return section;
    }

    // Declared before the workspace so that it is destroyed after it: members go in reverse order,
    // and the directory is removed only once the fixture has let go of the workspace.
    QTemporaryDir folder;
    WorkflowWorkspacePtr workspace;
};

TEST_F(CanvasSection, OpensATabOfItsOwnOnlyWhenNoneIsOpenOnceItHasSettled) {
    auto section = makeSection();
    // No events have been processed since the section was made, so a tab opened directly while
    // constructing or showing it would fail here.
    EXPECT_TRUE(workspace->openTabs.value().isEmpty()) << "files opened in the same turn come first";
    ASSERT_TRUE(waitUntil([&] { return section->canvas() != nullptr; }));
    ASSERT_EQ(workspace->openTabs.value().size(), 1);
    EXPECT_EQ(section->shownTab(), workspace->openTabs.value()[0]);
    EXPECT_EQ(&section->canvas()->bloc(), workspace->openTabs.value()[0]->bloc.get());

    // The first section goes before the second is made, while its tab stays open in the workspace
    // for the second to find.
    section.reset();
    auto again = makeSection();
    processEvents();
    EXPECT_EQ(workspace->openTabs.value().size(), 1) << "an open tab is shown, not a new one";
    EXPECT_NE(again->canvas(), nullptr);
}

TEST_F(CanvasSection, KeepsZoomLockAndFullCanvasPerTab) {
    const WorkflowEditorTabPtr first = workspace->newTab();
    auto section = makeSection();
    ASSERT_TRUE(waitUntil([&] { return section->shownTab() == first; }));
    // One step up from 1.0 gives the 1.25 expected when this tab comes back.
    section->canvas()->zoomIn();
    section->canvas()->setManualLock(true);

    const WorkflowEditorTabPtr second = workspace->newTab();
    ASSERT_TRUE(waitUntil([&] { return section->shownTab() == second; }));
    EXPECT_DOUBLE_EQ(section->canvas()->zoom(), 1.0);
    EXPECT_FALSE(section->canvas()->manualLock());

    workspace->activeTabId.accept(first->id);
    ASSERT_TRUE(waitUntil([&] { return section->shownTab() == first; }));
    EXPECT_DOUBLE_EQ(section->canvas()->zoom(), 1.25);
    EXPECT_TRUE(section->canvas()->manualLock());
}

TEST_F(CanvasSection, ARunLocksTheCanvasAndItsEndReleasesIt) {
    const WorkflowEditorTabPtr tab = workspace->newTab();
    WorkflowNode start = makeNode(K::start, {0, 0});
    WorkflowNode wait = makeNode(K::delay, {300, 0});
    // Long enough to hold the run on this node while the lock is examined; the run is ended by
    // stop(), not by the delay running out.
    wait.config.delaySec = 60;
    WorkflowNode end = makeNode(K::end, {600, 0});
    tab->bloc->load(WorkflowDocument{{start, wait, end}, {makeEdge(start, wait), makeEdge(wait, end)}, {}});
    auto section = makeSection();
    ASSERT_TRUE(waitUntil([&] { return section->shownTab() == tab; }));
    WorkflowCanvasView* canvas = section->canvas();
    EXPECT_FALSE(canvas->isLocked());

    ASSERT_NE(section->palette(), nullptr);
    EXPECT_FALSE(section->palette()->isLocked());

    tab->executor->run();
    ASSERT_TRUE(waitUntil([&] { return canvas->isLocked(); }));
    // Checked without another wait, so the palette has to be locked by the time the canvas is seen
    // locked.
    EXPECT_TRUE(section->palette()->isLocked()) << "the palette's list is locked with the canvas";
    EXPECT_TRUE(canvas->runState().inProgress);
    // Waited for separately, since the run can be in progress before it gets to the delay.
    ASSERT_TRUE(waitUntil([&] { return canvas->runState().activeNodeIds.contains(wait.id); }));
    EXPECT_FALSE(canvas->controlBar()->button(CanvasControlBar::undo)->isEnabled());

    tab->executor->stop();
    ASSERT_TRUE(waitUntil([&] { return !canvas->isLocked(); }));
    EXPECT_TRUE(canvas->runState().activeNodeIds.isEmpty());
    EXPECT_FALSE(section->palette()->isLocked());
}

TEST_F(CanvasSection, ThePaletteLeadsTheCanvasAndFullCanvasModeLeavesItOut) {
    const WorkflowEditorTabPtr tab = workspace->newTab();
    auto section = makeSection();
    ASSERT_TRUE(waitUntil([&] { return section->shownTab() == tab && section->palette(); }));
    WorkflowPaletteView* palette = section->palette();
    // Lets the layout place both widgets before their geometry is read.
    processEvents();
    EXPECT_EQ(palette->bloc(), tab->bloc);
    // QRect::right() is left + width - 1, so a palette at x 0 and 240 wide has its right at 239
    // and passes against a canvas starting at 240; a shared pixel column fails.
    EXPECT_LT(palette->geometry().right(), section->canvas()->geometry().left());
    EXPECT_GE(palette->width(), WorkflowPaletteView::minimumWidth);
    EXPECT_LE(palette->width(), WorkflowPaletteView::maximumWidth);

    section->canvas()->setManualLock(true);
    EXPECT_TRUE(palette->isLocked());
    section->canvas()->setManualLock(false);
    EXPECT_FALSE(palette->isLocked());

    // Gives the palette some state to lose, so the empty search at the end tells a fresh palette
    // from this one. The local pointer is not used past this line, as full canvas mode takes the
    // palette away.
    palette->setSearch(QStringLiteral("crc"));
    section->canvas()->setFullCanvas(true);
    processEvents();
    EXPECT_EQ(section->palette(), nullptr);
    section->canvas()->setFullCanvas(false);
    processEvents();
    ASSERT_NE(section->palette(), nullptr);
    EXPECT_EQ(section->palette()->search(), QString()) << "a palette shown again starts afresh";
}

// A loop of a million instant visits, shown on the canvas: a timer armed before the run fires long
// before the loop would end, a repaint asked for at that moment reaches the screen while the loop
// goes on, and a Stop pressed then ends the run with its steps cut off.
TEST_F(CanvasSection, AMillionVisitLoopLeavesTimersAndPaintingTheirTurn) {
    const WorkflowEditorTabPtr tab = workspace->newTab();
    WorkflowNode start = makeNode(K::start, {0, 0});
    WorkflowNode counter = makeNode(K::counter, {300, 0});
    counter.config.counterName = QStringLiteral("n");
    WorkflowNode repeat = makeNode(K::repeat, {600, 0});
    repeat.config.repeatTimes = 500000; // Start, then Counter and Repeat once per pass
    // 1 + 2 * 500000 visits, the length of a run that nobody stops.
    constexpr qsizetype wholeRun = 1000001;
    tab->bloc->load(WorkflowDocument{
        {start, counter, repeat}, {makeEdge(repeat, counter), makeEdge(start, counter), makeEdge(counter, repeat)}, {}});
    auto section = makeSection();
    ASSERT_TRUE(waitUntil([&] { return section->shownTab() == tab; }));
    QWidget* screen = section->canvas()->viewport();
    WorkflowExecutor& executor = *tab->executor;

    // A count of -1 means the moment has not come yet, which a recorded count of 0 could not be
    // mistaken for.
    struct Moment {
        qsizetype visits = -1;
        bool running = false;
    } atTimer, atPaint;
    bool repaintAsked = false;
    int paintsWhileRunning = 0;
    PaintWatch watch(screen, [&] {
        const bool running = executor.state.value().is(WorkflowExecutionState::Case::running);
        paintsWhileRunning += running;
        // Only the first paint after the timer's request is recorded and stops the run; earlier
        // and later ones are just counted.
        if (!repaintAsked || atPaint.visits >= 0) return;
        // Read before stop(), which changes the state being recorded.
        atPaint = {executor.stepRuns.value().size(), running};
        executor.stop();
    });
    // Armed before run() but able to fire only when the event loop gets a turn, so the visits
    // counted here show how long the run kept it waiting.
    QTimer::singleShot(1, Qt::PreciseTimer, screen, [&] {
        atTimer = {executor.stepRuns.value().size(), executor.state.value().is(WorkflowExecutionState::Case::running)};
        // update() only schedules a paint, so the flag set after it is in place before that paint
        // arrives.
        screen->update();
        repaintAsked = true;
    });
    executor.run();
    ASSERT_TRUE(waitUntil([&] { return executor.terminated(); }));

    EXPECT_TRUE(atTimer.running);
    EXPECT_GT(atTimer.visits, 0);
    EXPECT_LT(atTimer.visits, wholeRun / 10) << "the timer waits for no more than a few turns of the loop";
    EXPECT_TRUE(atPaint.running) << "the repaint came while the loop was going";
    // An unrecorded paint would leave -1 and pass here; the running check above is what catches
    // that case.
    EXPECT_LT(atPaint.visits, wholeRun);
    EXPECT_GT(paintsWhileRunning, 0);
    EXPECT_EQ(executor.state.value(), WorkflowExecutionState::cancelled());
    EXPECT_EQ(executor.stepRuns.value().last().outcome, WorkflowRunStep::Outcome::error(QStringLiteral("cancelled")));
}

} // namespace
} // namespace ostrel::test
