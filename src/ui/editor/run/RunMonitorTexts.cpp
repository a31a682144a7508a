#include "ui/editor/run/RunMonitorTexts.h"

#include "ui/kit/BrandPalette.h"
#include "workflow/executor/WorkflowHttpClient.h"

#include <QTextBoundaryFinder>

#include <cmath>

namespace ostrel {

QString durationText(double ms) {
    if (ms < 10) return QString::asprintf("%.1f ms", ms);
    if (ms < 1000) return QString::asprintf("%.0f ms", ms);
    return QString::asprintf("%.2f s", ms / 1000);
}

QString summaryDurationText(double seconds) {
    if (seconds >= 1) return QString::asprintf("%.2fs", seconds);
    return QString::number(static_cast<qint64>(std::trunc(seconds * 1000))) + QStringLiteral("ms");
}

QColor httpStatusColor(qint64 status) {
    if (status >= 200 && status <= 299) return brandGreen();
    if (status >= 300 && status <= 399) return brandWarning();
    if (status >= 400) return brandDanger();
    return brandMuted();
}

namespace {

QString nodeTitleOrNode(const WorkflowDocument& doc, const QUuid& id) {
    for (const WorkflowNode& node : doc.nodes)
        if (node.id == id) return node.config->label.isEmpty() ? displayName(node.config->kind) : node.config->label;
    return QStringLiteral("node");
}

} // namespace

std::optional<RunStatusBannerLook> runStatusBannerLook(const WorkflowExecutionState& state, qint64 errorCount,
                                                       const WorkflowDocument& doc, bool isPaused) {
    using C = WorkflowExecutionState::Case;
    const auto dismiss = [](QString symbol, QColor color, QString text) {
        return RunStatusBannerLook{std::move(symbol), color, std::move(text), QStringLiteral("Dismiss"), brandMuted(),
                                   RunStatusBannerLook::Action::dismiss};
    };
    switch (state.kind()) {
    case C::idle: return std::nullopt;
    case C::running:
        // A paused run still has a node it last entered, but nothing moves on from it until
        // Resume: saying "Running" there would contradict the frozen counters and the drawer.
        if (isPaused)
            return RunStatusBannerLook{QStringLiteral("pause.circle"), brandWarning(),
                                       QStringLiteral("Paused: ") + nodeTitleOrNode(doc, state.nodeId().value_or(QUuid())),
                                       QStringLiteral("Stop"), brandDanger(), RunStatusBannerLook::Action::stop};
        return RunStatusBannerLook{QStringLiteral("play.circle.fill"), brandWarning(),
                                   QStringLiteral("Running: ") + nodeTitleOrNode(doc, state.nodeId().value_or(QUuid())),
                                   QStringLiteral("Stop"), brandDanger(), RunStatusBannerLook::Action::stop};
    case C::failed: {
        QString text = state.message();
        if (state.nodeId()) text = nodeTitleOrNode(doc, *state.nodeId()) + QStringLiteral(": ") + text;
        return dismiss(QStringLiteral("exclamationmark.triangle.fill"), brandDanger(), text);
    }
    case C::finished:
        if (errorCount > 0)
            return dismiss(QStringLiteral("exclamationmark.circle.fill"), brandDanger(),
                           QStringLiteral("Workflow finished with %1 error(s).").arg(errorCount));
        return dismiss(QStringLiteral("checkmark.circle.fill"), brandGreen(), QStringLiteral("Workflow finished."));
    case C::cancelled:
        return dismiss(QStringLiteral("stop.circle.fill"), brandMuted(), QStringLiteral("Workflow cancelled."));
    }
    return std::nullopt;
}

std::optional<RunStatusBadge> runStatusBadge(const WorkflowExecutionState& state, qint64 errorCount, bool isPaused) {
    using C = WorkflowExecutionState::Case;
    switch (state.kind()) {
    case C::idle: return std::nullopt;
    case C::running:
        if (isPaused) return RunStatusBadge{QStringLiteral("Paused"), brandWarning(), false};
        return RunStatusBadge{QStringLiteral("Running"), brandWarning(), true};
    case C::failed: return RunStatusBadge{QStringLiteral("Failed"), brandDanger(), false};
    case C::finished:
        // One error reads in the singular.
        if (errorCount == 1) return RunStatusBadge{QStringLiteral("Finished · 1 error"), brandDanger(), false};
        if (errorCount > 0)
            return RunStatusBadge{QStringLiteral("Finished · %1 errors").arg(errorCount), brandDanger(), false};
        return RunStatusBadge{QStringLiteral("Finished"), brandGreen(), false};
    case C::cancelled: return RunStatusBadge{QStringLiteral("Cancelled"), brandMuted(), false};
    }
    return std::nullopt;
}

bool showsRunSummary(const WorkflowExecutionState& state, qsizetype entryCount) {
    using C = WorkflowExecutionState::Case;
    return entryCount > 0 && (state.is(C::finished) || state.is(C::failed) || state.is(C::cancelled));
}

void RunIterationTracker::follow(const WorkflowRunLog& log) {
    if (log.isEmpty()) {
        *this = RunIterationTracker();
        return;
    }
    // Entry ids are new for every run, so the first entry tells runs apart.
    const QUuid first = log.entryAt(0).id();
    if (first != m_firstId || log.size() < m_seen) {
        *this = RunIterationTracker();
        m_firstId = first;
    }
    for (; m_seen < log.size(); ++m_seen) {
        const qint64 iteration = log.entryAt(m_seen).iteration();
        if (iteration > 0) m_current = iteration;
    }
}

std::optional<double> elapsedMs(const WorkflowRunLog& log, const QDateTime& now) {
    if (log.isEmpty()) return std::nullopt;
    const WorkflowRunLog::EntryView last = log.lastEntry();
    const QDateTime end = last.finishedAt().value_or(now);
    return double(log.entryAt(0).startedAt().msecsTo(end));
}

QList<RunSummaryChip> runSummaryChips(const ReplaySummary& summary) {
    QList<RunSummaryChip> chips{
        {QStringLiteral("Total"), summary.total, brandCyan()},
        {QStringLiteral("Passed"), summary.succeeded, brandGreen()},
        {QStringLiteral("Failed"), summary.failed, summary.failed > 0 ? brandDanger() : brandMuted()},
    };
    if (summary.cancelled > 0) chips.append({QStringLiteral("Cancelled"), summary.cancelled, brandWarning()});
    return chips;
}

bool runSummaryWarns(const ReplaySummary& summary) { return summary.failed > 0 || summary.cancelled > 0; }

RunStepResultForm runStepResultForm(const std::optional<QString>& resultText) {
    if (!resultText || resultText->isEmpty()) return RunStepResultForm::none;
    const QString& text = *resultText;
    if (text.contains(QLatin1Char('\n'))) return RunStepResultForm::longForm;
    // Fewer code units than the limit cannot make more characters than it.
    if (text.size() <= runStepShortResultLimit) return RunStepResultForm::shortForm;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (graphemes.toNextBoundary() != -1)
        if (++count > runStepShortResultLimit) return RunStepResultForm::longForm;
    return RunStepResultForm::shortForm;
}

WorkflowHttpDetails withMaskedHeaders(WorkflowHttpDetails details) {
    for (auto* headers : {&details.requestHeaders, &details.responseHeaders})
        for (auto& [name, value] : *headers) value = maskedHttpHeaderValue(name, value);
    return details;
}

QString httpStatusLine(qint64 status) {
    if (status < 1) return QStringLiteral("Status: (no response)");
    return QStringLiteral("Status: ") + QString::number(status);
}

DebugStatusPill debugStatusPill(bool isRunning, bool isPaused, bool stepMode, qint64 pendingStepCount) {
    const auto queued = [&](const QString& word) {
        return pendingStepCount >= 1 ? word + QStringLiteral(" · %1 queued").arg(pendingStepCount) : word;
    };
    if (!isRunning) return {QStringLiteral("Idle"), brandMuted()};
    if (isPaused) return {queued(QStringLiteral("Paused")), brandWarning()};
    if (stepMode) return {queued(QStringLiteral("Stepping")), brandCyan()};
    return {QStringLiteral("Running"), brandGreen()};
}

} // namespace ostrel
