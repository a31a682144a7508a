#include "workflow/executor/WorkflowStepExecution.h"

#include "workflow/executor/WorkflowDeviceSteps.h"

namespace ostrel {

const WorkflowStepExecutionFamily& triggerStepExecution() {
    using K = WorkflowStepKind;
    static const WorkflowStepExecutionFamily family{WorkflowStepFamily::trigger, {
        {K::triggerDeviceDiscovered, &executeDeviceDiscoveredTrigger},
        {K::triggerDeviceConnected, &executeDeviceConnectedTrigger},
        {K::triggerDeviceDisconnected, &executeDeviceDisconnectedTrigger},
        {K::triggerNotificationReceived, &executeNotificationTriggerStep},
        {K::triggerTimer, &executeTimerTrigger},
        {K::stopTimer, &executeStopTimer},
        {K::captureAdvertisement, &executeCaptureAdvertisement},
    }};
    return family;
}

} // namespace ostrel
