/*
 * Runs the cloud sync engine against a stub Drive, a virtual scheduler and a real temporary
 * folder, then checks the files on disk, the saved state and the calls Drive received. The fixture
 * writes a local bundle of one node and packs a Drive copy of three, so a node count tells which
 * copy ended up where. A typical test calls makeEngine, which saves a state with pending conflicts
 * and builds the engine over it, then resolves a conflict through waitFor. Checks that nothing
 * changed compare folder snapshots taken before and after.
 */
#include "workspace/WorkspaceCloudSync.h"

#include "workflow/model/WorkflowBundle.h"
#include "workspace/BundleArchive.h"
#include "workspace/CloudSyncError.h"

#include "EventLoop.h"
#include "OwnerTestSeams.h"
#include "WorkingFolder.h"
#include "WorkspaceTestSupport.h"
#include "ZipTestArchive.h"

#include <QDirIterator>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

#include <time.h>

namespace ostrel {
namespace {

using test::logDocument;
using test::hiddenItemsBeside;
using test::readFile;

// A Drive that answers at once, either always with success or always with one error.
class FakeDrive final : public DriveClient {
public:
    // While set, all three calls answer with this error. The call is still recorded, and an upload
    // still keeps its bytes, so a test can see what was attempted.
    std::optional<Error> failure;
    QByteArray download;
    // One line per call, in order, holding the method and its arguments. Comparing the whole list
    // also proves that no extra call was made, and an empty list that Drive was not contacted.
    QStringList calls;
    QByteArray uploaded;
    DriveFile folder{QStringLiteral("folder-1"), QStringLiteral("Ostrel Workspace"),
                     QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC), std::nullopt};
    // The id differs from the conflict's "drive-a", so a state entry with "uploaded-1" must have
    // taken it from Drive's answer and not from the conflict.
    DriveFile stored{QStringLiteral("uploaded-1"), QStringLiteral("A.ostrel.zip"),
                     QDateTime(QDate(2025, 3, 6), QTime(7, 8, 9), Qt::UTC), QStringLiteral("100")};

    rx::Single<DriveFile> ensureFolder(const QString& name, const QString& parentId) override {
        calls << QStringLiteral("ensureFolder %1 %2").arg(name, parentId);
        return failure ? rx::Single<DriveFile>::error(*failure) : rx::Single<DriveFile>::just(folder);
    }
    rx::Single<DriveFile> uploadFile(const QString& name, const QByteArray& data, const QString& mimeType,
                                     const QString& parentId, const std::optional<QString>& existingFileId) override {
        // A missing file id is recorded as "-", which keeps a new upload apart from one that
        // replaces an existing Drive file.
        calls << QStringLiteral("upload %1 %2 %3 %4").arg(name, mimeType, parentId, existingFileId.value_or(QStringLiteral("-")));
        uploaded = data;
        return failure ? rx::Single<DriveFile>::error(*failure) : rx::Single<DriveFile>::just(stored);
    }
    rx::Single<QByteArray> downloadFile(const QString& id) override {
        calls << QStringLiteral("download ") + id;
        return failure ? rx::Single<QByteArray>::error(*failure) : rx::Single<QByteArray>::just(download);
    }
};

// Maps the relative path of each item below `root`, hidden ones included, to its bytes. Two
// snapshots are equal only if nothing was added, removed, renamed or given other content; times
// are not compared. Folders get the marker "<dir>", so an empty folder left behind shows up too.
std::map<QString, QByteArray> syncSnapshot(const QString& root) {
    std::map<QString, QByteArray> items;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        items[QDir(root).relativeFilePath(path)] = QFileInfo(path).isDir() ? QByteArray("<dir>") : readFile(path);
    }
    return items;
}

// Runs the event loop until the operation delivers its result. If waitUntil gives up first, the
// expectation fails and the caller gets an error of the domain "test", so it never has to handle
// an empty optional.
rx::Result<rx::Unit> waitFor(const rx::Single<rx::Unit>& operation) {
    std::optional<rx::Result<rx::Unit>> outcome;
    operation.subscribe([&](rx::Result<rx::Unit> r) { outcome = std::move(r); });
    EXPECT_TRUE(test::waitUntil([&] { return outcome.has_value(); }));
    return outcome.value_or(rx::Result<rx::Unit>(Error{QStringLiteral("test"), 0, QStringLiteral("no outcome")}));
}

