/*
 * Stores the entries of a run in a compact append-only store and rebuilds them for readers as they
 * stood when a value was taken. The writer appends an entry, later closes it by id, and raises the
 * store's change counter for each such step. A snapshot shares the store and carries only the
 * entry count and the counter at that moment. Reading compares an entry's closing change with that
 * number, so later closings stay hidden and later entries lie past the count. Texts, outcomes and
 * node data are kept apart from the entries, which refer to them by number.
 */
#include "workflow/executor/WorkflowRunLog.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace ostrel {

namespace {

// Times are kept as UTC instants in milliseconds, an invalid time as this.
constexpr qint64 noTime = std::numeric_limits<qint64>::min();

// The sentinel lets an invalid time survive storage: timeOf turns it back into an invalid
// QDateTime instead of some real instant.
qint64 msecsOf(const QDateTime& time) { return time.isValid() ? time.toMSecsSinceEpoch() : noTime; }

// The result names the same instant as the time logged but is expressed in UTC, whatever zone the
// original was in.
QDateTime timeOf(qint64 ms) { return ms == noTime ? QDateTime() : QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC); }

// Result texts. A reference is 0 for none, 1 for the empty text, a page position shifted left by
// two with 2 in its low bits, or the number of a text kept whole shifted left by two with 3.
// In a page a text is its length in UTF-16 units with the low bit telling whether its units are
// all Latin-1 (one byte each) or not (two bytes each), then the units.
constexpr std::uint64_t noText = 0;
constexpr std::uint64_t emptyText = 1;
// The tags have their second bit set, so no tagged reference can equal 0 or 1: a text at page
// position 0 gets reference 2, the first whole text gets 3.
constexpr std::uint64_t pageTag = 2;
constexpr std::uint64_t wholeTag = 3;
// A page must hold the largest paged text with its header: 4 bytes plus 1024 units of two bytes is
// 2052, well within 65536.
constexpr std::size_t textPageSize = 64 * 1024;
// Longer texts (an HTTP body shown as a result) are kept whole rather than copied into pages.
constexpr qsizetype longestPagedText = 1024;

bool isLatin1(const QString& text) {
    for (QChar c : text)
        if (c.unicode() > 0xFF) return false;
    return true;
}

} // namespace

// ---- Store --------------------------------------------------------------------------------------

QUuid WorkflowRunLog::Store::idAt(qsizetype index) const {
    // A made id is computed from the position rather than stored. Numbering starts at 1, so
    // position 0 already differs from idBase; the low 32 bits of the number go into data1 and the
    // next 16 into data2.
    if (entry(index).flags & givenId) return givenIds.value(index);
    const std::uint64_t n = std::uint64_t(index) + 1;
    QUuid id = idBase;
    id.data1 ^= uint(n);
    id.data2 ^= ushort(n >> 32);
    return id;
}

qsizetype WorkflowRunLog::Store::indexOf(const QUuid& id) const {
    // idAt leaves data3 and data4 alone, so only an id agreeing with the base there can be one of
    // the log's own. A second XOR with the base gives the number back.
    if (id.data3 == idBase.data3 && std::memcmp(id.data4, idBase.data4, sizeof id.data4) == 0) {
        const std::uint64_t n = std::uint64_t(id.data1 ^ idBase.data1) | (std::uint64_t(id.data2 ^ idBase.data2) << 32);
        // The number must name an existing entry that uses a made id. An id from outside that
        // merely resembles the base falls through to the hash.
        if (n >= 1 && qsizetype(n) <= count && !(entry(qsizetype(n) - 1).flags & givenId)) return qsizetype(n) - 1;
    }
    auto it = givenIdIndex.constFind(id);
    return it == givenIdIndex.cend() ? -1 : *it;
}

// Only for references tagged as paged. For example, reference 262546 shifted right by two is
// position 65636, which is page 1, offset 100.
WorkflowRunLog::Store::PagedText WorkflowRunLog::Store::pagedText(TextRef ref) const {
    const std::uint64_t position = ref >> 2;
    const char* at = textPages[std::size_t(position / textPageSize)].get() + position % textPageSize;
    std::uint32_t header;
    // Texts are packed without padding, so a header can start at an odd address; copying it out
    // avoids a misaligned read.
    std::memcpy(&header, at, sizeof header);
    return {at + sizeof header, qsizetype(header >> 1), bool(header & 1)};
}

