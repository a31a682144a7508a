#pragma once

// What the editor frame of one workflow tab knows at one moment, as one value, and every rule
// that follows from it: the lock, the selection flag, the window title, which view the right pane
// shows, how each toolbar item looks and whether it works, and which key commands are live.
//
// The frame fills one of these from its mirrors to draw, and one from the bloc's, the executor's
// and the simulator's relays when an action runs: mirrors follow their relays through the main
// loop's queue and may lag them, so an action decides on what its owners hold now. Pure values,
// no widgets: the rules are tested here without a window.

#include "workflow/executor/WorkflowRunRecords.h"
#include "workflow/model/WorkflowDocument.h"

#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace ostrel {

struct WorkflowEditorState {
    // Mirrored from the bloc.
    WorkflowDocument doc;
    std::optional<QUuid> selectedNode;
    QSet<QUuid> selectedNodes;
    QSet<QUuid> selectedEdges;
    bool canUndo = false;
    bool canRedo = false;
    std::optional<QString> currentFile;
    bool openedFromTemplate = false;
    // Mirrored from the executor.
    WorkflowExecutionState execState = WorkflowExecutionState::idle();
    bool isPaused = false;
    qint64 pendingStepCount = 0;
    bool stepMode = false;
    // Read from the executor when drawn: whether the run log holds any step.
    bool hasRunSteps = false;
    // Mirrored from the simulator.
    bool simulatorEnabled = false;
    // The frame's own values.
    double zoom = 1.0;
    bool manualLock = false;
    bool fullCanvas = false;
    bool showRightPane = true;
    bool showDebug = false;
    bool isTextFieldFocused = false;
    // Whether the run action exists yet (the pre-run checks plug it in).
    bool runActionAvailable = false;

    bool isRunning() const { return execState.is(WorkflowExecutionState::Case::running); }
    // A run in progress locks editing whatever the user's lock says.
    bool isLocked() const { return isRunning() || manualLock; }
    bool hasSelection() const { return !selectedNodes.isEmpty() || !selectedEdges.isEmpty(); }
    bool hasStartNode() const;
    bool hasNodes() const { return !doc.nodes.isEmpty(); }
    // The save banner: a template copy that has no file yet.
    bool showsSaveBanner() const { return openedFromTemplate && !currentFile; }
    // The run's current node while running, else none.
    std::optional<QUuid> currentNodeId() const;
    // The node the run failed at, while its state is failed.
    std::optional<QUuid> failedNodeId() const;
};

// "Workflow" without a file; otherwise the file's last path component without its extension.
QString workflowWindowTitle(const std::optional<QString>& currentFile);
// The name proposed for exports: "Untitled" without a file, else the file's name without extension.
QString workflowSuggestedName(const std::optional<QString>& currentFile);
// The node's label, else its kind's display name; none when no node has the id.
std::optional<QString> workflowNodeTitle(const WorkflowDocument& doc, const QUuid& id);

// What the right pane shows.
enum class WorkflowRightPane {
    progress,  // a run is going on or has ended and was not dismissed
    tabs,      // nothing selected: the inspector and permissions tabs
    inspector, // the selected node's settings
};
WorkflowRightPane workflowRightPane(const WorkflowEditorState& state);

// The toolbar items that are not fixed.
struct WorkflowToolbarLook {
    QString symbol;
    QString help;
    bool enabled = true;
    bool visible = true;
    // Drawn in the accent colour (brand green or cyan) rather than the text colour.
    bool tinted = false;
    friend bool operator==(const WorkflowToolbarLook&, const WorkflowToolbarLook&) = default;
};

enum class WorkflowToolbarItem {
    simulator, stop, run, pause, step, debug, capture, replay, save, share, zoom, deleteSelection, inspector
};

WorkflowToolbarLook workflowToolbarLook(const WorkflowEditorState& state, WorkflowToolbarItem item);
// The item's name as assistive technology reads it: the word a sighted user reads on the button,
// or what its icon stands for where it shows only an icon (its tooltip is its description).
QString workflowToolbarName(const WorkflowEditorState& state, WorkflowToolbarItem item);

// "100%": the zoom times 100, truncated toward zero.
QString workflowZoomText(double zoom);
// The Step control's badge: the held count from 2 on, none at 0 or 1.
std::optional<QString> workflowStepBadge(qint64 pendingStepCount);

} // namespace ostrel
