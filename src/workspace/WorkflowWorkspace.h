#pragma once

// The workspace: the folder in which the user's workflows live ("Workflows" in the application's
// data folder) and the editor tabs open on them. It lists the folder for the workspace window
// (newest first), keeps the open tabs and which one is active, and carries out every file
// operation on workflows: open (copying a file from outside into the folder first), new tab, tab
// from a template, save, import, rename, duplicate, delete and close.
//
// Main thread only. One instance lives as long as the application. Paths are local file paths;
// tabs are matched to files by their normalised paths (absolute, clean, links resolved), so the
// same file reached by another spelling is the same file.

#include "ble/BLEDevice.h"
#include "rx/Disposable.h"
#include "rx/Relay.h"
#include "rx/Result.h"
#include "rx/Scheduler.h"
#include "workflow/model/WorkflowTemplate.h"
#include "workspace/RecentWorkflows.h"
#include "workspace/ToastPresenter.h"
#include "workspace/WorkflowEditorTab.h"
#include "workspace/WorkflowFile.h"
#include "workspace/WorkflowFileCache.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <future>
#include <memory>
#include <optional>

namespace ostrel {

class WorkflowWorkspace : public std::enable_shared_from_this<WorkflowWorkspace> {
    struct Passkey {};

public:
    struct Services {
        std::shared_ptr<BLEDevice> bleDevice;
        // None: messages are dropped.
        std::shared_ptr<ToastPresenter> toasts;
        // None: a list of the workspace's own.
        std::shared_ptr<RecentWorkflows> recentWorkflows;
        // Empty: defaultWorkspaceURL().
        QString workspaceFolder;
        // Times the tabs' autosave and runs.
        rx::SchedulerPtr scheduler = rx::mainScheduler();
    };

    // Builds the workspace, creates its folder when missing and lists it.
    static std::shared_ptr<WorkflowWorkspace> create(Services services);
    // The same, with the folder listed on a pool thread while the caller goes on with other
    // work: `savedFiles` holds the listing once `finishListing` has returned, and nothing else of
    // the workspace may be used before that.
    static std::shared_ptr<WorkflowWorkspace> createListingAside(Services services);
    WorkflowWorkspace(Passkey, Services services);
    WorkflowWorkspace(const WorkflowWorkspace&) = delete;
    WorkflowWorkspace& operator=(const WorkflowWorkspace&) = delete;
    ~WorkflowWorkspace();

    // Waits for the listing begun by `createListingAside` and publishes it; nothing to do when
    // none is under way.
    void finishListing();

    // "Workflows" in the application's data folder.
    static QString defaultWorkspaceURL();

    // Read and followed by everyone, written only by the workspace's operations below.
    rx::OwnedRelay<QList<WorkflowFile>, WorkflowWorkspace> savedFiles{QList<WorkflowFile>()};
    rx::OwnedRelay<QList<WorkflowEditorTabPtr>, WorkflowWorkspace> openTabs{QList<WorkflowEditorTabPtr>()};
    rx::OwnedRelay<std::optional<QUuid>, WorkflowWorkspace> activeTabId{std::nullopt};

    const QString& workspaceURL() const { return m_workspaceURL; }
    const std::shared_ptr<BLEDevice>& bleDevice() const { return m_bleDevice; }
    const std::shared_ptr<RecentWorkflows>& recentWorkflows() const { return m_recent; }
    // The tab with `id`, if open.
    WorkflowEditorTabPtr tab(const QUuid& id) const;

    // Lists the folder again and publishes `savedFiles`. Never fails.
    void reload();

    // Writes the tab's workflow as a bundle and returns where: a never-saved tab goes to a new
    // name in the folder (`name`, cleaned, or "Workflow"), a bundle in place, a JSON file becomes a
    // bundle beside it (the JSON file is removed only when it lies inside the workspace).
    rx::Result<QString> save(WorkflowEditorTab& tab, const std::optional<QString>& name = std::nullopt);

    // Shows the file in a tab: the tab already open on it, or a new one. A file from outside is
    // imported first and the copy opened. Failures become toasts and give none.
    WorkflowEditorTabPtr open(const QString& path);
    WorkflowEditorTabPtr newTab();
    WorkflowEditorTabPtr openTemplate(const WorkflowTemplate& workflowTemplate);
    // Closes without saving or asking, stops the tab's executor and moves the active tab.
    void closeTab(const QUuid& id);
    // The tab the user picked, or none for the workspace's home; the id is taken as given.
    void selectTab(const std::optional<QUuid>& id);

    // Copies the file into the folder under a free name; toasts the outcome. None on failure.
    std::optional<QString> importFile(const QString& path);
    // Renames the file within the folder; returns the new path (the old one when nothing changed).
    rx::Result<QString> rename(const QString& path, const QString& newName);
    // Copies the file as "<name> copy" (then " 2", " 3"...) in the folder.
    rx::Result<QString> duplicate(const QString& path);
    // Removes the file and closes the tabs showing it, without activating another.
    rx::Result<rx::Unit> deleteFile(const QString& path);

    // Whether `path` lies inside the folder (the folder itself does not).
    bool contains(const QString& path) const;
    // The first free "<base>.<ext>", "<base> 2.<ext>", ... in the folder.
    QString uniqueFileURL(const QString& baseName, const QString& pathExtension) const;

    // Absolute, clean, with every link in the existing part of the path resolved; the part that
    // does not exist (yet, or any more) is kept as written.
    static QString normalizedPath(const QString& path);

private:
    void createFolderIfNeeded();
    void observeTab(const WorkflowEditorTabPtr& tab);
    void appendAndActivate(const WorkflowEditorTabPtr& tab);
    WorkflowEditorTabPtr makeTab() const;
    void postToast(const QString& message, const QString& symbol) const;
    // importFile for a path that came in already (cleanOutsidePath).
    std::optional<QString> importCleanPath(const QString& path);

    std::shared_ptr<BLEDevice> m_bleDevice;
    std::shared_ptr<ToastPresenter> m_toasts;
    std::shared_ptr<RecentWorkflows> m_recent;
    rx::SchedulerPtr m_scheduler;
    QString m_workspaceURL;
    WorkflowFileCache m_cache;
    // The listing under way on a pool thread, which alone uses `m_cache` until it is done.
    std::future<QList<WorkflowFile>> m_listing;
    rx::DisposeBag m_bag;
};

using WorkflowWorkspacePtr = std::shared_ptr<WorkflowWorkspace>;

} // namespace ostrel