std::optional<QString> WorkflowRunLog::Store::text(TextRef ref) const {
    if (ref == noText) return std::nullopt;
    if (ref == emptyText) return QString();
    // The whole-text case must come before pagedText, which would take the text's number for a
    // page position.
    if ((ref & 3) == wholeTag) return wholeTexts[std::size_t(ref >> 2)];
    const PagedText paged = pagedText(ref);
    if (paged.latin1) return QString::fromLatin1(paged.at, paged.length);
    QString text(paged.length, Qt::Uninitialized);
    std::memcpy(text.data(), paged.at, std::size_t(paged.length) * sizeof(QChar));
    return text;
}

// Compares in place, without building a QString, because keepText asks this for each new text that
// has a predecessor.
bool WorkflowRunLog::Store::textEquals(TextRef ref, const QString& value) const {
    if ((ref & 3) == wholeTag) return wholeTexts[std::size_t(ref >> 2)] == value;
    const PagedText paged = pagedText(ref);
    // Besides being quick, this keeps the memcmp below from reading past the end of the shorter
    // text.
    if (paged.length != value.size()) return false;
    if (paged.latin1) return QLatin1StringView(paged.at, paged.length) == value;
    return std::memcmp(paged.at, value.constData(), std::size_t(paged.length) * sizeof(QChar)) == 0;
}

// Returns a reference to the text, reusing `previous` when it reads the same. Only that one text
// is compared, so a node alternating between two texts stores each of them again on every visit.
WorkflowRunLog::TextRef WorkflowRunLog::Store::keepText(const std::optional<QString>& value, TextRef previous) {
    if (!value) return noText;
    if (value->isEmpty()) return emptyText;
    if (previous != noText && previous != emptyText && textEquals(previous, *value)) return previous;
    if (value->size() > longestPagedText) {
        wholeTexts.push_back(*value);
        return (TextRef(wholeTexts.size() - 1) << 2) | wholeTag;
    }
    const bool narrow = isLatin1(*value);
    const std::size_t bytes = sizeof(std::uint32_t) + std::size_t(value->size()) * (narrow ? 1 : sizeof(QChar));
    // A text never straddles two pages; what is left of the old page stays unused. With 65530
    // bytes used, a four-letter Latin-1 text needs 8 more, which exceeds 65536 and starts a new
    // page. Earlier pages keep their addresses, since only the pointers to them move.
    if (textPages.empty() || textPageUsed + bytes > textPageSize) {
        textPages.push_back(std::unique_ptr<char[]>(new char[textPageSize]));
        textPageUsed = 0;
    }
    const std::uint64_t position = std::uint64_t(textPages.size() - 1) * textPageSize + textPageUsed;
    char* at = textPages.back().get() + textPageUsed;
    // A Latin-1 text of 4 units gets the header 9: 4 shifted left by one, plus the low bit. The
    // cap on paged length keeps the shift from overflowing.
    const std::uint32_t header = (std::uint32_t(value->size()) << 1) | (narrow ? 1 : 0);
    std::memcpy(at, &header, sizeof header);
    at += sizeof header;
    if (narrow) {
        for (QChar c : *value) *at++ = char(c.unicode());
    } else {
        std::memcpy(at, value->constData(), std::size_t(value->size()) * sizeof(QChar));
    }
    textPageUsed += bytes;
    return (position << 2) | pageTag;
}

std::uint32_t WorkflowRunLog::Store::keepOutcome(const WorkflowRunStep::Outcome& outcome) {
    // 0 is pending and 1 success, made with the store.
    if (outcome.is(WorkflowRunStep::Outcome::Case::pending)) return 0;
    if (outcome.is(WorkflowRunStep::Outcome::Case::success)) return 1;
    // Whatever is neither pending nor success is told apart by its message alone, so a loop
    // failing the same way each time stores one outcome.
    auto it = errorOutcomes.constFind(outcome.message());
    if (it != errorOutcomes.cend()) return *it;
    outcomes.push_back(outcome);
    const auto index = std::uint32_t(outcomes.size() - 1);
    errorOutcomes.insert(outcome.message(), index);
    return index;
}

