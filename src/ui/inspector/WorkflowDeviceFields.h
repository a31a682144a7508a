#pragma once

// The inspector fields that name a device or a characteristic: a monospaced text field with a
// Browse button beside it, which opens the device picker or the characteristic picker in the
// panel (WorkflowInspectorView). Neither field checks its text; a pick writes exactly the
// device's address (and name) or the characteristic's UUID.
//
// Widget names: "field.<setting>" for the text field, "browse.<setting>" for its button.

#include "ui/inspector/InspectorRow.h"

namespace ostrel {

// The Connect step's address field with its device picker ("AA:BB:CC:DD:EE:FF").
InspectorRow deviceMacRow();
// The characteristic UUID field with its characteristic picker.
InspectorRow characteristicFieldRow();

} // namespace ostrel
