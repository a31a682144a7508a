#include "app/AppStyle.h"
#include "app/AppUpdater.h"
#include "app/FirstFrameProbe.h"
#include "app/OstrelAppDelegate.h"
#include "app/OstrelMacApp.h"
#include "app/SingleInstance.h"
#include "storage/OutsidePath.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QStandardPaths>
#include <QUrl>

#include <optional>

namespace {

// Files handed over by the file manager: plain paths or file:// addresses. Options are not ours
// (Qt has taken its own), so anything starting with "-" is passed over.
QStringList filesFromArguments(const QStringList& arguments) {
    QStringList files;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg.isEmpty() || arg.startsWith(QLatin1Char('-'))) continue;
        const QUrl url(arg);
        const QString path = url.isLocalFile() ? url.toLocalFile() : arg;
        // A relative ":flow.json" names a file in the working folder, not one of Qt's resources.
        files.append(ostrel::cleanOutsidePath(path));
    }
    return files;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The data and preference folders are named "OstrelMac", as the stored records expect.
    QApplication::setOrganizationName(QStringLiteral("Ostrel"));
    QApplication::setApplicationName(QStringLiteral("OstrelMac"));
    QApplication::setApplicationDisplayName(QStringLiteral("Ostrel"));
    QApplication::setApplicationVersion(QStringLiteral(OSTREL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("ostrel"));
    QApplication::setStyle(new ostrel::AppStyle);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/ostrel.svg")));

    const QStringList files = filesFromArguments(QApplication::arguments());
    ostrel::SingleInstance instance;
    if (!instance.listen() && instance.sendToRunning(files)) return 0;

    ostrel::OstrelAppDelegate delegate;
    delegate.finishLaunching(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    ostrel::AppUpdater::shared();

    ostrel::OstrelMacApp shell(delegate);
    QList<QUrl> urls;
    for (const QString& f : files) urls.append(QUrl::fromLocalFile(f));
    delegate.openURLs(urls);

    QObject::connect(&instance, &ostrel::SingleInstance::filesReceived, &shell, [&](const QList<QUrl>& received) {
        if (auto* window = shell.window()) {
            // Brought forward as it was left: out of the taskbar, but still maximised if it was.
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
            window->show();
            window->raise();
            window->activateWindow();
        }
        delegate.openURLs(received);
    });

    // The start-up benchmark measures launch to the window's first painted frame, then lets it go.
    std::optional<ostrel::FirstFrameProbe> firstFrame;
    if (qEnvironmentVariableIsSet("OSTREL_QUIT_WHEN_SHOWN")) firstFrame.emplace();
    shell.show();
    return QApplication::exec();
}
