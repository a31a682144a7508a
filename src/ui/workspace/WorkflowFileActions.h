#pragma once

// What the workspace window does to saved workflow files when the grid or a card asks: delete
// one or several (after asking), rename, duplicate, reveal and share; the error alert they share;
// the newest-first order of the lists. Each action makes one call to the workspace, keeps the
// favourites in step with file names only after that call succeeded, and reports the outcome by
// toast or alert. Main thread only; the questions are modal.

#include "rx/Error.h"
#include "workspace/WorkflowFile.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace ostrel {

class FavoritesStore;
class ToastCenter;
class WorkflowWorkspace;
class WorkspacePrompter;

class WorkflowFileActions {
public:
    struct Services {
        std::shared_ptr<WorkflowWorkspace> workspace;
        std::shared_ptr<FavoritesStore> favorites;
        std::shared_ptr<ToastCenter> toasts;
        std::shared_ptr<WorkspacePrompter> prompter;
        // Shows the file in the desktop's file manager.
        std::function<void(const QString& path)> reveal;
        // Offers the file's share menu at the pointer.
        std::function<void(const QString& path)> share;
    };

    explicit WorkflowFileActions(Services services);

    void deleteFile(const WorkflowFile& file);
    // False without asking for an empty list, false when the user declines; true once the
    // deletion went ahead, whatever failed on the way.
    bool deleteFiles(const QList<WorkflowFile>& files);
    void renameFile(const WorkflowFile& file, const QString& newName);
    void duplicateFile(const WorkflowFile& file);
    void revealFile(const WorkflowFile& file);
    void shareFile(const WorkflowFile& file);

    // One warning alert: `title`, the error's description and "OK".
    void showErrorAlert(const Error& error, const QString& title);

    // Later modification first; equal dates keep their order.
    static QList<WorkflowFile> sortedNewestFirst(QList<WorkflowFile> files);
    // The favourites key of a workflow path: its file name with the extension.
    static QString favoriteName(const QString& path);

private:
    Services m_services;
};

} // namespace ostrel
