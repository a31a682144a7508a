#pragma once

// Where workflow steps put and find their files: a name without a folder lands in the
// "WorkflowOutput" folder of the application's data folder, and a relative path never climbs
// out of it.

#include <QString>

namespace ostrel {

// The output folder; made (with its parents) on every call, errors ignored.
QString workflowOutputDirectory();

// The file a step uses for `path` (trimmed of blanks and line breaks): the output folder's
// "workflow-output.txt" for an empty path; an absolute path as it is; "~" and "~user" expanded
// to home folders; a relative path inside the output folder, where one that would leave it keeps
// only its last component. Never interpolated; symbolic links are not followed.
QString resolveWorkflowOutputURL(const QString& path);

} // namespace ostrel
