#pragma once

// The grid's selection mode for bulk deletion: whether it is on, which files are selected, and
// the texts of its bar. It holds the lists the grid shows; every time they change, selected
// files that left them (deleted elsewhere, renamed by a sync) are dropped, so the counts and
// "Delete N" speak only of files that are still there.

#include "workspace/WorkflowFile.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>

namespace ostrel {

class WorkspaceSelection {
public:
    // The favourites then the other files, as shown.
    void setFiles(const QList<WorkflowFile>& favorited, const QList<WorkflowFile>& others);

    bool selectionMode() const { return m_mode; }
    const QSet<QString>& selectedURLs() const { return m_selected; }
    bool isSelected(const QString& url) const { return m_selected.contains(url); }
    qsizetype fileCount() const { return m_files.size(); }

    // Entering keeps the (always empty) selection.
    void enterSelectionMode() { m_mode = true; }
    void exitSelectionMode();
    void toggleSelection(const QString& url);
    bool isAllSelected() const;
    void toggleSelectAll();
    // The selected files, favourites first, each list in its order.
    QList<WorkflowFile> selectedFiles() const;
    // Hands the selected files to `deleteFiles`; leaves the mode when it answers true.
    void deleteSelected(const std::function<bool(const QList<WorkflowFile>&)>& deleteFiles);

    QString title() const;
    QString deleteTitle() const;
    bool canDelete() const { return !m_selected.isEmpty(); }
    QString selectAllTitle() const;

private:
    bool m_mode = false;
    QSet<QString> m_selected;
    QList<WorkflowFile> m_files;
};

} // namespace ostrel
