// The right pane's tabs and the permission panel over a real bloc and store: empty states, the
// unsaved workflow, choices kept across a reload, the lock, and deleting a node.

#include "PermissionTestSupport.h"

#include "ui/editor/permissions/WorkflowRightPaneTabs.h"
#include "ui/kit/BrandSegmentedControl.h"
#include "ui/kit/StatusViews.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;
using namespace Qt::StringLiterals;

// Drives the right pane with mouse clicks and compares what it shows with the bloc's document, the
// permission store and the settings. A test loads a document, may give the tab a file with saveAs,
// and then shows the pane through showTabs or showPanel. The two mirrors are built once per test
// over the tab's bloc and passed to the pane, while edits go to the bloc and decisions to the
// store. Events are processed after edits and clicks so that queued updates arrive before the
// checks.
class PermissionPanel : public PermissionFixture {
protected:
    void SetUp() override {
        // The base creates the tab, and the mirrors below are built from its bloc, so this has to
        // come first.
        PermissionFixture::SetUp();
        doc = std::make_unique<WorkflowPermissionPanel::DocumentMirror>(tab->bloc->document);
        file = std::make_unique<WorkflowPermissionPanel::FileMirror>(tab->bloc->currentFileURL);
    }
    void TearDown() override {
        // The pane goes while the mirrors, the bloc and the executor it was built over still
        // exist; the base then stops the executor and clears the settings.
        window.reset();
        PermissionFixture::TearDown();
    }

    // The tabs as the frame builds them, shown in a pane-sized window.
    WorkflowRightPaneTabs& showTabs(bool locked = false, WorkflowPermissionStore* withStore = nullptr) {
        // A second call replaces the pane, so references to earlier tabs, panels or controls
        // dangle afterwards. The new pane is built before the old one is destroyed, so both exist
        // for a moment over the same mirrors.
        window = std::make_unique<WorkflowRightPaneTabs>(tab->bloc, *doc, *file, locked,
                                                         withStore ? withStore : store.get());
        window->resize(320, 700);
        window->show();
        // EXPECT rather than ASSERT, because a fatal gtest assertion returns without a value and
        // this method returns a reference.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        processEvents();
        return *window;
    }
    WorkflowPermissionPanel& showPanel(bool locked = false, WorkflowPermissionStore* withStore = nullptr) {
        WorkflowRightPaneTabs& tabs = showTabs(locked, withStore);
        clickSegment(tabs.tabControl(), 1);
        processEvents();
        EXPECT_TRUE(tabs.permissionPanel());
        return *tabs.permissionPanel();
    }
    // Reads the segment the control shows, not what the store holds: a step with no decision also
    // shows Approve.
    static int shownChoice(WorkflowPermissionPanel& panel, int row) { return panel.choiceControl(row)->selection().toInt(); }

    std::unique_ptr<WorkflowPermissionPanel::DocumentMirror> doc;
    std::unique_ptr<WorkflowPermissionPanel::FileMirror> file;
    std::unique_ptr<WorkflowRightPaneTabs> window;
};

TEST_F(PermissionPanel, TabsStartOnInspectorAndAWorkflowWithoutOutsideStepsSaysSo) {
    load(chain({stepNode(K::start), stepNode(K::log)}));
    WorkflowRightPaneTabs& tabs = showTabs();
    EXPECT_EQ(tabs.tab(), WorkflowRightPaneTabs::Tab::inspector);
    auto* nothing = qobject_cast<EmptyStateView*>(tabs.content());
    ASSERT_TRUE(nothing);
    EXPECT_EQ(nothing->titleLabel()->text(), u"Nothing selected"_s);
    EXPECT_EQ(nothing->subtitleLabel()->text(),
              u"Pick a node on the canvas to edit its configuration, or drag from the palette to add one."_s);

    clickSegment(tabs.tabControl(), 1);
    processEvents();
    WorkflowPermissionPanel* panel = tabs.permissionPanel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->emptyState()->isVisible()) << "also without a file";
    EXPECT_EQ(panel->emptyState()->titleLabel()->text(), u"No permission-gated steps"_s);
    EXPECT_EQ(panel->emptyState()->subtitleLabel()->text(),
              u"This workflow doesn't use any nodes that reach outside the app (HTTP requests, etc.)."_s);

    // A request added on the canvas appears as the mirror delivers it.
    tab->bloc->addNode(K::httpRequest, QPointF(500, 80));
    processEvents();
    EXPECT_EQ(panel->rowCount(), 1);
    EXPECT_FALSE(panel->emptyState()->isVisible());

    // Built again (after a selection or a run), the tabs start on Inspector.
    EXPECT_EQ(showTabs().tab(), WorkflowRightPaneTabs::Tab::inspector);
}

