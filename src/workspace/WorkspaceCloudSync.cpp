/*
 * Settles conflicts between workflow files in the workspace folder and their copies on Drive, and
 * runs the triggers that count auto-sync requests. A resolution checks the file name, obtains the
 * target folder id, then uploads the local file or downloads and installs the remote one. These
 * routes meet in finishResolution, which updates m_state, the record shared by the methods and
 * loaded once at construction, and reloads the workspace. Asynchronous steps hold a weak pointer
 * and lock it again when they run, so a pending transfer does not keep the engine alive and ends
 * in the engineGone error if it has been destroyed.
 */
#include "workspace/WorkspaceCloudSync.h"

#include "storage/LocalItems.h"
#include "storage/OutsidePath.h"
#include "workflow/model/WorkflowBundle.h"
#include "workspace/BundleArchive.h"
#include "workspace/CloudSyncError.h"
#include "workspace/WorkspaceSaveLeftovers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>

#include <sys/stat.h>

namespace ostrel {
namespace {

using Weak = std::weak_ptr<WorkspaceCloudSync>;

Error engineGone() {
    return makeCloudSyncError(CloudSyncError::engineGone, QStringLiteral("The sync engine has shut down."));
}

// Reduces the listing to bare names, in list order, so that two listings can be compared.
// cleanPath drops a trailing slash first: QFileInfo would give an empty fileName for
// "/w/A.ostrel/", but gives "A.ostrel" for "/w/A.ostrel".
QStringList fileNames(const QList<WorkflowFile>& files) {
    QStringList names;
    names.reserve(files.size());
    for (const WorkflowFile& f : files) names << QFileInfo(QDir::cleanPath(f.url)).fileName();
    return names;
}

} // namespace

std::shared_ptr<WorkspaceCloudSync> WorkspaceCloudSync::create(std::shared_ptr<GoogleAuthStore> auth,
                                                               std::shared_ptr<DriveClient> drive,
                                                               WorkflowWorkspacePtr workspace,
                                                               rx::SchedulerPtr scheduler) {
    // The object has to be owned by a shared_ptr before startAutoSync, targetFolderId or a
    // resolution runs, because they take weak_from_this, which cannot be locked without such an
    // owner. For the same reason the constructor must not call them.
    return std::make_shared<WorkspaceCloudSync>(Passkey{}, std::move(auth), std::move(drive), std::move(workspace),
                                                std::move(scheduler));
}

// The path of the state file is built from m_workspace, not from the parameter, which has been
// moved from by then. Members are initialised in the order of their declaration, so m_workspace
// must stay declared ahead of m_stateURL. A null scheduler becomes the main one.
WorkspaceCloudSync::WorkspaceCloudSync(Passkey, std::shared_ptr<GoogleAuthStore> auth,
                                       std::shared_ptr<DriveClient> drive, WorkflowWorkspacePtr workspace,
                                       rx::SchedulerPtr scheduler)
    : m_auth(std::move(auth)),
      m_drive(std::move(drive)),
      m_workspace(std::move(workspace)),
      m_scheduler(scheduler ? std::move(scheduler) : rx::mainScheduler()),
      m_stateURL(joinOutsideName(m_workspace->workspaceURL(), cloudSyncStateFileName())) {
    // Built once at start-up, before any save of the state: a temporary file of a save that
    // was killed half-way is all that can be left.
    removeAtomicWriteLeftovers(m_workspace->workspaceURL(), cloudSyncStateFileName());
    m_state = loadSyncState(m_stateURL);
    publishState();
}

const QString& WorkspaceCloudSync::userFolderName() {
    static const QString name = QStringLiteral("Ostrel Workspace");
    return name;
}

void WorkspaceCloudSync::setAutoSyncEnabled(bool enabled) {
    if (enabled == m_autoSyncEnabled) return;
    // Set before startAutoSync, whose closing call to checkAutoSync returns without counting while
    // the flag is still false.
    m_autoSyncEnabled = enabled;
    if (enabled) startAutoSync();
    else stopAutoSync();
}

void WorkspaceCloudSync::startAutoSync() {
    // Drops earlier subscriptions and the timer, so a repeated start does not leave two sets
    // firing side by side.
    stopAutoSync();
    const Weak weak = weak_from_this();
    auto check = [weak] {
        if (auto self = weak.lock()) self->checkAutoSync();
    };

    // A change to no user is no reason to sync.
    m_autoSyncCancellables += m_auth->currentUser.asObservable()
                                  .skip(1)
                                  .observeOnMain()
                                  .filter([](const std::optional<SignedInUser>& user) { return user.has_value(); })
                                  .subscribe([check](const std::optional<SignedInUser>&) { check(); });
    // The relay replays its current list, so this also fires once shortly after every start.
    m_autoSyncBag += m_workspace->savedFiles.asObservable()
                         .map(&fileNames)
                         .distinctUntilChanged()
                         .debounce(savedFilesDelay, m_scheduler)
                         .subscribe([check](const QStringList&) { check(); });
    m_autoSyncBag += m_scheduler->schedulePeriodic(syncInterval, check);
    // The first check is made directly, for the user who is signed in already; the sign-in
    // subscription above skips the value it is given at the start.
    checkAutoSync();
}

void WorkspaceCloudSync::stopAutoSync() {
    m_autoSyncBag.reset();
    m_autoSyncCancellables.reset();
}

// The single gate for the sign-in, file list, timer and start triggers. The timer keeps running
// while nobody is signed in, so the user is looked up here at each call.
void WorkspaceCloudSync::checkAutoSync() {
    if (!m_autoSyncEnabled || !m_auth->currentUser.value()) return;
    // A whole-folder sync pass would begin here; this system has none.
    ++m_autoSyncRequests;
}

void WorkspaceCloudSync::syncNow() {
    const QString message = m_auth->currentUser.value()
                                ? QStringLiteral("Drive permission not granted. Re-connect from Settings.")
                                : QStringLiteral("Not signed in to Google.");
    status.accept(CloudSyncStatus::failed(message, QDateTime::currentDateTimeUtc()));
}

// Gives the Drive folder id from the first source that has one: the id remembered in m_state, the
// active target when it is shared, or the user's own folder under root. The remembered id wins, so
// code that changes the active target must also clear that id for the change to take effect.
rx::Single<QString> WorkspaceCloudSync::targetFolderId() {
    const Weak weak = weak_from_this();
    return rx::Single<QString>::create([weak](const rx::Single<QString>::Callback& done) -> rx::Disposable {
        auto self = weak.lock();
        if (!self) {
            done(engineGone());
            return {};
        }
        if (self->m_state.targetFolderId) {
            done(*self->m_state.targetFolderId);
            return {};
        }
        if (self->m_activeTarget.target == CloudSyncTarget::Case::shared) {
            self->m_state.targetFolderId = self->m_activeTarget.folderId;
            self->publishState();
            done(self->m_activeTarget.folderId);
            return {};
        }
        return self->m_drive->ensureFolder(userFolderName(), QStringLiteral("root"))
            .subscribe([weak, done](rx::Result<DriveFile> folder) {
                // A failure is passed on and nothing is remembered, so the next call asks Drive
                // again.
                if (!folder) return done(folder.error());
                if (auto self = weak.lock()) {
                    self->m_state.targetFolderId = folder.value().id;
                    self->publishState();
                }
                // The id is delivered even if the engine has gone in the meantime; only
                // remembering it needs the engine.
                done(folder.value().id);
            });
    });
}

// The lambdas capture the conflict by value, since they can run after the caller's reference has
// ended and because finishResolution removes the matching element from pendingConflicts.
rx::Single<rx::Unit> WorkspaceCloudSync::resolve(const SyncConflict& conflict, ConflictResolution resolution) {
    const Weak weak = weak_from_this();
    return rx::Single<rx::Unit>::create([weak, conflict, resolution](const rx::Single<rx::Unit>::Callback& done)
                                            -> rx::Disposable {
        auto self = weak.lock();
        if (!self) {
            done(engineGone());
            return {};
        }
        // The name comes from a file on disk: anything but one plain name could lead the
        // transfer outside the workspace folder or over the engine's own files.
        if (!isPlainFileName(conflict.localName)) {
            done(makeCloudSyncError(CloudSyncError::unsafeConflictName,
                                    QStringLiteral("The conflict names no workflow file of the workspace: \u201C%1\u201D.")
                                        .arg(conflict.localName)));
            return {};
        }
        auto work = self->targetFolderId().flatMap([weak, conflict, resolution](const QString& folderId) {
            auto self = weak.lock();
            if (!self) return rx::Single<rx::Unit>::error(engineGone());
            switch (resolution) {
            case ConflictResolution::keepLocal: return self->keepLocal(conflict, folderId);
            case ConflictResolution::keepRemote: return self->keepRemote(conflict);
            case ConflictResolution::keepBoth: break;
            }
            return self->keepBoth(conflict);
        });
        return work.subscribe(done);
    });
}

// Packs the local file before any transfer starts, so a file that cannot be zipped ends the
// resolution with the conflict still pending. The recorded id and remote time come from Drive's
// answer to the upload, not from the conflict, whose remote time describes the copy before it.
rx::Single<rx::Unit> WorkspaceCloudSync::keepLocal(const SyncConflict& conflict, const QString& folderId) {
    const QString local = localPath(conflict);
    auto archive = zipBundleInMemory(local);
    if (!archive) return rx::Single<rx::Unit>::error(archive.error());
    const Weak weak = weak_from_this();
    return m_drive
        ->uploadFile(conflict.localName + QStringLiteral(".zip"), archive.value(), QStringLiteral("application/zip"),
                     folderId, conflict.driveFileId)
        .flatMap([weak, conflict, local](const DriveFile& uploaded) {
            auto self = weak.lock();
            if (!self) return rx::Single<rx::Unit>::error(engineGone());
            const CloudSyncEntry entry{uploaded.id, uploaded.modifiedTime,
                                       localModifiedDate(local).value_or(conflict.localModifiedAt)};
            self->finishResolution(conflict, entry);
            return rx::Single<rx::Unit>::just(rx::Unit{});
        });
}

// Passes false for keepLocalCopy: the local file is not moved aside but replaced by the download.
// A failed download returns before anything local is touched.
rx::Single<rx::Unit> WorkspaceCloudSync::keepRemote(const SyncConflict& conflict) {
    const Weak weak = weak_from_this();
    return m_drive->downloadFile(conflict.driveFileId).flatMap([weak, conflict](const QByteArray& archive) {
        auto self = weak.lock();
        if (!self) return rx::Single<rx::Unit>::error(engineGone());
        if (auto r = self->installRemoteCopy(conflict, archive, false); !r) return rx::Single<rx::Unit>::error(r.error());
        return rx::Single<rx::Unit>::just(rx::Unit{});
    });
}

// Downloads first: a failed download leaves the local file where it is.
rx::Single<rx::Unit> WorkspaceCloudSync::keepBoth(const SyncConflict& conflict) {
    const Weak weak = weak_from_this();
    return m_drive->downloadFile(conflict.driveFileId).flatMap([weak, conflict](const QByteArray& archive) {
        auto self = weak.lock();
        if (!self) return rx::Single<rx::Unit>::error(engineGone());
        if (auto r = self->installRemoteCopy(conflict, archive, true); !r) return rx::Single<rx::Unit>::error(r.error());
        return rx::Single<rx::Unit>::just(rx::Unit{});
    });
}

// Puts the downloaded archive in the place of the local file: stage, optionally rename the local
// file, commit, reload tabs, record. Once staging has succeeded, each failing exit must discard
// the staged bundle, and the conflict stays pending because finishResolution is reached only after
// the commit.
rx::Result<rx::Unit> WorkspaceCloudSync::installRemoteCopy(const SyncConflict& conflict, const QByteArray& archive,
                                                           bool keepLocalCopy) {
    const QString local = localPath(conflict);
    // Checked and unpacked beside the target before the local copy is touched.
    auto staged = stageDownloadedBundle(archive, local);
    if (!staged) return staged.error();
    const QString staging = staged.value();

    // Stays empty unless the local file was moved aside, and so also tells the failure path below
    // whether there is a rename to undo.
    std::optional<QString> movedTo;
    if (keepLocalCopy) {
        auto renamed = m_workspace->rename(local, conflictCopyName(conflict.localName, conflict.localModifiedAt));
        if (!renamed) {
            discardStagedBundle(staging);
            return renamed.error();
        }
        if (itemExists(local)) {
            // The rename left the file where it was: installing now would overwrite the copy
            // the user chose to keep.
            discardStagedBundle(staging);
            return makeWorkflowFileError(WorkflowFileError::writeFailed,
                                         QStringLiteral("Couldn't move \u201C%1\u201D aside.").arg(conflict.localName));
        }
        movedTo = renamed.value();
    }
    if (auto r = commitStagedBundle(staging, local); !r) {
        discardStagedBundle(staging);
        // The local copy goes back to its own name, so a failure changes nothing.
        if (movedTo) (void)m_workspace->rename(*movedTo, QFileInfo(conflict.localName).completeBaseName());
        return r.error();
    }
    reloadCleanTabs(local);
    // Read after the commit, so the local time recorded is that of the installed copy and not of
    // the one it replaced.
    const CloudSyncEntry entry{conflict.driveFileId, conflict.remoteModifiedAt,
                               localModifiedDate(local).value_or(QDateTime::currentDateTimeUtc())};
    finishResolution(conflict, entry);
    return rx::Unit{};
}

// A tab still showing the replaced document would write it back over the new copy with its next
// autosave; tabs without unsaved edits take the new copy. Tabs with edits keep them.
void WorkspaceCloudSync::reloadCleanTabs(const QString& path) {
    // Both sides are normalised, so a tab that reached the file through a link or another spelling
    // is still found.
    const QString target = WorkflowWorkspace::normalizedPath(path);
    for (const auto& tab : m_workspace->openTabs.value()) {
        const auto file = tab->bloc->currentFileURL.value();
        if (!file || WorkflowWorkspace::normalizedPath(*file) != target) continue;
        // A pending autosave counts as an edit too: reopening the file now would drop what that
        // save was about to write.
        if (tab->bloc->isDirty.value() || tab->bloc->isAutosavePending()) continue;
        (void)tab->bloc->open(*file);
    }
}

// Called only once the chosen copy is in place. Entries are keyed by file name, so an older entry
// for the same name is replaced, while the conflict is removed by its id. The conflict passed in
// must not be an element of pendingConflicts, as removeIf reads its id while shifting that list.
void WorkspaceCloudSync::finishResolution(const SyncConflict& conflict, const CloudSyncEntry& entry) {
    m_state.entries[conflict.localName] = entry;
    m_state.pendingConflicts.removeIf([&](const SyncConflict& c) { return c.id == conflict.id; });
    (void)saveSyncState(m_state, m_stateURL);
    publishState();
    m_workspace->reload();
}

QString WorkspaceCloudSync::localPath(const SyncConflict& conflict) const {
    // The name comes from the state file: ":A.ostrel" is a file of the folder, not a Qt resource.
    return joinOutsideName(m_workspace->workspaceURL(), conflict.localName);
}

// Reads the time with lstat, so for a symbolic link it is the link's own time, not its target's.
// Nanoseconds are cut to milliseconds: 1700000000 s and 123456789 ns give 1700000000123. None when
// the item cannot be read; callers supply their own fallback.
std::optional<QDateTime> WorkspaceCloudSync::localModifiedDate(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    const qint64 ms = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// Returns a name without the extension: "A.b.ostrel" dated 5 March 2024, 14:07 local time, gives
// "A.b (conflict 2024-03-05 14-07)". Only the last dot counts, and one at position 0 is not taken
// as the start of an extension. The time is written with a hyphen, not a colon.
QString WorkspaceCloudSync::conflictCopyName(const QString& fileName, const QDateTime& date) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? fileName.left(dot) : fileName;
    // The C locale: Gregorian calendar and ASCII digits, so the name reads the same everywhere.
    return base + QStringLiteral(" (conflict ") +
           QLocale::c().toString(date.toLocalTime(), QStringLiteral("yyyy-MM-dd HH-mm")) + QLatin1Char(')');
}

// Accepts a single path component only. Refusing a leading dot covers "." and ".." as well as
// hidden names, while "A..b" passes. A null character is refused because it would end the path
// early in C calls such as lstat.
bool WorkspaceCloudSync::isPlainFileName(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) &&
           !name.startsWith(QLatin1Char('.'));
}

} // namespace ostrel
