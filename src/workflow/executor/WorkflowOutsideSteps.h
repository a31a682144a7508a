#pragma once

// Handlers of the steps that reach outside the application: HTTP Request, Append CSV, Save File,
// Notify Desktop and GPS Location. Each is called on the main thread when a token enters its
// node, prepares what it can at once (failing with its own message), and returns a cold
// operation that does the outside work when the executor subscribes. What a step records when
// the outside answers goes through the run's guard, so an answer that arrives after its run was
// stopped writes nothing into a later run.

#include "workflow/executor/WorkflowStepContext.h"

#include <QStringList>

namespace ostrel {

WorkflowExecutor::DispatchedStep executeHttpRequest(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::DispatchedStep executeAppendCSV(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::DispatchedStep executeSaveToFile(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::DispatchedStep executeDesktopNotification(WorkflowStepContext& run, const WorkflowNode& node);
WorkflowExecutor::DispatchedStep executeGPS(WorkflowStepContext& run, const WorkflowNode& node);

// Append CSV's rules: the column names of `csvColumns` (split at commas, blanks and tabs trimmed,
// empty names dropped, order and duplicates kept), and one value as a CSV field (quoted, with
// inner quotes doubled, when it holds a comma, a quote, a line feed or a carriage return).
QStringList csvColumnNames(const QString& columns);
QString csvField(const QString& value);

} // namespace ostrel
