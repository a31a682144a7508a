#include "workflow/model/LocalFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <vector>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

QString joinOutsideName(const QString& folder, const QString& name) {
    qsizetype start = 0;
    while (start < name.size() && name[start] == QLatin1Char('/')) ++start;
    if (start == name.size()) return folder;
    QString joined = folder;
    if (!joined.endsWith(QLatin1Char('/'))) joined += QLatin1Char('/');
    return joined + name.mid(start);
}

QString absoluteOutsidePath(const QString& path) {
    if (path.isEmpty() || path.startsWith(QLatin1Char('/'))) return path;
    return joinOutsideName(QDir::currentPath(), path);
}

bool itemExists(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

namespace {

// Removes the item at the native path `path`; 0 or the first failure's errno. Names are taken
// from the folder as bytes: a name that is not text in the system's encoding (from an unpacked
// archive, another machine) has no QString that leads back to it, so Qt's listing would pass
// over it and leave its folder behind. A folder's names are all read before any is removed, and
// the folder is closed again first, so a deep tree holds one descriptor at a time.
int removeNative(const QByteArray& path) {
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ::unlink(path.constData()) == 0 ? 0 : errno;
    DIR* dir = ::opendir(path.constData());
    if (!dir) return errno;
    std::vector<QByteArray> names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    int failure = 0;
    for (const QByteArray& name : names) {
        const int result = removeNative(path + '/' + name);
        if (!failure) failure = result;
    }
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
    if (to.exists() && from.exists() && from.canonicalFilePath() == to.canonicalFilePath()) return std::nullopt;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return in.errorString();
    QSaveFile out(destination);
    if (!out.open(QIODevice::WriteOnly)) return out.errorString();
    QByteArray chunk;
    while (!in.atEnd()) {
        chunk = in.read(1 << 20);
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
