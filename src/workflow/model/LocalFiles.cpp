/*
 * Works on files in two styles: native calls on encoded paths that answer 0 or an errno, and Qt
 * calls that answer nothing on success or else the reason as text. The native functions act on a
 * link itself when the path ends in one. The Qt writers go through QSaveFile, so a destination
 * keeps its old content until the commit succeeds. removeItem joins the two styles by turning an
 * errno into text.
 */
#include "workflow/model/LocalFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

// Leading slashes are dropped so that the name stays under the folder: "/a" and "//b" give "/a/b".
// A name that is empty or all slashes gives the folder unchanged.
QString joinOutsideName(const QString& folder, const QString& name) {
    qsizetype start = 0;
    while (start < name.size() && name[start] == QLatin1Char('/')) ++start;
    if (start == name.size()) return folder;
    QString joined = folder;
    if (!joined.endsWith(QLatin1Char('/'))) joined += QLatin1Char('/');
    return joined + name.mid(start);
}

QString absoluteOutsidePath(const QString& path) {
    // An empty path stays empty; joining it would turn it into the current folder.
    if (path.isEmpty() || path.startsWith(QLatin1Char('/'))) return path;
    return joinOutsideName(QDir::currentPath(), path);
}

// lstat does not follow a link, so one whose target is gone still counts as existing.
bool itemExists(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

int readNativeNames(const QByteArray& folder, std::vector<QByteArray>& names) {
    names.clear();
    DIR* dir = ::opendir(folder.constData());
    if (!dir) return errno;
    // readdir gives null both at the end and on an error, and only errno tells them apart. It is
    // cleared before each call because the work in the loop may set it.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") names.push_back(name);
        errno = 0;
    }
    // Taken before closedir, which may change errno. On a failure, names holds what was read up to
    // then.
    const int failure = errno;
    ::closedir(dir);
    return failure;
}

int copyNativeFile(const QByteArray& from, const QByteArray& to, unsigned permissions) {
    // Not blocking, not through a link: the item may have changed since it was looked at.
    const int in = ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return errno;
    struct stat st {};
    // Asks about the open descriptor, so the file checked is the very one that is read.
    const bool looked = ::fstat(in, &st) == 0;
    if (!looked || !S_ISREG(st.st_mode)) {
        const int failure = looked ? EINVAL : errno;
        ::close(in);
        return failure;
    }
    // O_EXCL makes an existing destination an error. This is also why the unlink at the end can
    // only hit a file created here. The process's umask still applies to the permissions.
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(permissions & 07777));
    if (out < 0) {
        const int failure = errno;
        ::close(in);
        return failure;
    }
    int failure = 0;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failure = errno;
        if (n <= 0) break;
        // write may take fewer bytes than asked, so the rest is offered again from where it
        // stopped.
        for (ssize_t done = 0; !failure && done < n;) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) failure = errno;
            else if (w == 0) failure = EIO;
            else done += w;
        }
        if (failure) break;
    }
    ::close(in);
    // Closing can report a write error that came late; an earlier failure takes precedence.
    if (::close(out) != 0 && !failure) failure = errno;
    if (failure) ::unlink(to.constData());
    return failure;
}

int copyNativeLink(const QByteArray& from, const QByteArray& to) {
    char target[4096];
    const ssize_t n = ::readlink(from.constData(), target, sizeof target - 1);
    if (n < 0) return errno;
    // readlink adds no terminator, which is why one byte of the buffer was held back. The target
    // is copied as written, so a relative one resolves from the new place.
    target[n] = '\0';
    return ::symlink(target, to.constData()) == 0 ? 0 : errno;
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
    // Goes on after a failure, so as much as possible is removed while the first reason is kept.
    for (const QByteArray& name : names) {
        const int result = removeNative(path + '/' + name);
        if (!failure) failure = result;
    }
    // Something is left inside, and rmdir would hide the real reason behind its own error.
    if (failure) return failure;
    return ::rmdir(path.constData()) == 0 ? 0 : errno;
}

} // namespace

LocalFileFailure removeItem(const QString& path) {
    if (const int failure = removeNative(QFile::encodeName(path)))
        return QString::fromLocal8Bit(std::strerror(failure));
    return std::nullopt;
}

LocalFileFailure safeWrite(const QString& path, const QByteArray& bytes) {
    const QString target = absoluteOutsidePath(path);
    if (QFileInfo(target).isDir()) return QStringLiteral("Is a directory");
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    if (file.write(bytes) != bytes.size()) {
        // The reason is taken before cancelling so that it is the write's own.
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    if (!file.commit()) return file.errorString();
    return std::nullopt;
}

LocalFileFailure copyFileReplacing(const QString& source, const QString& destination) {
    const QFileInfo from(source);
    const QFileInfo to(destination);
    // Both paths lead to the same file, perhaps through links, so there is nothing to copy.
    if (to.exists() && from.exists() && from.canonicalFilePath() == to.canonicalFilePath()) return std::nullopt;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return in.errorString();
    QSaveFile out(destination);
    if (!out.open(QIODevice::WriteOnly)) return out.errorString();
    QByteArray chunk;
    while (!in.atEnd()) {
        chunk = in.read(1 << 20);
        // An empty chunk alone is no fault; the error state decides.
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
            out.cancelWriting();
            return in.errorString();
        }
        if (out.write(chunk) != chunk.size()) {
            const QString why = out.errorString();
            out.cancelWriting();
            return why;
        }
    }
    if (!out.commit()) return out.errorString();
    return std::nullopt;
}

} // namespace ostrel
