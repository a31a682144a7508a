#pragma once

// The sync engine's published status and where it syncs to.

#include "rx/Result.h"
#include "storage/JsonRecord.h"

#include <QDateTime>
#include <QString>

namespace ostrel {

struct CloudSyncStage {
    enum class Case { uploading, downloading, listing };

    Case stage = Case::listing;
    qint64 index = 0;
    qint64 total = 0;
    QString name;

    static CloudSyncStage uploading(qint64 index, qint64 total, const QString& name) {
        return {Case::uploading, index, total, name};
    }
    static CloudSyncStage downloading(qint64 index, qint64 total, const QString& name) {
        return {Case::downloading, index, total, name};
    }
    static CloudSyncStage listing() { return {}; }

    friend bool operator==(const CloudSyncStage&, const CloudSyncStage&) = default;
};

struct CloudSyncStatus {
    enum class Case { syncing, completed, failed, idle };

    Case status = Case::idle;
    CloudSyncStage stage;    // syncing
    double progress = 0;     // syncing
    qint64 uploaded = 0;     // completed
    qint64 downloaded = 0;   // completed
    QString message;         // failed
    QDateTime at;            // completed, failed

    static CloudSyncStatus idle() { return {}; }
    static CloudSyncStatus syncing(const CloudSyncStage& stage, double progress) {
        CloudSyncStatus s;
        s.status = Case::syncing;
        s.stage = stage;
        s.progress = progress;
        return s;
    }
    static CloudSyncStatus completed(qint64 uploaded, qint64 downloaded, const QDateTime& at) {
        CloudSyncStatus s;
        s.status = Case::completed;
        s.uploaded = uploaded;
        s.downloaded = downloaded;
        s.at = at;
        return s;
    }
    static CloudSyncStatus failed(const QString& message, const QDateTime& at) {
        CloudSyncStatus s;
        s.status = Case::failed;
        s.message = message;
        s.at = at;
        return s;
    }

    friend bool operator==(const CloudSyncStatus&, const CloudSyncStatus&) = default;
};

// Where the workspace syncs: a given shared Drive folder, or a folder in the user's own Drive
// found or created by name.
struct CloudSyncTarget {
    enum class Case { shared, userPrivate };

    Case target = Case::userPrivate;
    QString folderId;    // shared
    QString displayName; // shared

    static CloudSyncTarget shared(const QString& folderId, const QString& displayName) {
        return {Case::shared, folderId, displayName};
    }
    static CloudSyncTarget userPrivate() { return {}; }

    // {"shared": {"folderId": ..., "displayName": ...}} or {"userPrivate": {}}.
    void writeJson(JsonWriter& out) const;
    // Exactly one known key; anything else fails with "Invalid number of keys found, expected one.".
    static rx::Result<CloudSyncTarget> fromJson(const JsonValue& json);

    friend bool operator==(const CloudSyncTarget&, const CloudSyncTarget&) = default;
};

} // namespace ostrel
