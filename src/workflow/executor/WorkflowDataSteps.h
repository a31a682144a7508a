#pragma once

// The handlers of the Data and Logic steps that work on the run's variables and remembered
// values: Set Variable, Counter, Stopwatch, Random, Assert, Expression, Transform, Payload
// Parser, CRC, Base64, Bit Mask and JSON Extract.
//
// Each finishes its work when it is called, on the main thread: it reads the node's settings and
// the run's variables, writes its output variable (one publish per write; an empty output name
// writes nothing), records its result text, and returns an operation that has already succeeded
// or failed with the step's message. A failing step writes nothing, except the Payload Parser,
// which keeps the fields of the lines before the one that failed.

#include "workflow/executor/WorkflowStepContext.h"

namespace ostrel {

WorkflowExecutor::DispatchedStep executeSetVariable(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::DispatchedStep executeCounter(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::DispatchedStep executeStopwatch(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::DispatchedStep executeRandom(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::DispatchedStep executeAssertion(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::DispatchedStep executeExpression(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::DispatchedStep executeTransform(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::DispatchedStep executePayloadParser(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::DispatchedStep executeCRC(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::DispatchedStep executeBase64(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::DispatchedStep executeBitMask(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::DispatchedStep executeJSONExtract(WorkflowStepContext& run, const WorkflowNode& node);

} // namespace ostrel
