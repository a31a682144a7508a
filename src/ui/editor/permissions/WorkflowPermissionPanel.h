#pragma once

// The permanent place, outside a run, where the user reviews the workflow's outside-reaching
// nodes: each with its summary, an Approve / Skip choice kept in the permission store for the
// workflow's file, and a button that deletes the node (one undo step, its stored decision gone
// with it). An unsaved workflow has nowhere to keep choices: its rows read Approve, a Skip picked
// there snaps back at once, and a line asks the user to save first.
//
// Follows the document and the file through the frame's mirrors and the store through its own
// observed value, rebuilding its rows when the gated nodes change and re-reading the choices
// whenever anything changes. While the editor is locked the list is dimmed to 0.55 and inert.
// Main thread only.

#include "state/RxObservedValue.h"
#include "ui/editor/permissions/WorkflowPermissionInfo.h"
#include "workflow/model/WorkflowBloc.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QStackedLayout;

namespace ostrel {

class BrandSegmentedControl;
class EmptyStateView;

class WorkflowPermissionPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal lockedOpacity = 0.55;
    static constexpr int choiceMaximumWidth = 170;

    static inline const QString intro = QStringLiteral(
        "These steps reach outside the app. Approve the ones you trust; Skip leaves a step in place but bypasses "
        "it at run time.");
    static inline const QString saveHint = QStringLiteral("Save the workflow to remember these choices.");

    using DocumentMirror = RxObservedValue<WorkflowDocument>;
    using FileMirror = RxObservedValue<std::optional<QString>>;

    // `store` none: the application's shared store.
    WorkflowPermissionPanel(std::shared_ptr<WorkflowBloc> bloc, DocumentMirror& doc, FileMirror& currentFile,
                            bool locked, WorkflowPermissionStore* store = nullptr, QWidget* parent = nullptr);

    void setLocked(bool locked);
    bool isLockedShown() const { return m_locked; }

    // What is shown, for hosts and tests.
    EmptyStateView* emptyState() const { return m_empty; }
    QScrollArea* list() const { return m_list; }
    QWidget* saveHintLabel() const { return m_saveHint; }
    int rowCount() const { return int(m_rows.size()); }
    QUuid rowNode(int index) const;
    BrandSegmentedControl* choiceControl(int index) const;
    QAbstractButton* deleteButton(int index) const;

private:
    struct Row {
        QUuid id;
        QPointer<BrandSegmentedControl> choice;
        QPointer<QAbstractButton> remove;
    };

    void refresh();
    void rebuild(const QList<WorkflowPermissionInfo::GatedNode>& gated, bool hasKey);
    void applyLock();
    // The choice to show for the node: its stored decision, approve without one.
    WorkflowNodePermission shownDecision(const QUuid& id) const;
    void write(const QUuid& id, WorkflowNodePermission decision);
    void remove(const QUuid& id);

    std::shared_ptr<WorkflowBloc> m_bloc;
    QPointer<DocumentMirror> m_doc;
    QPointer<FileMirror> m_currentFile;
    WorkflowPermissionStore* m_store;
    // Held so the panel redraws whenever the store publishes.
    RxObservedValue<WorkflowPermissionStore::State>* m_perms = nullptr;
    bool m_locked = false;

    QStackedLayout* m_stack = nullptr;
    EmptyStateView* m_empty = nullptr;
    QScrollArea* m_list = nullptr;
    QWidget* m_saveHint = nullptr;
    QList<Row> m_rows;
    QList<WorkflowPermissionInfo::GatedNode> m_shown;
    bool m_shownHasKey = false;
    bool m_built = false;
};

} // namespace ostrel