// Reuses the node's latest record only if kind, label and subtitle all still match. Otherwise a
// new record is added and the old one left untouched, so entries logged before a rename keep
// showing the old label. The new record starts without a last text.
std::uint32_t WorkflowRunLog::Store::keepNode(const QUuid& nodeId, WorkflowStepKind kind, const QString& label,
                                              const std::optional<QString>& subtitle) {
    auto it = nodeByNodeId.find(nodeId);
    if (it != nodeByNodeId.end()) {
        const NodeInfo& known = nodes[*it];
        if (known.kind == kind && known.label == label && known.subtitle == subtitle) return *it;
    }
    nodes.push_back(NodeInfo{nodeId, kind, label, subtitle, noText});
    const auto index = std::uint32_t(nodes.size() - 1);
    nodeByNodeId.insert(nodeId, index);
    return index;
}

qint64 WorkflowRunLog::Store::iterationAt(qsizetype index) const {
    const Entry& e = entry(index);
    return (e.flags & wideIteration) ? wideIterations.value(index) : e.iteration;
}

// ---- Values -------------------------------------------------------------------------------------

WorkflowRunStep WorkflowRunLog::at(qsizetype index) const {
    Q_ASSERT(index >= 0 && index < m_count);
    const EntryView view = entryAt(index);
    WorkflowRunStep step;
    step.id = view.id();
    step.nodeId = view.nodeId();
    step.kind = view.kind();
    step.label = view.label();
    step.subtitle = view.subtitle();
    step.startedAt = view.startedAt();
    step.iteration = view.iteration();
    // The store may already hold closing data this value must not show, so these fields are copied
    // only when the view counts the entry as closed.
    if (view.isClosed()) {
        step.finishedAt = view.finishedAt();
        step.outcome = view.outcome();
        step.resultText = view.resultText();
        if (const WorkflowHttpDetails* http = view.httpDetails()) step.httpDetails = *http;
        if (const WorkflowDiscoveryDetails* discovery = view.discoveryDetails()) step.discoveryDetails = *discovery;
    }
    return step;
}

WorkflowRunLog::EntryView WorkflowRunLog::entryAt(qsizetype index) const {
    Q_ASSERT(index >= 0 && index < m_count);
    // An open entry has the largest possible closedAt and so never passes. An entry appended at
    // change 5 and closed at change 6 reads as pending through a value of version 5 and as closed
    // through one of version 6.
    return EntryView(m_store.get(), index, m_store->entry(index).closedAt <= m_version);
}

// The log must not be empty: a count of 0 would ask for index -1.
WorkflowRunLog::EntryView WorkflowRunLog::lastEntry() const { return entryAt(m_count - 1); }

QDateTime WorkflowRunLog::EntryView::startedAt() const { return timeOf(m_entry->startedMs); }

std::optional<QDateTime> WorkflowRunLog::EntryView::finishedAt() const {
    if (!m_closed) return std::nullopt;
    return timeOf(m_entry->finishedMs);
}

const WorkflowRunStep::Outcome& WorkflowRunLog::EntryView::outcome() const {
    // Outcome 0 is the pending one, shown even if the entry has been closed since the value was
    // taken.
    return m_store->outcomes[m_closed ? m_entry->outcome : 0];
}

std::optional<QString> WorkflowRunLog::EntryView::resultText() const {
    if (!m_closed) return std::nullopt;
    return m_store->text(m_entry->resultText);
}

const WorkflowHttpDetails* WorkflowRunLog::EntryView::httpDetails() const {
    // The flag alone is not enough: it may have been set by a closing later than this value.
    if (!m_closed || !(m_entry->flags & hasHttp)) return nullptr;
    return m_store->httpDetails.value(m_index).get();
}

const WorkflowDiscoveryDetails* WorkflowRunLog::EntryView::discoveryDetails() const {
    if (!m_closed || !(m_entry->flags & hasDiscovery)) return nullptr;
    return m_store->discoveryDetails.value(m_index).get();
}

std::optional<WorkflowRunStep> WorkflowRunLog::find(const QUuid& id) const {
    // A default-made log has no store.
    if (!m_store) return std::nullopt;
    const qsizetype index = m_store->indexOf(id);
    // The store may have grown since this value was taken; entries beyond its count do not belong
    // to it.
    if (index < 0 || index >= m_count) return std::nullopt;
    return at(index);
}

QList<WorkflowRunStep> WorkflowRunLog::toList() const {
    QList<WorkflowRunStep> list;
    list.reserve(m_count);
    for (qsizetype i = 0; i < m_count; ++i) list.append(at(i));
    return list;
}

