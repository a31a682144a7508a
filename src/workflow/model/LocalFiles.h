#pragma once

// Paths on the local disk built from text that comes from outside the program: archive entries,
// names listed in a folder, names stored in a file, typed names and paths given on the command
// line. Qt reads a path that begins with ":" as one of the program's own resources and takes it
// for absolute, so QDir::filePath(":x") is ":x" and QFile(":x") opens a resource, or, through the
// system's calls, a file in the working folder. Every place that turns outside text into a path
// goes through here instead.
//
// Also the one place that writes, finds and removes items on disk for every writer of the
// program. Changes answer with one convention: nothing when they succeeded, otherwise the
// system's reason in its own words ("Permission denied", "Is a directory"), which the caller puts
// into its own message. Links are never followed: a link is an item of its own.

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace ostrel {

// `folder`, one "/", and `name`, whatever `name` begins with: ":" stays part of the name and
// leading "/" are dropped, so the result always lies below `folder`. "." and ".." parts are not
// resolved: a caller that must stay inside refuses them first. An empty name gives `folder`.
QString joinOutsideName(const QString& folder, const QString& name);

// `path` made absolute without Qt's resource rule: a path that begins with "/" as it is, any
// other (one beginning with ":" included) below the working folder. Not cleaned; links are not
// resolved. An empty path stays empty.
QString absoluteOutsidePath(const QString& path);

// Nothing on success, else the system's reason.
using LocalFileFailure = std::optional<QString>;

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

// Copies the regular file at the native path `from` to a new file at the native path `to` with
// the permission bits `permissions`; 0, or the errno of the failure. A link at `from` is not
// read through, and anything but a regular file is refused (EINVAL), so a copy never blocks on a
// pipe or device; an item already at `to` is never replaced (EEXIST). Every write is checked and
// the copy synced to the disk before it counts as made; a failed copy leaves nothing at `to`.
int copyNativeFile(const QByteArray& from, const QByteArray& to, unsigned permissions);

// Makes a new link at the native path `to` holding the same target as the link at `from`, which
// is never read through (it could point anywhere on the disk); 0, or the errno of the failure.
int copyNativeLink(const QByteArray& from, const QByteArray& to);

// One whole file written piece by piece, the one way the program replaces a file. The pieces go
// to a temporary file beside `path` (unnamed where the file system allows it, so a killed program
// leaves nothing); every write is checked, and commit() syncs the data to the disk before the
// temporary file is renamed over `path`. Checking only at the end is not enough: a full disk or a
// file-size limit fails a write part-way, and a rename after that would put a cut file in place of
// the user's whole one. Any failure cancels: the file already at `path` stays byte for byte, no
// temporary file is left, and the system's reason ("No space left on device", "File too large") is
// kept for the caller's message. A link at `path` is written through, so the link stays.
//
// `path` is outside text (see absoluteOutsidePath); its folder must exist. A folder at `path`
// fails with "Is a directory". The file keeps the permissions of the one it replaces.
class SafeFileWriter {
public:
    explicit SafeFileWriter(const QString& path);
    // Cancels unless commit() was called.
    ~SafeFileWriter();
    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;

    // Appends `size` bytes; false once anything failed (failure() says why), and every later write
    // is refused.
    bool write(const char* data, qsizetype size);
    bool write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }

    // Syncs the data and puts the file in place. Nothing on success, else the first failure.
    LocalFileFailure commit();
    // Drops what was written; the file at `path` stays as it was.
    void cancel();

    const LocalFileFailure& failure() const { return m_failure; }

private:
    void fail(int error);

    QByteArray m_target;   // native path of the file to replace, links resolved
    QByteArray m_named;    // the temporary file's name, once it has one
    int m_fd = -1;
    LocalFileFailure m_failure;
};

// Writes `bytes` as the whole file at `path` through SafeFileWriter.
LocalFileFailure safeWrite(const QString& path, const QByteArray& bytes);

// Adds `bytes` to the end of the existing file at `path` and syncs it. A write that fails
// part-way is taken back, so the file keeps exactly what it held before; a missing file is a
// failure (appending never makes one). `path` is outside text.
LocalFileFailure appendToFile(const QString& path, const QByteArray& bytes);

// Copies `source` over `destination` through SafeFileWriter. A failed read or write leaves the
// old destination untouched and no temporary file behind. A destination that is the source
// itself is left as it is.
LocalFileFailure copyFileReplacing(const QString& source, const QString& destination);

} // namespace ostrel
