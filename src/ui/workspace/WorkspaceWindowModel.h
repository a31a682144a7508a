#pragma once

// The rules of the workspace window, apart from its widgets: which tab is active and what the
// window is titled, how the saved files split into favourites and the rest, closing a tab with
// the unsaved-changes question, the replay export's progress, and resolving sync conflicts.
// The file actions live in `WorkflowFileActions`, which the model owns.
//
// Main thread only. The model keeps the services for as long as it lives; a conflict resolution
// that finishes after the model is gone still reports a failure through the toasts.

#include "ui/workspace/WorkflowFileActions.h"
#include "workspace/CloudSyncState.h"
#include "workspace/WorkflowEditorTab.h"
#include "workspace/WorkflowFile.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace ostrel {

class FavoritesStore;
class ToastCenter;
class WorkflowWorkspace;
class WorkspaceCloudSync;
class WorkspacePrompter;

class WorkspaceWindowModel {
public:
    struct Services {
        std::shared_ptr<WorkflowWorkspace> workspace;
        std::shared_ptr<FavoritesStore> favorites;
        std::shared_ptr<WorkspaceCloudSync> cloudSync;
        std::shared_ptr<ToastCenter> toasts;
        std::shared_ptr<WorkspacePrompter> prompter;
        std::function<void(const QString& path)> reveal;
        std::function<void(const QString& path)> share;
    };

    struct FileLists {
        QList<WorkflowFile> favorited;
        QList<WorkflowFile> others;
    };

    // What a progress notification asks of the export bar.
    struct ProgressUpdate {
        enum class Kind { ignore, show, hide };
        Kind kind = Kind::ignore;
        double value = 0;
    };

    explicit WorkspaceWindowModel(Services services);

    const Services& services() const { return m_services; }
    WorkflowFileActions& fileActions() { return m_actions; }

    // The open tab whose id is the active one; none when no id is active or no tab has it.
    WorkflowEditorTabPtr activeTab() const;
    static QString displayTitle(const WorkflowEditorTab& tab);
    QString windowTitle() const;
    QString windowSubtitle() const;

    // Saved files whose file name is a favourite, and the rest; each newest first.
    static FileLists splitFiles(const QList<WorkflowFile>& savedFiles, const QSet<QString>& favoriteNames);
    FileLists fileLists() const;

    void selectTab(const QUuid& id);
    void showWorkspaceHome();
    void newWorkflow();
    // Closes at once when clean; otherwise asks Save / Cancel / Don't Save.
    void requestCloseTab(const WorkflowEditorTabPtr& tab);

    static ProgressUpdate progressUpdate(const QVariantMap& userInfo);
    // Within 0...1; what is not a number draws full.
    static double clampedProgress(double progress);

    QList<SyncConflict> pendingConflicts() const;
    // Starts the resolution unless one of the same conflict is still running. A failure keeps
    // the conflict listed and says so in a toast.
    void resolveConflict(const SyncConflict& conflict, ConflictResolution resolution);
    bool isResolving(const QUuid& conflictId) const { return m_resolving->contains(conflictId); }

private:
    Services m_services;
    WorkflowFileActions m_actions;
    std::shared_ptr<QSet<QUuid>> m_resolving = std::make_shared<QSet<QUuid>>();
};

} // namespace ostrel
