/*
 * Writes, extends and copies files on the local disk, keeping the first error that stops the work.
 * SafeFileWriter's constructor opens a temporary file, write() fills it, and commit() syncs,
 * names, closes and renames it, in that order; fail() records a reason and has cancel() clean up.
 * safeWrite and copyFileReplacing build on that class, while appendToFile and copyNativeFile work
 * on descriptors directly. Temporary names are made by markedNameBeside and recognised by
 * isMarkedName, so the two must agree on their form.
 */
#include "storage/SafeFileWriter.h"

#include "storage/OutsidePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

namespace {

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Writes all of `size` bytes, going on after a short write; 0, or the errno of the failure.
int writeAll(int fd, const char* data, size_t size) {
    for (size_t done = 0; done < size;) {
        const ssize_t w = ::write(fd, data + done, size - done);
        // A signal came before any byte was written, so the same bytes are tried again.
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return errno;
        // No progress and no error would repeat for ever, so it counts as a failure.
        if (w == 0) return EIO;
        done += size_t(w);
    }
    return 0;
}

} // namespace

int copyNativeFile(const QByteArray& from, const QByteArray& to, unsigned permissions) {
    // Not blocking, not through a link: the item may have changed since it was looked at.
    const int in = ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return errno;
    struct stat st {};
    const bool looked = ::fstat(in, &st) == 0;
    if (!looked || !S_ISREG(st.st_mode)) {
        const int failure = looked ? EINVAL : errno;
        ::close(in);
        return failure;
    }
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(permissions & 07777));
    // Nothing is unlinked here: with O_EXCL, an item found at `to` is not this call's own.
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
        // Zero is the end of the file and leaves `failure` at 0; a negative count has just set it.
        if (n <= 0) break;
        failure = writeAll(out, buffer, size_t(n));
        if (failure) break;
    }
    ::close(in);
    if (!failure && ::fsync(out) != 0) failure = errno;
    // Some file systems report a failed write only at close, so its answer counts too.
    if (::close(out) != 0 && !failure) failure = errno;
    if (failure) ::unlink(to.constData());
    return failure;
}

namespace {

// isAsciiLetterOrDigit must accept each of these, or leftovers would go unrecognised.
constexpr char kTemporaryNameLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr qsizetype kTemporaryRandomPart = 6;
// The longest name of one item in a folder, in bytes.
constexpr qsizetype kLongestItemName = NAME_MAX;

} // namespace

QByteArray markedNameBeside(const QByteArray& target, const char* marker) {
    // Without a slash this is -1, which makes the folder empty and the file the whole of `target`.
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = target.left(slash + 1);
    const QByteArray file = target.mid(slash + 1);
    const QByteArray mark(marker);
    // With the 13 bytes of kAtomicWriteMarker and a limit of 255, a file name of up to 235 bytes
    // keeps the full form: 1 + 235 + 13 + 6 = 255.
    QByteArray name = 1 + file.size() + mark.size() + kTemporaryRandomPart <= kLongestItemName ? '.' + file + mark : mark;
    // sizeof counts the array's ending zero; one less gives indexes 0 to 61.
    for (qsizetype i = 0; i < kTemporaryRandomPart; ++i)
        name += kTemporaryNameLetters[QRandomGenerator::global()->bounded(int(sizeof kTemporaryNameLetters - 1))];
    return folder + name;
}

namespace {

// Native path of the folder holding the native path `file`.
QByteArray folderOf(const QByteArray& file) {
    const qsizetype slash = file.lastIndexOf('/');
    // A bare name lies in the working folder; "/a" lies in "/", where left(0) would give an empty
    // path.
    if (slash < 0) return QByteArray(".");
    return slash == 0 ? QByteArray("/") : file.left(slash);
}

} // namespace

