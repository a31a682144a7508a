#include "workflow/executor/WorkflowStepExecution.h"

#include "workflow/executor/WorkflowOutsideSteps.h"

namespace ostrel {

const WorkflowStepExecutionFamily& outsideStepExecution() {
    using K = WorkflowStepKind;
    using P = WorkflowStepPermission;
    static const WorkflowStepExecutionFamily family{WorkflowStepFamily::outside, {
        {K::httpRequest, &executeHttpRequest, P::network},
        {K::appendCSV, &executeAppendCSV, P::file},
        {K::saveToFile, &executeSaveToFile, P::file},
        // A desktop notification stays on the user's own screen and is not asked for.
        {K::macNotification, &executeDesktopNotification},
        {K::gps, &executeGPS, P::location},
    }};
    return family;
}

} // namespace ostrel
