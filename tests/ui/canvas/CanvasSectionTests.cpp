// The Workflow section over a real workspace: the active tab's canvas, a tab of its own when none
// is open, the host's values per tab, and the lock that a real run puts on the canvas.

#include "CanvasFixture.h"

#include "ui/canvas/WorkflowCanvasSection.h"

#include <QTemporaryDir>

namespace ostrel::test {
namespace {

class CanvasSection : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        workspace = WorkflowWorkspace::create({nullptr, nullptr, nullptr, folder.filePath(QStringLiteral("Workflows"))});
    }

    std::unique_ptr<WorkflowCanvasSection> makeSection() {
        auto section = std::make_unique<WorkflowCanvasSection>(WorkflowCanvasSection::Services{workspace, nullptr, nullptr, nullptr});
        section->resize(900, 700);
        section->show();
        return section;
    }

    QTemporaryDir folder;
    WorkflowWorkspacePtr workspace;
};

TEST_F(CanvasSection, OpensATabOfItsOwnOnlyWhenNoneIsOpenOnceItHasSettled) {
    auto section = makeSection();
    EXPECT_TRUE(workspace->openTabs.value().isEmpty()) << "files opened in the same turn come first";
    ASSERT_TRUE(waitUntil([&] { return section->canvas() != nullptr; }));
    ASSERT_EQ(workspace->openTabs.value().size(), 1);
    EXPECT_EQ(section->shownTab(), workspace->openTabs.value()[0]);
    EXPECT_EQ(&section->canvas()->bloc(), workspace->openTabs.value()[0]->bloc.get());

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
    EXPECT_TRUE(section->palette()->isLocked()) << "the palette's list is locked with the canvas";
    EXPECT_TRUE(canvas->runState().inProgress);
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
    processEvents();
    EXPECT_EQ(palette->bloc(), tab->bloc);
    EXPECT_LT(palette->geometry().right(), section->canvas()->geometry().left());
    EXPECT_GE(palette->width(), WorkflowPaletteView::minimumWidth);
    EXPECT_LE(palette->width(), WorkflowPaletteView::maximumWidth);

    section->canvas()->setManualLock(true);
    EXPECT_TRUE(palette->isLocked());
    section->canvas()->setManualLock(false);
    EXPECT_FALSE(palette->isLocked());

    palette->setSearch(QStringLiteral("crc"));
    section->canvas()->setFullCanvas(true);
    processEvents();
    EXPECT_EQ(section->palette(), nullptr);
    section->canvas()->setFullCanvas(false);
    processEvents();
    ASSERT_NE(section->palette(), nullptr);
    EXPECT_EQ(section->palette()->search(), QString()) << "a palette shown again starts afresh";
}

} // namespace
} // namespace ostrel::test
