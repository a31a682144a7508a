#include "workflow/executor/WorkflowStepExecution.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace ostrel;

// Every kind is run by exactly one family's table, and that family is the one that describes the
// kind: a kind left out would fail every run as "not available yet".
TEST(WorkflowStepExecution, EveryKindIsRunByTheFamilyThatDescribesIt) {
    QStringList missing, repeated, misplaced;
    for (WorkflowStepKind kind : allCases<WorkflowStepKind>()) {
        int listed = 0;
        for (const WorkflowStepExecutionFamily* family : allStepExecutionFamilies()) {
            for (const WorkflowStepExecutionEntry& entry : family->kinds) {
                if (entry.kind != kind) continue;
                ++listed;
                if (family->family != stepFamily(kind)) misplaced << toRaw(kind);
                EXPECT_EQ(stepExecution(kind).handler, entry.handler) << toRaw(kind).toStdString();
            }
        }
        if (listed == 0) missing << toRaw(kind);
        if (listed > 1) repeated << toRaw(kind);
        EXPECT_NE(workflowStepHandler(kind), &executeNotAvailable) << toRaw(kind).toStdString();
    }
    EXPECT_EQ(missing.join(u','), QString());
    EXPECT_EQ(repeated.join(u','), QString());
    EXPECT_EQ(misplaced.join(u','), QString());
}

// A gated kind without a reach would be reviewed with no method or destination, and every
// decision for it would hold whatever its settings became.
TEST(WorkflowStepExecution, ExactlyTheGatedKindsDescribeTheirReach) {
    QStringList unbound, needless;
    for (WorkflowStepKind kind : allCases<WorkflowStepKind>()) {
        const WorkflowStepExecutionEntry& entry = stepExecution(kind);
        const bool gated = entry.permission != WorkflowStepPermission::none;
        if (gated && !entry.reach) unbound << toRaw(kind);
        if (!gated && entry.reach) needless << toRaw(kind);
    }
    EXPECT_EQ(unbound.join(u','), QString());
    EXPECT_EQ(needless.join(u','), QString());
}

// The editor warns about a third edge out of exactly the kinds whose routing follows their first
// two edges only: a kind routed so without the warning would drop a user's third edge silently,
// and one warned about without it would claim edges it does follow are dead.
TEST(WorkflowStepExecution, TheEditorWarnsAboutAThirdEdgeOfExactlyTheKindsRoutedByTwo) {
    QStringList unwarned, needless;
    for (WorkflowStepKind kind : allCases<WorkflowStepKind>()) {
        const WorkflowStepRoute route = stepExecution(kind).route;
        const bool routedByTwo = route == WorkflowStepRoute::repeat || route == WorkflowStepRoute::ifBranch ||
                                 route == WorkflowStepRoute::foreach || route == WorkflowStepRoute::tryCatch ||
                                 route == WorkflowStepRoute::retry;
        const bool warned = stepKindEntry(kind).followsFirstTwoEdges;
        if (routedByTwo && !warned) unwarned << toRaw(kind);
        if (!routedByTwo && warned) needless << toRaw(kind);
    }
    EXPECT_EQ(unwarned.join(u','), QString());
    EXPECT_EQ(needless.join(u','), QString());
}
