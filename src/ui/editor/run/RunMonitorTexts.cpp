/*
 * Turns the state of a run, its log and the document into ready texts, colours and choices,
 * without touching a widget. The banner and the drawer's current node both pick their node through
 * `runWorkingNodes`, and the drawer's pill takes its word for an ended run from `runStatusBadge`,
 * so the views agree. Most functions here keep nothing between calls. The two trackers do: each
 * remembers how far it has read the log, and must be given the log through `follow` before its
 * figure is asked for.
 */
#include "ui/editor/run/RunMonitorTexts.h"

#include "ui/kit/BrandPalette.h"
#include "workflow/executor/WorkflowHttpClient.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace ostrel {

// The unit is chosen before rounding: 9.94 gives "9.9 ms", 250.4 gives "250 ms" and 1500 gives
// "1.50 s". `asprintf` ignores the locale, so the decimal separator stays a dot.
QString durationText(double ms) {
    if (ms < 10) return QString::asprintf("%.1f ms", ms);
    if (ms < 1000) return QString::asprintf("%.0f ms", ms);
    return QString::asprintf("%.2f s", ms / 1000);
}

// Truncating keeps the millisecond form under 1000: 0.9996 s is 999.6 ms and reads "999ms", where
// rounding would give "1000ms". 0.0459 s reads "45ms".
QString summaryDurationText(double seconds) {
    if (seconds >= 1) return QString::asprintf("%.2fs", seconds);
    return QString::number(static_cast<qint64>(std::trunc(seconds * 1000))) + QStringLiteral("ms");
}

// The red range has no upper end, so 600 is red as well; 0 and the 1xx codes fall through to grey.
QColor httpStatusColor(qint64 status) {
    if (status >= 200 && status <= 299) return brandGreen();
    if (status >= 300 && status <= 399) return brandWarning();
    if (status >= 400) return brandDanger();
    return brandMuted();
}

namespace {

// A node without a label goes by the display name of its kind, so the title is "node" only when no
// node in `doc` has the id, unless a label says so itself.
QString nodeTitleOrNode(const WorkflowDocument& doc, const QUuid& id) {
    for (const WorkflowNode& node : doc.nodes)
        if (node.id == id) return node.config->label.isEmpty() ? displayName(node.config->kind) : node.config->label;
    return QStringLiteral("node");
}

// Two waiting steps turn "Paused" into "Paused · 2 queued"; a count of zero leaves the word alone.
QString withQueued(const QString& word, qint64 pendingStepCount) {
    return pendingStepCount >= 1 ? word + QStringLiteral(" · %1 queued").arg(pendingStepCount) : word;
}

} // namespace

// `others` is the size of the set less the named node, whichever rule picks the name. With A, B
// and C at work and C entered last, the result is C and 2.
std::optional<RunWorkingNodes> runWorkingNodes(const WorkflowExecutionState& state, const QSet<QUuid>& activeNodeIds,
                                               const WorkflowDocument& doc) {
    if (activeNodeIds.isEmpty()) return std::nullopt;
    const qsizetype others = activeNodeIds.size() - 1;
    // The state's node may have finished already, so it counts only while it is still in the
    // active set.
    if (const std::optional<QUuid> entered = state.nodeId(); entered && activeNodeIds.contains(*entered))
        return RunWorkingNodes{*entered, others};
    for (const WorkflowNode& node : doc.nodes)
        if (activeNodeIds.contains(node.id)) return RunWorkingNodes{node.id, others};
    // Reached when the document holds none of the active nodes. The set has no fixed iteration
    // order, so the smallest id is taken to get the same name on each call. The set is not empty
    // here, which makes the dereference valid.
    return RunWorkingNodes{*std::min_element(activeNodeIds.cbegin(), activeNodeIds.cend()), others};
}

