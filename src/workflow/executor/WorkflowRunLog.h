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
#include <vector>
#include <memory>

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
    struct Entry {
        QUuid id;
        QUuid nodeId;
        WorkflowStepKind kind = WorkflowStepKind::start;
        qint64 iteration = 0;
        QString label;
        std::optional<QString> subtitle;
        QDateTime startedAt;
        // What closing added, seen only by values taken at or after change `closedAt`. Large
        // details are shared rather than copied into every value read.
        std::uint64_t closedAt = UINT64_MAX;
        QDateTime finishedAt;
        WorkflowRunStep::Outcome outcome = WorkflowRunStep::Outcome::pending();
        std::optional<QString> resultText;
        std::shared_ptr<const WorkflowHttpDetails> httpDetails;
        std::shared_ptr<const WorkflowDiscoveryDetails> discoveryDetails;
    };
    // Entries live in fixed blocks that never move, so a value can read them while the log grows,
    // and a long run allocates one block per few hundred visits instead of one per visit.
    static constexpr qsizetype blockSize = 256;
    struct Store {
        std::vector<std::unique_ptr<Entry[]>> blocks;
        qsizetype count = 0;
        Entry& entry(qsizetype index) { return blocks[std::size_t(index / blockSize)][std::size_t(index % blockSize)]; }
        const Entry& entry(qsizetype index) const {
            return blocks[std::size_t(index / blockSize)][std::size_t(index % blockSize)];
        }
        // Only open entries are looked up by id while a run goes on, so only they are indexed:
        // the index stays as small as the number of steps in flight.
        QHash<QUuid, qsizetype> pendingById;
        std::uint64_t changes = 0;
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
    const QUuid& id() const { return m_entry->id; }
    const QUuid& nodeId() const { return m_entry->nodeId; }
    WorkflowStepKind kind() const { return m_entry->kind; }
    const QString& label() const { return m_entry->label; }
    const std::optional<QString>& subtitle() const { return m_entry->subtitle; }
    const QDateTime& startedAt() const { return m_entry->startedAt; }
    qint64 iteration() const { return m_entry->iteration; }
    bool isClosed() const { return m_closed; }
    // Absent while the entry is pending.
    std::optional<QDateTime> finishedAt() const;
    const WorkflowRunStep::Outcome& outcome() const;
    const std::optional<QString>& resultText() const;
    // The HTTP exchange or discovery result recorded when the entry closed; null while it is
    // pending or when the step recorded none.
    const WorkflowHttpDetails* httpDetails() const { return m_closed ? m_entry->httpDetails.get() : nullptr; }
    const WorkflowDiscoveryDetails* discoveryDetails() const {
        return m_closed ? m_entry->discoveryDetails.get() : nullptr;
    }

private:
    friend class WorkflowRunLog;
    EntryView(const Entry* entry, bool closed) : m_entry(entry), m_closed(closed) {}
    const Entry* m_entry;
    bool m_closed;
};

// The executor's side: appends and closes entries, and hands out values to publish.
class WorkflowRunLog::Writer {
public:
    Writer();

    WorkflowRunLog snapshot() const;
    qsizetype size() const { return m_store->count; }

    void append(WorkflowRunStep step);
    // Appends a pending entry from its parts: what a node visit adds, without a whole step record.
    void appendPending(const QUuid& id, const QUuid& nodeId, WorkflowStepKind kind, qint64 iteration,
                       const QString& label, const std::optional<QString>& subtitle, const QDateTime& startedAt);
    // Closes the pending entry with this id; false when the log holds no such entry or it has
    // been closed already (an entry is closed once).
    bool close(const QUuid& id, QDateTime finishedAt, WorkflowRunStep::Outcome outcome,
               std::optional<QString> resultText, std::optional<WorkflowHttpDetails> httpDetails,
               std::optional<WorkflowDiscoveryDetails> discoveryDetails);
    // Whether an entry with this id is still open to be closed.
    bool contains(const QUuid& id) const { return m_store->pendingById.contains(id); }
    // Closes every entry still pending with an error; returns whether there was one.
    bool cutOffPending(const QDateTime& at, const QString& message);

private:
    Entry& nextEntry();

    std::shared_ptr<Store> m_store;
};

} // namespace ostrel