// The temporary file is opened in the target's own folder because rename works only within one
// file system. A failure is only recorded here; write() and commit() then refuse.
SafeFileWriter::SafeFileWriter(const QString& path) {
    QString target = absoluteOutsidePath(path);
    // Through links to the file they name (symLinkTarget is absolute, so never a resource path).
    QFileInfo link(target);
    // Goes link by link, so a link to a file that does not exist yet is followed too. The limit
    // ends a circle of links.
    for (int hops = 0; link.isSymLink() && hops < 40; ++hops) {
        target = link.symLinkTarget();
        link.setFile(target);
    }
    m_target = QFile::encodeName(target);
    struct stat st {};
    const bool replacing = ::stat(m_target.constData(), &st) == 0;
    // Found now, since the rename would refuse a folder only after all the data had been written.
    if (replacing && S_ISDIR(st.st_mode)) {
        m_failure = QStringLiteral("Is a directory");
        return;
    }
    // O_TMPFILE takes a folder instead of a name. O_EXCL must stay out of these flags: it would
    // forbid commit() to link the file in.
    m_fd = ::open(folderOf(m_target).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    // EISDIR comes from a kernel that does not know O_TMPFILE and sees only a folder opened for
    // writing.
    if (m_fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
        // No unnamed temporary files on this file system: a hidden-by-name one instead.
        for (int tries = 0; tries < 100; ++tries) {
            const QByteArray name = markedNameBeside(m_target, kAtomicWriteMarker);
            m_fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (m_fd >= 0) {
                m_named = name;
                break;
            }
            // Only a name already taken is worth another draw.
            if (errno != EEXIST) break;
        }
    }
    if (m_fd < 0) {
        fail(errno);
        return;
    }
    // A file that replaces nothing keeps 0666 less the umask.
    if (replacing) (void)::fchmod(m_fd, st.st_mode & 07777);
}

SafeFileWriter::~SafeFileWriter() { cancel(); }

// The errno comes as an argument and is turned into text first, because the calls in cancel() may
// change it. A reason already recorded is kept.
void SafeFileWriter::fail(int error) {
    if (!m_failure) m_failure = errnoText(error);
    cancel();
}

// Can be called repeatedly, as both members are reset. An unnamed file disappears when its
// descriptor closes; after a successful commit() nothing is left to do, so the destructor changes
// nothing.
void SafeFileWriter::cancel() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    if (!m_named.isEmpty()) ::unlink(m_named.constData());
    m_named.clear();
}

bool SafeFileWriter::write(const char* data, qsizetype size) {
    if (m_failure || m_fd < 0) return false;
    if (const int error = writeAll(m_fd, data, size_t(size))) {
        fail(error);
        return false;
    }
    return true;
}

LocalFileFailure SafeFileWriter::commit() {
    // No descriptor and no failure means that cancel() or commit() came before; that answers
    // EBADF.
    if (m_failure || m_fd < 0) {
        cancel();
        return m_failure ? m_failure : LocalFileFailure(errnoText(EBADF));
    }
    // Before the rename: otherwise a crash could leave the new name in place with its data not yet
    // on the disk.
    if (::fsync(m_fd) != 0) {
        fail(errno);
        return m_failure;
    }
    if (m_named.isEmpty()) {
        // The unnamed file gets its temporary name only now, complete and on the disk.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
        // linkat never replaces an item, so a taken name costs only another try. AT_SYMLINK_FOLLOW
        // leads through the /proc link to the open file itself.
        for (int tries = 0; tries < 100 && m_named.isEmpty(); ++tries) {
            const QByteArray name = markedNameBeside(m_target, kAtomicWriteMarker);
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0)
                m_named = name;
            else if (errno != EEXIST)
                break;
        }
        if (m_named.isEmpty()) {
            fail(errno);
            return m_failure;
        }
    }
    const int fd = m_fd;
    // Cleared before closing, so that cancel() cannot close the same number again after another
    // thread has been given it.
    m_fd = -1;
    if (::close(fd) != 0) {
        fail(errno);
        return m_failure;
    }
    // Replaces the target in one step: whoever opens it finds the old file or the new one, whole.
    if (::rename(m_named.constData(), m_target.constData()) != 0) {
        fail(errno);
        return m_failure;
    }
    m_named.clear();
    // The new name on the disk too. The file is in place whatever this answers.
    const int folder = ::open(folderOf(m_target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        (void)::fsync(folder);
        ::close(folder);
    }
    return std::nullopt;
}

