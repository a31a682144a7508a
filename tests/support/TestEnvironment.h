#pragma once

#include <QString>

namespace ostrel::test {

// Points the XDG folders (config, data, cache, state, runtime) of this process at a fresh
// temporary folder. Call before the application object exists.
void isolateUserFolders();

// The temporary folder that stands in for the user's home folders.
QString temporaryHome();

} // namespace ostrel::test
