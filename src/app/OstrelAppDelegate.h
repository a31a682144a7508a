#pragma once

// The application delegate: finishes launching (crash reports), receives the files the
// application is asked to open (from the command line, from a second launch, from the "Recent
// Workflows" menu) and hands them to the main window, and answers whether the application may
// quit or a window may close while workflow tabs have unsaved changes.
//
// Files are queued in `pendingOpenURLs`, in arrival order, and `openRequested` tells that the
// queue has grown. The queue is the one way a file reaches the workspace: the main window takes
// out everything queued when it is shown and whenever `openRequested` comes while it shows, so a
// file that arrives while no main window shows waits for one, and each file opens once.
//
// Main thread only. The prompts are modal: the caller waits in them until the user answers.

#include "workspace/WorkflowEditorTab.h"
#include "workspace/WorkflowWorkspace.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class QMessageBox;

namespace ostrel {

// The answers of the unsaved-changes prompt; below `cancelled` the quit or close goes ahead.
enum class UnsavedChangesOutcome { saved = 0, discarded = 1, cancelled = 2, saveFailed = 3 };

class OstrelAppDelegate : public QObject {
    Q_OBJECT
public:
    static constexpr int recentMenuLimit = 8;

    struct RecentEntry {
        QString title; // file name without its extension
        QString path;
        friend bool operator==(const RecentEntry&, const RecentEntry&) = default;
    };

    explicit OstrelAppDelegate(QObject* parent = nullptr);

    // Starts crash reporting into `dataFolder` (the application's data folder).
    void finishLaunching(const QString& dataFolder);

    // Queues each file, in the given order, then emits `openRequested` once.
    void openURLs(const QList<QUrl>& urls);
    // Everything queued so far; the list is left empty.
    QList<QUrl> takePendingOpenURLs();
    const QList<QUrl>& pendingOpenURLs() const { return m_pendingOpenURLs; }

    // Set when the main window is shown; held weakly.
    void setWorkspace(const WorkflowWorkspacePtr& workspace) { m_workspace = workspace; }
    WorkflowWorkspacePtr workspace() const { return m_workspace.lock(); }

    // The "Recent Workflows" entries: the first eight of `recentPaths` whose files exist.
    static QList<RecentEntry> recentEntries(const QStringList& recentPaths);
    // A recent entry chosen: queued like any opened file.
    void openRecent(const QString& path);

    // Whether quitting may go ahead now; asks first when tabs have unsaved changes.
    bool shouldTerminate();
    // Whether a window may close now; asks first when tabs have unsaved changes.
    bool shouldCloseWindow();
    // Asks about `dirtyTabs` (in tab order) and carries out the answer.
    UnsavedChangesOutcome confirmUnsavedChanges(const QList<WorkflowEditorTabPtr>& dirtyTabs, bool closing);

    // The open tabs whose workflows have unsaved changes, in tab order.
    QList<WorkflowEditorTabPtr> dirtyTabs() const;
    // The prompt's parts, exposed so their texts can be checked.
    static QString tabTitle(const WorkflowEditorTab& tab);
    static QString unsavedChangesMessage(const QList<WorkflowEditorTabPtr>& dirtyTabs, bool closing);
    static QString unsavedChangesInformativeText();

signals:
    // Files were queued; whoever opens them takes them with `takePendingOpenURLs`.
    void openRequested();

private:
    bool answerWithPrompt(bool closing);

    QList<QUrl> m_pendingOpenURLs;
    std::weak_ptr<WorkflowWorkspace> m_workspace;
};

} // namespace ostrel
