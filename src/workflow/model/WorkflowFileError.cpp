/*
 * Builds workflow file errors, with the kind's number as the code.
 */
#include "workflow/model/WorkflowFileError.h"

namespace ostrel {

Error makeWorkflowFileError(WorkflowFileError kind, const QString& message) {
    return Error{workflowFileErrorDomain(), static_cast<int>(kind), message};
}

Error workflowFileWriteError(const QString& action, const QString& path, const QString& reason) {
    // One arg call fills all three places together, so a "%3" inside a path stays text.
    return makeWorkflowFileError(WorkflowFileError::writeFailed,
                                 QStringLiteral("Couldn't %1 \u201C%2\u201D: %3").arg(action, path, reason));
}

} // namespace ostrel