QString runWorkingNodesText(const RunWorkingNodes& working, const WorkflowDocument& doc) {
    QString text = nodeTitleOrNode(doc, working.named);
    if (working.others > 0) text += QStringLiteral(" +") + QString::number(working.others);
    return text;
}

std::optional<RunStatusBannerLook> runStatusBannerLook(const WorkflowExecutionState& state, qint64 errorCount,
                                                       const WorkflowDocument& doc, const RunActivity& activity) {
    using C = WorkflowExecutionState::Case;
    // Shared by the ended states: they differ in symbol, colour and text, while the button stays a
    // grey "Dismiss".
    const auto dismiss = [](QString symbol, QColor color, QString text) {
        return RunStatusBannerLook{std::move(symbol), color, std::move(text), QStringLiteral("Dismiss"), brandMuted(),
                                   RunStatusBannerLook::Action::dismiss};
    };
    switch (state.kind()) {
    case C::idle: return std::nullopt;
    case C::running: {
        // The node the run entered last may long have finished while another still waits (a
        // Timer, a Delay), or a held run may have nothing at work: the banner names what is.
        const std::optional<RunWorkingNodes> working = runWorkingNodes(state, activity.activeNodeIds, doc);
        // Nodes at work take precedence over the queue: "Paused: Timer +1" leaves out the waiting
        // steps. Without any node at work, a held run shows its queue ("Paused · 1 queued") and a
        // run that is not held shows the bare word.
        const auto line = [&](const QString& word, bool held) {
            if (working) return word + QStringLiteral(": ") + runWorkingNodesText(*working, doc);
            return held ? withQueued(word, activity.pendingStepCount) : word;
        };
        const auto stop = [](QString symbol, QColor color, QString text) {
            return RunStatusBannerLook{std::move(symbol), color, std::move(text), QStringLiteral("Stop"), brandDanger(),
                                       RunStatusBannerLook::Action::stop};
        };
        // A held run moves on only at Resume or Step: saying "Running" there would contradict
        // the frozen counters and the drawer.
        if (activity.isPaused) return stop(QStringLiteral("pause.circle"), brandWarning(), line(QStringLiteral("Paused"), true));
        // Comes after the pause test, so a run that is both paused and in step mode reads
        // "Paused".
        if (activity.stepMode)
            return stop(QStringLiteral("forward.frame"), brandCyan(), line(QStringLiteral("Stepping"), true));
        return stop(QStringLiteral("play.circle.fill"), brandWarning(), line(QStringLiteral("Running"), false));
    }
    case C::failed: {
        QString text = state.message();
        // A failure need not belong to a node; without one the message stands alone, with no
        // "node: " before it.
        if (state.nodeId()) text = nodeTitleOrNode(doc, *state.nodeId()) + QStringLiteral(": ") + text;
        return dismiss(QStringLiteral("exclamationmark.triangle.fill"), brandDanger(), text);
    }
    case C::finished:
        // Finishing with errors is still `finished`, not `failed`: only the count turns the banner
        // from green to red.
        if (errorCount > 0)
            return dismiss(QStringLiteral("exclamationmark.circle.fill"), brandDanger(),
                           QStringLiteral("Workflow finished with %1 error(s).").arg(errorCount));
        return dismiss(QStringLiteral("checkmark.circle.fill"), brandGreen(), QStringLiteral("Workflow finished."));
    case C::cancelled:
        return dismiss(QStringLiteral("stop.circle.fill"), brandMuted(), QStringLiteral("Workflow cancelled."));
    }
    // Each case above returns, so only a kind without a case gets here; it is treated like idle.
    return std::nullopt;
}

