/*
 * Builds paths by joining strings; cleanOutsidePath passes through absoluteOutsidePath first, so
 * QDir::cleanPath gets an absolute path or nothing.
 */
#include "storage/OutsidePath.h"

#include <QDir>

namespace ostrel {

QString joinOutsideName(const QString& folder, const QString& name) {
    qsizetype start = 0;
    while (start < name.size() && name[start] == QLatin1Char('/')) ++start;
    if (start == name.size()) return folder;
    QString joined = folder;
    // The root already ends in "/", so "/" and "a" give "/a", not "//a".
    if (!joined.endsWith(QLatin1Char('/'))) joined += QLatin1Char('/');
    return joined + name.mid(start);
}

QString absoluteOutsidePath(const QString& path) {
    if (path.isEmpty() || path.startsWith(QLatin1Char('/'))) return path;
    return joinOutsideName(QDir::currentPath(), path);
}

QString cleanOutsidePath(const QString& path) {
    if (path.isEmpty()) return path;
    return QDir::cleanPath(absoluteOutsidePath(path));
}

} // namespace ostrel
