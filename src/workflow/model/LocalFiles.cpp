#include "workflow/model/LocalFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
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

LocalFileFailure removeItem(const QString& path) {
    const auto systemReason = [] { return QString::fromLocal8Bit(std::strerror(errno)); };
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &st) != 0) return systemReason();
    if (S_ISDIR(st.st_mode)) {
        if (!QDir(path).removeRecursively()) return QStringLiteral("Some items could not be removed");
        return std::nullopt;
    }
    if (::unlink(native.constData()) != 0) return systemReason();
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