bool operator==(const WorkflowRunLog& a, const WorkflowRunLog& b) {
    if (a.m_count != b.m_count) return false;
    // With equal counts, the same store at the same change must show the same entries. Otherwise
    // entries are compared one by one. Two empty logs are equal even when one has no store, as the
    // loop then reads nothing.
    if (a.m_store == b.m_store && a.m_version == b.m_version) return true;
    for (qsizetype i = 0; i < a.m_count; ++i)
        if (!(a.at(i) == b.at(i))) return false;
    return true;
}

// ---- Writer -------------------------------------------------------------------------------------

WorkflowRunLog::Writer::Writer() : m_store(std::make_shared<Store>()) {
    m_store->idBase = QUuid::createUuid();
    // The order matters: keepOutcome and EntryView::outcome rely on pending being number 0, and
    // keepOutcome on success being number 1.
    m_store->outcomes.push_back(WorkflowRunStep::Outcome::pending());
    m_store->outcomes.push_back(WorkflowRunStep::Outcome::success());
}

// Costs the same however long the log is, since only the pointer and two numbers are copied.
WorkflowRunLog WorkflowRunLog::Writer::snapshot() const {
    return WorkflowRunLog(m_store, m_store->count, m_store->changes);
}

qsizetype WorkflowRunLog::Writer::appendEntry(const QUuid& nodeId, WorkflowStepKind kind, qint64 iteration,
                                              const QString& label, const std::optional<QString>& subtitle,
                                              const QDateTime& startedAt) {
    Store& store = *m_store;
    const qsizetype index = store.count;
    // A new block is due at positions 0, 1024, 2048 and so on. Existing blocks are never
    // reallocated, so the entry pointers held by views stay good while the log grows.
    if (index % blockSize == 0) store.blocks.push_back(std::unique_ptr<Entry[]>(new Entry[blockSize]));
    ++store.changes;
    Entry& entry = store.entry(index);
    entry = Entry{};
    entry.startedMs = msecsOf(startedAt);
    entry.node = store.keepNode(nodeId, kind, label, subtitle);
    // Iterations that fit 32 bits stay in the entry; others go to the side table, with a flag
    // telling iterationAt where to look.
    if (iteration >= std::numeric_limits<std::int32_t>::min() && iteration <= std::numeric_limits<std::int32_t>::max()) {
        entry.iteration = std::int32_t(iteration);
    } else {
        entry.flags |= wideIteration;
        store.wideIterations.insert(index, iteration);
    }
    ++store.count;
    return index;
}

QUuid WorkflowRunLog::Writer::appendPending(const QUuid& nodeId, WorkflowStepKind kind, qint64 iteration,
                                            const QString& label, const std::optional<QString>& subtitle,
                                            const QDateTime& startedAt) {
    const qsizetype index = appendEntry(nodeId, kind, iteration, label, subtitle, startedAt);
    m_store->maybePending.push_back(index);
    ++m_store->pendingCount;
    return m_store->idAt(index);
}

// The id is recorded both ways, for idAt and for indexOf. If an id is given twice, lookups find
// the later entry only.
void WorkflowRunLog::Writer::appendPending(const QUuid& id, const QUuid& nodeId, WorkflowStepKind kind,
                                           qint64 iteration, const QString& label,
                                           const std::optional<QString>& subtitle, const QDateTime& startedAt) {
    const qsizetype index = appendEntry(nodeId, kind, iteration, label, subtitle, startedAt);
    m_store->entry(index).flags |= givenId;
    m_store->givenIds.insert(index, id);
    m_store->givenIdIndex.insert(id, index);
    m_store->maybePending.push_back(index);
    ++m_store->pendingCount;
}

