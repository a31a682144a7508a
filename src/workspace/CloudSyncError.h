#pragma once

// Failures of the sync engine's own steps (packing, installing, checking a conflict). Each
// converts to an Error of the domain "WorkspaceCloudSync" with its negative code.

#include "rx/Error.h"

#include <QString>

namespace ostrel {

enum class CloudSyncError {
    archiveNotCreated = -1,   // "Couldn't create in-memory zip archive."
    archiveNotReadBack = -2,  // "Couldn't read zip archive back into memory."
    archiveNotOpened = -3,    // "Couldn't open downloaded zip archive."
    unsafeArchiveEntry = -4,  // an entry would land outside its bundle or is no plain file
    archiveTooLarge = -5,     // the archive unpacks to more than the cap
    unsafeConflictName = -6,  // a conflict names no plain file of the workspace folder
    engineGone = -7,          // the engine was released while an operation waited
};

const QString& cloudSyncErrorDomain(); // "WorkspaceCloudSync"

// The error with the case's fixed text; `detail` replaces it for the cases without one.
Error makeCloudSyncError(CloudSyncError kind, const QString& detail = QString());

} // namespace ostrel
