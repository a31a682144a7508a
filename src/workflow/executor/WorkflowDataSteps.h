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

WorkflowExecutor::StepOperation executeSetVariable(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeCounter(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeStopwatch(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeRandom(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeAssertion(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeExpression(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeTransform(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::StepOperation executePayloadParser(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeCRC(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeBase64(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeBitMask(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeJSONExtract(WorkflowStepContext& run, const WorkflowNode& node);

} // namespace ostrel
