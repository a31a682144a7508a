#pragma once

// The settings form of the node the inspector shows. Each step family's section file lists, for
// every kind of that family, the rows of its form; kinds that share a form list the same rows. A
// shared form that must differ between its kinds tests the node's kind in a row's visibility,
// never its label. The registry's tests hold every family's table to exactly its family's kinds.
//
// Rows are direct children of the inspector's node column, 14 points apart, with no box, card or
// divider of their own around them.

#include "ui/inspector/InspectorRow.h"
#include "workflow/model/WorkflowStepFamily.h"

#include <QList>

namespace ostrel {

// One kind's form: its rows in order, with their visibility predicates, built fresh on each call.
struct WorkflowStepFormEntry {
    WorkflowStepKind kind;
    QList<InspectorRow> (*rows)();
};

// Each family's forms, in the order its family lists its kinds.
QList<WorkflowStepFormEntry> deviceStepForms();
QList<WorkflowStepFormEntry> flowStepForms();
QList<WorkflowStepFormEntry> triggerStepForms();
QList<WorkflowStepFormEntry> dataStepForms();
QList<WorkflowStepFormEntry> outsideStepForms();
QList<WorkflowStepFormEntry> stepForms(WorkflowStepFamily family);

// The one line of a kind without settings.
QList<InspectorRow> noParameterRows();

// The rows of `kind`'s form, from its family's table.
QList<InspectorRow> stepFormRows(WorkflowStepKind kind);

// The GPS step's section: its editor and nothing else.
QList<InspectorRow> gpsSectionRows();

// The node's comment block below the form's second divider.
QList<InspectorRow> commentSectionRows();

} // namespace ostrel
