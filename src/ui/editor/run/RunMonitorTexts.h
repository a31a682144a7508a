#pragma once

// What the run monitor says about a run, as plain values: the status banner's line and button,
// the progress panel's badge, figures and summary texts, the step list's durations, result forms
// and HTTP colours, and the debug drawer's status pill. The widgets only draw these; tests read
// them without a window.

#include "replay/ReplaySummary.h"
#include "workflow/executor/WorkflowRunLog.h"
#include "workflow/executor/WorkflowRunRecords.h"
#include "workflow/model/WorkflowDocument.h"

#include <QColor>
#include <QDateTime>
#include <QString>

#include <optional>

namespace ostrel {

// A duration in milliseconds: "4.0 ms" below 10, "250 ms" below 1000, "1.50 s" from there.
QString durationText(double ms);
// The run summary's duration in seconds: "2.50s" from one second, whole milliseconds below
// ("45ms", truncated toward zero).
QString summaryDurationText(double seconds);

// 2xx brand green, 3xx yellow, 400 and above brand red, anything else (no response) grey.
QColor httpStatusColor(qint64 status);

// The banner above the canvas while a run is going or has ended.
struct RunStatusBannerLook {
    enum class Action { stop, dismiss };
    QString symbol;
    QColor color;
    QString text;
    QString buttonLabel;
    QColor buttonTint;
    Action action = Action::dismiss;
    friend bool operator==(const RunStatusBannerLook&, const RunStatusBannerLook&) = default;
};
// None while idle: the banner then takes no space. Node titles come from `doc`; a node it no
// longer holds is called "node". A running run that is paused says "Paused: " and the node.
std::optional<RunStatusBannerLook> runStatusBannerLook(const WorkflowExecutionState& state, qint64 errorCount,
                                                       const WorkflowDocument& doc, bool isPaused);

// The progress panel's status badge; none while idle; "Paused", without a spinner, while a
// running run is paused.
struct RunStatusBadge {
    QString text;
    QColor color;
    bool spinner = false;
    friend bool operator==(const RunStatusBadge&, const RunStatusBadge&) = default;
};
std::optional<RunStatusBadge> runStatusBadge(const WorkflowExecutionState& state, qint64 errorCount, bool isPaused);

// Whether the panel shows the end-of-run summary: an ended run with at least one entry.
bool showsRunSummary(const WorkflowExecutionState& state, qsizetype entryCount);

// The newest loop iteration of a run log, kept as entries arrive: an entry's iteration never
// changes once logged, so only entries not seen before are read.
class RunIterationTracker {
public:
    // Reads the entries `log` has beyond those seen; a log of another run starts afresh.
    void follow(const WorkflowRunLog& log);
    // The iteration of the newest entry inside a loop; none when no entry was.
    std::optional<qint64> currentIteration() const { return m_current; }

private:
    QUuid m_firstId;
    qsizetype m_seen = 0;
    std::optional<qint64> m_current;
};

// "Elapsed": first entry's start to the last entry's finish, or to `now` while it is open; none
// for an empty log.
std::optional<double> elapsedMs(const WorkflowRunLog& log, const QDateTime& now);

// The figures of the panel's stats row.
struct RunStats {
    qsizetype steps = 0;
    qint64 errors = 0;
    std::optional<qint64> iteration;
    std::optional<double> elapsedMs;
    friend bool operator==(const RunStats&, const RunStats&) = default;
};

// The summary section's chips and rows, from a `ReplaySummary`.
struct RunSummaryChip {
    QString label;
    int value = 0;
    QColor color;
    friend bool operator==(const RunSummaryChip&, const RunSummaryChip&) = default;
};
QList<RunSummaryChip> runSummaryChips(const ReplaySummary& summary);
// The title icon: the red triangle when anything failed or was cancelled, else the green seal.
bool runSummaryWarns(const ReplaySummary& summary);

// How a successful step's result text is shown: not at all (none or empty), in full on the row
// (no line feed and at most 60 user-perceived characters), or as a one-line preview with "Show
// full".
enum class RunStepResultForm { none, shortForm, longForm };
RunStepResultForm runStepResultForm(const std::optional<QString>& resultText);
inline constexpr int runStepShortResultLimit = 60;

// The HTTP exchange as the step list shows it: every header value through the credential mask,
// whatever recorded it; names, other values, bodies and order as stored.
WorkflowHttpDetails withMaskedHeaders(WorkflowHttpDetails details);
// "Status: 404", or "Status: (no response)" below 1.
QString httpStatusLine(qint64 status);

// The debug drawer's status pill.
struct DebugStatusPill {
    QString label;
    QColor tint;
    friend bool operator==(const DebugStatusPill&, const DebugStatusPill&) = default;
};
DebugStatusPill debugStatusPill(bool isRunning, bool isPaused, bool stepMode, qint64 pendingStepCount);

} // namespace ostrel
