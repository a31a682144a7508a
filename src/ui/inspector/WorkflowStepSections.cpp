// The rows of each group of step sections. A group whose sections are not laid out yet shows an
// empty form between the node column's dividers; its settings stay as they are in the document.

#include "ui/inspector/WorkflowStepForm.h"

namespace ostrel {

QList<InspectorRow> deviceStepRows(WorkflowStepSection) { return {}; }
QList<InspectorRow> flowAndLogicStepRows(WorkflowStepSection) { return {}; }
QList<InspectorRow> triggerStepRows(WorkflowStepSection) { return {}; }
QList<InspectorRow> dataStepRows(WorkflowStepSection) { return {}; }
QList<InspectorRow> externalStepRows(WorkflowStepSection) { return {}; }
QList<InspectorRow> commentSectionRows() { return {}; }

} // namespace ostrel
