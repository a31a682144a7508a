/*
 * Reads the help texts out of the step-kind registry, either one entry looked up by its kind or
 * the kinds of the whole catalogue.
 */
#include "workflow/model/WorkflowStepDocs.h"

#include "workflow/model/WorkflowStepFamily.h"

namespace ostrel {

const WorkflowStepDocs& WorkflowStepDocs::docs(WorkflowStepKind kind) {
    return stepKindEntry(kind).docs;
}

QList<WorkflowStepKind> WorkflowStepDocs::documentedKinds() {
    QList<WorkflowStepKind> kinds;
    // Walks the family lists themselves, because the by-kind registry holds one slot per kind and
    // would hide a repeat.
    forEachFamilyEntry(allStepFamilies(), [&kinds](const WorkflowStepFamilyDescriptor&,
                                                   const WorkflowStepKindEntry& entry) { kinds.append(entry.kind); });
    return kinds;
}

} // namespace ostrel
