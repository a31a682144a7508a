#pragma once

// The one table that says how each step kind is executed. A kind's handler is a free function in
// the file of its family (control, Bluetooth, data, outside-reaching steps...) and is listed once
// in `workflowStepHandler`; a kind whose handler is not built yet fails its step with
// "<title> is not available yet.".
//
// A handler is called on the main thread when a token enters the node (skipped nodes never reach
// it). It checks its preconditions and reads its settings at once, and returns a cold operation:
// the device call or timer it stands for starts when the executor subscribes, and stops when the
// run is stopped or ends. It sees its run only through a `WorkflowStepContext`; effects of its
// success go through the context's `runGuard()`, so a late completion never touches a later run.

#include "workflow/executor/WorkflowStepContext.h"

namespace ostrel {

using WorkflowStepHandler = WorkflowExecutor::StepOperation (*)(WorkflowStepContext& run, const WorkflowNode& node);

WorkflowStepHandler workflowStepHandler(WorkflowStepKind kind);

// A step that fails at once with `message` (a precondition, in the step's own words).
WorkflowExecutor::StepOperation failStep(const QString& message);
// A step that succeeds at once, recording nothing.
WorkflowExecutor::StepOperation succeedStep();

// The control kinds (Start, End, Repeat, Parallel, Join, Try / Catch, If, Retry, Switch,
// Foreach): their meaning is applied by routing once the step has succeeded.
WorkflowExecutor::StepOperation executeControlStep(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeDelay(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeLog(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeEndless(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeNotAvailable(WorkflowStepContext& run, const WorkflowNode& node);

// The precondition checks of the notification kinds, before their handlers run.
WorkflowExecutor::StepOperation executeSubscribeStep(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeUnsubscribeStep(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeWaitForNotificationStep(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeNotificationTriggerStep(WorkflowStepContext& run, const WorkflowNode& node);

// Bluetooth steps (WorkflowBluetoothSteps.cpp).
WorkflowExecutor::StepOperation executeStartScan(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeStopScan(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeConnect(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeDisconnect(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeDiscovery(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeReadCharacteristic(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeReadRSSI(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeReadMTU(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeReadDescriptor(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeWriteDescriptor(WorkflowStepContext& run, const WorkflowNode& node);

} // namespace ostrel
