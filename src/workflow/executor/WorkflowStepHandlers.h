#pragma once

// The one table that says how each step kind is executed. A kind's handler is a free function in
// the file of its family (control, Bluetooth, data, outside-reaching steps...) and is listed once
// in `workflowStepHandler`; a kind whose handler is not built yet fails its step with
// "<title> is not available yet.".
//
// A handler is called on the main thread when a token enters the node (skipped nodes never reach
// it). It checks its preconditions and reads its settings at once, and returns a cold operation:
// the device call or timer it stands for starts when the executor subscribes, and stops when the
// run is stopped or ends. Effects of its success go through `WorkflowExecutor::runGuard()`, so a
// late completion never touches a later run.

#include "workflow/executor/WorkflowExecutor.h"

namespace ostrel {

using WorkflowStepHandler = WorkflowExecutor::StepOperation (*)(WorkflowExecutor& executor, const WorkflowNode& node);

WorkflowStepHandler workflowStepHandler(WorkflowStepKind kind);

// A step that fails at once with `message` (a precondition, in the step's own words).
WorkflowExecutor::StepOperation failStep(const QString& message);
// A step that succeeds at once, recording nothing.
WorkflowExecutor::StepOperation succeedStep();

// The control kinds (Start, End, Repeat, Parallel, Join, Try / Catch, If, Retry, Switch,
// Foreach): their meaning is applied by routing once the step has succeeded.
WorkflowExecutor::StepOperation executeControlStep(WorkflowExecutor& executor, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeDelay(WorkflowExecutor& executor, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeLog(WorkflowExecutor& executor, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeEndless(WorkflowExecutor& executor, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeNotAvailable(WorkflowExecutor& executor, const WorkflowNode& node);

// The precondition checks of the notification kinds, before their handlers run.
WorkflowExecutor::StepOperation executeSubscribeStep(WorkflowExecutor& executor, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeUnsubscribeStep(WorkflowExecutor& executor, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeWaitForNotificationStep(WorkflowExecutor& executor, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeNotificationTriggerStep(WorkflowExecutor& executor, const WorkflowNode& node);

// Bluetooth steps (WorkflowBluetoothSteps.cpp).
WorkflowExecutor::StepOperation executeStartScan(WorkflowExecutor& executor, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeStopScan(WorkflowExecutor& executor, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeConnect(WorkflowExecutor& executor, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeDisconnect(WorkflowExecutor& executor, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeDiscovery(WorkflowExecutor& executor, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeReadCharacteristic(WorkflowExecutor& executor, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeReadRSSI(WorkflowExecutor& executor, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeReadMTU(WorkflowExecutor& executor, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeReadDescriptor(WorkflowExecutor& executor, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeWriteDescriptor(WorkflowExecutor& executor, const WorkflowNode& node);

} // namespace ostrel
