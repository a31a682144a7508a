/*
 * Decides which handler runs for a step kind and starts it. The family lists are merged once, on
 * first use, into a table indexed by the kind's enum value. Both lookups read that table, and the
 * executor's dispatch goes through them for a node that is not skipped.
 */
#include "workflow/executor/WorkflowStepHandlers.h"

#include "workflow/executor/WorkflowStepExecution.h"

#include <array>
#include <cstddef>

namespace ostrel {

namespace {

constexpr std::size_t kExecutedKindCount = allCases<WorkflowStepKind>().size();

const std::array<WorkflowStepExecutionEntry, kExecutedKindCount>& stepExecutionRegistry() {
    static const auto registry = [] {
        std::array<WorkflowStepExecutionEntry, kExecutedKindCount> entries;
        // A fresh entry has no kind or handler set, so this loop first gives each kind a handler
        // that fails its step; a kind no family lists would otherwise be called through an
        // indeterminate pointer. The indexing needs enum values that run from 0 without gaps.
        for (WorkflowStepKind kind : allCases<WorkflowStepKind>())
            entries[static_cast<std::size_t>(kind)] = {kind, &executeNotAvailable};
        forEachFamilyEntry(allStepExecutionFamilies(), [&entries](const WorkflowStepExecutionFamily&,
                                                                  const WorkflowStepExecutionEntry& entry) {
            // Replaces the fallback entry whole; if two families listed one kind, the later family
            // would win.
            entries[static_cast<std::size_t>(entry.kind)] = entry;
        });
        return entries;
    }();
    return registry;
}

} // namespace

QList<const WorkflowStepExecutionFamily*> allStepExecutionFamilies() {
    return {&deviceStepExecution(), &flowStepExecution(), &triggerStepExecution(), &dataStepExecution(),
            &outsideStepExecution()};
}

const WorkflowStepExecutionEntry& stepExecution(WorkflowStepKind kind) {
    return stepExecutionRegistry()[static_cast<std::size_t>(kind)];
}

WorkflowStepHandler workflowStepHandler(WorkflowStepKind kind) {
    return stepExecution(kind).handler;
}

WorkflowExecutor::DispatchedStep WorkflowExecutor::dispatchStep(const WorkflowNode& node) {
    if (m_skippedNodeIds.contains(node.id)) {
        // A skipped node still counts as succeeded, so the step is not treated as a failure.
        recordNodeResult(node.id, WorkflowNodeResult::Kind::text(QStringLiteral("skipped (permission)")));
        return succeedStep();
    }
    // The handler sees only what a step may use of its run.
    WorkflowStepContext run(shared_from_this());
    return workflowStepHandler(node.config->kind)(run, node);
}

} // namespace ostrel
