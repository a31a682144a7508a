/*
 * Asks the desktop's file manager over D-Bus to show a step's file or its folder, and falls back
 * to the given folder opener. The call is asynchronous, so revealWorkflowOutput returns before it
 * is known whether the fallback is needed.
 */
#include "workflow/executor/WorkflowOutputReveal.h"

#include "workflow/executor/WorkflowOutputPaths.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace ostrel {

void openFolderWithDesktop(const QString& folder) {
    QProcess::startDetached(QStringLiteral("xdg-open"), {folder});
}

void revealWorkflowOutput(const QString& path, QDBusConnection bus, std::function<void(const QString&)> openFolder) {
    const QString resolved = resolveWorkflowOutputURL(path);
    const QFileInfo info(resolved);
    // Taken once, before the folder is made, so that the method name and the URL sent below always
    // agree.
    const bool exists = info.exists();
    const QString folder = info.absolutePath();
    if (!exists) QDir().mkpath(folder);

    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), exists ? QStringLiteral("ShowItems") : QStringLiteral("ShowFolders"));
    call << QStringList{QUrl::fromLocalFile(exists ? resolved : folder).toString()} << QString();
    if (!bus.isConnected()) {
        openFolder(folder);
        return;
    }
    // The watcher has no parent and frees itself once finished. It uses deleteLater because the
    // handler runs inside the watcher's own signal. The handler owns copies of what it needs,
    // since this function has returned by then.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, folder, openFolder = std::move(openFolder)] {
                         watcher->deleteLater();
                         // No file manager answered: the folder is opened instead.
                         if (watcher->isError()) openFolder(folder);
                     });
}

} // namespace ostrel