// The order of the tests matches the banner's: paused before step mode. The spinner is on only for
// a run that is neither, since a held run does not move by itself.
std::optional<RunStatusBadge> runStatusBadge(const WorkflowExecutionState& state, qint64 errorCount,
                                             const RunActivity& activity) {
    using C = WorkflowExecutionState::Case;
    switch (state.kind()) {
    case C::idle: return std::nullopt;
    case C::running:
        if (activity.isPaused) return RunStatusBadge{QStringLiteral("Paused"), brandWarning(), false};
        if (activity.stepMode) return RunStatusBadge{QStringLiteral("Stepping"), brandCyan(), false};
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

// The entry count matters because a run can fail or be cancelled before its first step, which
// leaves nothing to sum up.
bool showsRunSummary(const WorkflowExecutionState& state, qsizetype entryCount) {
    using C = WorkflowExecutionState::Case;
    return entryCount > 0 && (state.is(C::finished) || state.is(C::failed) || state.is(C::cancelled));
}

void RunIterationTracker::follow(const WorkflowRunLog& log) {
    // An emptied log also clears the iteration, so the last run's number does not stay in view
    // until the next run logs a step.
    if (log.isEmpty()) {
        *this = RunIterationTracker();
        return;
    }
    // Entry ids are new for every run, so the first entry tells runs apart.
    const QUuid first = log.entryAt(0).id();
    // A log shorter than what was read has lost entries, so it is read again from the start even
    // if its first entry is the same. A new tracker has a null id and no entries seen, and takes
    // the first id here.
    if (first != m_firstId || log.size() < m_seen) {
        *this = RunIterationTracker();
        m_firstId = first;
    }
    // `m_seen` is the next index to read and keeps its value between calls. Entries with iteration
    // 0 or less leave the last one standing: 0, 1, 2, 0 gives 2. The latest wins, not the highest:
    // 1, 2, 1 gives 1.
    for (; m_seen < log.size(); ++m_seen) {
        const qint64 iteration = log.entryAt(m_seen).iteration();
        if (iteration > 0) m_current = iteration;
    }
}

// Reads the whole log through a fresh tracker, so a single call and a tracker kept across calls
// follow the same rules.
std::optional<double> elapsedMs(const WorkflowRunLog& log, const QDateTime& now) {
    RunElapsedTracker tracker;
    tracker.follow(log);
    return tracker.elapsedMs(now);
}

void RunElapsedTracker::follow(const WorkflowRunLog& log) {
    if (log.isEmpty()) {
        *this = RunElapsedTracker();
        return;
    }
    // Entry ids are new for every run, so the first entry tells runs apart.
    const QUuid first = log.entryAt(0).id();
    // The reset also drops the open indices and the latest finish, which belong to the entries
    // read before. The start is taken once, from the first entry.
    if (first != m_firstId || log.size() < m_seen) {
        *this = RunElapsedTracker();
        m_firstId = first;
        m_firstStart = log.entryAt(0).startedAt();
    }
    // Does two things at once: it reports whether entry `i` is closed and, if so, moves the latest
    // finish forward. Both loops below rely on that second effect.
    const auto finishedAt = [&](qsizetype i) {
        const std::optional<QDateTime> finished = log.entryAt(i).finishedAt();
        if (finished && (!m_latestFinish || *finished > *m_latestFinish)) m_latestFinish = *finished;
        return finished.has_value();
    };
    // Entries seen open are checked again and the list is packed in place: if 5 has closed, [2, 5,
    // 7] becomes [2, 7]. `kept` cannot pass the read position, so no index is overwritten before
    // it is read.
    std::size_t kept = 0;
    for (const qsizetype i : m_open)
        if (!finishedAt(i)) m_open[kept++] = i;
    m_open.resize(kept);
    // New indices are larger than the ones kept, so appending leaves `m_open` in ascending order.
    for (; m_seen < log.size(); ++m_seen)
        if (!finishedAt(m_seen)) m_open.push_back(m_seen);
}

// With finishes at 300, 900 and 500 ms after the start and no entry open, the result is 900; one
// open entry makes it run to `now`. The test of `m_latestFinish` guards the dereference.
std::optional<double> RunElapsedTracker::elapsedMs(const QDateTime& now) const {
    if (!m_firstStart) return std::nullopt;
    const QDateTime end = !m_open.empty() || !m_latestFinish ? now : *m_latestFinish;
    return double(m_firstStart->msecsTo(end));
}

// Total, Passed and Failed are there even at zero, with Failed grey until something fails;
// Cancelled is added only when its count is above zero.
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
    // Tested before the length, because a row shows one line: even "a\nb" takes the long form.
    if (text.contains(QLatin1Char('\n'))) return RunStepResultForm::longForm;
    // Fewer code units than the limit cannot make more characters than it.
    if (text.size() <= runStepShortResultLimit) return RunStepResultForm::shortForm;
    // Counts characters as a reader sees them: 61 code units with one surrogate pair among them
    // are at most 60 characters, so the text stays short. The count stops at the 61st, so a very
    // long result is not walked to its end.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (graphemes.toNextBoundary() != -1)
        if (++count > runStepShortResultLimit) return RunStepResultForm::longForm;
    return RunStepResultForm::shortForm;
}

// `details` is taken by value, so the masking changes this copy and not the caller's record. The
// inner loop binds by reference; with a copy of each pair the masked values would be lost.
WorkflowHttpDetails withMaskedHeaders(WorkflowHttpDetails details) {
    for (auto* headers : {&details.requestHeaders, &details.responseHeaders})
        for (auto& [name, value] : *headers) value = maskedHttpHeaderValue(name, value);
    return details;
}

QString httpStatusLine(qint64 status) {
    if (status < 1) return QStringLiteral("Status: (no response)");
    return QStringLiteral("Status: ") + QString::number(status);
}

// Idle is answered first, so an ended run gets its word and colour from the badge. The queue is
// added only while the run is held.
DebugStatusPill debugStatusPill(const WorkflowExecutionState& state, qint64 errorCount, const RunActivity& activity) {
    if (state.is(WorkflowExecutionState::Case::idle)) return {QStringLiteral("Idle"), brandMuted()};
    if (!state.is(WorkflowExecutionState::Case::running)) {
        const std::optional<RunStatusBadge> ended = runStatusBadge(state, errorCount, activity);
        return ended ? DebugStatusPill{ended->text, ended->color} : DebugStatusPill{QStringLiteral("Idle"), brandMuted()};
    }
    if (activity.isPaused) return {withQueued(QStringLiteral("Paused"), activity.pendingStepCount), brandWarning()};
    if (activity.stepMode) return {withQueued(QStringLiteral("Stepping"), activity.pendingStepCount), brandCyan()};
    return {QStringLiteral("Running"), brandGreen()};
}

// The banner can call a deleted node "node", but this result carries an id that has to exist in
// the document, so here such a node gives none.
std::optional<DebugCurrentNode> debugCurrentNode(const WorkflowExecutionState& state, const QSet<QUuid>& activeNodeIds,
                                                 const WorkflowDocument& doc) {
    if (!state.is(WorkflowExecutionState::Case::running)) return std::nullopt;
    const std::optional<RunWorkingNodes> working = runWorkingNodes(state, activeNodeIds, doc);
    // A node deleted from the document during the run has no title to show.
    if (!working || !std::any_of(doc.nodes.cbegin(), doc.nodes.cend(),
                                 [&](const WorkflowNode& n) { return n.id == working->named; }))
        return std::nullopt;
    return DebugCurrentNode{runWorkingNodesText(*working, doc), working->named};
}

// Idle and running share the waiting text after the switch; the ended kinds each return their own.
QString emptyRunLogText(const WorkflowExecutionState& state) {
    using C = WorkflowExecutionState::Case;
    switch (state.kind()) {
    case C::failed: return QStringLiteral("The run failed before its first step.");
    case C::cancelled: return QStringLiteral("The run was stopped before its first step.");
    case C::finished: return QStringLiteral("The run ended before its first step.");
    case C::idle:
    case C::running: break;
    }
    return QStringLiteral("Waiting for the first step to run…");
}

} // namespace ostrel
