#pragma once

// The run log as a value: a list of run-log entries that is cheap to copy and to publish.
//
// A run appends one entry per node visit and closes it later; publishing the whole list after
// every change must not copy the list, or a long run would slow down with every entry it has
// logged. So every value published during one run shares one append-only store: a value knows how
// many entries it shows and up to which change it shows their closings, and an entry closed after
// the value was taken still reads as pending through it. Values are therefore stable snapshots.
//
// The store is written by the executor on the main thread only; read a run's values on the main
// thread while that run is going (a run that has ended, been stopped or reset is never written
// again, so its values may then go anywhere).

#include "workflow/executor/WorkflowRunRecords.h"

#include <QHash>
#include <QList>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace ostrel {

class WorkflowRunLog {
    struct Entry;

public:
    class Writer;
    class EntryView;

    WorkflowRunLog() = default;

    qsizetype size() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    // The entry at `index` as it stood when this value was taken.
    WorkflowRunStep at(qsizetype index) const;
    WorkflowRunStep operator[](qsizetype index) const { return at(index); }
    WorkflowRunStep last() const { return at(m_count - 1); }
    // The same entries read in place, for an observer that looks at a few fields of each value it
    // is given (the newest entry's outcome, say) and should not copy a whole entry for that.
    EntryView entryAt(qsizetype index) const;
    EntryView lastEntry() const;
    std::optional<WorkflowRunStep> find(const QUuid& id) const;
    QList<WorkflowRunStep> toList() const;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = WorkflowRunStep;
        using difference_type = qsizetype;
        using pointer = void;
        using reference = WorkflowRunStep;

        const_iterator() = default;
        const_iterator(const WorkflowRunLog* log, qsizetype i) : m_log(log), m_index(i) {}
        WorkflowRunStep operator*() const { return m_log->at(m_index); }
        const_iterator& operator++() {
            ++m_index;
            return *this;
        }
        const_iterator operator++(int) {
            auto copy = *this;
            ++m_index;
            return copy;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.m_index == b.m_index; }

    private:
        const WorkflowRunLog* m_log = nullptr;
        qsizetype m_index = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, m_count}; }

    friend bool operator==(const WorkflowRunLog& a, const WorkflowRunLog& b);

private:
    // One visit in 48 bytes. What every visit of a node shares (its id, kind, label and subtitle)
    // is kept once per node; outcomes once per distinct outcome; result texts as packed bytes in
    // the store's text pages; ids, when the log made them, follow from the entry's position.
    // Rarer things (an iteration beyond 32 bits, an id given from outside, HTTP and discovery
    // details) sit in side tables, keyed by position, that stay empty in an ordinary loop.
    struct Entry {
        qint64 startedMs = 0;
        qint64 finishedMs = 0;
        // What closing added is seen only by values taken at or after change `closedAt`.
        std::uint64_t closedAt = UINT64_MAX;
        std::uint64_t resultText = 0; // a TextRef
        std::uint32_t node = 0;       // into `nodes`
        std::int32_t iteration = 0;   // `wideIteration` marks one kept aside
        std::uint32_t outcome = 0;    // into `outcomes`; 0 is pending
        std::uint32_t flags = 0;
    };
    enum EntryFlag : std::uint32_t {
        givenId = 1,
        wideIteration = 2,
        hasHttp = 4,
        hasDiscovery = 8,
    };
    struct NodeInfo {
        QUuid nodeId;
        WorkflowStepKind kind = WorkflowStepKind::start;
        QString label;
        std::optional<QString> subtitle;
        // The node's latest result text, so a node that shows the same text on every visit
        // stores it once.
        std::uint64_t lastText = 0;
    };
    // Where a result text lies: none, or a page and an offset, or a text kept whole.
    using TextRef = std::uint64_t;
    static constexpr qsizetype blockSize = 1024;
    struct Store {
        std::vector<std::unique_ptr<Entry[]>> blocks;
        qsizetype count = 0;
        std::uint64_t changes = 0;
        // Ids made by the log: this base with the entry's number folded into its first 48 bits,
        // which leaves the version and variant as they are.
        QUuid idBase;
        // Deques: a value hands out references into them while the log grows.
        std::deque<NodeInfo> nodes;
        QHash<QUuid, std::uint32_t> nodeByNodeId; // the node's latest info
        std::deque<WorkflowRunStep::Outcome> outcomes;
        QHash<QString, std::uint32_t> errorOutcomes;
        std::vector<std::unique_ptr<char[]>> textPages;
        std::size_t textPageUsed = 0;
        std::deque<QString> wholeTexts;
        QHash<qsizetype, QUuid> givenIds;
        QHash<QUuid, qsizetype> givenIdIndex;
        QHash<qsizetype, qint64> wideIterations;
        QHash<qsizetype, std::shared_ptr<const WorkflowHttpDetails>> httpDetails;
        QHash<qsizetype, std::shared_ptr<const WorkflowDiscoveryDetails>> discoveryDetails;
        // Positions of entries that may still be pending: closing leaves its position here, and
        // the list is swept once it holds more closed entries than open ones, so it stays as
        // small as the number of steps in flight.
        std::vector<qsizetype> maybePending;
        qsizetype pendingCount = 0;

        Entry& entry(qsizetype index) { return blocks[std::size_t(index / blockSize)][std::size_t(index % blockSize)]; }
        const Entry& entry(qsizetype index) const {
            return blocks[std::size_t(index / blockSize)][std::size_t(index % blockSize)];
        }
        QUuid idAt(qsizetype index) const;
        // The position of the entry with this id, or -1.
        qsizetype indexOf(const QUuid& id) const;
        // A paged text as it lies in its page: its characters, their count and whether they are
        // one byte each (Latin-1) or UTF-16.
        struct PagedText {
            const char* at;
            qsizetype length;
            bool latin1;
        };
        PagedText pagedText(TextRef ref) const;
        std::optional<QString> text(TextRef ref) const;
        // Whether a paged or whole text (not none, not empty) reads as `value`.
        bool textEquals(TextRef ref, const QString& value) const;
        TextRef keepText(const std::optional<QString>& text, TextRef previous);
        std::uint32_t keepOutcome(const WorkflowRunStep::Outcome& outcome);
        std::uint32_t keepNode(const QUuid& nodeId, WorkflowStepKind kind, const QString& label,
                               const std::optional<QString>& subtitle);
        qint64 iterationAt(qsizetype index) const;
    };

    WorkflowRunLog(std::shared_ptr<const Store> store, qsizetype count, std::uint64_t version)
        : m_store(std::move(store)), m_count(count), m_version(version) {}

    std::shared_ptr<const Store> m_store;
    qsizetype m_count = 0;
    std::uint64_t m_version = 0;
};

