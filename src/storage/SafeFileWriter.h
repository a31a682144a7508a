#pragma once

// The one way the program writes a file on the local disk, for every writer of the program: a
// whole file replaced (SafeFileWriter, safeWrite), a file added to (appendToFile) or copied
// (copyFileReplacing, copyNativeFile). Every write is checked and synced before it counts as made.
// Each answers with one convention: nothing when it succeeded, otherwise the system's reason in its
// own words ("No space left on device", "Is a directory"), which the caller puts into its own
// message. Paths are outside text (storage/OutsidePath.h).

#include <QByteArray>
#include <QString>

#include <ctime>
#include <optional>

namespace ostrel {

// Nothing on success, else the system's reason.
using LocalFileFailure = std::optional<QString>;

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

// What names a SafeFileWriter's temporary file, between the name of the file it writes and a
// random part: a name no one else gives a file, so the tidy after a killed save can never take a
// file of the user's for one.
inline constexpr char kAtomicWriteMarker[] = ".ostrel-save-";

// What names the old copy of a folder the program replaces moved aside for a moment, where the
// file system cannot swap two folders in one step: the tidy after a killed replacement puts it
// back, or removes it once the new one is in place.
inline constexpr char kMovedAsideMarker[] = ".ostrel-old-";

// The native path of a new item of the program's own beside the item at the native path `target`:
// ".", `target`'s name, `marker` and six random ASCII letters or digits. Where that would be
// longer than a name may be, the marker and the random part alone, which no tidy removes.
QByteArray markedNameBeside(const QByteArray& target, const char* marker);

// Whether `name` is one markedNameBeside makes for the item named `target` with `marker`.
bool isMarkedName(const QString& name, const QString& target, const char* marker);

// Whether `name` is what a SafeFileWriter writing the file `target` (a name, not a path) leaves
// behind when the program is killed between naming its temporary file and putting it in place:
// ".", `target`, kAtomicWriteMarker, and six ASCII letters or digits (".OstrelMac.json.ostrel-save-
// Ab12Cd"). Nothing else is: not a user's "OstrelMac.json.backup", and not what earlier versions
// named their temporary file ("OstrelMac.json.Ab12Cd"), which cannot be told from a user's file.
bool isAtomicWriteLeftover(const QString& name, const QString& target);

// Removes from `folder` the temporary files that writes of `fileName` left when the program was
// killed: regular files only (never a link or a folder), and only those last changed before this
// run of the program began, since a newer one may belong to a write still under way.
void removeAtomicWriteLeftovers(const QString& folder, const QString& fileName);

// Whether an item last changed at `changed` (its st_mtim) was changed before this run of the
// program began: then an earlier run left it, and no write of this run, perhaps still under way,
// owns it. The start is taken while the program starts, before anything is written.
bool changedBeforeThisRun(const std::timespec& changed);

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

// Copies the regular file at the native path `from` to a new file at the native path `to` with
// the permission bits `permissions`; 0, or the errno of the failure. A link at `from` is not
// read through, and anything but a regular file is refused (EINVAL), so a copy never blocks on a
// pipe or device; an item already at `to` is never replaced (EEXIST). Every write is checked and
// the copy synced to the disk before it counts as made; a failed copy leaves nothing at `to`.
int copyNativeFile(const QByteArray& from, const QByteArray& to, unsigned permissions);

} // namespace ostrel
