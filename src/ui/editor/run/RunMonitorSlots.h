#pragma once

// The run monitor as the editor frame's slot factories: the status banner, the progress panel in
// the right pane and the debug drawer, and what the frame prepares for a run while idle. Hosts that
// build frames add them with `addRunMonitor`.

#include "ui/editor/WorkflowView.h"

namespace ostrel {

void addRunMonitor(WorkflowViewSlots& parts);

} // namespace ostrel
