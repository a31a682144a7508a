#pragma once

// What the program does with a stored record of the user's it cannot read (the settings file, a
// record inside it): the record is kept, under a name of its own beside where it was, and the user
// is told once, in the window, what could not be read, why, and where its copy is; the log
// (stderr) says the same. Nothing is reset in silence and nothing thrown away: a later damaged
// copy never takes the name of an earlier one.
//
// Notices are collected here, from whichever part of the program found the damage and on
// whichever thread, until the window takes them; the listener (the application) is called after
// each new one so that a window already showing tells it at once.

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace ostrel {

struct KeptCopy {
    QString path;                   // where the copy is, when kept
    std::optional<QString> failure; // why it could not be kept
};

// Moves the file at `path` aside to "<path>.damaged", or "<path>.damaged-2", "-3" and on when that
// name is taken: never over an item already there. The new path, else the system's reason.
KeptCopy moveDamagedFileAside(const QString& path);

// Writes `bytes` as a new file "<folder>/<name>.damaged" (or "-2", "-3" and on), synced to the
// disk, never over an item already there. When one of those copies already holds exactly these
// bytes, that one is the copy and nothing is written (`alreadyKept` says so): a record still
// damaged at the next start is not copied, nor told, again.
struct KeptBytes : KeptCopy {
    bool alreadyKept = false;
};
KeptBytes keepDamagedBytes(const QString& folder, const QString& name, QByteArrayView bytes);

// Logs `message` on stderr and keeps it for the window.
void tellDamagedState(const QString& message);

// The notices not yet shown, in the order they came; each is handed out once.
QStringList takeDamagedStateNotices();

// Called, on the thread that told it, after each new notice; an empty function removes it.
void setDamagedStateListener(std::function<void()> listener);

} // namespace ostrel
