/*
 * Keeps damaged records under free ".damaged" names, either by renaming the file or by writing its
 * bytes anew, and passes notices about them to a listener. Both ways of keeping try numbered names
 * in turn and let the system call itself refuse a taken one, so no separate check can go stale.
 * Notices and the listener share one mutex-guarded object, built on first use. Keeping a copy
 * raises no notice: the caller does that through tellDamagedState.
 */
#include "storage/DamagedState.h"

#include "storage/OutsidePath.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

namespace {

// Past this many copies of one record something else is wrong; the next is refused.
constexpr int kMostDamagedCopies = 1000;

QString damagedName(const QString& base, int n) {
    return n == 1 ? base + QStringLiteral(".damaged") : base + QStringLiteral(".damaged-%1").arg(n);
}

QString reasonOf(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Whether the regular file at `path` holds exactly `bytes`.
bool holdsExactly(const QByteArray& path, QByteArrayView bytes) {
    struct stat st {};
    // lstat does not follow a symbolic link, so a link at this name never counts as a copy.
    // Comparing sizes first spares reading a file that cannot match.
    if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != bytes.size()) return false;
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly)) return false;
    return file.readAll() == bytes;
}

struct Notices {
    QMutex lock;
    QStringList pending;
    std::function<void()> listener;
};

Notices& notices() {
    static Notices shared;
    return shared;
}

} // namespace

KeptCopy moveDamagedFileAside(const QString& path) {
    const QByteArray from = QFile::encodeName(path);
    for (int n = 1; n <= kMostDamagedCopies; ++n) {
        const QString aside = damagedName(path, n);
        const QByteArray to = QFile::encodeName(aside);
        // Never over an item already there: renameat2 refuses one; where the file system cannot
        // be asked that, a second link and then the old name's removal.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return {aside, {}};
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS) return {{}, reasonOf(errno)};
        if (::link(from.constData(), to.constData()) != 0) {
            if (errno == EEXIST) continue;
            return {{}, reasonOf(errno)};
        }
        if (::unlink(from.constData()) != 0) {
            // Saved first, since the cleanup's own unlink may overwrite errno. Removing the new
            // link leaves the file under its old name alone.
            const int error = errno;
            (void)::unlink(to.constData());
            return {{}, reasonOf(error)};
        }
        return {aside, {}};
    }
    return {{}, reasonOf(EEXIST)};
}

KeptBytes keepDamagedBytes(const QString& folder, const QString& name, QByteArrayView bytes) {
    const QString base = joinOutsideName(folder, name);
    KeptBytes kept;
    for (int n = 1; n <= kMostDamagedCopies; ++n) {
        const QString path = damagedName(base, n);
        const QByteArray native = QFile::encodeName(path);
        // Checked before creating: if ".damaged" holds other bytes and ".damaged-2" these, the
        // first pass meets EEXIST and the second returns the existing copy.
        if (holdsExactly(native, bytes)) {
            kept.path = path;
            kept.alreadyKept = true;
            return kept;
        }
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
            kept.failure = reasonOf(errno);
            return kept;
        }
        int failure = 0;
        for (qsizetype done = 0; done < bytes.size() && !failure;) {
            const ssize_t w = ::write(fd, bytes.data() + done, size_t(bytes.size() - done));
            if (w < 0 && errno == EINTR) continue;
            // A short write only advances `done`. A write of zero bytes becomes EIO, or the loop
            // could spin forever.
            if (w <= 0) failure = w < 0 ? errno : EIO;
            else done += w;
        }
        if (!failure && ::fsync(fd) != 0) failure = errno;
        // The descriptor is closed even after a failure, but the earliest error is the one
        // reported.
        if (::close(fd) != 0 && !failure) failure = errno;
        if (failure) {
            (void)::unlink(native.constData());
            kept.failure = reasonOf(failure);
            return kept;
        }
        kept.path = path;
        return kept;
    }
    kept.failure = reasonOf(EEXIST);
    return kept;
}

void tellDamagedState(const QString& message) {
    qWarning("%s", qPrintable(message));
    std::function<void()> listener;
    {
        QMutexLocker locked(&notices().lock);
        notices().pending.append(message);
        // Copied so the call happens after the lock is released: a listener that calls
        // takeDamagedStateNotices would otherwise deadlock on this non-recursive mutex.
        listener = notices().listener;
    }
    if (listener) listener();
}

QStringList takeDamagedStateNotices() {
    QMutexLocker locked(&notices().lock);
    return std::exchange(notices().pending, {});
}

void setDamagedStateListener(std::function<void()> listener) {
    QMutexLocker locked(&notices().lock);
    // A call already copied out by tellDamagedState may still run the old listener after this
    // returns.
    notices().listener = std::move(listener);
}

} // namespace ostrel
