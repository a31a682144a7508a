/*
 * Turns each new log value into the model signals that describe its difference. setLog chooses
 * between a reset and an update; an update reports closings, then appended rows. rowCount answers
 * from m_rows rather than the log, so new rows stay hidden until announced.
 */
#include "ui/editor/run/RunStepListModel.h"

namespace ostrel {

RunStepListModel::RunStepListModel(QObject* parent) : QAbstractListModel(parent) {}

int RunStepListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows; }

QVariant RunStepListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows) return {};
    const WorkflowRunLog::EntryView e = m_log.entryAt(index.row());
    switch (role) {
    case Qt::DisplayRole: return e.label();
    case StepIdRole: return e.id();
    case NodeIdRole: return e.nodeId();
    case ClosedRole: return e.isClosed();
    default: return {};
    }
}

void RunStepListModel::setLog(WorkflowRunLog log) {
    // The m_rows test comes first so that entryAt(0) is not asked of an empty log.
    const bool sameRun = m_rows > 0 && log.size() >= m_rows && log.entryAt(0).id() == m_log.entryAt(0).id();
    if (!sameRun) {
        if (m_rows == 0 && log.isEmpty()) {
            m_log = std::move(log);
            return;
        }
        beginResetModel();
        m_log = std::move(log);
        m_rows = int(m_log.size());
        m_pending.clear();
        for (int row = 0; row < m_rows; ++row)
            if (!m_log.entryAt(row).isClosed()) m_pending.push_back(row);
        endResetModel();
        return;
    }
    // m_rows keeps the old count while closings are reported, so listeners to dataChanged see no
    // unannounced row.
    m_log = std::move(log);
    // Closings first, on the rows already shown; the pending list stays in row order.
    std::size_t kept = 0;
    for (const int row : m_pending) {
        if (m_log.entryAt(row).isClosed()) {
            const QModelIndex i = index(row);
            emit dataChanged(i, i);
        } else {
            // Compacts in place: from {2, 5, 6} with 5 closed, 6 moves to slot 1, leaving {2, 6}.
            m_pending[kept++] = row;
        }
    }
    m_pending.resize(kept);
    const int total = int(m_log.size());
    if (total > m_rows) {
        beginInsertRows({}, m_rows, total - 1);
        for (int row = m_rows; row < total; ++row)
            if (!m_log.entryAt(row).isClosed()) m_pending.push_back(row);
        // Raised before endInsertRows, whose rowsInserted listeners read the new count.
        m_rows = total;
        endInsertRows();
    }
}

} // namespace ostrel
