/*
 * Connects the pre-run checks to an editor frame at two points: a factory that builds the right
 * pane's tabs from the frame's model, and `attach`, which routes the model's Run action through a
 * new `WorkflowRunChecks`.
 */
#include "ui/editor/permissions/WorkflowRunChecksInFrame.h"

#include "ui/editor/permissions/WorkflowRightPaneTabs.h"
#include "ui/editor/permissions/WorkflowRunSheets.h"

#include <QPointer>

namespace ostrel {

// The factory and the tabs it builds keep `store` as a plain pointer, so a store passed in must
// outlive both.
WorkflowViewSlots::Factory WorkflowRunChecksInFrame::rightPaneTabs(WorkflowPermissionStore* store) {
    return [store](WorkflowViewModel& model, QWidget* parent) -> QWidget* {
        auto* tabs = new WorkflowRightPaneTabs(model.services().bloc, model.doc(), model.currentFile(),
                                               model.isLocked(), store, parent);
        // `tabs` as the connection's context ends it with the tabs; the guarded pointer covers the
        // model.
        QPointer<WorkflowViewModel> frame(&model);
        // The frame redraws once per turn when anything it shows changed, the lock among it.
        QObject::connect(&model, &WorkflowViewModel::changed, tabs, [tabs, frame] {
            if (frame) tabs->setLocked(frame->isLocked());
        });
        return tabs;
    };
}

WorkflowRunChecks* WorkflowRunChecksInFrame::attach(WorkflowView& view, WorkflowPermissionStore* store) {
    WorkflowViewModel& model = view.model();
    WorkflowRunChecks::Services services;
    services.bloc = model.services().bloc;
    services.executor = model.services().executor;
    services.store = store;
    services.location = model.services().location;
    services.toasts = model.services().toasts;
    auto* checks = new WorkflowRunChecks(std::move(services), &view);
    // Not kept here: `view`, as its parent, deletes it.
    new WorkflowRunSheets(*checks, &view);
    // The model holds this action and may outlast the checks; Run then does nothing.
    QPointer<WorkflowRunChecks> weak(checks);
    model.setRunWorkflowAction([weak] {
        if (weak) weak->runWorkflow();
    });
    return checks;
}

} // namespace ostrel
