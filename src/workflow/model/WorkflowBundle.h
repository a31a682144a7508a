#pragma once

// The workflow bundle: a folder "<name>.ostrel" holding "workflow.json" (the document),
// "metadata.json" (WorkflowBundleMetadata) and an "assets" folder of files the workflow uses.
// Writes never leave a half-written bundle: the new bundle is built in a hidden staging folder
// beside the target and swapped in at the end in one step. A bundle is a plain folder to the file
// manager, and users keep their own files in it: a write carries every item it does not make
// itself over into the new bundle, so nothing of the user's is lost.

#include "rx/Error.h"
#include "rx/Result.h"
#include "storage/JsonRecord.h"
#include "storage/SafeFileWriter.h"
#include "workflow/model/WorkflowFileError.h"
#include "workflow/model/WorkflowDocument.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <map>
#include <optional>

namespace ostrel {

// "metadata.json". Dates travel as seconds (with fraction) since 2001-01-01 00:00:00 UTC, so the
// same file reads the same on every platform.
struct WorkflowBundleMetadata {
    qint64 fileVersion = 1;
    QString appVersion;
    QString displayName;
    QString author;
    QDateTime createdAt;
    QDateTime modifiedAt;

    // A new record: version 1, this application's version, no display name, the user's full
    // name, created and modified now.
    static WorkflowBundleMetadata fresh();

    // All six keys are required; other keys are ignored. Nothing when any key is missing or of
    // the wrong type (a date given as text, for instance).
    static std::optional<WorkflowBundleMetadata> fromJson(const JsonValue& json);
    // The text of "metadata.json": pretty-printed, keys sorted. Fails when a date is so far off
    // that its seconds are not a finite number.
    rx::Result<QByteArray> toJsonText() const;

    friend bool operator==(const WorkflowBundleMetadata&, const WorkflowBundleMetadata&) = default;
};

// Seconds since 2001-01-01 00:00:00 UTC, the epoch of the dates in "metadata.json".
double referenceSeconds(const QDateTime& time);
QDateTime dateFromReferenceSeconds(double seconds);

// The application's version text, or "unknown" when it has none.
QString appVersionString();
// The user's full name as the system records it (falling back to the login name).
QString userFullName();

// What a bundle holds on disk below the document level: the bytes of "workflow.json" and the
// metadata (read, or made up from the folder when "metadata.json" is missing or bad).
struct WorkflowBundleFiles {
    QByteArray workflowJson;
    WorkflowBundleMetadata metadata;
};

// Reads the two files of the bundle at `bundlePath`. Fails only when "workflow.json" cannot be
// read.
rx::Result<WorkflowBundleFiles> readBundleFiles(const QString& bundlePath);

// Writes a bundle to `bundlePath` from the bytes of "workflow.json", the metadata (its
// `modifiedAt` set to now and an empty `displayName` filled from the folder name), the assets of
// the bundle already there and the pending copies (asset name -> source file). Before the final
// swap nothing at `bundlePath` is changed.
rx::Result<rx::Unit> writeBundleFiles(const QString& bundlePath, const QByteArray& workflowJson,
                                      const WorkflowBundleMetadata& metadata,
                                      const std::map<QString, QString>& pendingAssetCopies);

// What a bundle holds: the document, its metadata, and the files the next write copies into
// "assets" (asset name -> source file; always empty in what was read).
struct WorkflowBundleContents {
    WorkflowDocument document;
    WorkflowBundleMetadata metadata;
    std::map<QString, QString> pendingAssetCopies;
};

// Reads the bundle folder at `bundlePath`. Fails when "workflow.json" cannot be read or does
// not decode as a document; a missing or bad "metadata.json" is made up from the folder.
rx::Result<WorkflowBundleContents> readBundle(const QString& bundlePath);

// Writes `contents` as the bundle folder at `bundlePath`, creating or replacing it. A failure
// leaves the bundle already there untouched.
rx::Result<rx::Unit> writeBundle(const WorkflowBundleContents& contents, const QString& bundlePath);

// The bundle's own name without its extension ("Sensor Log" for ".../Sensor Log.ostrel").
QString bundleDisplayName(const QString& bundlePath);
// Whether a path names a bundle: its extension is "ostrel" in any mix of capitals.
bool isBundlePath(const QString& path);

// Makes a new hidden staging folder beside `target` (".<name>.ostrel-save-" and six letters or
// digits: the writer's own mark, which no one else gives a folder), after removing those that an
// earlier run's killed write of `target` left; `staging` is its path. Nothing on success, else
// the system's reason.
LocalFileFailure makeBundleStagingFolder(const QString& target, QString& staging);

// Removes from `folder` the staging folders of writes of the bundle named `bundleName` that an
// earlier run of the program left when it was killed: only folders with the writer's mark, never
// a link, and only those last changed before this run began.
void removeBundleWriteLeftovers(const QString& folder, const QString& bundleName);

namespace detail {
// The install step where the file system offers no atomic exchange: the item at `target` is
// renamed aside, `staging` renamed in, and the old item put back when that fails.
rx::Result<rx::Unit> replaceByRenamingAside(const QString& staging, const QString& target);
} // namespace detail

} // namespace ostrel
