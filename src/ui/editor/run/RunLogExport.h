#pragma once

// The run log as a JSON file the user saves: one object with the run's final state, its error
// count, the time it was written and one object per run-log entry. Nothing in the application
// reads it back; it is for the user and outside tools, so its shape is fixed here and nowhere
// else: keys in sorted order, optional fields left out (never null), dates as UTC ISO 8601 with
// whole seconds, ids in upper-case canonical form. HTTP and discovery details are not exported.

#include "workflow/executor/WorkflowRunLog.h"
#include "workflow/executor/WorkflowRunRecords.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>

namespace ostrel {

class WorkflowEditorPrompts;

// "running", "failed", "idle", "finished" or "cancelled"; the node and message are not written.
QString finalStateName(const WorkflowExecutionState& state);

// The default file name's time stamp, "yyyy-MM-dd-HHmmss" in local time: Gregorian, ASCII
// digits and 24 hours whatever the user's locale, so the name sorts and reads the same anywhere.
QString logFileTimestamp(const QDateTime& moment);
// "workflow-run-<time stamp>.json".
QString runLogFileName(const QDateTime& moment);

// The file's bytes: UTF-8, pretty-printed, keys sorted.
QByteArray runLogJson(const WorkflowRunLog& steps, const WorkflowExecutionState& state, qint64 errorCount,
                      const QDateTime& generatedAt);

// What the export reads, after the save dialog has closed (a run may go on meanwhile).
struct RunLogExportSource {
    std::function<WorkflowRunLog()> steps;
    std::function<WorkflowExecutionState()> state;
    std::function<qint64()> errorCount;
    // The current time; none: the system clock.
    std::function<QDateTime()> now;
};

// The "Download log…" action: asks where (a JSON file, the default name made before asking),
// writes the file whole or not at all, and reports a failure as "Couldn't save log" with its
// reason. Cancelling writes and shows nothing.
void exportRunLog(WorkflowEditorPrompts& prompts, const RunLogExportSource& source);

} // namespace ostrel
