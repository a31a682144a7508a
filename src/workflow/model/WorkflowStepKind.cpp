/*
 * Answers how a kind is presented by reading its registry entry. Only the colour takes a decision:
 * a kind without one of its own gets that of its palette section.
 */
#include "workflow/model/WorkflowStepKind.h"

#include "workflow/model/WorkflowStepFamily.h"

namespace ostrel {

QString displayName(WorkflowStepKind kind) {
    return stepKindEntry(kind).title;
}

QString symbolName(WorkflowStepKind kind) {
    return stepKindEntry(kind).symbol;
}

WorkflowStepCategory category(WorkflowStepKind kind) {
    return stepKindEntry(kind).category;
}

WorkflowTint tint(WorkflowStepKind kind) {
    const WorkflowStepKindEntry& entry = stepKindEntry(kind);
    // The inner call resolves to the category overload by its argument's type, and it is evaluated
    // even when the entry has its own colour.
    return entry.tint.value_or(tint(entry.category));
}

WorkflowTint tint(WorkflowStepCategory category) {
    // Without a default case, a compiler that checks enum switches can report a category added
    // without a colour.
    switch (category) {
    case WorkflowStepCategory::control:
    case WorkflowStepCategory::scan:
    case WorkflowStepCategory::connection:
    case WorkflowStepCategory::link: return WorkflowTint::brandCyan;
    case WorkflowStepCategory::trigger: return WorkflowTint::yellow;
    case WorkflowStepCategory::flow: return WorkflowTint::indigo;
    case WorkflowStepCategory::logic: return WorkflowTint::teal;
    case WorkflowStepCategory::discovery: return WorkflowTint::brandGreen;
    case WorkflowStepCategory::io: return WorkflowTint::blue;
    case WorkflowStepCategory::notify: return WorkflowTint::purple;
    case WorkflowStepCategory::data: return WorkflowTint::mint;
    case WorkflowStepCategory::egress: return WorkflowTint::pink;
    }
    // Reached only by a value outside the enumeration, since every category returns above.
    return WorkflowTint::brandCyan;
}

} // namespace ostrel
