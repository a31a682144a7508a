#pragma once

// How an editor frame gets its pre-run checks: the right pane's tabs (with the permission panel)
// in the frame's slot, following the frame's lock; and the frame's Run action (the toolbar's Run
// and its key), which goes through the checks, with their sheets shown over the frame.
//
// A host fills the slot before it builds the frame and attaches the checks right after, as the
// application's frame factory does. Main thread only.

#include "ui/editor/WorkflowView.h"
#include "ui/editor/permissions/WorkflowRunChecks.h"

namespace ostrel {

struct WorkflowRunChecksInFrame {
    // The right-pane tabs slot; `store` none: the application's shared store.
    static WorkflowViewSlots::Factory rightPaneTabs(WorkflowPermissionStore* store = nullptr);
    // Makes the checks and their sheets (children of `view`) and hands the frame its Run action.
    static WorkflowRunChecks* attach(WorkflowView& view, WorkflowPermissionStore* store = nullptr);
};

} // namespace ostrel