TEST_F(PermissionPanel, AnUnsavedWorkflowAsksToBeSavedAndASkipSnapsBackToApprove) {
    load(chain({stepNode(K::start), httpTo(u"https://a.example/in"_s), csvInto(u"a.csv"_s)}));
    WorkflowPermissionPanel& panel = showPanel();
    // The start step gets no row, so row 0 is the request and row 1 the CSV step.
    ASSERT_EQ(panel.rowCount(), 2);
    ASSERT_TRUE(panel.saveHintLabel());
    EXPECT_TRUE(panel.saveHintLabel()->isVisible());
    EXPECT_EQ(panel.choiceControl(0)->maximumWidth(), 170);
    EXPECT_EQ(panel.deleteButton(0)->toolTip(), u"Delete this node from the workflow"_s);

    clickSegment(panel.choiceControl(0), 1);
    // Checked before events are processed and again after: the control is back on Approve as soon
    // as the click returns, and no queued update moves it later.
    EXPECT_EQ(shownChoice(panel, 0), int(P::approve)) << "nothing could be kept";
    processEvents();
    EXPECT_EQ(shownChoice(panel, 0), int(P::approve));
    // SetUp removed this key, so finding it here would mean that the click had written something.
    EXPECT_FALSE(QSettings().contains(WorkflowPermissionStore::settingsKey));
}

TEST_F(PermissionPanel, ASkipOnASavedWorkflowIsStoredKeptAcrossAReloadAndCountsAsDecided) {
    const WorkflowNode web = httpTo(u"https://a.example/in"_s);
    const WorkflowNode csv = csvInto(u"a.csv"_s);
    load(chain({stepNode(K::start), web, csv}));
    const auto key = saveAs(u"Poll"_s);
    {
        // The block ends this reference before the second showPanel destroys the pane it belongs
        // to.
        WorkflowPermissionPanel& panel = showPanel();
        EXPECT_FALSE(panel.saveHintLabel());
        clickSegment(panel.choiceControl(0), 1);
        clickSegment(panel.choiceControl(1), 1);
        // Going back to Approve stores an explicit approval instead of removing the entry, which
        // is why the store answers P::approve below and not an empty optional.
        clickSegment(panel.choiceControl(1), 0); // the user changes their mind
        processEvents();
        EXPECT_EQ(shownChoice(panel, 0), int(P::skip));
        EXPECT_EQ(store->decision(key, web), P::skip);
        EXPECT_EQ(store->decision(key, csv), P::approve);
    }

    // The application again: a store read back from the settings, a fresh tab.
    WorkflowPermissionStore reread;
    WorkflowPermissionPanel& again = showPanel(false, &reread);
    EXPECT_EQ(shownChoice(again, 0), int(P::skip));
    EXPECT_EQ(shownChoice(again, 1), int(P::approve));

    // The next Run counts both as decided; a review opened for a new step starts this one on Skip.
    WorkflowRunChecks& run = makeChecks();
    run.runWorkflow();
    // No review means that the run has started; the request is skipped, so it yields only the skip
    // text.
    EXPECT_FALSE(run.showPermissionReview());
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_EQ(resultText(web), u"skipped (permission)"_s);
    tab->executor->reset();
    tab->bloc->addNode(K::saveToFile, QPointF(900, 80));
    run.runWorkflow();
    ASSERT_TRUE(run.showPermissionReview());
    EXPECT_EQ(run.reviewItems()[0].initial, WorkflowPermissionChoice::skip);
}

