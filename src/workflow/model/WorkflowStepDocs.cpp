#include "workflow/model/WorkflowStepDocs.h"

#include "workflow/model/WorkflowStepFamily.h"

namespace ostrel {

const WorkflowStepDocs& WorkflowStepDocs::docs(WorkflowStepKind kind) {
    return stepKindEntry(kind).docs;
}

QList<WorkflowStepKind> WorkflowStepDocs::documentedKinds() {
    QList<WorkflowStepKind> kinds;
    for (const WorkflowStepFamilyDescriptor* family : allStepFamilies())
        for (const WorkflowStepKindEntry& entry : family->kinds) kinds.append(entry.kind);
    return kinds;
}

} // namespace ostrel
