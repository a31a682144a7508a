#pragma once

// How a step kind is executed. A kind's handler is a free function in the file of its topic
// (control, Bluetooth, data, outside-reaching steps...) and is listed once in its family's
// execution table (WorkflowStepExecution.h); a kind whose handler is not built yet fails its step
// with "<title> is not available yet.".
//
// A handler is called on the main thread when a token enters the node (skipped nodes never reach
// it). It checks its preconditions and reads its settings at once. A step with nothing to wait
// for does its work there and returns its outcome (`succeedStep`, `failStep`); any other returns
// a cold operation: the device call or timer it stands for starts when the executor subscribes,
// and stops when the run is stopped or ends. It sees its run only through a `WorkflowStepContext`; effects of its
// success go through the context's `runGuard()`, so a late completion never touches a later run.

#include "workflow/executor/WorkflowStepContext.h"

namespace ostrel {

using WorkflowStepHandler = WorkflowExecutor::DispatchedStep (*)(WorkflowStepContext& run, const WorkflowNode& node);

WorkflowStepHandler workflowStepHandler(WorkflowStepKind kind);

// A step that has failed with `message` (a precondition, in the step's own words).
WorkflowExecutor::DispatchedStep failStep(const QString& message);
// A step that has succeeded; what it records, it has recorded.
WorkflowExecutor::DispatchedStep succeedStep();

// The control kinds (Start, End, Repeat, Parallel, Join, Try / Catch, If, Retry, Switch,
// Foreach): their meaning is applied by routing once the step has succeeded.
WorkflowExecutor::DispatchedStep executeControlStep(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::DispatchedStep executeDelay(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::DispatchedStep executeLog(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::DispatchedStep executeEndless(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::DispatchedStep executeNotAvailable(WorkflowStepContext& run, const WorkflowNode& node);

// The precondition checks of the notification kinds, before their handlers run.
WorkflowExecutor::DispatchedStep executeSubscribeStep(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::DispatchedStep executeUnsubscribeStep(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::DispatchedStep executeWaitForNotificationStep(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::DispatchedStep executeNotificationTriggerStep(WorkflowStepContext& run, const WorkflowNode& node);

// Bluetooth steps (WorkflowBluetoothSteps.cpp).
WorkflowExecutor::DispatchedStep executeStartScan(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::DispatchedStep executeStopScan(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::DispatchedStep executeConnect(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::DispatchedStep executeDisconnect(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::DispatchedStep executeDiscovery(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::DispatchedStep executeReadCharacteristic(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::DispatchedStep executeReadRSSI(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::DispatchedStep executeReadMTU(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::DispatchedStep executeReadDescriptor(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::DispatchedStep executeWriteDescriptor(WorkflowStepContext& run, const WorkflowNode& node);

} // namespace ostrel
