#pragma once

// The run monitor as the editor frame's slot factories: the status banner, the progress panel in
// the right pane and the debug drawer. Hosts that build frames add them with `addRunMonitor`.

#include "ui/editor/WorkflowView.h"

namespace ostrel {

void addRunMonitor(WorkflowViewSlots& parts);

} // namespace ostrel
