/*
 * Gives the rows of a step kind's settings form by a two-stage lookup: the kind's family selects
 * one of five tables, and that table is searched for the kind.
 */
#include "ui/inspector/WorkflowStepForm.h"

namespace ostrel {

QList<InspectorRow> noParameterRows() { return {noParametersLine()}; }

QList<WorkflowStepFormEntry> stepForms(WorkflowStepFamily family) {
    switch (family) {
    case WorkflowStepFamily::device: return deviceStepForms();
    case WorkflowStepFamily::flow: return flowStepForms();
    case WorkflowStepFamily::trigger: return triggerStepForms();
    case WorkflowStepFamily::data: return dataStepForms();
    case WorkflowStepFamily::outside: return outsideStepForms();
    }
    Q_UNREACHABLE();
    return {};
}

QList<InspectorRow> stepFormRows(WorkflowStepKind kind) {
    // Only the matching entry's function runs, so no other form's rows are built.
    for (const WorkflowStepFormEntry& entry : stepForms(stepFamily(kind)))
        if (entry.kind == kind) return entry.rows();
    Q_UNREACHABLE(); // every family lists a form for each of its kinds
    return {};
}

} // namespace ostrel
