#include "workflow/executor/WorkflowOutputPaths.h"

#include "storage/OutsidePath.h"
#include "text/TextRules.h"

#include <QDir>
#include <QStandardPaths>

#include <pwd.h>

namespace ostrel {

namespace {

const QString defaultFileName = QStringLiteral("workflow-output.txt");

// "~" or "~user" at the front of `path` replaced by that home folder; unknown users stay as written.
QString expandTilde(const QString& path) {
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : path.mid(slash);
    if (user.isEmpty()) return QDir::homePath() + rest;
    const QByteArray name = user.toLocal8Bit();
    if (const passwd* entry = getpwnam(name.constData()); entry && entry->pw_dir)
        return QString::fromLocal8Bit(entry->pw_dir) + rest;
    return path;
}

} // namespace

QString workflowOutputDirectory() {
    const QString folder =
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("WorkflowOutput"));
    QDir().mkpath(folder);
    return folder;
}

QString resolveWorkflowOutputURL(const QString& path) {
    const QString t = trimBlanksAndLineBreaks(path);
    const QString folder = QDir::cleanPath(workflowOutputDirectory());
    if (t.isEmpty()) return joinOutsideName(folder, defaultFileName);
    if (t.startsWith(QLatin1Char('/'))) return t;
    if (t.startsWith(QLatin1Char('~'))) return expandTilde(t);

    const QString candidate = QDir::cleanPath(folder + QLatin1Char('/') + t);
    if (candidate == folder || candidate.startsWith(folder + QLatin1Char('/'))) return candidate;
    // The path climbs out of the folder: only its last component is kept.
    QString last = t;
    while (last.endsWith(QLatin1Char('/'))) last.chop(1);
    last = last.mid(last.lastIndexOf(QLatin1Char('/')) + 1);
    if (last.isEmpty() || last == QLatin1String(".") || last == QLatin1String(".."))
        return joinOutsideName(folder, defaultFileName);
    // A name such as ":x" is a file of the folder, not one of Qt's resources.
    return joinOutsideName(folder, last);
}

} // namespace ostrel
