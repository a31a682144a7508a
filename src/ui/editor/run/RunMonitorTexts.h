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
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace ostrel {

// A duration in milliseconds: "4.0 ms" below 10, "250 ms" below 1000, "1.50 s" from there.
QString durationText(double ms);
// The run summary's duration in seconds: "2.50s" from one second, whole milliseconds below
// ("45ms", truncated toward zero).
QString summaryDurationText(double seconds);

// 2xx brand green, 3xx yellow, 400 and above brand red, anything else (no response) grey.
QColor httpStatusColor(qint64 status);

// What a run that has not ended is doing besides its state: whether it is held (paused, or in
// step mode, where every finished step waits for Step), how many finished steps wait, and the
// nodes whose steps are at work now (the executor's active nodes, as the canvas marks them).
struct RunActivity {
    bool isPaused = false;
    bool stepMode = false;
    qint64 pendingStepCount = 0;
    QSet<QUuid> activeNodeIds;
    friend bool operator==(const RunActivity&, const RunActivity&) = default;
};

// The steps at work, as the banner and the drawer name them: one node, and how many others.
struct RunWorkingNodes {
    QUuid named;
    qsizetype others = 0;
    friend bool operator==(const RunWorkingNodes&, const RunWorkingNodes&) = default;
};
// None while no step is at work. The node named is the one the run entered last when its step is
// still at work, otherwise the first at work in the document's order (then the smallest id, for
// nodes the document no longer holds), so the name does not flicker while several wait.
std::optional<RunWorkingNodes> runWorkingNodes(const WorkflowExecutionState& state, const QSet<QUuid>& activeNodeIds,
                                               const WorkflowDocument& doc);
// "Timer", or "Timer +1" with one more at work. A node the document no longer holds is "node".
QString runWorkingNodesText(const RunWorkingNodes& working, const WorkflowDocument& doc);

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
// longer holds is called "node". A run that has not ended says "Running: ", "Paused: " or
// "Stepping: " (paused wins, as in the drawer) and the steps at work; a held run with none at
// work says what waits instead ("Paused · 1 queued"). A failed run names its node and reason.
std::optional<RunStatusBannerLook> runStatusBannerLook(const WorkflowExecutionState& state, qint64 errorCount,
                                                       const WorkflowDocument& doc, const RunActivity& activity);

// The progress panel's status badge; none while idle; "Paused" or "Stepping", without a spinner,
// while a run is held.
struct RunStatusBadge {
    QString text;
    QColor color;
    bool spinner = false;
    friend bool operator==(const RunStatusBadge&, const RunStatusBadge&) = default;
};
std::optional<RunStatusBadge> runStatusBadge(const WorkflowExecutionState& state, qint64 errorCount,
                                             const RunActivity& activity);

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

// "Elapsed": the first entry's start to the latest finish of any entry, or to `now` while an
// entry is still open; none for an empty log. Entries of parallel branches and timers close out
// of log order, so the last entry listed is not always the last to finish; a run that has ended
// therefore shows the same time as its summary's duration.
std::optional<double> elapsedMs(const WorkflowRunLog& log, const QDateTime& now);

// The same, kept as the run log grows: an entry's finish never changes once closed, so only
// entries added since and entries seen open are read, however long the log is.
class RunElapsedTracker {
public:
    // Reads what `log` has beyond what was seen; a log of another run starts afresh.
    void follow(const WorkflowRunLog& log);
    std::optional<double> elapsedMs(const QDateTime& now) const;

private:
    QUuid m_firstId;
    std::optional<QDateTime> m_firstStart;
    std::optional<QDateTime> m_latestFinish;
    qsizetype m_seen = 0;
    std::vector<qsizetype> m_open; // entries seen open, oldest first
};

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

// The debug drawer's status pill: "Idle" before a run, the held and queued steps while one runs,
// and once it has ended the word the progress panel's badge shows beside it (one run, one status).
struct DebugStatusPill {
    QString label;
    QColor tint;
    friend bool operator==(const DebugStatusPill&, const DebugStatusPill&) = default;
};
DebugStatusPill debugStatusPill(const WorkflowExecutionState& state, qint64 errorCount, const RunActivity& activity);

// The drawer's "Current node": the steps at work while the run has not ended (title with the
// count of others, and the named node's id); none otherwise, or while nothing is at work.
struct DebugCurrentNode {
    QString title;
    QUuid nodeId;
    friend bool operator==(const DebugCurrentNode&, const DebugCurrentNode&) = default;
};
std::optional<DebugCurrentNode> debugCurrentNode(const WorkflowExecutionState& state, const QSet<QUuid>& activeNodeIds,
                                                 const WorkflowDocument& doc);

// What the step list says while the run log is empty: that it waits for the first step, or, once
// the run has ended without one (a run that could not start), that it ended before it.
QString emptyRunLogText(const WorkflowExecutionState& state);

} // namespace ostrel
