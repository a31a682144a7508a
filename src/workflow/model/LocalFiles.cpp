#include "workflow/model/LocalFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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

rx::Result<rx::Unit> copyFileReplacing(const QString& source, const QString& destination) {
    const auto failure = [](const QString& message) {
        return rx::Result<rx::Unit>(Error{QStringLiteral("LocalFiles"), 0, message});
    };
    const QFileInfo from(source);
    const QFileInfo to(destination);
    if (to.exists() && from.exists() && from.canonicalFilePath() == to.canonicalFilePath()) return rx::Unit{};
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return failure(in.errorString());
    QSaveFile out(destination);
    if (!out.open(QIODevice::WriteOnly)) return failure(out.errorString());
    QByteArray chunk;
    while (!in.atEnd()) {
        chunk = in.read(1 << 20);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
            out.cancelWriting();
            return failure(in.errorString());
        }
        if (out.write(chunk) != chunk.size()) {
            const QString why = out.errorString();
            out.cancelWriting();
            return failure(why);
        }
    }
    if (!out.commit()) return failure(out.errorString());
    return rx::Unit{};
}

} // namespace ostrel
