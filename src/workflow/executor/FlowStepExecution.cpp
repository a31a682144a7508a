#include "workflow/executor/WorkflowStepExecution.h"

#include "workflow/executor/WorkflowDataSteps.h"

namespace ostrel {

// The control kinds' meaning is applied by routing once their step has succeeded.
const WorkflowStepExecutionFamily& flowStepExecution() {
    using K = WorkflowStepKind;
    static const WorkflowStepExecutionFamily family{WorkflowStepFamily::flow, {
        {K::start, &executeControlStep},
        {K::end, &executeControlStep},
        {K::endless, &executeEndless},
        {K::repeat, &executeControlStep},
        {K::delay, &executeDelay},
        {K::parallel, &executeControlStep},
        {K::join, &executeControlStep},
        {K::tryCatch, &executeControlStep},
        {K::ifBranch, &executeControlStep},
        {K::waitForNotification, &executeWaitForNotificationStep},
        {K::retry, &executeControlStep},
        {K::assertion, &executeAssertion},
        {K::switchCase, &executeControlStep},
        {K::debounce, &executeControlStep},
        {K::throttle, &executeControlStep},
        {K::foreach, &executeControlStep},
    }};
    return family;
}

} // namespace ostrel