// Fixed ids, because resolving removes pending conflicts by id and the tests compare whole
// conflict values.
const QUuid kConflictA = QUuid(QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
const QUuid kConflictB = QUuid(QStringLiteral("{66666666-7777-8888-9999-000000000000}"));

class CloudSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // A subfolder of the temporary folder, so that "remote" and "check" can lie beside the
        // workspace without being part of it.
        folder = dir.filePath(QStringLiteral("Workflows"));
        // The workspace and the engine share one virtual scheduler, so advancing it moves time for
        // both.
        workspace = WorkflowWorkspace::create({nullptr, nullptr, nullptr, folder, scheduler});
        localBundle = inFolder(QStringLiteral("A.ostrel"));
        ASSERT_TRUE(writeBundle(WorkflowBundleContents{logDocument(1), WorkflowBundleMetadata::fresh(), {}}, localBundle));

        // The Drive copy: a bundle of three nodes.
        const QString remote = dir.filePath(QStringLiteral("remote/A.ostrel"));
        ASSERT_TRUE(writeBundle(WorkflowBundleContents{logDocument(3), WorkflowBundleMetadata::fresh(), {}}, remote));
        drive->download = zipBundleInMemory(remote).value();

        // The local time is given as 09:07 in Qt::LocalTime, so the copy name "(conflict
        // 2025-03-04 09-07)" holds in whichever time zone the tests run.
        conflict = SyncConflict{kConflictA, QStringLiteral("A.ostrel"), QStringLiteral("drive-a"),
                                QDateTime(QDate(2025, 3, 4), QTime(9, 7), Qt::LocalTime),
                                QDateTime(QDate(2025, 3, 5), QTime(10, 0), Qt::UTC)};
        // Has its own id, name and Drive file, so a test can see that settling the first conflict
        // leaves this one pending. SetUp writes no B.ostrel.
        other = SyncConflict{kConflictB, QStringLiteral("B.ostrel"), QStringLiteral("drive-b"), conflict.localModifiedAt,
                             conflict.remoteModifiedAt};
        // The workspace was created before A.ostrel was written; the reload lets it see the bundle
        // before an engine is built.
        workspace->reload();
    }

    QString inFolder(const QString& name) const { return QDir(folder).filePath(name); }
    QString stateFile() const { return inFolder(cloudSyncStateFileName()); }

    // Writes a state file with the two conflicts (A first) and builds the engine over it.
    void makeEngine(std::optional<QString> targetFolderId = std::nullopt) {
        CloudSyncState state;
        state.targetFolderId = std::move(targetFolderId);
        // The first conflict is listed twice on purpose: resolving it has to drop both copies,
        // taking the count from 3 to 1 and leaving `other`.
        state.pendingConflicts = {conflict, other, conflict};
        // Belongs to neither conflict, so it has to survive a resolution; the keepLocal test
        // checks that it does.
        state.tombstones[QStringLiteral("Gone.ostrel")] =
            CloudSyncTombstone{QStringLiteral("drive-g"), QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC)};
        ASSERT_TRUE(saveSyncState(state, stateFile()));
        // The exact bytes on disk, taken before the engine exists, let a test prove that the
        // engine did not rewrite the file.
        stateBefore = readFile(stateFile());
        engine = WorkspaceCloudSync::create(auth, drive, workspace, scheduler);
        // Makes sure that loading gives back what was saved, the duplicate conflict included,
        // before a test builds on it.
        ASSERT_EQ(engine->state(), state);
    }

    // Gives -1 for a bundle that cannot be read, which keeps a missing file apart from a bundle
    // with 0 nodes.
    int nodesIn(const QString& bundle) const {
        auto contents = readBundle(bundle);
        return contents ? static_cast<int>(contents.value().document.nodes.size()) : -1;
    }

    // Declared first and so destroyed last: the folder is removed after the fixture has released
    // its engine and workspace.
    QTemporaryDir dir;
    QString folder;
    QString localBundle;
    // Time stands still until a test advances it, so delays and intervals can be checked to the
    // exact tick.
    std::shared_ptr<rx::VirtualScheduler> scheduler = std::make_shared<rx::VirtualScheduler>();
    // Starts with nobody signed in; tests sign a user in and out through the store's TestSeam.
    std::shared_ptr<GoogleAuthStore> auth = std::make_shared<GoogleAuthStore>();
    std::shared_ptr<FakeDrive> drive = std::make_shared<FakeDrive>();
    WorkflowWorkspacePtr workspace;
    WorkspaceCloudSyncPtr engine;
    SyncConflict conflict;
    SyncConflict other;
    QByteArray stateBefore;
};

