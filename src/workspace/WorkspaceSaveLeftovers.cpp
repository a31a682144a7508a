#include "workspace/WorkspaceSaveLeftovers.h"

#include "storage/LocalItems.h"
#include "storage/OutsidePath.h"
#include "storage/SafeFileWriter.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {
namespace {

enum class ItemKind { none, file, folder, other };

struct Item {
    ItemKind kind = ItemKind::none;
    bool stale = false; // last changed before this run began
};

// lstat: a link is never followed, so nothing outside the folder is ever touched.
Item itemAt(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return {};
    const bool stale = changedBeforeThisRun(st.st_mtim);
    if (S_ISREG(st.st_mode)) return {ItemKind::file, stale};
    if (S_ISDIR(st.st_mode)) return {ItemKind::folder, stale};
    return {ItemKind::other, stale};
}

ItemKind itemKind(const QString& path) {
    return itemAt(path).kind;
}

void removeLeftover(const QString& path, ItemKind kind) {
    // removeItem, not QDir: it also takes names that are not text in the system's encoding.
    if (kind == ItemKind::folder) (void)removeItem(path);
    else (void)::unlink(QFile::encodeName(path).constData());
}

bool endsWithExtension(const QString& name, QLatin1String extension) {
    return name.size() > extension.size() + 1 && name.endsWith(extension, Qt::CaseInsensitive) &&
           name[name.size() - extension.size() - 1] == QLatin1Char('.');
}

// A visible workflow file name: "<name>.ostrel" or "<name>.json" in any capitals.
bool isWorkflowFileName(const QString& name) {
    return !name.startsWith(QLatin1Char('.')) && !name.contains(QLatin1Char('/')) &&
           (endsWithExtension(name, QLatin1String("ostrel")) || endsWithExtension(name, QLatin1String("json")));
}

// The item a name ".<item><marker>XXXXXX" of the program's own was made for, or nothing.
QString markedFor(const QString& entry, const char* marker) {
    constexpr qsizetype randomPart = 6;
    const QLatin1String mark(marker);
    const qsizetype end = entry.size() - randomPart - mark.size();
    if (!entry.startsWith(QLatin1Char('.')) || end <= 1 || QStringView(entry).mid(end, mark.size()) != mark) return {};
    const QString target = entry.mid(1, end - 1);
    return isMarkedName(entry, target, marker) ? target : QString();
}

} // namespace

void removeSaveLeftovers(const QString& folder) {
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : names) {
        const QString path = joinOutsideName(folder, entry);
        const Item item = itemAt(path);
        if (!item.stale) continue;
        if (const QString name = markedFor(entry, kMovedAsideMarker); isWorkflowFileName(name)) {
            if (item.kind != ItemKind::file && item.kind != ItemKind::folder) continue;
            const QString original = joinOutsideName(folder, name);
            if (itemKind(original) != ItemKind::none) removeLeftover(path, item.kind);
            else (void)::rename(QFile::encodeName(path).constData(), QFile::encodeName(original).constData());
            continue;
        }
        const QString target = markedFor(entry, kAtomicWriteMarker);
        if (!isWorkflowFileName(target)) continue;
        // A bundle's staging folder: the save it belonged to never finished.
        if (item.kind == ItemKind::folder && endsWithExtension(target, QLatin1String("ostrel"))) {
            removeLeftover(path, ItemKind::folder);
            continue;
        }
        // ".<name>.json.ostrel-save-XXXXXX": only beside the file it was saving, or the bundle that
        // replaced it.
        if (item.kind != ItemKind::file || !endsWithExtension(target, QLatin1String("json"))) continue;
        const QString bundle = target.left(target.size() - 4) + QStringLiteral("ostrel");
        if (itemKind(joinOutsideName(folder, target)) == ItemKind::none &&
            itemKind(joinOutsideName(folder, bundle)) == ItemKind::none)
            continue;
        removeLeftover(path, ItemKind::file);
    }
}

} // namespace ostrel
