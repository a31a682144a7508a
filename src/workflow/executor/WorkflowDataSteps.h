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

#include "workflow/executor/WorkflowExecutor.h"

namespace ostrel {

WorkflowExecutor::StepOperation executeSetVariable(WorkflowExecutor& executor, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeCounter(WorkflowExecutor& executor, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeStopwatch(WorkflowExecutor& executor, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeRandom(WorkflowExecutor& executor, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeAssertion(WorkflowExecutor& executor, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeExpression(WorkflowExecutor& executor, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeTransform(WorkflowExecutor& executor, const WorkflowNode& node);
WorkflowExecutor::StepOperation executePayloadParser(WorkflowExecutor& executor, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeCRC(WorkflowExecutor& executor, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeBase64(WorkflowExecutor& executor, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeBitMask(WorkflowExecutor& executor, const WorkflowNode& node);
WorkflowExecutor::StepOperation executeJSONExtract(WorkflowExecutor& executor, const WorkflowNode& node);

} // namespace ostrel
