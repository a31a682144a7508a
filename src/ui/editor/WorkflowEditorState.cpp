/*
 * Derives what the editor shows from a WorkflowEditorState passed in, keeping nothing between
 * calls, so equal states give equal answers. WorkflowEditorToolbar::refresh asks
 * workflowToolbarLook and workflowToolbarName about each item, and apply() redraws a button only
 * when its look differs from the one last drawn. The lock, run state and selection feed most of
 * these rules, so a change to isLocked() or isRunning() moves several buttons at once.
 */
#include "ui/editor/WorkflowEditorState.h"

#include "workflow/model/WorkflowStepKind.h"

#include <QFileInfo>

#include <cmath>

namespace ostrel {

// An empty document gives false, which keeps Run disabled. Each node must carry a config, since it
// is dereferenced unchecked.
bool WorkflowEditorState::hasStartNode() const {
    for (const WorkflowNode& node : doc.nodes)
        if (node.config->kind == WorkflowStepKind::start) return true;
    return false;
}

std::optional<QUuid> WorkflowEditorState::currentNodeId() const {
    // The state is tested first because a failed run also yields a node id, which belongs to
    // failedNodeId() instead.
    if (!isRunning()) return std::nullopt;
    return execState.nodeId();
}

std::optional<QUuid> WorkflowEditorState::failedNodeId() const {
    if (!execState.is(WorkflowExecutionState::Case::failed)) return std::nullopt;
    return execState.nodeId();
}

namespace {

// The last path component without its extension: "Demo" for ".../Demo.ostrel".
QString fileBaseName(const QString& path) {
    // Folders are dropped before the dot is sought, so a dot in a folder's name cannot cut the
    // result.
    QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Above 0 rather than from 0: ".ostrel" keeps its whole name instead of becoming empty, and a
    // name without a dot (-1) is left alone. Only the last extension goes: "a.b.ostrel" gives
    // "a.b".
    if (dot > 0) name.truncate(dot);
    return name;
}

} // namespace

QString workflowWindowTitle(const std::optional<QString>& currentFile) {
    return currentFile ? fileBaseName(*currentFile) : QStringLiteral("Workflow");
}

QString workflowSuggestedName(const std::optional<QString>& currentFile) {
    return currentFile ? fileBaseName(*currentFile) : QStringLiteral("Untitled");
}

std::optional<QString> workflowNodeTitle(const WorkflowDocument& doc, const QUuid& id) {
    for (const WorkflowNode& node : doc.nodes) {
        // Should two nodes share an id, the first in document order answers.
        if (node.id != id) continue;
        return node.config->label.isEmpty() ? displayName(node.config->kind) : node.config->label;
    }
    return std::nullopt;
}

WorkflowRightPane workflowRightPane(const WorkflowEditorState& state) {
    // Tested before the selection, so selecting a node during a run, or while its result still
    // stands, does not bring up the inspector.
    if (!state.execState.is(WorkflowExecutionState::Case::idle)) return WorkflowRightPane::progress;
    // Only selectedNode counts here; selected edges alone leave the tabs showing.
    return state.selectedNode ? WorkflowRightPane::inspector : WorkflowRightPane::tabs;
}

WorkflowToolbarLook workflowToolbarLook(const WorkflowEditorState& s, WorkflowToolbarItem item) {
    using I = WorkflowToolbarItem;
    // Each look is filled by position: symbol, help, enabled, visible, tinted. The last three are
    // all bool, so swapping them compiles without complaint.
    switch (item) {
    case I::simulator:
        return s.simulatorEnabled
                   ? WorkflowToolbarLook{QStringLiteral("cpu.fill"),
                                         QStringLiteral("BLE simulator is ON \u2014 virtual peripheral responds to "
                                                        "workflow BLE calls. Click to disable."),
                                         true, true, true}
                   : WorkflowToolbarLook{QStringLiteral("cpu"),
                                         QStringLiteral("Turn on the BLE simulator to run workflows without a "
                                                        "physical device"),
                                         true, true, false};
    case I::stop:
        // Stop and Run test the same isLocked() in opposite senses, so exactly one of them is
        // visible. A manual lock swaps them too, even with no run.
        return {QStringLiteral("stop.fill"), QString(), true, s.isLocked(), false};
    case I::run:
        // Only ever the pre-run checks start a run: until they exist the control stays off.
        return {QStringLiteral("play.fill"), QString(), s.hasStartNode() && s.runActionAvailable, !s.isLocked(),
                false};
    case I::pause:
        return s.isPaused ? WorkflowToolbarLook{QStringLiteral("play.circle"), QStringLiteral("Resume execution"),
                                                s.isRunning(), true, false}
                          : WorkflowToolbarLook{QStringLiteral("pause.circle"),
                                                QStringLiteral("Pause after the current step"), s.isRunning(), true,
                                                false};
    case I::step:
        return {QStringLiteral("forward.frame"), QStringLiteral("Step one node forward"), s.isRunning(), true, false};
    case I::debug:
        return s.showDebug ? WorkflowToolbarLook{QStringLiteral("ant.fill"),
                                                 QStringLiteral("Hide debug drawer (resume normal run)"), true, true,
                                                 true}
                           : WorkflowToolbarLook{QStringLiteral("ant"),
                                                 QStringLiteral("Show debug drawer (pause at every node)"), true,
                                                 true, false};
    case I::capture:
        // Not tied to the lock, unlike Replay and Save, so the canvas can be captured during a
        // run.
        return {QStringLiteral("photo"), QStringLiteral("Capture canvas as PNG"), s.hasNodes(), true, false};
    case I::replay:
        return {QStringLiteral("film"), QStringLiteral("Export replay video of the last run"),
                !s.isLocked() && s.hasRunSteps, true, false};
    case I::save:
        return {QStringLiteral("square.and.arrow.down"), QStringLiteral("Save"), !s.isLocked() && s.hasNodes(), true,
                false};
    case I::share:
        // Enabled on the same condition under which offerShare() builds a menu: a current file.
        return s.currentFile ? WorkflowToolbarLook{QStringLiteral("square.and.arrow.up"),
                                                   QStringLiteral("Share workflow (AirDrop, Mail, \u2026)"), true,
                                                   true, false}
                             : WorkflowToolbarLook{QStringLiteral("square.and.arrow.up"),
                                                   QStringLiteral("Save the workflow first to enable sharing"), false,
                                                   true, false};
    case I::zoom:
        // The empty symbol makes apply() leave the icon unset; refresh() puts the percentage on
        // the button as text.
        return {QString(), QStringLiteral("Reset zoom"), true, true, false};
    case I::deleteSelection:
        // Shown only with a selection; locking greys it out rather than hiding it.
        return {QStringLiteral("trash"), QString(), !s.isLocked(), s.hasSelection(), false};
    case I::inspector:
        return s.showRightPane
                   ? WorkflowToolbarLook{QStringLiteral("sidebar.right"), QStringLiteral("Hide inspector"), true,
                                         true, true}
                   : WorkflowToolbarLook{QStringLiteral("sidebar.right"), QStringLiteral("Show inspector"), true,
                                         true, false};
    }
    return {};
}

QString workflowToolbarName(const WorkflowEditorState& s, WorkflowToolbarItem item) {
    using I = WorkflowToolbarItem;
    switch (item) {
    case I::simulator: return QStringLiteral("BLE Simulator");
    case I::stop: return QStringLiteral("Stop");
    case I::run: return QStringLiteral("Run");
    case I::pause: return s.isPaused ? QStringLiteral("Resume") : QStringLiteral("Pause");
    case I::step: return QStringLiteral("Step");
    case I::debug: return QStringLiteral("Debug Drawer");
    case I::capture: return QStringLiteral("Capture Canvas as PNG");
    case I::replay: return QStringLiteral("Export Replay Video");
    case I::save: return QStringLiteral("Save");
    case I::share: return QStringLiteral("Share");
    // The level is part of the name, so the name changes with each new percentage.
    case I::zoom: return QStringLiteral("Zoom ") + workflowZoomText(s.zoom);
    case I::deleteSelection: return QStringLiteral("Delete");
    case I::inspector: return QStringLiteral("Inspector");
    }
    return {};
}

QString workflowZoomText(double zoom) {
    // A zoom of 1.259 gives 125.9 and shows as "125%", not "126%".
    const double percent = std::trunc(zoom * 100);
    // Must come before the cast: converting NaN or infinity to an integer is undefined.
    if (!std::isfinite(percent)) return QStringLiteral("100%");
    return QString::number(static_cast<long long>(percent)) + QLatin1Char('%');
}

std::optional<QString> workflowStepBadge(qint64 pendingStepCount) {
    // Negative counts also give no badge, and the step button then paints only its icon.
    if (pendingStepCount < 2) return std::nullopt;
    return QString::number(pendingStepCount);
}

} // namespace ostrel
