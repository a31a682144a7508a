/*
 * Redirects the XDG variables to subfolders of one temporary folder, which a function-local static
 * keeps until the process exits.
 */
#include "TestEnvironment.h"

#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace ostrel::test {
namespace {
std::unique_ptr<QTemporaryDir>& home() {
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}
} // namespace

void isolateUserFolders() {
    home() = std::make_unique<QTemporaryDir>();
    const QString root = home()->path();
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        // XDG_CONFIG_HOME, for example, becomes <root>/xdg_config_home; the subfolder is only
        // named here, not created.
        const QString dir = root + QLatin1Char('/') + QString::fromLatin1(var).toLower();
        qputenv(var, dir.toLocal8Bit());
    }
}

QString temporaryHome() { return home() ? home()->path() : QString(); }

} // namespace ostrel::test
