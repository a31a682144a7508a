#include "workflow/executor/WorkflowRunLog.h"

namespace ostrel {

WorkflowRunStep WorkflowRunLog::at(qsizetype index) const {
    Q_ASSERT(index >= 0 && index < m_count);
    const Entry& entry = m_store->entry(index);
    WorkflowRunStep step;
    step.id = entry.id;
    step.nodeId = entry.nodeId;
    step.kind = entry.kind;
    step.label = entry.label;
    step.subtitle = entry.subtitle;
    step.startedAt = entry.startedAt;
    step.iteration = entry.iteration;
    if (entry.closedAt <= m_version) {
        step.finishedAt = entry.finishedAt;
        step.outcome = entry.outcome;
        step.resultText = entry.resultText;
        if (entry.httpDetails) step.httpDetails = *entry.httpDetails;
        if (entry.discoveryDetails) step.discoveryDetails = *entry.discoveryDetails;
    }
    return step;
}

WorkflowRunLog::EntryView WorkflowRunLog::entryAt(qsizetype index) const {
    Q_ASSERT(index >= 0 && index < m_count);
    const Entry& entry = m_store->entry(index);
    return EntryView(&entry, entry.closedAt <= m_version);
}

WorkflowRunLog::EntryView WorkflowRunLog::lastEntry() const { return entryAt(m_count - 1); }

std::optional<QDateTime> WorkflowRunLog::EntryView::finishedAt() const {
    if (!m_closed) return std::nullopt;
    return m_entry->finishedAt;
}

const WorkflowRunStep::Outcome& WorkflowRunLog::EntryView::outcome() const {
    static const WorkflowRunStep::Outcome pending = WorkflowRunStep::Outcome::pending();
    return m_closed ? m_entry->outcome : pending;
}

const std::optional<QString>& WorkflowRunLog::EntryView::resultText() const {
    static const std::optional<QString> none;
    return m_closed ? m_entry->resultText : none;
}

std::optional<WorkflowRunStep> WorkflowRunLog::find(const QUuid& id) const {
    // Newest first: the entries a view asks for are mostly recent ones.
    for (qsizetype i = m_count - 1; i >= 0; --i)
        if (m_store->entry(i).id == id) return at(i);
    return std::nullopt;
}

QList<WorkflowRunStep> WorkflowRunLog::toList() const {
    QList<WorkflowRunStep> list;
    list.reserve(m_count);
    for (qsizetype i = 0; i < m_count; ++i) list.append(at(i));
    return list;
}

bool operator==(const WorkflowRunLog& a, const WorkflowRunLog& b) {
    if (a.m_count != b.m_count) return false;
    if (a.m_store == b.m_store && a.m_version == b.m_version) return true;
    for (qsizetype i = 0; i < a.m_count; ++i)
        if (!(a.at(i) == b.at(i))) return false;
    return true;
}

WorkflowRunLog::Writer::Writer() : m_store(std::make_shared<Store>()) {}

WorkflowRunLog WorkflowRunLog::Writer::snapshot() const {
    return WorkflowRunLog(m_store, m_store->count, m_store->changes);
}

WorkflowRunLog::Entry& WorkflowRunLog::Writer::nextEntry() {
    const qsizetype index = m_store->count;
    // Default-initialised, not value-initialised: each entry is written when it is appended, so
    // the block is not cleared first.
    if (index % blockSize == 0) m_store->blocks.push_back(std::unique_ptr<Entry[]>(new Entry[blockSize]));
    ++m_store->changes;
    return m_store->entry(index);
}

void WorkflowRunLog::Writer::appendPending(const QUuid& id, const QUuid& nodeId, WorkflowStepKind kind,
                                           qint64 iteration, const QString& label,
                                           const std::optional<QString>& subtitle, const QDateTime& startedAt) {
    Entry& entry = nextEntry();
    entry.id = id;
    entry.nodeId = nodeId;
    entry.kind = kind;
    entry.iteration = iteration;
    entry.label = label;
    entry.subtitle = subtitle;
    entry.startedAt = startedAt;
    m_store->pendingById.insert(id, m_store->count);
    ++m_store->count;
}

void WorkflowRunLog::Writer::append(WorkflowRunStep step) {
    const qsizetype index = m_store->count;
    Entry& entry = nextEntry();
    entry.id = step.id;
    entry.nodeId = step.nodeId;
    entry.kind = step.kind;
    entry.iteration = step.iteration;
    entry.label = std::move(step.label);
    entry.subtitle = std::move(step.subtitle);
    entry.startedAt = step.startedAt;
    if (step.outcome.is(WorkflowRunStep::Outcome::Case::pending)) {
        m_store->pendingById.insert(step.id, index);
    } else {
        entry.closedAt = m_store->changes;
        entry.finishedAt = step.finishedAt.value_or(QDateTime());
        entry.outcome = std::move(step.outcome);
        entry.resultText = std::move(step.resultText);
    }
    ++m_store->count;
}

bool WorkflowRunLog::Writer::close(const QUuid& id, QDateTime finishedAt, WorkflowRunStep::Outcome outcome,
                                   std::optional<QString> resultText, std::optional<WorkflowHttpDetails> httpDetails,
                                   std::optional<WorkflowDiscoveryDetails> discoveryDetails) {
    auto it = m_store->pendingById.find(id);
    if (it == m_store->pendingById.end()) return false;
    const qsizetype index = *it;
    m_store->pendingById.erase(it);
    Entry& entry = m_store->entry(index);
    entry.closedAt = ++m_store->changes;
    entry.finishedAt = std::move(finishedAt);
    entry.outcome = std::move(outcome);
    entry.resultText = std::move(resultText);
    entry.httpDetails.reset();
    entry.discoveryDetails.reset();
    if (httpDetails) entry.httpDetails = std::make_shared<const WorkflowHttpDetails>(std::move(*httpDetails));
    if (discoveryDetails)
        entry.discoveryDetails = std::make_shared<const WorkflowDiscoveryDetails>(std::move(*discoveryDetails));
    return true;
}

bool WorkflowRunLog::Writer::cutOffPending(const QDateTime& at, const QString& message) {
    if (m_store->pendingById.isEmpty()) return false;
    const std::uint64_t change = ++m_store->changes;
    const auto outcome = WorkflowRunStep::Outcome::error(message); // cut off: no result of its own
    for (qsizetype index : std::as_const(m_store->pendingById)) {
        Entry& entry = m_store->entry(index);
        entry.closedAt = change;
        entry.finishedAt = at;
        entry.outcome = outcome;
    }
    m_store->pendingById.clear();
    return true;
}

} // namespace ostrel