TEST_F(CloudSyncTest, ConstructionReadsTheStateAndWritesNothing) {
    // Built without makeEngine, so no state file exists yet: the state has to come out empty, and
    // no file may appear just because it was looked for.
    engine = WorkspaceCloudSync::create(auth, drive, workspace, scheduler);
    EXPECT_EQ(engine->stateURL(), stateFile());
    EXPECT_TRUE(engine->state().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(stateFile()));
    EXPECT_EQ(engine->status.value(), CloudSyncStatus::idle());
    EXPECT_FALSE(engine->isAutoSyncEnabled());
    EXPECT_EQ(engine->activeTarget(), CloudSyncTarget::userPrivate());

    // A file that exists but yields an empty state must also keep its bytes. Writing it back in
    // the engine's own encoding during construction would break the last check.
    test::writeFile(stateFile(), "{\"entries\": {}}");
    engine = WorkspaceCloudSync::create(auth, drive, workspace, scheduler);
    EXPECT_TRUE(engine->state().isEmpty());
    EXPECT_EQ(readFile(stateFile()), "{\"entries\": {}}");
}

TEST_F(CloudSyncTest, SyncNowOnlyReportsWhyItCannotRun) {
    makeEngine();
    const QDateTime before = QDateTime::currentDateTimeUtc();
    engine->syncNow();
    EXPECT_EQ(engine->status.value().status, CloudSyncStatus::Case::failed);
    EXPECT_EQ(engine->status.value().message, QStringLiteral("Not signed in to Google."));
    // The second of slack keeps a status time that was rounded down from failing the check.
    EXPECT_GE(engine->status.value().at, before.addSecs(-1));

    // A default user is signed in but has not granted the Drive permission, so the engine passes
    // its first check and stops at the second, with the other message.
    GoogleAuthStore::TestSeam::setCurrentUser(*auth, SignedInUser{});
    engine->syncNow();
    EXPECT_EQ(engine->status.value().message, QStringLiteral("Drive permission not granted. Re-connect from Settings."));
    // Neither refusal may touch the state file or contact Drive.
    EXPECT_EQ(readFile(stateFile()), stateBefore);
    EXPECT_TRUE(drive->calls.isEmpty());
}

TEST_F(CloudSyncTest, AutoSyncInstallsOneSetOfTriggersAndStopCancelsThem) {
    makeEngine();
    // Counts are taken after the engine is built and compared as differences, so observers that
    // were there before do not matter.
    const auto filesObservers = workspace->savedFiles.observerCount();
    const auto userObservers = auth->currentUser.observerCount();

    // Three requests to start must leave a single set of triggers. A second set would show as 4
    // pending timers instead of 2, and as observer counts raised by 2.
    engine->setAutoSyncEnabled(true);
    engine->setAutoSyncEnabled(true);
    engine->startAutoSync();
    EXPECT_TRUE(engine->isAutoSyncEnabled());
    EXPECT_EQ(scheduler->pendingCount(), 2u); // the file-list debounce and the interval timer
    EXPECT_EQ(workspace->savedFiles.observerCount(), filesObservers + 1);
    EXPECT_EQ(auth->currentUser.observerCount(), userObservers + 1);

    engine->setAutoSyncEnabled(false);
    EXPECT_FALSE(engine->isAutoSyncEnabled());
    EXPECT_EQ(scheduler->pendingCount(), 0u);
    EXPECT_EQ(workspace->savedFiles.observerCount(), filesObservers);
    EXPECT_EQ(auth->currentUser.observerCount(), userObservers);

    // Switched on again so that the triggers are live when the engine is destroyed; otherwise the
    // checks after the reset would prove nothing.
    engine->setAutoSyncEnabled(true);
    engine.reset(); // the triggers go with the engine
    EXPECT_EQ(scheduler->pendingCount(), 0u);
    EXPECT_EQ(workspace->savedFiles.observerCount(), filesObservers);
}

