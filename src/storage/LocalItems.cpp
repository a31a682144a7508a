/*
 * Looks at, carries over and deletes items on the local disk through the system's own calls, with
 * names kept as bytes. carryNativeItem and removeNative walk a tree by recursion: each looks at an
 * item with lstat, lists a folder through readNativeNames and builds a child's path from its
 * parent's. Errors travel up as errno values, 0 meaning success, and removeItem turns the one it
 * gets into text.
 */
#include "storage/LocalItems.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

bool itemExists(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

int readNativeNames(const QByteArray& folder, std::vector<QByteArray>& names) {
    names.clear();
    DIR* dir = ::opendir(folder.constData());
    if (!dir) return errno;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") names.push_back(name);
        // readdir answers null both at the end and on failure, and only errno tells them apart, so
        // whatever the loop body left there is cleared before the next call.
        errno = 0;
    }
    // Taken before closedir, which may set errno itself.
    const int failure = errno;
    ::closedir(dir);
    return failure;
}

int copyNativeLink(const QByteArray& from, const QByteArray& to) {
    char target[4096];
    // readlink adds no ending zero, so one byte of the buffer is held back for it.
    const ssize_t n = ::readlink(from.constData(), target, sizeof target - 1);
    if (n < 0) return errno;
    target[n] = '\0';
    return ::symlink(target, to.constData()) == 0 ? 0 : errno;
}

int carryNativeItem(const QByteArray& from, const QByteArray& to) {
    struct stat st {};
    if (::lstat(from.constData(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) {
        // Made writable while it is filled; a read-only folder gets its own bits at the end.
        if (::mkdir(to.constData(), 0700) != 0) return errno;
        std::vector<QByteArray> names;
        if (const int failure = readNativeNames(from, names)) return failure;
        for (const QByteArray& name : names)
            if (const int failure = carryNativeItem(from + '/' + name, to + '/' + name)) return failure;
        // Last, because a folder of mode 0555 would refuse the items put into it.
        return ::chmod(to.constData(), st.st_mode & 07777) == 0 ? 0 : errno;
    }
    if (::linkat(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), 0) == 0) return 0;
    const int failure = errno;
    // These four mean that no second name can be made here, though a copy still may work; EEXIST
    // or ENOENT, for example, would stop a copy too.
    if (failure != EPERM && failure != EMLINK && failure != EOPNOTSUPP && failure != EXDEV) return failure;
    if (S_ISLNK(st.st_mode)) return copyNativeLink(from, to);
    if (S_ISREG(st.st_mode)) return copyNativeFile(from, to, st.st_mode & 07777);
    // Pipes, sockets and devices have no content to copy, so linkat's error stands.
    return failure;
}

namespace {

// Removes the item at the native path `path`; 0 or the first failure's errno. A folder's names
// are all read before any is removed.
int removeNative(const QByteArray& path) {
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ::unlink(path.constData()) == 0 ? 0 : errno;
    std::vector<QByteArray> names;
    if (const int failure = readNativeNames(path, names)) return failure;
    int failure = 0;
    for (const QByteArray& name : names) {
        const int result = removeNative(path + '/' + name);
        // A failed child does not stop the loop: its siblings are still removed, and the first
        // reason is kept.
        if (!failure) failure = result;
    }
    // With a child left, rmdir would fail as well and hide the real reason behind ENOTEMPTY.
    if (failure) return failure;
    return ::rmdir(path.constData()) == 0 ? 0 : errno;
}

} // namespace

LocalFileFailure removeItem(const QString& path) {
    if (const int failure = removeNative(QFile::encodeName(path)))
        return QString::fromLocal8Bit(std::strerror(failure));
    return std::nullopt;
}

bool isRegularFile(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace ostrel
