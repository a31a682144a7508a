/*
 * Builds the family table for trigger steps, pairing each step kind with its handler and, for
 * those that wait on a device event or a timer, the route the run takes for them.
 */
#include "workflow/executor/WorkflowStepExecution.h"

#include "workflow/executor/WorkflowDeviceSteps.h"

namespace ostrel {

const WorkflowStepExecutionFamily& triggerStepExecution() {
    using K = WorkflowStepKind;
    using R = WorkflowStepRoute;
    // Rows that name their members skip the permission and reach, which keep their defaults; the
    // last two rows leave the route at its default too.
    static const WorkflowStepExecutionFamily family{WorkflowStepFamily::trigger, {
        {.kind = K::triggerDeviceDiscovered, .handler = &executeDeviceDiscoveredTrigger, .route = R::rearmingTrigger},
        {.kind = K::triggerDeviceConnected, .handler = &executeDeviceConnectedTrigger, .route = R::rearmingTrigger},
        {.kind = K::triggerDeviceDisconnected, .handler = &executeDeviceDisconnectedTrigger, .route = R::rearmingTrigger},
        {.kind = K::triggerNotificationReceived, .handler = &executeNotificationTriggerStep, .route = R::rearmingTrigger},
        {.kind = K::triggerTimer, .handler = &executeTimerTrigger, .route = R::timer},
        {K::stopTimer, &executeStopTimer},
        {K::captureAdvertisement, &executeCaptureAdvertisement},
    }};
    return family;
}

} // namespace ostrel