TEST_F(CloudSyncTest, TriggersFireOnTheirScheduleOnlyForASignedInUser) {
    makeEngine();
    engine->setAutoSyncEnabled(true);
    // Long enough for both the file-list delay and the interval to run out, so the count of 0
    // shows that each trigger checks for a user when it fires.
    scheduler->advanceBy(WorkspaceCloudSync::syncInterval);
    EXPECT_EQ(engine->autoSyncRequestCount(), 0u); // nobody signed in

    GoogleAuthStore::TestSeam::setCurrentUser(*auth, SignedInUser{});
    test::processEvents();
    EXPECT_EQ(engine->autoSyncRequestCount(), 1u); // the sign-in itself
    // Events are processed between signing out and signing in, so the engine sees two separate
    // changes. Only the second one adds a request, taking the count from 1 to 2.
    GoogleAuthStore::TestSeam::setCurrentUser(*auth, std::nullopt);
    test::processEvents();
    GoogleAuthStore::TestSeam::setCurrentUser(*auth, SignedInUser{});
    test::processEvents();
    EXPECT_EQ(engine->autoSyncRequestCount(), 2u); // signing out is no reason

    // The clock stands at 180 s here. Restarting begins a new interval at this moment, so its
    // first tick is due at 360 s.
    engine->stopAutoSync();
    engine->startAutoSync();
    EXPECT_EQ(engine->autoSyncRequestCount(), 3u); // the check made on starting
    scheduler->advanceBy(WorkspaceCloudSync::savedFilesDelay);
    EXPECT_EQ(engine->autoSyncRequestCount(), 4u); // the replayed file list, 5 s later

    // The clock is now at 185 s. This reload brings an unchanged list; the one after the write
    // brings a new name and starts the delay again.
    workspace->reload(); // same names: nothing
    ASSERT_TRUE(writeBundle(WorkflowBundleContents{logDocument(1), WorkflowBundleMetadata::fresh(), {}},
                            inFolder(QStringLiteral("New.ostrel"))));
    workspace->reload();
    // Stops one tick short of the delay, where the count must still be 4; the last tick then takes
    // it to 5. Together the two steps pin the delay exactly.
    scheduler->advanceBy(WorkspaceCloudSync::savedFilesDelay - rx::Duration(1));
    EXPECT_EQ(engine->autoSyncRequestCount(), 4u);
    scheduler->advanceBy(rx::Duration(1));
    EXPECT_EQ(engine->autoSyncRequestCount(), 5u);

    // advanceTo takes an absolute time. The clock is at 190 s (180 + 5 + 5), so advancing by a
    // whole interval would overshoot to 370 s, while this stops at 360 s, exactly one interval
    // after the restart.
    scheduler->advanceTo(WorkspaceCloudSync::syncInterval * 2);
    EXPECT_EQ(engine->autoSyncRequestCount(), 6u); // the interval: 180 s after the start
    scheduler->advanceBy(WorkspaceCloudSync::syncInterval);
    EXPECT_EQ(engine->autoSyncRequestCount(), 7u);
}

TEST_F(CloudSyncTest, KeepLocalUploadsThePackedBundleOverTheDriveFile) {
    makeEngine();
    // Read before the resolution, because the new entry has to record the time of the bundle that
    // was uploaded.
    const auto before = QFileInfo(localBundle).lastModified();
    int reloads = 0;
    // skip(1) drops the list replayed on subscribing, so only lists published from here on are
    // counted.
    auto counting = workspace->savedFiles.asObservable().skip(1).subscribe([&](const auto&) { ++reloads; });

    auto r = waitFor(engine->resolve(conflict, ConflictResolution::keepLocal));
    ASSERT_TRUE(r) << r.error().message.toStdString();
    // No folder id is stored, so the engine asks for the folder first and uploads into the id it
    // gets back, "folder-1". Passing "drive-a" as the existing file replaces that Drive file
    // instead of adding a second one.
    EXPECT_EQ(drive->calls, (QStringList{QStringLiteral("ensureFolder Ostrel Workspace root"),
                                         QStringLiteral("upload A.ostrel.zip application/zip folder-1 drive-a")}));
    // Unpacks the uploaded bytes outside the workspace and counts the nodes: 1 proves that the
    // local bundle was sent, not the Drive copy with 3.
    auto staged = stageDownloadedBundle(drive->uploaded, dir.filePath(QStringLiteral("check/A.ostrel")));
    ASSERT_TRUE(staged);
    EXPECT_EQ(nodesIn(staged.value()), 1);

    const CloudSyncState& state = engine->state();
    EXPECT_EQ(state.targetFolderId, QStringLiteral("folder-1"));
    ASSERT_EQ(state.entries.count(QStringLiteral("A.ostrel")), 1u);
    const CloudSyncEntry& entry = state.entries.at(QStringLiteral("A.ostrel"));
    EXPECT_EQ(entry.driveFileId, QStringLiteral("uploaded-1"));
    EXPECT_EQ(entry.lastDriveModifiedTime, drive->stored.modifiedTime);
    // Compared in whole seconds, so a fraction lost in one of the two times does not matter.
    EXPECT_EQ(entry.lastLocalModifiedAt.toSecsSinceEpoch(), before.toSecsSinceEpoch());
    // Every conflict with the id goes; the others keep their order.
    EXPECT_EQ(state.pendingConflicts, QList<SyncConflict>{other});
    // The file must equal the encoding of the state in memory, which shows that the last change
    // was saved and not only published.
    EXPECT_EQ(readFile(stateFile()), encodeSyncState(state));
    EXPECT_EQ(state.tombstones.size(), 1u);
    EXPECT_GE(reloads, 1);
    EXPECT_EQ(nodesIn(localBundle), 1);
    counting.dispose();

    // The folder is known now: the next resolution looks nothing up.
    drive->calls.clear();
    ASSERT_TRUE(waitFor(engine->resolve(other, ConflictResolution::keepLocal)));
    EXPECT_EQ(drive->calls, QStringList{QStringLiteral("upload B.ostrel.zip application/zip folder-1 drive-b")});
}

