#pragma once

// Shows where a step's file goes: the file selected in the desktop's file manager when it
// exists, else the folder it would be written to (made first). The file manager is asked over
// the freedesktop FileManager1 interface; without one, the folder is opened with the desktop's
// default opener.

#include <QDBusConnection>
#include <QString>

#include <functional>

namespace ostrel {

// Opens a folder with the desktop's default application (xdg-open; the path is passed as a
// single argument, never through a shell).
void openFolderWithDesktop(const QString& folder);

void revealWorkflowOutput(const QString& path, QDBusConnection bus = QDBusConnection::sessionBus(),
                          std::function<void(const QString& folder)> openFolder = &openFolderWithDesktop);

} // namespace ostrel
