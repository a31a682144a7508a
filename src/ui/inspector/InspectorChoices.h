#pragma once

// The options that the inspector's pop-up pickers and segmented choices offer for each setting
// enumeration: every case in declaration order, with the title the user reads. A choice's value
// is the case's position in that order (for the write mode, 1 for true, 0 for false).

#include "ble/BLEValueFormat.h"
#include "workflow/model/WorkflowStepOptions.h"

#include <QList>
#include <QString>

namespace ostrel {

struct InspectorChoice {
    int value = 0;
    QString title;
    friend bool operator==(const InspectorChoice&, const InspectorChoice&) = default;
};

QList<InspectorChoice> inspectorChoices(WorkflowWriteSource);
QList<InspectorChoice> inspectorChoices(WorkflowIfSource);
QList<InspectorChoice> inspectorChoices(WorkflowCompareOp);
QList<InspectorChoice> inspectorChoices(WorkflowTransformOp);
QList<InspectorChoice> inspectorChoices(WorkflowHttpMethod);
QList<InspectorChoice> inspectorChoices(WorkflowTimerMode);
QList<InspectorChoice> inspectorChoices(WorkflowRetryScope);
QList<InspectorChoice> inspectorChoices(WorkflowStopwatchAction);
QList<InspectorChoice> inspectorChoices(WorkflowCRCVariant);
QList<InspectorChoice> inspectorChoices(WorkflowRandomMode);
QList<InspectorChoice> inspectorChoices(WorkflowBase64Mode);
QList<InspectorChoice> inspectorChoices(WorkflowBase64Payload);
QList<InspectorChoice> inspectorChoices(WorkflowBitMaskMode);
QList<InspectorChoice> inspectorChoices(WorkflowGPSMode);
QList<InspectorChoice> inspectorChoices(BLEValueFormat);
QList<InspectorChoice> inspectorChoices(BLEEndian);
// The Write step's mode, over `writeWithResponse`: "With response" (true), then "Without response".
QList<InspectorChoice> writeModeChoices();

} // namespace ostrel