TEST_F(CloudSyncTest, KeepRemoteInstallsTheDriveCopy) {
    // The stored folder id plays no part here: a download needs only the file id, so it has to be
    // the single call.
    makeEngine(QStringLiteral("stored-folder"));
    ASSERT_TRUE(waitFor(engine->resolve(conflict, ConflictResolution::keepRemote)));
    EXPECT_EQ(drive->calls, QStringList{QStringLiteral("download drive-a")});
    EXPECT_EQ(nodesIn(localBundle), 3);
    const CloudSyncEntry& entry = engine->state().entries.at(QStringLiteral("A.ostrel"));
    EXPECT_EQ(entry.driveFileId, QStringLiteral("drive-a"));
    // A download brings only bytes, so the Drive time in the entry comes from the conflict.
    EXPECT_EQ(entry.lastDriveModifiedTime, conflict.remoteModifiedAt);
    // The entry holds the time of the bundle just installed, not the conflict's localModifiedAt,
    // which described the file that was replaced.
    EXPECT_EQ(entry.lastLocalModifiedAt, WorkspaceCloudSync::localModifiedDate(localBundle));
    EXPECT_EQ(engine->state().pendingConflicts, QList<SyncConflict>{other});
    EXPECT_EQ(readFile(stateFile()), encodeSyncState(engine->state()));
    // The install must not leave a hidden working copy beside the bundle.
    EXPECT_EQ(hiddenItemsBeside(localBundle), QStringList{});
}

TEST_F(CloudSyncTest, KeepBothMovesTheLocalFileToAConflictCopyName) {
    makeEngine(QStringLiteral("stored-folder"));
    // The first conflict copy name is taken: the rename picks the next free one.
    const QString taken = inFolder(QStringLiteral("A (conflict 2025-03-04 09-07).ostrel"));
    // Five nodes make all three bundles distinct afterwards: 3 for the installed Drive copy, 5 for
    // the file that already held the name, and 1 for the local bundle moved to the name ending in
    // " 2".
    ASSERT_TRUE(writeBundle(WorkflowBundleContents{logDocument(5), WorkflowBundleMetadata::fresh(), {}}, taken));
    ASSERT_TRUE(waitFor(engine->resolve(conflict, ConflictResolution::keepBoth)));
    EXPECT_EQ(drive->calls, QStringList{QStringLiteral("download drive-a")});
    EXPECT_EQ(nodesIn(localBundle), 3);
    EXPECT_EQ(nodesIn(taken), 5);
    EXPECT_EQ(nodesIn(inFolder(QStringLiteral("A (conflict 2025-03-04 09-07) 2.ostrel"))), 1);
    EXPECT_EQ(engine->state().pendingConflicts, QList<SyncConflict>{other});
    EXPECT_EQ(engine->state().entries.at(QStringLiteral("A.ostrel")).driveFileId, QStringLiteral("drive-a"));
}

