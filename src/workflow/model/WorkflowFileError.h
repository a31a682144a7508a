#pragma once

#include "rx/Error.h"

#include <QString>

namespace ostrel {

// Failures of workflow files. Every file-system and JSON failure of the bundle reader and
// writer, the editor's open and save and the autosave is one of these.
enum class WorkflowFileError {
    readFailed = 1,   // a file or folder could not be read
    decodeFailed = 2, // the bytes are not the expected JSON
    writeFailed = 3,  // a file or folder could not be created, copied, moved or removed
    encodeFailed = 4, // the value could not be written as JSON
    invalidAsset = 5, // a pending asset has an unusable name or source
};

Error makeWorkflowFileError(WorkflowFileError kind, const QString& message);
inline const QString& workflowFileErrorDomain() {
    static const QString domain = QStringLiteral("WorkflowFile");
    return domain;
}

// A change on disk that failed, as the user reads it: "Couldn't <action> “<path>”: <reason>",
// `reason` the system's own words as the storage layer gives them.
Error workflowFileWriteError(const QString& action, const QString& path, const QString& reason);

} // namespace ostrel
