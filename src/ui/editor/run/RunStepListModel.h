#pragma once

// The run log as a list model for the step list. Each new value of the executor's run log is
// compared with the one shown by what can have changed only: entries added since (rows
// inserted) and entries shown pending that have closed since (data changed). Entries never
// change once closed and never move, so a long log costs nothing per update for its old rows.
// A value of another run (the first entry differs, or the log shrank) resets the model.

#include "workflow/executor/WorkflowRunLog.h"

#include <QAbstractListModel>

#include <vector>

namespace ostrel {

class RunStepListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { StepIdRole = Qt::UserRole + 1, NodeIdRole, ClosedRole };

    explicit RunStepListModel(QObject* parent = nullptr);

    // Shows `log`, announcing only what differs from the value shown before.
    void setLog(WorkflowRunLog log);
    const WorkflowRunLog& log() const { return m_log; }
    WorkflowRunLog::EntryView entry(int row) const { return m_log.entryAt(row); }
    // Rows shown pending, oldest first: what the next update looks at besides new entries.
    const std::vector<int>& pendingRows() const { return m_pending; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    WorkflowRunLog m_log;
    int m_rows = 0;
    std::vector<int> m_pending;
};

} // namespace ostrel