TEST_F(CloudSyncTest, AFailedResolutionChangesNothing) {
    // A case with `driveFailure` makes Drive refuse; one without it lets Drive deliver `download`,
    // which then has to fail while being unpacked. An empty `message` means that only the failure
    // is checked, not its text.
    const struct {
        const char* name;
        ConflictResolution resolution;
        std::optional<Error> driveFailure;
        QByteArray download;
        QString message;
    } cases[] = {
        {"keepLocal, not signed in", ConflictResolution::keepLocal, DriveError::notAuthenticated().toError(), {},
         QStringLiteral("Not signed in to Google.")},
        {"keepRemote, not signed in", ConflictResolution::keepRemote, DriveError::notAuthenticated().toError(), {},
         QStringLiteral("Not signed in to Google.")},
        {"keepBoth, not signed in", ConflictResolution::keepBoth, DriveError::notAuthenticated().toError(), {},
         QStringLiteral("Not signed in to Google.")},
        {"keepRemote, no archive", ConflictResolution::keepRemote, std::nullopt, "<html>quota</html>",
         QStringLiteral("Couldn't open downloaded zip archive.")},
        {"keepBoth, no archive", ConflictResolution::keepBoth, std::nullopt, "<html>quota</html>",
         QStringLiteral("Couldn't open downloaded zip archive.")},
        {"keepBoth, escaping archive", ConflictResolution::keepBoth, std::nullopt,
         test::zipTestArchive({{"workflow.json", "{}"}, {"../../escaped", "x"}}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Saves the state afresh and builds a new engine, so no case depends on the one before it.
        makeEngine(QStringLiteral("stored-folder"));
        drive->failure = c.driveFailure;
        drive->download = c.download;
        // Covers the whole temporary folder, not just the workspace, so a file unpacked beside the
        // workspace shows up too. It is taken after makeEngine, which itself writes the state
        // file.
        const auto before = syncSnapshot(dir.path());
        auto r = waitFor(engine->resolve(conflict, c.resolution));
        ASSERT_FALSE(r);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(r.error().message, c.message);
        }
        EXPECT_EQ(syncSnapshot(dir.path()), before);
        // Still 3, both copies of the first conflict included, and no entry recorded.
        EXPECT_EQ(engine->state().pendingConflicts.size(), 3);
        EXPECT_TRUE(engine->state().entries.empty());
    }
}

// Views follow the pending conflicts through the state relay: it starts with the loaded state,
// publishes each change once it is saved, and stays quiet when a resolution fails.
TEST_F(CloudSyncTest, TheStateRelayFollowsEveryChangeAndNoFailure) {
    makeEngine();
    EXPECT_EQ(engine->stateRelay.value(), engine->state());
    QList<int> counts;
    // skip(1) leaves out the state replayed on subscribing, so `counts` gets one number per
    // published change.
    auto following = engine->stateRelay.asObservable().skip(1).subscribe(
        [&](const CloudSyncState& s) { counts << int(s.pendingConflicts.size()); });

    // With no stored folder id, keepLocal asks for the folder first. That call fails, so there is
    // not even a folder id to publish.
    drive->failure = DriveError::notAuthenticated().toError();
    ASSERT_FALSE(waitFor(engine->resolve(conflict, ConflictResolution::keepLocal)));
    EXPECT_TRUE(counts.isEmpty());

    drive->failure.reset();
    ASSERT_TRUE(waitFor(engine->resolve(conflict, ConflictResolution::keepLocal)));
    // The Drive folder found, then the conflict gone.
    EXPECT_EQ(counts, (QList<int>{3, 1}));
    EXPECT_EQ(engine->stateRelay.value(), engine->state());
    // Publishes once more, with the last conflict gone; the folder id is already stored by now.
    ASSERT_TRUE(waitFor(engine->resolve(other, ConflictResolution::keepLocal)));
    EXPECT_EQ(counts.last(), 0);
    following.dispose();
}

TEST_F(CloudSyncTest, AConflictNamingNoPlainFileIsRefused) {
    makeEngine();
    const auto before = syncSnapshot(dir.path());
    // The names climb out of the folder, reach into a subfolder, are absolute, stand for a folder,
    // are empty or begin with a dot.
    for (const char* name : {"../A.ostrel", "sub/A.ostrel", "/etc", "..", ".", "", ".cloud-sync-v2.json"}) {
        SCOPED_TRACE(name);
        // Everything but the name matches a pending conflict, so the name alone can be the reason
        // for the refusal.
        SyncConflict bad = conflict;
        bad.localName = QString::fromUtf8(name);
        auto r = waitFor(engine->resolve(bad, ConflictResolution::keepRemote));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().domain, cloudSyncErrorDomain());
        EXPECT_EQ(r.error().code, static_cast<int>(CloudSyncError::unsafeConflictName));
    }
    // The refusal has to come before the download: no call was made and no file changed.
    EXPECT_TRUE(drive->calls.isEmpty());
    EXPECT_EQ(syncSnapshot(dir.path()), before);
}