namespace {

std::int64_t timeInNanoseconds(const timespec& t) {
    // 2 s and 5 ns give 2000000005; 64 bits reach about 292 years either side of 1970.
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::int64_t clockNow() {
    timespec t {};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return timeInNanoseconds(t);
}

// Set while the program starts, before anything is written.
const std::int64_t programStartedAt = clockNow();

bool isAsciiLetterOrDigit(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

} // namespace

bool changedBeforeThisRun(const std::timespec& changed) {
    return timeInNanoseconds(changed) < programStartedAt;
}

bool isMarkedName(const QString& name, const QString& target, const char* marker) {
    const QLatin1String mark(marker);
    // For the target "a.json" and a 13-character marker the prefix is 1 + 6 + 13 = 20, so only
    // names of 26 characters can match. The short form of markedNameBeside lacks the target and is
    // not recognised.
    const qsizetype prefix = 1 + target.size() + mark.size();
    if (target.isEmpty() || name.size() != prefix + kTemporaryRandomPart) return false;
    if (name[0] != QLatin1Char('.') || QStringView(name).mid(1, target.size()) != target ||
        QStringView(name).mid(1 + target.size(), mark.size()) != mark)
        return false;
    for (qsizetype i = prefix; i < name.size(); ++i)
        if (!isAsciiLetterOrDigit(name[i])) return false;
    return true;
}

bool isAtomicWriteLeftover(const QString& name, const QString& target) {
    return isMarkedName(name, target, kAtomicWriteMarker);
}

void removeAtomicWriteLeftovers(const QString& folder, const QString& fileName) {
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (!isAtomicWriteLeftover(name, fileName)) continue;
        // lstat: a link is never followed, so nothing outside the folder is touched.
        const QByteArray path = QFile::encodeName(joinOutsideName(folder, name));
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (changedBeforeThisRun(st.st_mtim)) (void)::unlink(path.constData());
    }
}

LocalFileFailure safeWrite(const QString& path, const QByteArray& bytes) {
    SafeFileWriter file(path);
    // The result can be ignored: commit() returns the failure that write() recorded.
    file.write(bytes);
    return file.commit();
}

LocalFileFailure appendToFile(const QString& path, const QByteArray& bytes) {
    const QByteArray native = QFile::encodeName(absoluteOutsidePath(path));
    const int fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return errnoText(errno);
    // Taken before anything is added, for the way back: if 30 of 50 bytes reach a file of 100, it
    // is cut to 100 again.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return errnoText(error);
    }
    int failure = writeAll(fd, bytes.constData(), size_t(bytes.size()));
    // Pipes and devices cannot be synced; a regular file must be.
    if (!failure && S_ISREG(st.st_mode) && ::fsync(fd) != 0) failure = errno;
    // Taking the part back needs no space: the earlier content ends where it ended.
    if (failure && S_ISREG(st.st_mode)) (void)::ftruncate(fd, st.st_size);
    if (::close(fd) != 0 && !failure) failure = errno;
    if (failure) return errnoText(failure);
    return std::nullopt;
}

LocalFileFailure copyFileReplacing(const QString& source, const QString& destination) {
    const QFileInfo from(source);
    const QFileInfo to(destination);
    // Both must exist, since canonicalFilePath is empty for a missing file and two empty paths
    // would compare equal.
    if (to.exists() && from.exists() && from.canonicalFilePath() == to.canonicalFilePath()) return std::nullopt;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return in.errorString();
    SafeFileWriter out(destination);
    if (out.failure()) return out.failure();
    QByteArray chunk;
    while (!in.atEnd()) {
        chunk = in.read(1 << 20);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) return in.errorString();
        if (!out.write(chunk)) return out.failure();
    }
    // Asked once more, so that a read error which also ended the loop cannot put a cut copy in
    // place. Returning without commit() lets the destructor drop the temporary file.
    if (in.error() != QFileDevice::NoError) return in.errorString();
    return out.commit();
}

} // namespace ostrel
