/*
 * Finds a shipped file by trying the executable's own folder before the share folder, so a copy
 * beside the program wins; directories and unreadable files are passed over.
 */
#include "ui/settings/BundledResource.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace ostrel {

QString bundledResourcePath(const QString& name, const QString& extension) {
    const QString file = name + QLatin1Char('.') + extension;
    const QDir program(QCoreApplication::applicationDirPath());
    for (const QString& candidate : {program.filePath(file), program.filePath(QStringLiteral("../share/ostrel/") + file)}) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isReadable()) return info.canonicalFilePath();
    }
    return {};
}

} // namespace ostrel
