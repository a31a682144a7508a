#pragma once

// The end-of-run numbers of one run log: how many entries there were, how many succeeded, failed
// or were cancelled, how long the run took, its slowest working step and one line per failure.
// The replay's closing card shows it, and the run-progress panel builds the same record from the
// same log, so both places count alike. Pure: built from values, no state, no failure.

#include "workflow/executor/WorkflowRunLog.h"
#include "workflow/executor/WorkflowRunRecords.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace ostrel {

struct ReplaySummary {
    struct SlowestStep {
        QString label;
        double duration = 0; // seconds
        friend bool operator==(const SlowestStep&, const SlowestStep&) = default;
    };

    int total = 0;      // every entry, pending ones included
    int succeeded = 0;
    int failed = 0;     // errors other than exactly "cancelled"
    int cancelled = 0;  // errors with exactly the text "cancelled" (what stopping a run leaves)
    double duration = 0; // earliest start to latest finish of the entries that ended, seconds
    std::optional<SlowestStep> slowestStep;
    QStringList errorMessages; // "<step name>: <message>" per failed entry, in log order

    ReplaySummary() = default;
    explicit ReplaySummary(const QList<WorkflowRunStep>& steps);
    // The same, reading a run log in place: a long log is not copied into a list first.
    explicit ReplaySummary(const WorkflowRunLog& log);

    friend bool operator==(const ReplaySummary&, const ReplaySummary&) = default;
};

// What a run-log entry is called: its label, or its kind's name when the label is empty.
QString runStepDisplayName(const WorkflowRunStep& step);

// Waiting and control kinds: their time is spent waiting, so they never count as the slowest step.
bool isExcludedFromSlowestStep(WorkflowStepKind kind);

} // namespace ostrel
