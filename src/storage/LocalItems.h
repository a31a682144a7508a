#pragma once

// Finding and removing items on the local disk, and walking folders by their names as bytes.
// Failures answer as the writer's do (storage/SafeFileWriter.h): the system's reason in its own
// words. Links are never followed: a link is an item of its own.

#include "storage/SafeFileWriter.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace ostrel {

// Whether anything is at `path`: a file, a folder, or a link, even one to nothing (a new file
// must not replace it).
bool itemExists(const QString& path);

// Removes the item at `path`: a folder with everything in it, a file, or a link (never what the
// link points to). A missing item is a failure ("No such file or directory").
LocalFileFailure removeItem(const QString& path);

// Names on disk are bytes. One that is not text in the system's encoding (from an unpacked
// archive, another machine) has no QString that leads back to it, so Qt's listings pass over it
// and its path cannot be spelt as a QString. Every walk over a folder that must see all of it
// (removing, copying, packing) reads names here and builds native paths (folder + '/' + name).
//
// The names in the folder at the native path `folder` ("." and ".." left out), in the order the
// system gives them; 0, or the errno of the failure. The folder is closed again before this
// returns, so a deep walk holds one descriptor at a time.
int readNativeNames(const QByteArray& folder, std::vector<QByteArray>& names);

// Makes a new link at the native path `to` holding the same target as the link at `from`, which
// is never read through (it could point anywhere on the disk); 0, or the errno of the failure.
int copyNativeLink(const QByteArray& from, const QByteArray& to);

// Gives the item at the native path `from` a second place at the native path `to`, which must be
// free: a folder is made anew there (same permission bits) and filled the same way, item by item;
// anything else gets a second name for the same file (a hard link), so its bytes, permissions and
// times stay as they are and nothing is copied. Where the file system has no second names, a file
// or a link is copied instead. Links are never followed. 0, or the errno of the first failure
// (what was made by then stays, for the caller to remove).
int carryNativeItem(const QByteArray& from, const QByteArray& to);

// Whether `path` names a regular file, after following links. Pipes, devices and folders are
// not: reading or copying them could block or never end.
bool isRegularFile(const QString& path);

} // namespace ostrel
