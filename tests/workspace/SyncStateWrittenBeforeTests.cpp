// Sync state files written by the program before read the same and are written the same: a name
// that sorts differently by UTF-8 bytes than by UTF-16 units keeps its place.

#include "workspace/CloudSyncState.h"

#include "RecordsWrittenBefore.h"

namespace ostrel {
namespace {

// Always UTC, so the result does not depend on the time zone of the machine running the test.
QDateTime at(int y, int mo, int d, int h, int mi, int s) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC); }

// Has to match the contents of cloud-sync-before.json value for value, since it is compared with
// what is read and is also the source of what is written.
CloudSyncState stateWrittenBefore() {
    CloudSyncState sync;
    sync.targetFolderId = QStringLiteral("folder-1");
    sync.entries[QStringLiteral("Sensor Log.ostrel")] = {QStringLiteral("drive-1"), at(2026, 12, 1, 10, 0, 0), at(2026, 12, 1, 9, 59, 58)};
    sync.entries[QString::fromUtf8("\u00dcbung.json")] = {QStringLiteral("drive-2"), at(2026, 11, 30, 8, 0, 1), at(2026, 11, 30, 8, 0, 2)};
    // This name and the next are the pair whose order depends on the encoding. In UTF-8 this one
    // starts with EF and the next with F0, so this one comes first. In UTF-16 it is FB01, while
    // the next starts with the surrogate D83D, so the next would come first.
    sync.entries[QString::fromUtf8("\uFB01le.json")] = {QStringLiteral("drive-3"), at(2026, 1, 2, 3, 4, 5), at(2026, 1, 2, 3, 4, 6)};
    sync.entries[QString::fromUtf8("\U0001F642.json")] = {QStringLiteral("drive-4"), at(2026, 1, 2, 3, 4, 5), at(2026, 1, 2, 3, 4, 6)};
    sync.lastSyncAt = at(2026, 12, 1, 10, 0, 5);
    sync.pendingConflicts.append(SyncConflict{QUuid(QStringLiteral("{0a1b2c3d-0000-4000-8000-00000000000a}")),
                                              QStringLiteral("Sensor Log.ostrel"), QStringLiteral("drive-1"),
                                              at(2026, 12, 1, 9, 59, 58), at(2026, 12, 1, 10, 0, 0)});
    // The quotes in the key have to be escaped in JSON.
    sync.tombstones[QStringLiteral("Old \"quoted\".json")] = {QStringLiteral("drive-9"), at(2026, 10, 10, 10, 10, 10)};
    return sync;
}

TEST(SyncStateWrittenBefore, ReadsTheSameAndIsWrittenTheSame) {
    const test::RecordWrittenBefore<CloudSyncState> cases[] = {
        {"cloud-sync-before.json", stateWrittenBefore()},
        {"cloud-sync-empty-before.json", CloudSyncState{}},
    };
    test::expectReadAndWrittenTheSame(QStringLiteral(OSTREL_WORKSPACE_FIXTURES), cases, decodeSyncState, encodeSyncState);
}

} // namespace
} // namespace ostrel
