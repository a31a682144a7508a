// The frame's rules as pure values: lock, title, right pane, toolbar looks and key commands.

#include "EditorTestSupport.h"

#include "ui/editor/WorkflowEditorState.h"
#include "ui/editor/WorkflowKeyCommands.h"

#include <gtest/gtest.h>

namespace ostrel::test {
namespace {

using Case = WorkflowExecutionState::Case;

// Turns a bare case into a full state value. Running and failed states need a run id, and each
// call draws a new random one, so two results for the same running case carry different ids;
// compare what is derived from the state, not the states themselves.
WorkflowExecutionState stateOf(Case c) {
    switch (c) {
    case Case::running: return WorkflowExecutionState::running(QUuid::createUuid());
    case Case::failed: return WorkflowExecutionState::failed(QUuid::createUuid(), QStringLiteral("boom"));
    case Case::idle: return WorkflowExecutionState::idle();
    case Case::finished: return WorkflowExecutionState::finished();
    case Case::cancelled: return WorkflowExecutionState::cancelled();
    }
    // Reached only for a value outside the five cases. The switch has no default, so a compiler
    // that warns about unhandled enum values can point here when a case is added.
    return WorkflowExecutionState::idle();
}

// The common starting point: unlocked, nothing selected, no file, with a Start and a Delay and the
// run action in place. Run is enabled from here, so a row that greys it out has to break exactly
// one of these conditions.
WorkflowEditorState withStart() {
    WorkflowEditorState s;
    s.doc.nodes = {workflowNode(K::start), workflowNode(K::delay)};
    s.runActionAvailable = true;
    return s;
}

TEST(EditorState, TheLockIsOnWhileRunningWhateverTheSwitchSaysAndFollowsTheSwitchOtherwise) {
    for (Case c : {Case::running, Case::failed, Case::idle, Case::finished, Case::cancelled}) {
        for (bool manual : {false, true}) {
            WorkflowEditorState s;
            s.execState = stateOf(c);
            s.manualLock = manual;
            // Packs both loop values into one number, with the switch as the last digit: a case
            // whose value is 3 with the switch on reads 31 in a failure.
            SCOPED_TRACE(int(c) * 10 + int(manual));
            // Groups as (c == running) || manual. Failed, finished and cancelled therefore expect
            // no lock by themselves, even though the right pane still shows such a run.
            EXPECT_EQ(s.isLocked(), c == Case::running || manual);
        }
    }
}

TEST(EditorState, TitleNamesAndNodeTitles) {
    EXPECT_EQ(workflowWindowTitle(std::nullopt), "Workflow");
    EXPECT_EQ(workflowWindowTitle(QStringLiteral("/w/Demo.ostrel")), "Demo");
    // Only the last suffix is dropped. Cutting at the first dot would give "My" here.
    EXPECT_EQ(workflowWindowTitle(QStringLiteral("/w/My.Flow.ostrel")), "My.Flow");
    // Without a file the two names differ, "Workflow" for the window and "Untitled" for the save
    // suggestion; with a file both use its base name.
    EXPECT_EQ(workflowSuggestedName(std::nullopt), "Untitled");
    EXPECT_EQ(workflowSuggestedName(QStringLiteral("/w/Demo.ostrel")), "Demo");

    WorkflowDocument doc;
    // A label wins over the kind's display name, which is the fallback for the unlabelled node
    // below.
    const WorkflowNode labelled = workflowNode(K::delay, {}, QStringLiteral("Wait a bit"));
    const WorkflowNode plain = workflowNode(K::delay);
    doc.nodes = {labelled, plain};
    EXPECT_EQ(workflowNodeTitle(doc, labelled.id), "Wait a bit");
    EXPECT_EQ(workflowNodeTitle(doc, plain.id), displayName(K::delay));
    // An id that is not in the document gives no title at all, not an empty string, so a caller
    // can tell a vanished node from a named one.
    EXPECT_EQ(workflowNodeTitle(doc, QUuid::createUuid()), std::nullopt);
}

TEST(EditorState, TheRightPaneShowsTheRunUntilDismissedThenTheInspectorOrTheTabs) {
    const QUuid node = QUuid::createUuid();
    struct Row {
        Case exec;
        bool selected;
        WorkflowRightPane pane;
    };
    // Selection decides only while the state is idle. In each other case the run's panel wins,
    // with a node selected or, as in the finished row, without one.
    const Row rows[] = {
        {Case::idle, false, WorkflowRightPane::tabs},          {Case::idle, true, WorkflowRightPane::inspector},
        {Case::running, true, WorkflowRightPane::progress},    {Case::failed, true, WorkflowRightPane::progress},
        {Case::finished, false, WorkflowRightPane::progress},  {Case::cancelled, true, WorkflowRightPane::progress},
    };
    for (const Row& row : rows) {
        WorkflowEditorState s;
        s.execState = stateOf(row.exec);
        if (row.selected) s.selectedNode = node;
        SCOPED_TRACE(int(row.exec));
        EXPECT_EQ(workflowRightPane(s), row.pane);
    }
}

TEST(EditorState, ToolbarItemsFollowTheStateWithTheirTooltips) {
    using I = WorkflowToolbarItem;
    // Serves as an edge id in one row and a node id in another. It belongs to nothing in the
    // document: the look depends on the selection sets being filled, not on finding the item.
    const QUuid someNode = QUuid::createUuid();
    struct Row {
        const char* name;
        std::function<void(WorkflowEditorState&)> setUp;
        I item;
        // The three flags at the end read enabled, shown and switched on. Run hidden by the lock
        // is {true, false, false}, while Save greyed out by it is {false, true, false}.
        WorkflowToolbarLook look;
    };
    // Used directly as a row's set-up and also called inside the rows that need a run plus
    // something else.
    auto running = [](WorkflowEditorState& s) { s.execState = WorkflowExecutionState::running(QUuid::createUuid()); };
    const Row rows[] = {
        {"simulator off", [](auto&) {}, I::simulator,
         {"cpu", "Turn on the BLE simulator to run workflows without a physical device", true, true, false}},
        {"simulator on", [](auto& s) { s.simulatorEnabled = true; }, I::simulator,
         {"cpu.fill",
          "BLE simulator is ON \u2014 virtual peripheral responds to workflow BLE calls. Click to disable.", true, true,
          true}},
        {"run idle", [](auto&) {}, I::run, {"play.fill", "", true, true, false}},
        {"run without a start node", [](auto& s) { s.doc.nodes = {workflowNode(K::delay)}; }, I::run,
         {"play.fill", "", false, true, false}},
        {"run before the checks exist", [](auto& s) { s.runActionAvailable = false; }, I::run,
         {"play.fill", "", false, true, false}},
        {"run hidden while locked", [](auto& s) { s.manualLock = true; }, I::run, {"play.fill", "", true, false, false}},
        {"stop shown by the lock alone", [](auto& s) { s.manualLock = true; }, I::stop,
         {"stop.fill", "", true, true, false}},
        {"stop absent while editing", [](auto&) {}, I::stop, {"stop.fill", "", true, false, false}},
        {"pause off when not running", [](auto&) {}, I::pause,
         {"pause.circle", "Pause after the current step", false, true, false}},
        {"pause while running", running, I::pause, {"pause.circle", "Pause after the current step", true, true, false}},
        {"resume while paused",
         [&](auto& s) {
             // Pausing is a flag on top of the running case, not a case of its own, so the row
             // sets both.
             running(s);
             s.isPaused = true;
         },
         I::pause, {"play.circle", "Resume execution", true, true, false}},
        {"step while running", running, I::step, {"forward.frame", "Step one node forward", true, true, false}},
        {"debug closed", [](auto&) {}, I::debug,
         {"ant", "Show debug drawer (pause at every node)", true, true, false}},
        {"debug open", [](auto& s) { s.showDebug = true; }, I::debug,
         {"ant.fill", "Hide debug drawer (resume normal run)", true, true, true}},
        {"capture of an empty canvas", [](auto& s) { s.doc.nodes.clear(); }, I::capture,
         {"photo", "Capture canvas as PNG", false, true, false}},
        {"replay before any run", [](auto&) {}, I::replay,
         {"film", "Export replay video of the last run", false, true, false}},
        {"replay after a run", [](auto& s) { s.hasRunSteps = true; }, I::replay,
         {"film", "Export replay video of the last run", true, true, false}},
        {"replay during a run",
         [&](auto& s) {
             // Recorded steps alone would enable the export, as the row above shows, so here only
             // the run in progress can be what disables it.
             running(s);
             s.hasRunSteps = true;
         },
         I::replay, {"film", "Export replay video of the last run", false, true, false}},
        {"save while locked", [](auto& s) { s.manualLock = true; }, I::save,
         {"square.and.arrow.down", "Save", false, true, false}},
        {"save of an empty canvas", [](auto& s) { s.doc.nodes.clear(); }, I::save,
         {"square.and.arrow.down", "Save", false, true, false}},
        {"share without a file", [](auto&) {}, I::share,
         {"square.and.arrow.up", "Save the workflow first to enable sharing", false, true, false}},
        {"share with a file", [](auto& s) { s.currentFile = QStringLiteral("/w/A.ostrel"); }, I::share,
         {"square.and.arrow.up", "Share workflow (AirDrop, Mail, \u2026)", true, true, false}},
        {"delete without a selection", [](auto&) {}, I::deleteSelection, {"trash", "", true, false, false}},
        {"delete with an edge selected", [&](auto& s) { s.selectedEdges = {someNode}; }, I::deleteSelection,
         {"trash", "", true, true, false}},
        {"delete while locked",
         [&](auto& s) {
             // The selection is what makes Delete appear. With it set, the row shows that the lock
             // greys the button out instead of hiding it.
             s.selectedNodes = {someNode};
             s.manualLock = true;
         },
         I::deleteSelection, {"trash", "", false, true, false}},
        {"inspector shown", [](auto&) {}, I::inspector, {"sidebar.right", "Hide inspector", true, true, true}},
        {"inspector hidden", [](auto& s) { s.showRightPane = false; }, I::inspector,
         {"sidebar.right", "Show inspector", true, true, false}},
    };
    for (const Row& row : rows) {
        // Built anew for each row, before its set-up runs, so a change such as clearing the nodes
        // overrides the baseline and never leaks into the next row.
        WorkflowEditorState s = withStart();
        row.setUp(s);
        SCOPED_TRACE(row.name);
        EXPECT_EQ(workflowToolbarLook(s, row.item), row.look);
    }
}

TEST(EditorState, ZoomReadsInWholePercentAndTheStepBadgeStartsAtTwo) {
    // The last pair fixes the rounding: 0.999 is 99.9 percent and reads "99%", so the fraction is
    // cut off, not rounded up to "100%".
    const std::pair<double, const char*> zooms[] = {
        {1.0, "100%"}, {0.8, "80%"}, {1.25, "125%"}, {1.5, "150%"}, {0.25, "25%"}, {2.5, "250%"}, {0.999, "99%"}};
    for (const auto& [zoom, text] : zooms) EXPECT_EQ(workflowZoomText(zoom), text) << zoom;
    EXPECT_EQ(workflowStepBadge(0), std::nullopt);
    EXPECT_EQ(workflowStepBadge(1), std::nullopt);
    EXPECT_EQ(workflowStepBadge(2), "2");
    EXPECT_EQ(workflowStepBadge(12), "12");
}

TEST(EditorKeyCommands, EachKeyActsOnlyInTheStatesItsRuleAllows) {
    using C = WorkflowKeyCommand;
    // The loop at the end walks this list, so a command missing here would go unchecked in every
    // row.
    const C all[] = {C::undo, C::redo, C::deleteBackward, C::deleteForward, C::duplicate, C::copy,
                     C::cut,  C::paste, C::run, C::stop, C::save};
    const QUuid node = QUuid::createUuid();
    // The state with the most commands enabled; the variants built from it add a lock or text
    // focus or remove the run action, so what drops out of a row is due to that one change.
    auto editing = [&] {
        WorkflowEditorState s = withStart();
        s.canUndo = s.canRedo = true;
        // The single selected node and the set of selected nodes are separate fields. The
        // `several` state fills only the set, with two ids, and there Duplicate goes off while
        // Copy and Cut stay on.
        s.selectedNode = node;
        s.selectedNodes = {node};
        return s;
    };
    struct Row {
        const char* name;
        WorkflowEditorState state;
        QSet<C> enabled;
    };
    WorkflowEditorState running = editing();
    running.execState = WorkflowExecutionState::running(node);
    WorkflowEditorState manual = editing();
    // Stop is expected even though nothing is running, and Undo is off although canUndo is set:
    // the lock alone decides both.
    manual.manualLock = true;
    WorkflowEditorState typing = editing();
    // The commands that go off are the ones a text field handles itself: undo, redo, deleting and
    // the clipboard.
    typing.isTextFieldFocused = true;
    // Starts from withStart, which leaves canUndo and canRedo unset, so its row lists neither.
    // Edges alone can be deleted but not copied or cut.
    WorkflowEditorState edgesOnly = withStart();
    edgesOnly.selectedEdges = {node};
    WorkflowEditorState several = withStart();
    several.selectedNodes = {node, QUuid::createUuid()};
    WorkflowEditorState empty;
    // Set so that a missing action cannot be what turns Run off; what remains is the lack of a
    // Start node.
    empty.runActionAvailable = true;
    WorkflowEditorState noChecks = editing();
    noChecks.runActionAvailable = false;
    const Row rows[] = {
        {"editing", editing(),
         {C::undo, C::redo, C::deleteBackward, C::deleteForward, C::duplicate, C::copy, C::cut, C::paste, C::run,
          C::save}},
        {"running: only Stop", running, {C::stop}},
        {"locked by the user: only Stop", manual, {C::stop}},
        {"typing: duplicate, run and save go on", typing, {C::duplicate, C::run, C::save}},
        {"only edges selected", edgesOnly, {C::deleteBackward, C::deleteForward, C::paste, C::run, C::save}},
        {"several nodes: no single node to duplicate", several,
         {C::deleteBackward, C::deleteForward, C::copy, C::cut, C::paste, C::run, C::save}},
        {"an empty document", empty, {C::paste}},
        {"no run action yet", noChecks,
         {C::undo, C::redo, C::deleteBackward, C::deleteForward, C::duplicate, C::copy, C::cut, C::paste, C::save}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Goes through all commands, not just the enabled ones, so a command that is wrongly on
        // fails as surely as one that is wrongly off.
        for (C command : all)
            EXPECT_EQ(workflowKeyCommandEnabled(row.state, command), row.enabled.contains(command))
                << "command " << int(command);
    }
}

TEST(EditorKeyCommands, OneTableGivesTheKeysAndTheSettingsReference) {
    using C = WorkflowKeyCommand;
    EXPECT_EQ(workflowKeyBindings().size(), 11);
    EXPECT_EQ(workflowKeyBinding(C::undo).keys, QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(workflowKeyBinding(C::redo).keys, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    EXPECT_EQ(workflowKeyBinding(C::deleteBackward).keys, QKeySequence(Qt::Key_Backspace));
    EXPECT_EQ(workflowKeyBinding(C::deleteForward).keys, QKeySequence(Qt::Key_Delete));
    EXPECT_EQ(workflowKeyBinding(C::stop).keys, QKeySequence(Qt::CTRL | Qt::Key_Period));
    // The set drops repeats, so a size of 11 proves that no two commands share keys. Qt treats a
    // shortcut claimed by two actions as ambiguous and triggers neither normally.
    QSet<QKeySequence> distinct;
    for (const WorkflowKeyBinding& row : workflowKeyBindings()) distinct.insert(row.keys);
    EXPECT_EQ(distinct.size(), 11);
    QStringList reference;
    for (const WorkflowKeyBinding& row : workflowShortcutReference()) reference << row.printedKeys + " " + row.settingsName;
    // Ten lines for eleven bindings: both delete keys do the same job, and only Backspace is
    // listed. The comparison also fixes the order, which starts with Save and not with Undo.
    EXPECT_EQ(reference, (QStringList{"Ctrl+S Save workflow", "Ctrl+R Run workflow", "Ctrl+. Stop workflow",
                                      "Ctrl+Z Undo", "Ctrl+Shift+Z Redo", "Ctrl+C Copy selection",
                                      "Ctrl+X Cut selection", "Ctrl+V Paste", "Ctrl+D Duplicate node",
                                      "Backspace Delete selection"}));
}

} // namespace
} // namespace ostrel::test
