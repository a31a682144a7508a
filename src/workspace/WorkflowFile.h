#pragma once

// One workflow file of the workspace folder as the workspace window lists it: a bundle folder
// ("*.ostrel") or a plain JSON document ("*.json"), with the outline of its document: what its
// card shows. Opening the file reads the whole document.

#include "workflow/model/WorkflowDocument.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace ostrel {

enum class WorkflowFileKind {
    bundle, // "ostrel" in any capitals
    json,   // "json" in any capitals
};

// The kind a path names by its extension, or nothing for every other file.
std::optional<WorkflowFileKind> workflowFileKind(const QString& path);

struct WorkflowFile {
    QString url;          // absolute path of the bundle folder or JSON file
    QString name;         // file name without its extension
    QDateTime modifiedAt; // of the item itself (a bundle's folder), or distantPast()
    WorkflowOutline document; // the nodes and edges the whole document holds, without settings

    const QString& id() const { return url; }

    // Reads the entry at the clean absolute `path`; nothing for another extension or an entry that cannot be read
    // or decoded as a workflow. Only the outline is kept, but the whole text is checked, so an
    // entry is listed exactly when opening it would read a document.
    static std::optional<WorkflowFile> load(const QString& path);

    // The date of items whose modification date cannot be read: they sort last.
    static QDateTime distantPast();

    // `name` follows from `url`, so it is left out.
    friend bool operator==(const WorkflowFile& a, const WorkflowFile& b) {
        return a.url == b.url && a.modifiedAt == b.modifiedAt && a.document == b.document;
    }
};

// Newest first; files with equal dates keep their order.
void sortByNewest(QList<WorkflowFile>& files);

} // namespace ostrel
