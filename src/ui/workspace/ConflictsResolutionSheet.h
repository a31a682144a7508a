#pragma once

// The sheet in which the user settles the pending sync conflicts one file at a time: each row
// shows the file and both modification dates and offers "Keep This Computer", "Keep Drive" and
// "Keep Both". The sheet changes nothing itself: choices go to `onResolve`, closing to
// `onClose`; the window rebuilds the rows from the pending conflicts as they change.

#include "workspace/CloudSyncState.h"

#include <QDialog>
#include <QList>

#include <functional>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace ostrel {

class PillButton;

class ConflictsResolutionRow : public QWidget {
    Q_OBJECT
public:
    ConflictsResolutionRow(SyncConflict conflict, std::function<void(ConflictResolution)> onResolve,
                           QWidget* parent = nullptr);
    const SyncConflict& conflict() const { return m_conflict; }
    QLabel* nameLabel() const { return m_name; }
    QLabel* localDateLabel() const { return m_localDate; }
    QLabel* remoteDateLabel() const { return m_remoteDate; }
    // "Keep This Computer", "Keep Drive", "Keep Both".
    QList<PillButton*> buttons() const { return m_buttons; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    SyncConflict m_conflict;
    QLabel* m_name = nullptr;
    QLabel* m_localDate = nullptr;
    QLabel* m_remoteDate = nullptr;
    QList<PillButton*> m_buttons;
};

class ConflictsResolutionSheet : public QDialog {
    Q_OBJECT
public:
    ConflictsResolutionSheet(std::function<void(const SyncConflict&, ConflictResolution)> onResolve,
                             std::function<void()> onClose, QWidget* parent = nullptr);

    void setConflicts(const QList<SyncConflict>& conflicts);
    QLabel* countLabel() const { return m_count; }
    QList<ConflictsResolutionRow*> rows() const { return m_rows; }
    // Null while there are conflicts.
    QWidget* emptyState() const { return m_empty; }
    QAbstractButton* closeButton() const { return m_closeButton; }
    QAbstractButton* footerCloseButton() const { return m_footerClose; }

protected:
    void reject() override;

private:
    std::function<void(const SyncConflict&, ConflictResolution)> m_onResolve;
    std::function<void()> m_onClose;
    QLabel* m_count = nullptr;
    QVBoxLayout* m_list = nullptr;
    QList<ConflictsResolutionRow*> m_rows;
    QWidget* m_empty = nullptr;
    QAbstractButton* m_closeButton = nullptr;
    QAbstractButton* m_footerClose = nullptr;
};

} // namespace ostrel
