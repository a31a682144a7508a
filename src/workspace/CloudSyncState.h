#pragma once

// What the cloud sync remembers of one workspace folder: the Drive folder that holds its files,
// the Drive file standing for each local workflow file, the conflicts waiting for the user's
// decision and the records of files deleted locally. It lives in ".cloud-sync-v2.json" inside the
// workspace folder; the leading dot keeps it out of the workspace listing.
//
// The file is read all or nothing: any defect gives the empty state, so a half-understood file
// can never resolve a conflict against the wrong Drive file.

#include "rx/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <map>
#include <optional>

namespace ostrel {

struct CloudSyncEntry {
    QString driveFileId;
    QDateTime lastDriveModifiedTime;
    QDateTime lastLocalModifiedAt;

    friend bool operator==(const CloudSyncEntry&, const CloudSyncEntry&) = default;
};

struct CloudSyncTombstone {
    QString driveFileId;
    QDateTime deletedAt;

    friend bool operator==(const CloudSyncTombstone&, const CloudSyncTombstone&) = default;
};

// A file changed both on this machine and on Drive since the last sync.
struct SyncConflict {
    QUuid id;
    QString localName; // the file's name in the workspace folder, extension included
    QString driveFileId;
    QDateTime localModifiedAt;
    QDateTime remoteModifiedAt;

    friend bool operator==(const SyncConflict&, const SyncConflict&) = default;
};

// The user's choice for one conflict.
enum class ConflictResolution {
    keepLocal,  // this machine's copy replaces the Drive copy
    keepRemote, // the Drive copy replaces the local file
    keepBoth,   // the local file moves to a conflict-copy name, the Drive copy takes its name
};

struct CloudSyncState {
    std::optional<QString> targetFolderId;
    std::map<QString, CloudSyncEntry> entries; // keyed by local file name
    std::optional<QDateTime> lastSyncAt;
    QList<SyncConflict> pendingConflicts;
    std::map<QString, CloudSyncTombstone> tombstones;

    bool isEmpty() const { return *this == CloudSyncState{}; }
    friend bool operator==(const CloudSyncState&, const CloudSyncState&) = default;
};

// The state file's name inside the workspace folder.
const QString& cloudSyncStateFileName(); // ".cloud-sync-v2.json"

// The file's text: pretty-printed JSON with sorted keys, dates as whole-second UTC texts
// ("2025-03-04T05:06:07Z"), UUIDs upper-case, absent optional fields left out.
QByteArray encodeSyncState(const CloudSyncState& state);
// Nothing when anything about the text is wrong: not JSON, a required key missing, a value of the
// wrong type, a date with a fraction of a second, a UUID that does not read.
std::optional<CloudSyncState> decodeSyncState(const QByteArray& text);

// The state in the file at `path`, or the empty state when the file is missing or unreadable.
// The file is never touched here.
CloudSyncState loadSyncState(const QString& path);
// Replaces the file at `path` in one step (a reader sees the old file or the new one, whole).
// A failure leaves the old file as it was; the result says whether the write took.
rx::Result<rx::Unit> saveSyncState(const CloudSyncState& state, const QString& path);

// Date texts of the state file. Reading accepts the UTC designator "Z" or a "+hh:mm" offset,
// never a fraction of a second.
QString syncDateText(const QDateTime& time);
std::optional<QDateTime> parseSyncDate(const QString& text);

} // namespace ostrel