// One entry of a log value, read where it is stored; valid while the log value it came from is.
// It shows the entry as that value shows it: closed only when the value was taken after closing.
class WorkflowRunLog::EntryView {
public:
    QUuid id() const { return m_store->idAt(m_index); }
    const QUuid& nodeId() const { return node().nodeId; }
    WorkflowStepKind kind() const { return node().kind; }
    const QString& label() const { return node().label; }
    const std::optional<QString>& subtitle() const { return node().subtitle; }
    QDateTime startedAt() const;
    qint64 iteration() const { return m_store->iterationAt(m_index); }
    bool isClosed() const { return m_closed; }
    // Absent while the entry is pending.
    std::optional<QDateTime> finishedAt() const;
    const WorkflowRunStep::Outcome& outcome() const;
    std::optional<QString> resultText() const;
    // The HTTP exchange or discovery result recorded when the entry closed; null while it is
    // pending or when the step recorded none.
    const WorkflowHttpDetails* httpDetails() const;
    const WorkflowDiscoveryDetails* discoveryDetails() const;

private:
    friend class WorkflowRunLog;
    EntryView(const Store* store, qsizetype index, bool closed)
        : m_store(store), m_entry(&store->entry(index)), m_index(index), m_closed(closed) {}
    const NodeInfo& node() const { return m_store->nodes[m_entry->node]; }
    const Store* m_store;
    const Entry* m_entry;
    qsizetype m_index;
    bool m_closed;
};

// The executor's side: appends and closes entries, and hands out values to publish.
class WorkflowRunLog::Writer {
public:
    Writer();

    WorkflowRunLog snapshot() const;
    qsizetype size() const { return m_store->count; }

    void append(WorkflowRunStep step);
    // Appends a pending entry with an id the log makes: fresh, unlike any other entry's.
    QUuid appendPending(const QUuid& nodeId, WorkflowStepKind kind, qint64 iteration, const QString& label,
                        const std::optional<QString>& subtitle, const QDateTime& startedAt);
    // Appends a pending entry under an id given by the caller.
    void appendPending(const QUuid& id, const QUuid& nodeId, WorkflowStepKind kind, qint64 iteration,
                       const QString& label, const std::optional<QString>& subtitle, const QDateTime& startedAt);
    // Closes the pending entry with this id; false when the log holds no such entry or it has
    // been closed already (an entry is closed once).
    bool close(const QUuid& id, QDateTime finishedAt, WorkflowRunStep::Outcome outcome,
               std::optional<QString> resultText, std::optional<WorkflowHttpDetails> httpDetails,
               std::optional<WorkflowDiscoveryDetails> discoveryDetails);
    // Whether an entry with this id is still open to be closed.
    bool contains(const QUuid& id) const;
    // Closes every entry still pending with an error; returns whether there was one.
    bool cutOffPending(const QDateTime& at, const QString& message);

private:
    qsizetype appendEntry(const QUuid& nodeId, WorkflowStepKind kind, qint64 iteration, const QString& label,
                          const std::optional<QString>& subtitle, const QDateTime& startedAt);
    void closeEntry(qsizetype index, std::uint64_t change, const QDateTime& finishedAt, std::uint32_t outcome);
    qsizetype pendingIndexOf(const QUuid& id) const;

    std::shared_ptr<Store> m_store;
};

} // namespace ostrel