// A conflict's name comes from the state file. ":A.ostrel" is a workflow of the workspace; to Qt
// it would be a resource path, which the system's calls take relative to the working folder.
TEST_F(CloudSyncTest, AConflictNameBeginningWithAColonIsAFileOfTheWorkspace) {
    test::WorkingFolder working;
    const QString decoy = working.file(QStringLiteral(":A.ostrel"));
    // Each bundle in this test has its own node count: 7 for the decoy, 2 for the workspace's
    // file, 3 for the first Drive copy and 4 for the newer one. A wrong count therefore names the
    // file that was used by mistake.
    ASSERT_TRUE(writeBundle(WorkflowBundleContents{logDocument(7), WorkflowBundleMetadata::fresh(), {}}, decoy));
    const auto decoyBefore = syncSnapshot(working.path());
    // Joined by hand, because QDir::filePath takes a name beginning with a colon as absolute and
    // would return it without the folder.
    const QString local = folder + QStringLiteral("/:A.ostrel");
    ASSERT_TRUE(writeBundle(WorkflowBundleContents{logDocument(2), WorkflowBundleMetadata::fresh(), {}}, local));
    // Set before makeEngine, so the name also goes through the state file and back.
    conflict.localName = QStringLiteral(":A.ostrel");
    makeEngine(QStringLiteral("stored-folder"));

    // keepLocal packs the workspace's bundle, not the one in the working folder.
    ASSERT_TRUE(waitFor(engine->resolve(conflict, ConflictResolution::keepLocal)));
    auto staged = stageDownloadedBundle(drive->uploaded, dir.filePath(QStringLiteral("check/A.ostrel")));
    ASSERT_TRUE(staged);
    EXPECT_EQ(nodesIn(staged.value()), 2);

    // keepBoth moves the workspace's bundle aside (the rename writes ":" as "_", as for any typed
    // name) and installs the Drive copy in its place.
    ASSERT_TRUE(waitFor(engine->resolve(conflict, ConflictResolution::keepBoth)));
    EXPECT_EQ(nodesIn(local), 3);
    EXPECT_EQ(nodesIn(folder + QStringLiteral("/_A (conflict 2025-03-04 09-07).ostrel")), 2);

    // keepRemote replaces the workspace's bundle.
    const QString newer = dir.filePath(QStringLiteral("remote/newer.ostrel"));
    ASSERT_TRUE(writeBundle(WorkflowBundleContents{logDocument(4), WorkflowBundleMetadata::fresh(), {}}, newer));
    drive->download = zipBundleInMemory(newer).value();
    // This conflict left the pending list with the first resolution above. It can still be
    // resolved, since the engine works from the conflict it is handed.
    ASSERT_TRUE(waitFor(engine->resolve(conflict, ConflictResolution::keepRemote)));
    EXPECT_EQ(nodesIn(local), 4);
    EXPECT_EQ(engine->state().entries.count(QStringLiteral(":A.ostrel")), 1u);

    EXPECT_EQ(syncSnapshot(working.path()), decoyBefore) << "the working folder was touched";
}

// A save of the state file killed half-way leaves the atomic write's temporary file beside it;
// the engine, built at start-up, removes those an earlier run left and nothing else.
TEST_F(CloudSyncTest, StartingRemovesTheTemporaryFilesOfAKilledStateSave) {
    const QString state = cloudSyncStateFileName();
    // The names to remove consist of a dot, the state file's name, ".ostrel-save-" and six letters
    // or digits.
    const QString ours = '.' + state + QStringLiteral(".ostrel-save-");
    for (const QString& leftover : {ours + QStringLiteral("Ab12Cd"), ours + QStringLiteral("zzzzzz")})
        test::writeFile(inFolder(leftover), "{\"entr");
    // The user's files, and what earlier versions named their temporary file, which cannot be
    // told from them.
    QStringList kept{state + QStringLiteral(".bak"), state + QStringLiteral(".backup"), state + QStringLiteral(".Ab12Cd"),
                     ours + QStringLiteral("Ab12C"), ours + QStringLiteral("Ab12C-"),
                     QStringLiteral(".cloud-sync-v2.json.ostrel-save-Ab12Cd"), QStringLiteral("cloud-sync-v3.json.Ab12Cd")};
    // Near misses of that pattern: only five characters at the end, a hyphen as the sixth, or
    // another name in front. Each has to stay.
    for (const QString& name : kept) test::writeFile(inFolder(name), "x");
    // "Folder" has six letters, so the name fits the pattern; it has to stay because it is a
    // folder and not a file.
    QDir().mkpath(inFolder(ours + QStringLiteral("Folder")));
    // Ages everything written so far, so the near misses are old enough to be removed and survive
    // by their names alone. Only the file written after this loop is fresh.
    for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        test::ageItem(inFolder(name));
    kept << ours + QStringLiteral("Fresh1"); // this run's own, perhaps still being written
    test::writeFile(inFolder(kept.last()), "{");
    makeEngine();
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // The two leftovers are missing from this list on purpose; any other item gone or added makes
    // the comparison fail.
    QStringList expected = kept;
    expected << state << ours + QStringLiteral("Folder") << QStringLiteral("A.ostrel");
    // Both lists are sorted because the folder listing has an order of its own.
    names.sort();
    expected.sort();
    EXPECT_EQ(names, expected);
    EXPECT_EQ(readFile(stateFile()), stateBefore);
}

