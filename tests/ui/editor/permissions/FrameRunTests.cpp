// The checks inside a real editor frame: its Run control and key go through them with the sheets
// over the frame, and its right pane shows the tabs, whose panel follows the frame's lock.

#include "PermissionTestSupport.h"

#include "ui/editor/WorkflowView.h"
#include "ui/editor/permissions/WorkflowPermissionSheet.h"
#include "ui/editor/permissions/WorkflowRightPaneTabs.h"
#include "ui/editor/permissions/WorkflowRunChecksInFrame.h"
#include "workspace/WorkflowWorkspace.h"

#include <QAction>
#include <QFile>

using namespace ostrel;
using namespace ostrel::test;
using namespace Qt::StringLiterals;

class FrameRun : public PermissionFixture {
protected:
    void SetUp() override {
        PermissionFixture::SetUp();
        WorkflowWorkspace::Services services;
        services.workspaceFolder = folder.filePath(u"Workflows"_s);
        workspace = WorkflowWorkspace::create(services);
        tab = workspace->newTab();
    }
    void TearDown() override {
        view.reset();
        PermissionFixture::TearDown();
    }

    WorkflowView& showFrame() {
        WorkflowViewServices s;
        s.bloc = tab->bloc;
        s.executor = tab->executor;
        s.workspace = workspace;
        s.toasts = toasts;
        s.location = location;
        WorkflowViewSlots parts;
        parts.rightPaneTabs = WorkflowRunChecksInFrame::rightPaneTabs(store.get());
        view = std::make_unique<WorkflowView>(s, parts);
        WorkflowRunChecksInFrame::attach(*view, store.get());
        view->resize(1440, 900);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        processEvents();
        return *view;
    }
    WorkflowPermissionSheet* shownSheet() const {
        for (auto* sheet : view->findChildren<WorkflowPermissionSheet*>())
            if (sheet->isVisible()) return sheet;
        return nullptr;
    }

    WorkflowWorkspacePtr workspace;
    std::unique_ptr<WorkflowView> view;
};

TEST_F(FrameRun, RunAndItsKeyGoThroughTheChecksWithTheReviewOverTheFrame) {
    const WorkflowNode start = stepNode(K::start);
    const WorkflowNode web = httpTo(u"https://a.example/in"_s);
    const WorkflowNode csv = csvInto(u"a.csv"_s);
    load(chain({start, web, csv}));
    saveAs(u"Poll"_s);
    WorkflowView& frame = showFrame();
    QAction* runKey = frame.keyAction(WorkflowKeyCommand::run);
    ASSERT_TRUE(runKey);
    EXPECT_TRUE(runKey->isEnabled()) << "the frame has its Run action";

    QTest::keyClick(&frame, Qt::Key_R, Qt::ControlModifier);
    processEvents();
    WorkflowPermissionSheet* sheet = shownSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->items().size(), 2);
    QTest::keyClick(sheet, Qt::Key_Escape);
    processEvents();
    EXPECT_FALSE(shownSheet());
    EXPECT_FALSE(runs());

    frame.model().runWorkflow(); // the toolbar's Run
    processEvents();
    sheet = shownSheet();
    ASSERT_TRUE(sheet);
    clickSegment(sheet->choiceControl(0), 1);
    QTest::keyClick(sheet, Qt::Key_Return);
    processEvents();
    EXPECT_FALSE(shownSheet());
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_EQ(resultText(web), u"skipped (permission)"_s);
    EXPECT_TRUE(QFile::exists(folder.filePath(u"a.csv"_s)));
}

TEST_F(FrameRun, TheRightPaneShowsTheTabsAndTheirPanelFollowsTheFramesLock) {
    const WorkflowNode web = httpTo(u"https://a.example/in"_s);
    load(chain({stepNode(K::start), web}));
    WorkflowView& frame = showFrame();
    auto* tabs = qobject_cast<WorkflowRightPaneTabs*>(frame.rightPaneContent());
    ASSERT_TRUE(tabs);
    EXPECT_EQ(tabs->tab(), WorkflowRightPaneTabs::Tab::inspector);
    clickSegment(tabs->tabControl(), 1);
    processEvents();
    ASSERT_TRUE(tabs->permissionPanel());
    EXPECT_EQ(tabs->permissionPanel()->rowCount(), 1);

    frame.model().setManualLock(true);
    processEvents();
    EXPECT_TRUE(tabs->permissionPanel()->isLockedShown());
    frame.model().setManualLock(false);
    processEvents();
    EXPECT_FALSE(tabs->permissionPanel()->isLockedShown());

    // A selection brings the inspector; clearing it brings the tabs back on Inspector.
    tab->bloc->selectNode(web.id);
    processEvents();
    EXPECT_FALSE(qobject_cast<WorkflowRightPaneTabs*>(frame.rightPaneContent()));
    tab->bloc->clearSelection();
    processEvents();
    tabs = qobject_cast<WorkflowRightPaneTabs*>(frame.rightPaneContent());
    ASSERT_TRUE(tabs);
    EXPECT_EQ(tabs->tab(), WorkflowRightPaneTabs::Tab::inspector);
}
