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

// The workflow file a hidden ".<name>.new" staging folder was made for, or nothing.
QString stagedFor(const QString& entry) {
    if (!entry.startsWith(QLatin1Char('.')) || !entry.endsWith(QLatin1String(".new"))) return {};
    const QString name = entry.mid(1, entry.size() - 5);
    return isWorkflowFileName(name) ? name : QString();
}

// The workflow file a hidden ".<name>.old" or ".<name>.old<n>" item was moved aside from, or nothing.
QString movedAsideFrom(const QString& entry) {
    if (!entry.startsWith(QLatin1Char('.'))) return {};
    qsizetype end = entry.size();
    while (end > 0 && entry[end - 1].isDigit() && entry[end - 1].unicode() < 128) --end;
    if (!QStringView(entry).left(end).endsWith(QLatin1String(".old"))) return {};
    const QString name = entry.mid(1, end - 5);
    return isWorkflowFileName(name) ? name : QString();
}

// The file an atomic write's temporary file ".<file>.ostrel-save-XXXXXX" was named for, or nothing.
QString atomicWriteTargetIn(const QString& entry) {
    constexpr qsizetype randomPart = 6;
    const QLatin1String marker(kAtomicWriteMarker);
    const qsizetype end = entry.size() - randomPart - marker.size();
    if (!entry.startsWith(QLatin1Char('.')) || end <= 1 || QStringView(entry).mid(end, marker.size()) != marker) return {};
    return entry.mid(1, end - 1);
}

} // namespace

void removeSaveLeftovers(const QString& folder) {
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : names) {
        const QString path = joinOutsideName(folder, entry);
        const Item item = itemAt(path);
        if (!item.stale) continue;
        if (const QString name = movedAsideFrom(entry); !name.isEmpty()) {
            if (item.kind != ItemKind::file && item.kind != ItemKind::folder) continue;
            const QString original = joinOutsideName(folder, name);
            if (itemKind(original) != ItemKind::none) removeLeftover(path, item.kind);
            else (void)::rename(QFile::encodeName(path).constData(), QFile::encodeName(original).constData());
            continue;
        }
        if (!stagedFor(entry).isEmpty()) {
            if (item.kind == ItemKind::folder) removeLeftover(path, ItemKind::folder);
            continue;
        }
        // ".<name>.json.ostrel-save-XXXXXX": only beside the file it was saving, or the bundle that
        // replaced it.
        const QString target = atomicWriteTargetIn(entry);
        if (!isWorkflowFileName(target) || !endsWithExtension(target, QLatin1String("json"))) continue;
        if (!isAtomicWriteLeftover(entry, target) || item.kind != ItemKind::file) continue;
        const QString bundle = target.left(target.size() - 4) + QStringLiteral("ostrel");
        if (itemKind(joinOutsideName(folder, target)) == ItemKind::none &&
            itemKind(joinOutsideName(folder, bundle)) == ItemKind::none)
            continue;
        removeLeftover(path, ItemKind::file);
    }
}

} // namespace ostrel
