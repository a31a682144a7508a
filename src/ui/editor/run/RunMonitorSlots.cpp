/*
 * Assigns four lambdas that capture nothing, so no view is built here: each factory makes its
 * widget when it is called, with the model and parent the caller passes.
 */
#include "ui/editor/run/RunMonitorSlots.h"

#include "ui/editor/run/WorkflowDebugDrawer.h"
#include "ui/editor/run/WorkflowProgressPanel.h"
#include "ui/editor/run/WorkflowRunStatusBanner.h"

namespace ostrel {

void addRunMonitor(WorkflowViewSlots& parts) {
    parts.statusBanner = [](WorkflowViewModel& model, QWidget* parent) -> QWidget* {
        return new WorkflowRunStatusBanner(model, parent);
    };
    parts.progressPanel = [](WorkflowViewModel& model, QWidget* parent) -> QWidget* {
        return new WorkflowProgressPanel(model, parent);
    };
    parts.debugDrawer = [](WorkflowViewModel& model, QWidget* parent) -> QWidget* {
        return new WorkflowDebugDrawer(model, parent);
    };
    // Static calls: the fonts can be prepared before any of the three views exists.
    parts.prepareRun = [] {
        WorkflowRunStatusBanner::prepareFonts();
        WorkflowProgressPanel::prepareFonts();
        WorkflowDebugDrawer::prepareFonts();
    };
}

} // namespace ostrel