// A pending step is only opened, without its result or details. A finished one is stored closed at
// once and never enters the pending list or count.
void WorkflowRunLog::Writer::append(WorkflowRunStep step) {
    if (step.outcome.is(WorkflowRunStep::Outcome::Case::pending)) {
        appendPending(step.id, step.nodeId, step.kind, step.iteration, step.label, step.subtitle, step.startedAt);
        return;
    }
    const qsizetype index = appendEntry(step.nodeId, step.kind, step.iteration, step.label, step.subtitle, step.startedAt);
    Store& store = *m_store;
    store.entry(index).flags |= givenId;
    store.givenIds.insert(index, step.id);
    store.givenIdIndex.insert(step.id, index);
    Entry& entry = store.entry(index);
    entry.resultText = store.keepText(step.resultText, noText);
    if (step.httpDetails) {
        entry.flags |= hasHttp;
        store.httpDetails.insert(index, std::make_shared<const WorkflowHttpDetails>(std::move(*step.httpDetails)));
    }
    if (step.discoveryDetails) {
        entry.flags |= hasDiscovery;
        store.discoveryDetails.insert(
            index, std::make_shared<const WorkflowDiscoveryDetails>(std::move(*step.discoveryDetails)));
    }
    // Uses the change number appendEntry has just taken, so appending and closing count as one
    // change and no snapshot can show this entry as pending.
    closeEntry(index, store.changes, step.finishedAt.value_or(QDateTime()), store.keepOutcome(step.outcome));
}

qsizetype WorkflowRunLog::Writer::pendingIndexOf(const QUuid& id) const {
    const qsizetype index = m_store->indexOf(id);
    // Makes a closed entry look like an unknown one, which is how close refuses to close an entry
    // twice.
    if (index < 0 || m_store->entry(index).closedAt != UINT64_MAX) return -1;
    return index;
}

bool WorkflowRunLog::Writer::contains(const QUuid& id) const { return pendingIndexOf(id) >= 0; }

// The caller passes the change number so that several entries can be closed under a single change.
void WorkflowRunLog::Writer::closeEntry(qsizetype index, std::uint64_t change, const QDateTime& finishedAt,
                                        std::uint32_t outcome) {
    Store& store = *m_store;
    Entry& entry = store.entry(index);
    entry.closedAt = change;
    entry.finishedMs = msecsOf(finishedAt);
    entry.outcome = outcome;
}

bool WorkflowRunLog::Writer::close(const QUuid& id, QDateTime finishedAt, WorkflowRunStep::Outcome outcome,
                                   std::optional<QString> resultText, std::optional<WorkflowHttpDetails> httpDetails,
                                   std::optional<WorkflowDiscoveryDetails> discoveryDetails) {
    const qsizetype index = pendingIndexOf(id);
    if (index < 0) return false;
    Store& store = *m_store;
    Entry& entry = store.entry(index);
    NodeInfo& node = store.nodes[entry.node];
    // Values taken earlier do not see what is written from here on, because the closing gets a
    // change number above theirs.
    entry.resultText = store.keepText(resultText, node.lastText);
    // Remembered even when there is no text, in which case the node's next text is stored afresh.
    node.lastText = entry.resultText;
    if (httpDetails) {
        entry.flags |= hasHttp;
        store.httpDetails.insert(index, std::make_shared<const WorkflowHttpDetails>(std::move(*httpDetails)));
    }
    if (discoveryDetails) {
        entry.flags |= hasDiscovery;
        store.discoveryDetails.insert(index, std::make_shared<const WorkflowDiscoveryDetails>(std::move(*discoveryDetails)));
    }
    closeEntry(index, ++store.changes, finishedAt, store.keepOutcome(outcome));
    --store.pendingCount;
    // Swept once closed positions outnumber open ones, so the list stays short and each
    // position is looked at a bounded number of times.
    if (qsizetype(store.maybePending.size()) > 2 * store.pendingCount + 64) {
        // With 3 entries still open the limit is 70, so the sweep runs at 71 positions and leaves
        // 3. The constant 64 spares short lists from being swept at nearly every closing.
        std::erase_if(store.maybePending, [&](qsizetype i) { return store.entry(i).closedAt != UINT64_MAX; });
    }
    return true;
}

bool WorkflowRunLog::Writer::cutOffPending(const QDateTime& at, const QString& message) {
    Store& store = *m_store;
    // With nothing open, no change is counted and the log stays as it was.
    if (store.pendingCount == 0) return false;
    // All entries cut off share this change, so a snapshot shows either all of them closed or
    // none.
    const std::uint64_t change = ++store.changes;
    const std::uint32_t outcome = store.keepOutcome(WorkflowRunStep::Outcome::error(message)); // cut off: no result of its own
    for (qsizetype index : store.maybePending)
        if (store.entry(index).closedAt == UINT64_MAX) closeEntry(index, change, at, outcome);
    // The list may also have held positions closed earlier, which the loop passed over. Nothing is
    // open now, so list and count are reset together.
    store.maybePending.clear();
    store.pendingCount = 0;
    return true;
}

} // namespace ostrel
