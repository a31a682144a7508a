/*
 * Turns a path into a listing entry: the extension picks the reader, the text read is decoded to
 * an outline, and the name and date are added last. Without an outline there is no entry, but an
 * unreadable date still gives one, dated so that sortByNewest puts it at the end.
 */
#include "workspace/WorkflowFile.h"

#include "storage/LocalItems.h"
#include "storage/OutsidePath.h"
#include "workflow/model/WorkflowBundle.h"
#include "workflow/model/WorkflowJson.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <sys/stat.h>

namespace ostrel {
namespace {

// The item's own modification time (a link's, not its target's), as the listing shows it.
QDateTime itemModificationDate(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return WorkflowFile::distantPast();
    // Cut to whole milliseconds: 5 s and 1,999,999 ns give 5001, so changes within one millisecond
    // count as equal dates when sorting.
    const qint64 ms = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

std::optional<WorkflowOutline> outlineOf(const QByteArray& text) {
    auto outline = decodeWorkflowOutline(text);
    if (!outline) return std::nullopt;
    return std::move(outline).value();
}

std::optional<WorkflowOutline> readJsonOutline(const QString& path) {
    // Only regular files: a pipe or device named "*.json" could block the listing for ever.
    if (!isRegularFile(path)) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return outlineOf(file.readAll());
}

} // namespace

std::optional<WorkflowFileKind> workflowFileKind(const QString& path) {
    // Only the part after the last dot counts, so "a.json.ostrel" is a bundle. cleanPath drops a
    // trailing slash, which would otherwise leave "flow.ostrel/" without a file name or suffix.
    const QString suffix = QFileInfo(QDir::cleanPath(path)).suffix().toLower();
    if (suffix == QStringLiteral("ostrel")) return WorkflowFileKind::bundle;
    if (suffix == QStringLiteral("json")) return WorkflowFileKind::json;
    return std::nullopt;
}

QDateTime WorkflowFile::distantPast() {
    static const QDateTime value(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    return value;
}

std::optional<WorkflowFile> WorkflowFile::load(const QString& path) {
    const auto kind = workflowFileKind(path);
    if (!kind) return std::nullopt;
    std::optional<WorkflowOutline> document;
    if (*kind == WorkflowFileKind::bundle) {
        auto files = readBundleFiles(path);
        if (files) document = outlineOf(files.value().workflowJson);
    } else {
        document = readJsonOutline(path);
    }
    if (!document) return std::nullopt;
    // completeBaseName drops only the last extension: "my.flow.json" is listed as "my.flow".
    const QFileInfo info(path);
    return WorkflowFile{info.filePath(), info.completeBaseName(), itemModificationDate(path),
                        std::move(*document)};
}

void sortByNewest(QList<WorkflowFile>& files) {
    // The comparison must stay strict: with >=, equal dates would break the ordering
    // std::stable_sort requires.
    std::stable_sort(files.begin(), files.end(),
                     [](const WorkflowFile& a, const WorkflowFile& b) { return a.modifiedAt > b.modifiedAt; });
}

} // namespace ostrel
