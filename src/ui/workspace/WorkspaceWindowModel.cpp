/*
 * Answers the window's questions by reading the services' current values at the time of the call,
 * so titles and file lists are not cached here and a widget has to ask again after a change.
 * Commands go the other way, to the workspace, with the unsaved-changes question put in front of
 * closing a dirty tab. The ids of conflicts being resolved are the model's own running state; the
 * resolutions reach that set through a weak pointer, because they may finish after the model is
 * gone.
 */
#include "ui/workspace/WorkspaceWindowModel.h"

#include "state/FavoritesStore.h"
#include "ui/kit/ToastCenter.h"
#include "ui/workspace/WorkspacePrompter.h"
#include "ui/workspace/WorkspaceTexts.h"
#include "workspace/WorkflowWorkspace.h"
#include "workspace/WorkspaceCloudSync.h"

#include <algorithm>
#include <cmath>

namespace ostrel {

// `services` is copied into m_services, not moved, because the initialiser of m_actions still
// reads it afterwards.
WorkspaceWindowModel::WorkspaceWindowModel(Services services)
    : m_services(services),
      m_actions({services.workspace, services.favorites, services.toasts, services.prompter, services.reveal,
                 services.share}) {}

WorkflowEditorTabPtr WorkspaceWindowModel::activeTab() const {
    const auto id = m_services.workspace->activeTabId.value();
    if (!id) return nullptr;
    for (const auto& tab : m_services.workspace->openTabs.value())
        if (tab->id == *id) return tab;
    return nullptr;
}

QString WorkspaceWindowModel::displayTitle(const WorkflowEditorTab& tab) {
    return workspaceTexts::displayTitle(tab.bloc->currentFileURL.value());
}

QString WorkspaceWindowModel::windowTitle() const {
    const auto tab = activeTab();
    // A tab that has no file yet still passes a title ("Untitled"), so only the lack of an active
    // tab gives the plain window title.
    return workspaceTexts::windowTitle(tab ? std::optional(displayTitle(*tab)) : std::nullopt);
}

QString WorkspaceWindowModel::windowSubtitle() const {
    const auto tab = activeTab();
    return workspaceTexts::windowSubtitle(tab ? std::optional(displayTitle(*tab)) : std::nullopt,
                                          m_services.workspace->savedFiles.value().size());
}

WorkspaceWindowModel::FileLists WorkspaceWindowModel::splitFiles(const QList<WorkflowFile>& savedFiles,
                                                                 const QSet<QString>& favoriteNames) {
    FileLists lists;
    for (const WorkflowFile& file : savedFiles) {
        if (favoriteNames.contains(WorkflowFileActions::favoriteName(file.url)))
            lists.favorited.append(file);
        else
            lists.others.append(file);
    }
    lists.favorited = WorkflowFileActions::sortedNewestFirst(std::move(lists.favorited));
    lists.others = WorkflowFileActions::sortedNewestFirst(std::move(lists.others));
    return lists;
}

WorkspaceWindowModel::FileLists WorkspaceWindowModel::fileLists() const {
    return splitFiles(m_services.workspace->savedFiles.value(), m_services.favorites->relay.value().workflowNames);
}

void WorkspaceWindowModel::selectTab(const QUuid& id) { m_services.workspace->selectTab(id); }

void WorkspaceWindowModel::showWorkspaceHome() {
    m_services.workspace->selectTab(std::nullopt);
    m_services.workspace->reload();
}

void WorkspaceWindowModel::newWorkflow() { (void)m_services.workspace->newTab(); }

void WorkspaceWindowModel::requestCloseTab(const WorkflowEditorTabPtr& tab) {
    if (!tab) return;
    if (!tab->bloc->isDirty.value()) {
        m_services.workspace->closeTab(tab->id);
        return;
    }
    // The answer is compared with the position of a button in this list: 0 saves, 2 discards.
    // Reordering the buttons means changing the tests below. Cancel, like any other value, leaves
    // the tab open.
    const int answer = m_services.prompter->ask(
        {QStringLiteral("Save changes to \"%1\"?").arg(displayTitle(*tab)),
         QStringLiteral("Your changes will be lost if you don't save them."),
         {{QStringLiteral("Save"), QKeySequence(Qt::Key_Return)},
          {QStringLiteral("Cancel"), QKeySequence(Qt::Key_Escape)},
          {QStringLiteral("Don't Save"), QKeySequence(Qt::CTRL | Qt::Key_D)}}});
    if (answer == 0) {
        auto saved = m_services.workspace->save(*tab);
        // A failed save keeps the tab open, so the edits are still there to be saved again.
        if (!saved) {
            m_actions.showErrorAlert(saved.error(), QStringLiteral("Couldn't save workflow"));
            return;
        }
        m_services.workspace->closeTab(tab->id);
    } else if (answer == 2) {
        m_services.workspace->closeTab(tab->id);
    }
}

WorkspaceWindowModel::ProgressUpdate WorkspaceWindowModel::progressUpdate(const QVariantMap& userInfo) {
    const auto found = userInfo.constFind(QStringLiteral("progress"));
    // Only a real double counts; a missing entry or an integer 1 gives the default update, whose
    // kind is ignore. 0.4 shows the bar at 0.4, and 1.0 or more hides it.
    if (found == userInfo.cend() || found->typeId() != QMetaType::Double) return {};
    const double value = found->toDouble();
    if (value >= 1.0) return {ProgressUpdate::Kind::hide, value};
    return {ProgressUpdate::Kind::show, value};
}

double WorkspaceWindowModel::clampedProgress(double progress) {
    // std::clamp would hand NaN back unchanged, as its comparisons with NaN are false, so it is
    // caught first. 1.3 becomes 1 and -0.2 becomes 0.
    if (std::isnan(progress)) return 1;
    return std::clamp(progress, 0.0, 1.0);
}

QList<SyncConflict> WorkspaceWindowModel::pendingConflicts() const {
    return m_services.cloudSync ? m_services.cloudSync->state().pendingConflicts : QList<SyncConflict>();
}

void WorkspaceWindowModel::resolveConflict(const SyncConflict& conflict, ConflictResolution resolution) {
    if (!m_services.cloudSync || m_resolving->contains(conflict.id)) return;
    // The id goes in before subscribing: a resolution that answered at once would otherwise try to
    // remove it too early, and the conflict would stay marked as running.
    m_resolving->insert(conflict.id);
    std::weak_ptr<QSet<QUuid>> resolving = m_resolving;
    std::shared_ptr<ToastCenter> toasts = m_services.toasts;
    // Kept by nothing: it runs to its end even when the window goes away.
    (void)m_services.cloudSync->resolve(conflict, resolution).subscribe([resolving, toasts, id = conflict.id](rx::Result<rx::Unit> r) {
        if (auto running = resolving.lock()) running->remove(id);
        if (!r && toasts)
            toasts->show(QStringLiteral("Couldn't resolve conflict: ") + r.error().message,
                         QStringLiteral("exclamationmark.triangle.fill"));
    });
}

} // namespace ostrel