TEST_F(PermissionPanel, WhileLockedTheListIsDimmedAndNothingInItReacts) {
    const WorkflowNode web = httpTo(u"https://a.example/in"_s);
    load(chain({stepNode(K::start), web}));
    const auto key = saveAs(u"Poll"_s);
    WorkflowPermissionPanel& panel = showPanel(true);
    // What the pane shows at the middle of the row's chosen segment and at a bare spot of the list.
    auto shown = [&](QWidget* widget, QPoint at) {
        processEvents();
        // Grabs the whole window and not just the widget, since a widget's own grab leaves out any
        // dimming applied by a parent. The point is therefore mapped to window coordinates.
        return window->grab().toImage().pixelColor(widget->mapTo(window.get(), at));
    };
    BrandSegmentedControl* control = panel.choiceControl(0);
    // With two equal segments, a quarter of the width is the middle of the first one, Approve: at
    // a width of 170, x is 42, inside 0 to 85.
    const QPoint segment(control->width() / 4, control->height() / 2);
    const QColor dimmed = shown(control, segment);
    const QColor behind = shown(panel.list()->viewport(), QPoint(3, 3));
    EXPECT_FALSE(panel.list()->isEnabled());
    clickSegment(panel.choiceControl(0), 1);
    QTest::mouseClick(panel.deleteButton(0), Qt::LeftButton);
    processEvents();
    EXPECT_EQ(document().nodes.size(), 2);
    // The optional is empty: the blocked click stored neither a skip nor an approval.
    EXPECT_FALSE(store->decision(key, web));
    EXPECT_EQ(shownChoice(panel, 0), int(P::approve));

    // Unlocks the same pane instead of building a new one, so the control and the sampled points
    // stay comparable.
    window->setLocked(false);
    const QColor full = shown(control, segment);
    // If both colours were equal, the blend would give that colour at any opacity and the checks
    // below would prove nothing.
    EXPECT_NE(full, behind);
    // Drawn at 0.55 over what lies behind the list.
    auto blend = [&](int fg, int bg) { return 0.55 * fg + 0.45 * bg; };
    // For example, a full value of 200 over 40 gives 0.55 * 200 + 0.45 * 40 = 128, so 122 to 134
    // passes and an undimmed 200 fails. The margin of 6 leaves room for rounding.
    EXPECT_NEAR(dimmed.red(), blend(full.red(), behind.red()), 6);
    EXPECT_NEAR(dimmed.green(), blend(full.green(), behind.green()), 6);
    EXPECT_NEAR(dimmed.blue(), blend(full.blue(), behind.blue()), 6);
    EXPECT_TRUE(panel.list()->isEnabled());
    clickSegment(panel.choiceControl(0), 1);
    EXPECT_EQ(store->decision(key, web), P::skip);
}

TEST_F(PermissionPanel, DeletingANodeClearsItsDecisionAndUndoBringsItBackUndecided) {
    const WorkflowNode start = stepNode(K::start);
    const WorkflowNode web = httpTo(u"https://a.example/in"_s);
    const WorkflowNode log = stepNode(K::log);
    load(chain({start, web, log}));
    const auto key = saveAs(u"Poll"_s);
    store->setDecision(P::skip, key, web);
    WorkflowPermissionPanel& panel = showPanel();
    ASSERT_EQ(shownChoice(panel, 0), int(P::skip));
    // Taken just before the click, so that only the deletion is counted, whatever is already in
    // the history.
    const qsizetype undoSteps = tab->bloc->past().size();

    QTest::mouseClick(panel.deleteButton(0), Qt::LeftButton);
    processEvents();
    EXPECT_EQ(document().nodes.size(), 2);
    // Both edges of the three-step chain touch the request, so none is left, and the start step is
    // not joined to the log step.
    EXPECT_TRUE(document().edges.isEmpty()) << "its edges go with it";
    // The node and its edges leave in a single undo step.
    EXPECT_EQ(tab->bloc->past().size(), undoSteps + 1);
    // The request held the file's only decision, so the file's whole entry disappears from the
    // store.
    EXPECT_FALSE(store->relay.value().files.contains(*key)) << "its decision is gone";
    EXPECT_TRUE(panel.emptyState()->isVisible());

    tab->bloc->undo();
    processEvents();
    ASSERT_EQ(panel.rowCount(), 1);
    // Approve is shown both for a stored approval and for no decision, so this alone can't prove
    // that the step is undecided; the Run below tells the two apart by asking for a review.
    EXPECT_EQ(shownChoice(panel, 0), int(P::approve));
    WorkflowRunChecks& run = makeChecks();
    run.runWorkflow();
    EXPECT_TRUE(run.showPermissionReview()) << "undecided for the next Run";
}
