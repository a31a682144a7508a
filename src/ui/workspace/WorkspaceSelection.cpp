/*
 * Holds the selection as a set of URLs beside the listed files; list changes prune the set, and
 * the batch to delete is worked out from both on demand.
 */
#include "ui/workspace/WorkspaceSelection.h"

#include "ui/workspace/WorkspaceTexts.h"

namespace ostrel {

void WorkspaceSelection::setFiles(const QList<WorkflowFile>& favorited, const QList<WorkflowFile>& others) {
    m_files = favorited + others;
    QSet<QString> present;
    present.reserve(m_files.size());
    for (const WorkflowFile& file : m_files) present.insert(file.url);
    // isAllSelected compares sizes, so one stale URL plus one of two listed files would otherwise
    // read as all selected.
    m_selected.intersect(present);
}

void WorkspaceSelection::exitSelectionMode() {
    m_mode = false;
    m_selected.clear();
}

void WorkspaceSelection::toggleSelection(const QString& url) {
    // remove() answers false when the URL was not in the set, so only then is it inserted.
    if (!m_selected.remove(url)) m_selected.insert(url);
}

bool WorkspaceSelection::isAllSelected() const {
    // Relies on each selected URL being listed and no URL being listed twice; with no files, 0 ==
    // 0 must not count as all.
    return !m_files.isEmpty() && m_selected.size() == m_files.size();
}

void WorkspaceSelection::toggleSelectAll() {
    if (isAllSelected()) {
        m_selected.clear();
        return;
    }
    for (const WorkflowFile& file : m_files) m_selected.insert(file.url);
}

QList<WorkflowFile> WorkspaceSelection::selectedFiles() const {
    QList<WorkflowFile> files;
    // Walks the list, not the set, because a QSet has no defined order.
    for (const WorkflowFile& file : m_files)
        if (m_selected.contains(file.url)) files.append(file);
    return files;
}

void WorkspaceSelection::deleteSelected(const std::function<bool(const QList<WorkflowFile>&)>& deleteFiles) {
    // On false, the mode and the selection stay as they are.
    if (deleteFiles(selectedFiles())) exitSelectionMode();
}

QString WorkspaceSelection::title() const { return workspaceTexts::selectionTitle(m_selected.size()); }

QString WorkspaceSelection::deleteTitle() const { return workspaceTexts::deleteButtonTitle(m_selected.size()); }

QString WorkspaceSelection::selectAllTitle() const { return workspaceTexts::selectAllTitle(isAllSelected()); }

} // namespace ostrel
