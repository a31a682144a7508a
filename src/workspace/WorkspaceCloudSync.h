#pragma once

// The sync engine between the workspace folder and a folder on Google Drive. It owns the sync
// state and its file, publishes the status the workspace window shows, runs the auto-sync
// triggers while the user's setting is on, and resolves the recorded conflicts on the user's
// command. Resolving is the only thing that moves files: one bundle at a time, as a ZIP archive
// held in memory.
//
// There is no whole-folder sync pass: a sync attempt only reports why it cannot run, and a
// trigger stops after checking its conditions; both are where such a pass would begin.
//
// Main thread only. One instance lives as long as the application; triggers and pending
// resolutions hold it weakly and do nothing once it is gone.

#include "rx/Disposable.h"
#include "rx/Relay.h"
#include "rx/Scheduler.h"
#include "rx/Single.h"
#include "workspace/CloudSyncState.h"
#include "workspace/CloudSyncStatus.h"
#include "workspace/DriveClient.h"
#include "workspace/GoogleAuthStore.h"
#include "workspace/WorkflowWorkspace.h"

#include <QDateTime>
#include <QString>

#include <cstddef>
#include <memory>
#include <optional>

namespace ostrel {

class WorkspaceCloudSync : public std::enable_shared_from_this<WorkspaceCloudSync> {
    struct Passkey {};

public:
    static constexpr rx::Duration savedFilesDelay{5000};
    static constexpr rx::Duration syncInterval{180000};

    // Loads the state from the workspace folder's state file (the empty state when it is missing
    // or damaged) and writes nothing; removes the temporary files of state saves that an earlier
    // run left when it was killed. Starts no trigger.
    static std::shared_ptr<WorkspaceCloudSync> create(std::shared_ptr<GoogleAuthStore> auth,
                                                      std::shared_ptr<DriveClient> drive,
                                                      WorkflowWorkspacePtr workspace,
                                                      rx::SchedulerPtr scheduler = rx::mainScheduler());
    WorkspaceCloudSync(Passkey, std::shared_ptr<GoogleAuthStore> auth, std::shared_ptr<DriveClient> drive,
                       WorkflowWorkspacePtr workspace, rx::SchedulerPtr scheduler);
    WorkspaceCloudSync(const WorkspaceCloudSync&) = delete;
    WorkspaceCloudSync& operator=(const WorkspaceCloudSync&) = delete;

    // The folder made in the user's own Drive for the workspace.
    static const QString& userFolderName(); // "Ostrel Workspace"

    rx::OwnedRelay<CloudSyncStatus, WorkspaceCloudSync> status{CloudSyncStatus::idle()};
    // The sync state again after each change of it (a resolved conflict, the Drive folder found),
    // so that views showing the pending conflicts follow them; starts with the loaded state.
    rx::OwnedRelay<CloudSyncState, WorkspaceCloudSync> stateRelay{CloudSyncState{}};

    const CloudSyncState& state() const { return m_state; }
    const QString& stateURL() const { return m_stateURL; }
    const CloudSyncTarget& activeTarget() const { return m_activeTarget; }

    // Follows the user's auto-sync setting: a value that differs from the current one is stored,
    // then starts (true) or stops (false) the triggers; an equal value changes nothing.
    void setAutoSyncEnabled(bool enabled);
    bool isAutoSyncEnabled() const { return m_autoSyncEnabled; }
    // Installs the three triggers (sign-in, 5 s after the file list changes, every 180 s),
    // replacing any already running.
    void startAutoSync();
    void stopAutoSync();
    // How many times a trigger found auto-sync on and a user signed in: the moments a sync pass
    // would have begun.
    std::size_t autoSyncRequestCount() const { return m_autoSyncRequests; }

    // Publishes why no sync can run: "Not signed in to Google." or, with a user, "Drive
    // permission not granted. Re-connect from Settings.". Touches nothing else.
    void syncNow();

    // Resolves one conflict as the user chose. On success the conflict leaves the pending list,
    // the file's entry is set, the state file is written and the workspace reloaded; a failure
    // changes none of these and leaves the files on disk as they were.
    rx::Single<rx::Unit> resolve(const SyncConflict& conflict, ConflictResolution resolution);

    // The Drive folder to sync into: the stored one, the shared target's, or "Ostrel Workspace"
    // under the user's Drive root, found or created. Stored in memory, saved with the next
    // successful resolution.
    rx::Single<QString> targetFolderId();

    // Defined by tests only: publishes the statuses of a sync pass, which this engine does not run.
    struct TestSeam;

    // The item's own modification date (a bundle's folder, not its contents).
    static std::optional<QDateTime> localModifiedDate(const QString& path);
    // "<name without its last extension> (conflict yyyy-MM-dd HH-mm)" in local time, Gregorian
    // calendar and ASCII digits whatever the user's locale.
    static QString conflictCopyName(const QString& fileName, const QDateTime& date);
    // One plain name of an item directly inside the workspace folder: not empty, no "/" or NUL,
    // not "." or "..", not hidden (hidden names are the engine's own files).
    static bool isPlainFileName(const QString& name);

private:
    void checkAutoSync();
    rx::Single<rx::Unit> keepLocal(const SyncConflict& conflict, const QString& folderId);
    rx::Single<rx::Unit> keepRemote(const SyncConflict& conflict);
    rx::Single<rx::Unit> keepBoth(const SyncConflict& conflict);
    rx::Result<rx::Unit> installRemoteCopy(const SyncConflict& conflict, const QByteArray& archive, bool keepLocalCopy);
    void reloadCleanTabs(const QString& path);
    void finishResolution(const SyncConflict& conflict, const CloudSyncEntry& entry);
    void publishState() { stateRelay.accept(m_state); }
    QString localPath(const SyncConflict& conflict) const;

    std::shared_ptr<GoogleAuthStore> m_auth;
    std::shared_ptr<DriveClient> m_drive;
    WorkflowWorkspacePtr m_workspace;
    rx::SchedulerPtr m_scheduler;
    CloudSyncTarget m_activeTarget = CloudSyncTarget::userPrivate();
    bool m_autoSyncEnabled = false;
    CloudSyncState m_state;
    QString m_stateURL;
    rx::DisposeBag m_autoSyncBag;           // saved-files and interval triggers
    rx::DisposeBag m_autoSyncCancellables;  // sign-in trigger
    std::size_t m_autoSyncRequests = 0;
};

using WorkspaceCloudSyncPtr = std::shared_ptr<WorkspaceCloudSync>;

} // namespace ostrel
