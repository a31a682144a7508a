#include "workflow/executor/WorkflowRunLog.h"

namespace ostrel {

WorkflowRunStep WorkflowRunLog::at(qsizetype index) const {
    Q_ASSERT(index >= 0 && index < m_count);
    const Slot& slot = m_store->entries[static_cast<std::size_t>(index)];
    WorkflowRunStep step = slot.opened;
    if (slot.closedAt <= m_version) {
        step.finishedAt = slot.finishedAt;
        step.outcome = slot.outcome;
        step.resultText = slot.resultText;
        step.httpDetails = slot.httpDetails;
        step.discoveryDetails = slot.discoveryDetails;
    }
    return step;
}

std::optional<WorkflowRunStep> WorkflowRunLog::find(const QUuid& id) const {
    if (!m_store) return std::nullopt;
    auto it = m_store->indexById.constFind(id);
    if (it == m_store->indexById.cend() || *it >= m_count) return std::nullopt;
    return at(*it);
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
    return WorkflowRunLog(m_store, static_cast<qsizetype>(m_store->entries.size()), m_store->changes);
}

void WorkflowRunLog::Writer::append(WorkflowRunStep step) {
    const auto index = static_cast<qsizetype>(m_store->entries.size());
    m_store->indexById.insert(step.id, index);
    if (step.outcome.is(WorkflowRunStep::Outcome::Case::pending)) m_store->pendingIndices.insert(index);
    Slot slot;
    slot.opened = std::move(step);
    m_store->entries.push_back(std::move(slot));
    ++m_store->changes;
}

bool WorkflowRunLog::Writer::close(const QUuid& id, QDateTime finishedAt, WorkflowRunStep::Outcome outcome,
                                   std::optional<QString> resultText, std::optional<WorkflowHttpDetails> httpDetails,
                                   std::optional<WorkflowDiscoveryDetails> discoveryDetails) {
    auto it = m_store->indexById.constFind(id);
    if (it == m_store->indexById.cend()) return false;
    const qsizetype index = *it;
    Slot& slot = m_store->entries[static_cast<std::size_t>(index)];
    if (slot.closedAt != UINT64_MAX) {
        // Closed once already: values handed out earlier show that closing, so this one must not
        // overwrite it in place. Fold the earlier closing into the opened entry of a fresh store.
        auto fresh = std::make_shared<Store>(*m_store);
        Slot& moved = fresh->entries[static_cast<std::size_t>(index)];
        moved.opened.finishedAt = moved.finishedAt;
        moved.opened.outcome = moved.outcome;
        moved.opened.resultText = moved.resultText;
        moved.opened.httpDetails = moved.httpDetails;
        moved.opened.discoveryDetails = moved.discoveryDetails;
        moved.closedAt = UINT64_MAX;
        m_store = std::move(fresh);
        return close(id, std::move(finishedAt), std::move(outcome), std::move(resultText), std::move(httpDetails),
                     std::move(discoveryDetails));
    }
    ++m_store->changes;
    slot.finishedAt = std::move(finishedAt);
    slot.outcome = std::move(outcome);
    slot.resultText = std::move(resultText);
    slot.httpDetails = std::move(httpDetails);
    slot.discoveryDetails = std::move(discoveryDetails);
    slot.closedAt = m_store->changes;
    m_store->pendingIndices.erase(index);
    return true;
}

bool WorkflowRunLog::Writer::cutOffPending(const QDateTime& at, const QString& message) {
    if (m_store->pendingIndices.empty()) return false;
    ++m_store->changes;
    for (qsizetype index : m_store->pendingIndices) {
        Slot& slot = m_store->entries[static_cast<std::size_t>(index)];
        slot.finishedAt = at;
        slot.outcome = WorkflowRunStep::Outcome::error(message);
        // Cut off, not finished: the entry keeps no result of its own.
        slot.closedAt = m_store->changes;
    }
    m_store->pendingIndices.clear();
    return true;
}

} // namespace ostrel
