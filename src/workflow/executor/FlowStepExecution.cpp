/*
 * Pairs the flow step kinds with their handlers and, where a kind steers the run, with a route or
 * an arrival rule. Steps that do work of their own, such as a delay or an assertion, have their
 * own handler; the steering kinds share executeControlStep, so what tells them apart is the data
 * in their entry.
 */
#include "workflow/executor/WorkflowStepExecution.h"

#include "workflow/executor/WorkflowDataSteps.h"

namespace ostrel {

// The control kinds' meaning is applied by routing once their step has succeeded.
const WorkflowStepExecutionFamily& flowStepExecution() {
    using K = WorkflowStepKind;
    using A = WorkflowStepArrival;
    using R = WorkflowStepRoute;
    // Positional entries leave arrival and route at their defaults; designated ones name the
    // single field they change. C++ wants designated fields in the order of their declaration.
    static const WorkflowStepExecutionFamily family{WorkflowStepFamily::flow, {
        {K::start, &executeControlStep},
        {.kind = K::end, .handler = &executeControlStep, .route = R::endRun},
        {K::endless, &executeEndless},
        {.kind = K::repeat, .handler = &executeControlStep, .route = R::repeat},
        {K::delay, &executeDelay},
        {K::parallel, &executeControlStep},
        {.kind = K::join, .handler = &executeControlStep, .arrival = A::joinsBranches},
        {.kind = K::tryCatch, .handler = &executeControlStep, .route = R::tryCatch},
        {.kind = K::ifBranch, .handler = &executeControlStep, .route = R::ifBranch},
        {K::waitForNotification, &executeWaitForNotificationStep},
        {.kind = K::retry, .handler = &executeControlStep, .route = R::retry},
        {K::assertion, &executeAssertion},
        {.kind = K::switchCase, .handler = &executeControlStep, .route = R::switchCase},
        {.kind = K::debounce, .handler = &executeControlStep, .arrival = A::debounce},
        {.kind = K::throttle, .handler = &executeControlStep, .arrival = A::throttle},
        {.kind = K::foreach, .handler = &executeControlStep, .route = R::foreach},
    }};
    return family;
}

} // namespace ostrel