TEST_F(CloudSyncTest, TabsWithoutEditsTakeTheInstalledCopyAndEditedTabsKeepTheirs) {
    makeEngine(QStringLiteral("stored-folder"));
    // Opened before the resolution, so the tab holds the one-node document and has to be refreshed
    // by the install.
    auto clean = workspace->open(localBundle);
    ASSERT_TRUE(clean);
    ASSERT_EQ(clean->bloc->document.value().nodes.size(), 1);
    ASSERT_TRUE(waitFor(engine->resolve(conflict, ConflictResolution::keepRemote)));
    EXPECT_EQ(clean->bloc->document.value().nodes.size(), 3);
    EXPECT_FALSE(clean->bloc->isDirty.value());

    // An edit not yet saved stays; its autosave is the user's own choice to write.
    WorkflowDocument edited = clean->bloc->document.value();
    // Three nodes less one gives 2, a count that neither the old local bundle (1) nor the Drive
    // copy (3) has, so the edit can be recognised later.
    edited.nodes.removeLast();
    clean->bloc->commit(edited);
    ASSERT_TRUE(clean->bloc->isDirty.value());
    ASSERT_TRUE(waitFor(engine->resolve(other, ConflictResolution::keepRemote)));
    EXPECT_EQ(clean->bloc->document.value().nodes.size(), 2); // B's install touched no tab of A
    drive->download = zipBundleInMemory(dir.filePath(QStringLiteral("no bundle"))).value();
    // Puts the conflict on A back into the state and builds a new engine over the same workspace,
    // where the edited tab is still open.
    makeEngine(QStringLiteral("stored-folder"));
    ASSERT_TRUE(waitFor(engine->resolve(conflict, ConflictResolution::keepRemote)));
    EXPECT_EQ(clean->bloc->document.value().nodes.size(), 2);
}

TEST(CloudSyncConflictNames, LocalTimeWithAsciiDigitsWhateverTheLocale) {
    // The 59 seconds must not show in the name: minutes are cut off, not rounded up to 09-08.
    const QDateTime time(QDate(2025, 3, 4), QTime(9, 7, 59), Qt::LocalTime);
    const QLocale saved;
    for (const char* locale : {"en_US", "ar_EG", "fa_IR", "th_TH", "de_DE"}) {
        SCOPED_TRACE(locale);
        // Some of these locales, such as Arabic and Persian, write numbers with digits of their
        // own. A name formatted through the default locale would change with the user's settings.
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        EXPECT_EQ(WorkspaceCloudSync::conflictCopyName(QStringLiteral("Sensor Log.ostrel"), time),
                  QStringLiteral("Sensor Log (conflict 2025-03-04 09-07)"));
    }
    // The default locale applies to the whole process, so it is put back before other tests run.
    QLocale::setDefault(saved);
    // Only the last extension is dropped, so "flow.v2.json" keeps its ".v2". The result has no
    // extension.
    EXPECT_EQ(WorkspaceCloudSync::conflictCopyName(QStringLiteral("flow.v2.json"), time),
              QStringLiteral("flow.v2 (conflict 2025-03-04 09-07)"));
    EXPECT_EQ(WorkspaceCloudSync::conflictCopyName(QStringLiteral("README"), time),
              QStringLiteral("README (conflict 2025-03-04 09-07)"));
    // A time given in UTC is shown in local time.
    const QByteArray savedZone = qgetenv("TZ");
    // POSIX zone strings count west of Greenwich as positive, so "IST-5:30" lies 5:30 ahead of UTC
    // and 03:37 UTC becomes 09:07. tzset makes the C library read the changed variable.
    qputenv("TZ", "IST-5:30");
    ::tzset();
    EXPECT_EQ(WorkspaceCloudSync::conflictCopyName(QStringLiteral("A.ostrel"),
                                                   QDateTime(QDate(2025, 3, 4), QTime(3, 37), Qt::UTC)),
              QStringLiteral("A (conflict 2025-03-04 09-07)"));
    // A null value means that TZ was not set at all. It is then removed again, since an empty TZ
    // is not the same as none.
    if (savedZone.isNull()) qunsetenv("TZ");
    else qputenv("TZ", savedZone);
    ::tzset();
}

} // namespace
} // namespace ostrel
