// The sections that other parts of the inspector still have to lay out. Until they do, those
// kinds show an empty form between the node column's dividers; their settings stay as they are
// in the document.

#include "ui/inspector/WorkflowStepForm.h"

namespace ostrel {

QList<InspectorRow> deviceStepRows(WorkflowStepSection) { return {}; }
QList<InspectorRow> commentSectionRows() { return {}; }

} // namespace ostrel
