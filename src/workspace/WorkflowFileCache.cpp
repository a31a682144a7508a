#include "workspace/WorkflowFileCache.h"

#include "storage/OutsidePath.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace ostrel {
namespace {

using Stamp = WorkflowFileCache::Stamp;

Stamp toStamp(const struct stat& st) {
    return Stamp{qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec, qint64(st.st_size),
                 quint64(st.st_ino), quint64(st.st_dev)};
}

// The item itself (its date is what the listing shows), what it leads to, and for a bundle the
// document file inside it, which can change without the folder changing.
QList<Stamp> stampsOf(const QString& path, WorkflowFileKind kind) {
    QList<Stamp> stamps;
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    stamps.append(::lstat(name.constData(), &st) == 0 ? toStamp(st) : Stamp{});
    stamps.append(::stat(name.constData(), &st) == 0 ? toStamp(st) : Stamp{});
    if (kind == WorkflowFileKind::bundle) {
        const QByteArray inner = QFile::encodeName(path + QStringLiteral("/workflow.json"));
        stamps.append(::stat(inner.constData(), &st) == 0 ? toStamp(st) : Stamp{});
    }
    return stamps;
}

} // namespace

QList<WorkflowFile> WorkflowFileCache::list(const QString& folder) {
    const QDir dir(folder);
    // Without QDir::Hidden, names beginning with a dot (the sync state, staging folders) are left
    // out. Name order makes the order of equal dates the same on every run.
    const QStringList names =
        dir.exists() ? dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name)
                     : QStringList();

    QHash<QString, Entry> seen;
    seen.reserve(names.size());
    QList<WorkflowFile> files;
    for (const QString& name : names) {
        // A name such as ":flow.json" is a file of this folder, not one of Qt's resources.
        const QString path = joinOutsideName(dir.absolutePath(), name);
        const auto kind = workflowFileKind(path);
        if (!kind) continue;
        QList<Stamp> stamps = stampsOf(path, *kind);
        auto cached = m_entries.constFind(path);
        Entry entry;
        if (cached != m_entries.constEnd() && cached->stamps == stamps) {
            entry = *cached;
        } else {
            ++m_readCount;
            entry = Entry{std::move(stamps), WorkflowFile::load(path)};
        }
        if (entry.file) files.append(*entry.file);
        seen.insert(path, std::move(entry));
    }
    m_entries = std::move(seen);
    sortByNewest(files);
    return files;
}

} // namespace ostrel
