/*
 * Carries out the file commands of the workspace window by passing each to the workspace service
 * and then bringing the favourites and the user's messages in line with the result. Deletions
 * first pass through a modal question. The workspace answers with a result that is either a value
 * or an error; an error goes to the shared alert. Workspace calls take file.url as a plain path,
 * while the favourites are addressed by a local-file QUrl made from it.
 */
#include "ui/workspace/WorkflowFileActions.h"

#include "state/FavoritesStore.h"
#include "ui/kit/ToastCenter.h"
#include "ui/workspace/WorkspacePrompter.h"
#include "workspace/WorkflowWorkspace.h"

#include <QUrl>

#include <optional>

namespace ostrel {

namespace {

// Delete stands first because both callers go ahead only on answer 0; a button placed before it
// would change what they act on. Escape is bound to Cancel.
WorkspaceAlert deleteQuestion(const QString& message, const QString& informative) {
    return {message,
            informative,
            {{QStringLiteral("Delete"), {}, true}, {QStringLiteral("Cancel"), QKeySequence(Qt::Key_Escape)}}};
}

} // namespace

WorkflowFileActions::WorkflowFileActions(Services services) : m_services(std::move(services)) {}

void WorkflowFileActions::deleteFile(const WorkflowFile& file) {
    const int answer = m_services.prompter->ask(
        deleteQuestion(QStringLiteral("Delete \"%1\"?").arg(file.name),
                       QStringLiteral("This permanently removes the workflow file from the app workspace.")));
    if (answer != 0) return;
    auto removed = m_services.workspace->deleteFile(file.url);
    if (!removed) {
        showErrorAlert(removed.error(), QStringLiteral("Couldn't delete workflow"));
        return;
    }
    m_services.favorites->removeWorkflow(QUrl::fromLocalFile(file.url));
}

bool WorkflowFileActions::deleteFiles(const QList<WorkflowFile>& files) {
    if (files.isEmpty()) return false;
    const int answer = m_services.prompter->ask(
        deleteQuestion(QStringLiteral("Delete %1 workflows?").arg(files.size()),
                       QStringLiteral("This permanently removes the selected workflow files from the app workspace.")));
    if (answer != 0) return false;
    int deleted = 0;
    std::optional<Error> firstError;
    // A failure doesn't stop the batch. With three files of which the second fails, deleted ends
    // at 2, the toast reads "Deleted 2 workflows", and the alert then shows the second file's
    // error. Only the first error is kept, so many failures still raise a single alert.
    for (const WorkflowFile& file : files) {
        auto removed = m_services.workspace->deleteFile(file.url);
        if (!removed) {
            if (!firstError) firstError = removed.error();
            continue;
        }
        ++deleted;
        m_services.favorites->removeWorkflow(QUrl::fromLocalFile(file.url));
    }
    if (deleted > 0)
        m_services.toasts->show(
            QStringLiteral("Deleted %1 workflow%2").arg(deleted).arg(deleted == 1 ? QString() : QStringLiteral("s")),
            QStringLiteral("trash"));
    if (firstError) showErrorAlert(*firstError, QStringLiteral("Couldn't delete workflow"));
    return true;
}

void WorkflowFileActions::renameFile(const WorkflowFile& file, const QString& newName) {
    auto renamed = m_services.workspace->rename(file.url, newName);
    if (!renamed) {
        showErrorAlert(renamed.error(), QStringLiteral("Couldn't rename workflow"));
        return;
    }
    // The favourite moves to the path the workspace returned, not to one built from newName, so it
    // matches the file the rename actually produced.
    m_services.favorites->renameWorkflow(QUrl::fromLocalFile(file.url), QUrl::fromLocalFile(renamed.value()));
}

void WorkflowFileActions::duplicateFile(const WorkflowFile& file) {
    auto copied = m_services.workspace->duplicate(file.url);
    if (!copied) {
        showErrorAlert(copied.error(), QStringLiteral("Couldn't duplicate workflow"));
        return;
    }
    m_services.toasts->show(QStringLiteral("Duplicated \"%1\".").arg(file.name), QStringLiteral("doc.on.doc.fill"));
}

void WorkflowFileActions::revealFile(const WorkflowFile& file) {
    // An unset callback makes the command do nothing.
    if (m_services.reveal) m_services.reveal(file.url);
}

void WorkflowFileActions::shareFile(const WorkflowFile& file) {
    if (m_services.share) m_services.share(file.url);
}

void WorkflowFileActions::showErrorAlert(const Error& error, const QString& title) {
    m_services.prompter->ask({title, error.message, {{QStringLiteral("OK"), {}}}});
}

QList<WorkflowFile> WorkflowFileActions::sortedNewestFirst(QList<WorkflowFile> files) {
    // The list was taken by value, so the caller's own order stays as it was.
    sortByNewest(files);
    return files;
}

QString WorkflowFileActions::favoriteName(const QString& path) {
    return FavoritesStore::workflowName(QUrl::fromLocalFile(path));
}

} // namespace ostrel
