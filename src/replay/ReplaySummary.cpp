/*
 * Counts the outcomes, run time, slowest step and failure lines of a workflow run. Both
 * constructors set the total, feed their entries in log order to one SummaryCount, which writes
 * straight into the summary being built, and then call finish(). That last call is needed because
 * the duration depends on the earliest start and the latest finish, which are known only after the
 * last entry.
 */
#include "replay/ReplaySummary.h"

#include "workflow/model/WorkflowStepFamily.h"

namespace ostrel {

QString runStepDisplayName(const WorkflowRunStep& step) {
    return step.label.isEmpty() ? displayName(step.kind) : step.label;
}

bool isExcludedFromSlowestStep(WorkflowStepKind kind) { return stepKindEntry(kind).waits; }

namespace {

// Counts entries one at a time, from a list of steps or from a run log read in place.
class SummaryCount {
public:
    explicit SummaryCount(ReplaySummary& summary) : m_summary(summary) {}

    void add(WorkflowStepKind kind, const QString& label, const QDateTime& startedAt,
             const std::optional<QDateTime>& finishedAt, const WorkflowRunStep::Outcome& outcome) {
        ReplaySummary& s = m_summary;
        // Called only for a failure line or a new slowest step, so other entries skip the string
        // work.
        const auto name = [&] { return label.isEmpty() ? displayName(kind) : label; };
        switch (outcome.kind()) {
        // Leaves before the times are looked at, so a pending entry affects nothing but the total.
        case WorkflowRunStep::Outcome::Case::pending: return;
        case WorkflowRunStep::Outcome::Case::success: ++s.succeeded; break;
        case WorkflowRunStep::Outcome::Case::error:
            if (outcome.message() == m_cancelledText) {
                ++s.cancelled;
            } else {
                ++s.failed;
                s.errorMessages.append(name() + QStringLiteral(": ") + outcome.message());
            }
            break;
        }
        if (!m_earliestStart || startedAt < *m_earliestStart) m_earliestStart = startedAt;
        if (!finishedAt) return;
        if (!m_latestFinish || *finishedAt > *m_latestFinish) m_latestFinish = *finishedAt;
        if (isExcludedFromSlowestStep(kind)) return;
        const double seconds = static_cast<double>(startedAt.msecsTo(*finishedAt)) / 1000.0;
        // Strictly greater, so the earlier of two equally slow steps stays, and a step of 0 s or
        // less is not recorded.
        if (s.slowestStep ? seconds > s.slowestStep->duration : seconds > 0)
            s.slowestStep = ReplaySummary::SlowestStep{name(), seconds};
    }

    // Overlapping steps are not added up: entries at 0–4 s and 1–3 s give 4 s. The duration stays
    // 0 when nothing finished.
    void finish() {
        if (m_earliestStart && m_latestFinish && *m_latestFinish > *m_earliestStart)
            m_summary.duration = static_cast<double>(m_earliestStart->msecsTo(*m_latestFinish)) / 1000.0;
    }

private:
    ReplaySummary& m_summary;
    std::optional<QDateTime> m_earliestStart;
    std::optional<QDateTime> m_latestFinish;
    const QString m_cancelledText = QStringLiteral("cancelled");
};

} // namespace

ReplaySummary::ReplaySummary(const QList<WorkflowRunStep>& steps) {
    total = static_cast<int>(steps.size());
    SummaryCount count(*this);
    for (const WorkflowRunStep& step : steps)
        count.add(step.kind, step.label, step.startedAt, step.finishedAt, step.outcome);
    count.finish();
}

ReplaySummary::ReplaySummary(const WorkflowRunLog& log) {
    total = static_cast<int>(log.size());
    SummaryCount count(*this);
    for (qsizetype i = 0; i < log.size(); ++i) {
        const WorkflowRunLog::EntryView e = log.entryAt(i);
        count.add(e.kind(), e.label(), e.startedAt(), e.finishedAt(), e.outcome());
    }
    count.finish();
}

} // namespace ostrel
