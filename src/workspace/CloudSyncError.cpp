/*
 * Builds the sync engine's errors: each case is paired with its message, and its enum value
 * becomes the error's code.
 */
#include "workspace/CloudSyncError.h"

namespace ostrel {

const QString& cloudSyncErrorDomain() {
    static const QString domain = QStringLiteral("WorkspaceCloudSync");
    return domain;
}

Error makeCloudSyncError(CloudSyncError kind, const QString& detail) {
    QString message;
    switch (kind) {
    case CloudSyncError::archiveNotCreated: message = QStringLiteral("Couldn't create in-memory zip archive."); break;
    case CloudSyncError::archiveNotReadBack: message = QStringLiteral("Couldn't read zip archive back into memory."); break;
    case CloudSyncError::archiveNotOpened: message = QStringLiteral("Couldn't open downloaded zip archive."); break;
    // These four have no text of their own, so `detail` is the whole message, and leaving it out
    // gives an empty one.
    case CloudSyncError::unsafeArchiveEntry:
    case CloudSyncError::archiveTooLarge:
    case CloudSyncError::unsafeConflictName:
    case CloudSyncError::engineGone: message = detail; break;
    }
    return Error{cloudSyncErrorDomain(), static_cast<int>(kind), message};
}

} // namespace ostrel
