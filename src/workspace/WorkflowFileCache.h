#pragma once

// The workspace listing with a memory of what it decoded. Every listing scans the folder, but an
// entry is read and decoded again only when its file-system stamp (modification time, size and
// file identity, and for a bundle also those of its "workflow.json") differs from the last
// listing's. A save, rename or autosave therefore costs one decode, not one per workflow.
// Entries that could not be read are remembered too, so a damaged file is not re-read on every
// refresh. Entries that left the folder are forgotten.

#include "workspace/WorkflowFile.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace ostrel {

class WorkflowFileCache {
public:
    // The workflow files at the top level of `folder`, hidden entries skipped, newest first;
    // entries with equal dates in name order. An unlistable or missing folder gives an empty list.
    QList<WorkflowFile> list(const QString& folder);

    // How many entries were read from disk so far (the others came from the cache).
    qint64 readCount() const { return m_readCount; }
    void clear() { m_entries.clear(); }

    struct Stamp {
        qint64 mtimeNs = -1;
        qint64 size = -1;
        quint64 inode = 0;
        quint64 device = 0;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };

private:
    struct Entry {
        QList<Stamp> stamps;
        std::optional<WorkflowFile> file;
    };

    QHash<QString, Entry> m_entries;
    qint64 m_readCount = 0;
};

} // namespace ostrel
