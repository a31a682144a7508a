// The window's rules over a real workspace folder: closing tabs, the list split, the file actions
// with their questions, toasts and alerts, and conflict resolution.

#include "ui/workspace/WorkspaceWindowModel.h"

#include "WorkspaceWindowFixture.h"

#include "ui/workspace/WorkspacePrompter.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QFileInfo>
#include <QUrl>

namespace ostrel {
namespace {

using test::WorkspaceWindowFixture;

// Runs the window model's actions against workflow bundles on disk and checks what they leave
// behind: files, favourites, open tabs, toasts and questions. The model is built over the services
// of the base fixture, where a scripted prompter takes its answers from a queue and records each
// alert it is asked to show. An answer is the index of the pressed button, so the order of buttons
// in an alert matters to the tests. Conflict tests use a scripted drive that fails, succeeds or
// holds its reply until the test releases it. Workspace, sync and prompter have to be in place
// before the model is first used.
class WorkspaceActionsTest : public WorkspaceWindowFixture {
protected:
    // Builds the model on the first call from the fixture's members as they stand then, and
    // returns the same one afterwards. A test that replaces the workspace or the prompter must
    // reset m_model, or it goes on using a model made from the old ones.
    WorkspaceWindowModel& model() {
        if (!m_model)
            m_model = std::make_unique<WorkspaceWindowModel>(
                WorkspaceWindowModel::Services{workspace, favorites, sync, toasts, prompter,
                                               [this](const QString& p) { revealed << p; },
                                               [this](const QString& p) { shared << p; }});
        return *m_model;
    }
    // Gives an empty string when no toast is up, so comparing with QString() checks that nothing
    // was shown.
    QString toast() const { return toasts->current() ? toasts->current()->message : QString(); }

    // Collect the paths handed to the reveal and share callbacks. They are declared before the
    // model, so they outlive the callbacks that append to them.
    QStringList revealed, shared;
    std::unique_ptr<WorkspaceWindowModel> m_model;
};

TEST_F(WorkspaceActionsTest, TitlesFollowTheActiveTab) {
    addWorkflow("Poll");
    addWorkflow("Scan");
    workspace->reload();
    EXPECT_EQ(model().windowTitle(), "Workspace");
    // The count comes from the two bundles added before the reload.
    EXPECT_EQ(model().windowSubtitle(), "Visual BLE automation · 2 saved workflows");
    const auto untitled = workspace->newTab();
    EXPECT_EQ(model().windowTitle(), "Untitled");
    EXPECT_EQ(model().windowSubtitle(), "Editing · Untitled");
    const auto poll = workspace->open(path("Poll.ostrel"));
    ASSERT_TRUE(poll);
    EXPECT_EQ(model().windowTitle(), "Poll");
    // An id no open tab has shows the grid's titles.
    workspace->selectTab(QUuid::createUuid());
    // The workspace still holds the unknown id here; the model finds no tab for it and returns
    // null. Going home, checked at the end, clears the id itself.
    EXPECT_EQ(model().activeTab(), nullptr);
    EXPECT_EQ(model().windowTitle(), "Workspace");
    model().selectTab(untitled->id);
    EXPECT_EQ(model().activeTab(), untitled);
    model().showWorkspaceHome();
    EXPECT_FALSE(workspace->activeTabId.value());
}

TEST_F(WorkspaceActionsTest, ClosingATabAsksOnlyWhenItHasChanges) {
    // The answer is a button index: 0 Save, 1 Cancel, 2 Don't Save. A box closed in another way
    // gives -1, which must act like Cancel and keep the tab. The clean row queues no answer
    // because no question may come.
    const struct {
        const char* name;
        bool dirty;
        std::optional<int> answer;
        bool breakFolder;
        bool closed;
        bool saved;
        QString alert;
    } cases[] = {
        {"clean", false, std::nullopt, false, true, false, {}},
        {"dirty, Save", true, 0, false, true, true, {}},
        {"dirty, Cancel", true, 1, false, false, false, {}},
        {"dirty, Don't Save", true, 2, false, true, false, {}},
        {"dirty, closed otherwise", true, -1, false, false, false, {}},
        {"dirty, Save fails", true, 0, true, false, false, "Couldn't save workflow"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case in a workspace folder of its own.
        folder = dir.path() + QStringLiteral("/case%1").arg(index++);
        workspace = WorkflowWorkspace::create({nullptr, nullptr, nullptr, folder, scheduler});
        // Drops the model of the previous row, so the next model() call picks up the new workspace
        // and prompter.
        m_model.reset();
        prompter = std::make_shared<test::ScriptedPrompter>();
        const auto tab = workspace->newTab();
        if (c.dirty) tab->bloc->addNode(WorkflowStepKind::log, QPointF(10, 10));
        // Guards the set-up: a row proves nothing if the added node did not make the tab dirty.
        ASSERT_EQ(tab->bloc->isDirty.value(), c.dirty);
        if (c.answer) prompter->answers.push_back(*c.answer);
        if (c.breakFolder) {
            // The folder is gone and a plain file sits in its place: the bundle cannot be written.
            ASSERT_TRUE(QDir(folder).removeRecursively());
            QFile blocker(folder);
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        }
        model().requestCloseTab(tab);
        if (c.dirty) {
            // At least one and not exactly one, because a failed save asks a second time to show
            // its alert.
            ASSERT_GE(prompter->asked.size(), 1);
            const WorkspaceAlert& question = prompter->asked.first();
            EXPECT_EQ(question.message, "Save changes to \"Untitled\"?");
            EXPECT_EQ(question.informativeText, "Your changes will be lost if you don't save them.");
            ASSERT_EQ(question.buttons.size(), 3);
            EXPECT_EQ(question.buttons[0], (WorkspaceAlert::Button{"Save", QKeySequence(Qt::Key_Return)}));
            EXPECT_EQ(question.buttons[1], (WorkspaceAlert::Button{"Cancel", QKeySequence(Qt::Key_Escape)}));
            EXPECT_EQ(question.buttons[2], (WorkspaceAlert::Button{"Don't Save", QKeySequence(Qt::CTRL | Qt::Key_D)}));
        } else {
            EXPECT_TRUE(prompter->asked.isEmpty());
        }
        EXPECT_EQ(workspace->openTabs.value().isEmpty(), c.closed);
        // The question calls the tab "Untitled", but saving it writes Workflow.ostrel. In the
        // failing row the folder is a plain file, so no bundle can exist under it.
        EXPECT_EQ(QFileInfo::exists(path("Workflow.ostrel")), c.saved);
        if (!c.alert.isEmpty()) {
            // After a failed save the second entry is the alert. The tab stays open and dirty, so
            // the user's changes are still there to save again.
            ASSERT_EQ(prompter->asked.size(), 2);
            EXPECT_EQ(prompter->asked[1].message, c.alert);
            EXPECT_FALSE(prompter->asked[1].informativeText.isEmpty());
            EXPECT_EQ(prompter->asked[1].buttons, (QList<WorkspaceAlert::Button>{{"OK", {}}}));
            EXPECT_TRUE(tab->bloc->isDirty.value());
        }
    }
}

TEST_F(WorkspaceActionsTest, FavouritesSplitTheListAndAFavouriteWithoutAFileIsNowhere) {
    // The last argument sets the age: the file given 1 sorts before the one given 10.
    addWorkflow("Old", 1, 30);
    addWorkflow("Newer", 1, 10);
    addWorkflow("Newest", 1, 1);
    favorite("Old.ostrel");
    // A favourite with no bundle behind it; it must appear in neither list.
    favorite("Gone.ostrel");
    workspace->reload();
    const auto lists = model().fileLists();
    QStringList fav, others;
    for (const auto& f : lists.favorited) fav << f.name;
    for (const auto& f : lists.others) others << f.name;
    EXPECT_EQ(fav, QStringList{"Old"});
    EXPECT_EQ(others, (QStringList{"Newest", "Newer"}));

    // Equal dates keep the workspace's order.
    WorkflowFile a, b, c;
    a.name = "a";
    b.name = "b";
    c.name = "c";
    // a and b share a time and c is one second later, so the result is c, a, b. A sort that is not
    // stable could put b before a.
    a.modifiedAt = b.modifiedAt = QDateTime(QDate(2026, 1, 1), QTime(1, 0), Qt::UTC);
    c.modifiedAt = a.modifiedAt.addSecs(1);
    QStringList sorted;
    for (const auto& f : WorkflowFileActions::sortedNewestFirst({a, b, c})) sorted << f.name;
    EXPECT_EQ(sorted, (QStringList{"c", "a", "b"}));
}

TEST_F(WorkspaceActionsTest, DeletingOneAsksAndTouchesFavouritesOnlyAfterSuccess) {
    addWorkflow("Poll");
    favorite("Poll.ostrel");
    workspace->reload();
    // A snapshot taken once and used for all three attempts; it keeps its path even while the
    // bundle is missing.
    const WorkflowFile poll = savedFile("Poll");

    prompter->answers = {1}; // Cancel
    model().fileActions().deleteFile(poll);
    ASSERT_EQ(prompter->asked.size(), 1);
    EXPECT_EQ(prompter->asked[0].message, "Delete \"Poll\"?");
    EXPECT_EQ(prompter->asked[0].informativeText, "This permanently removes the workflow file from the app workspace.");
    EXPECT_EQ(prompter->asked[0].buttons[0].title, "Delete");
    EXPECT_EQ(prompter->asked[0].buttons[1].title, "Cancel");
    EXPECT_TRUE(QFileInfo::exists(poll.url));
    EXPECT_TRUE(favoriteNames().contains("Poll.ostrel"));

    // The file went elsewhere meanwhile: the removal fails and the favourite stays.
    ASSERT_TRUE(QDir(poll.url).removeRecursively());
    prompter->answers = {0};
    model().fileActions().deleteFile(poll);
    // The record is cumulative: one cancelled question, then a second question and the alert for
    // the failed removal.
    ASSERT_EQ(prompter->asked.size(), 3);
    EXPECT_EQ(prompter->asked[2].message, "Couldn't delete workflow");
    EXPECT_TRUE(favoriteNames().contains("Poll.ostrel"));

    // Puts a bundle back at the same path, so the old snapshot names an existing file again.
    addWorkflow("Poll");
    prompter->answers = {0};
    model().fileActions().deleteFile(poll);
    EXPECT_FALSE(QFileInfo::exists(poll.url));
    EXPECT_FALSE(favoriteNames().contains("Poll.ostrel"));
    EXPECT_EQ(toast(), QString()); // no toast for a single deletion
}

// Return in the question that deletes a workflow, as the desktop's message box takes it, does not
// delete: the destructive button is never the default.
TEST_F(WorkspaceActionsTest, ReturnInTheDeleteQuestionDoesNotDelete) {
    addWorkflow("Poll");
    workspace->reload();
    // Cancels through the scripted prompter, just to capture the alert the model really builds.
    // That same alert is then shown in a real message box.
    prompter->answers = {1};
    model().fileActions().deleteFile(savedFile("Poll"));
    ASSERT_EQ(prompter->asked.size(), 1);
    const WorkspaceAlert question = prompter->asked[0];
    EXPECT_TRUE(question.buttons[0].destructive);

    QString defaultTitle;
    // The box runs its own loop; once it is up, Return is typed into it.
    QTimer poll;
    // An interval of zero fires on each pass of the event loop, including the loop the box runs
    // itself.
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The box may not be up yet on the first ticks; the timer keeps trying until it is.
        if (!box) return;
        // Stopped before the key is sent, so that Return is typed once only.
        poll.stop();
        // Read before Return closes the box.
        defaultTitle = box->defaultButton() ? box->defaultButton()->text() : QString();
        QTest::keyClick(box, Qt::Key_Return);
    });
    // Must start before ask(), which blocks until the box is answered.
    poll.start();
    const int answer = messageBoxPrompter(nullptr)->ask(question);
    EXPECT_EQ(defaultTitle, "Cancel");
    // Index 1 is Cancel, the same button the default title names.
    EXPECT_EQ(answer, 1);
}

TEST_F(WorkspaceActionsTest, ABulkDeletionGoesOnPastAFailureThenToastsAndAlerts) {
    addWorkflow("One");
    addWorkflow("Two");
    addWorkflow("Three");
    favorite("One.ostrel");
    favorite("Two.ostrel");
    workspace->reload();
    const QList<WorkflowFile> files{savedFile("One"), savedFile("Two"), savedFile("Three")};
    // The list still holds this file, so the deletion meets its failure in the middle, with one
    // file before it and one after.
    ASSERT_TRUE(QDir(files[1].url).removeRecursively()); // deleted elsewhere

    // An empty list returns false without asking.
    EXPECT_FALSE(model().fileActions().deleteFiles({}));
    EXPECT_TRUE(prompter->asked.isEmpty());

    // Cancel also returns false and leaves the files alone.
    prompter->answers = {1};
    EXPECT_FALSE(model().fileActions().deleteFiles(files));
    EXPECT_TRUE(QFileInfo::exists(files[0].url));

    prompter->answers = {0};
    EXPECT_TRUE(model().fileActions().deleteFiles(files));
    // One cancelled question, one confirmed question, one alert.
    ASSERT_EQ(prompter->asked.size(), 3);
    EXPECT_EQ(prompter->asked[1].message, "Delete 3 workflows?");
    EXPECT_EQ(prompter->asked[1].informativeText,
              "This permanently removes the selected workflow files from the app workspace.");
    // The toast counts the deleted files and is up before the alert shows the first error.
    EXPECT_EQ(prompter->asked[2].message, "Couldn't delete workflow");
    // The prompter notes the toast showing at each question. Index 2 is the alert, and three files
    // less the missing one gives "2 workflows".
    EXPECT_EQ(prompter->toastWhenAsked[2], "Deleted 2 workflows");
    EXPECT_EQ(toasts->current()->symbol, "trash");
    EXPECT_FALSE(QFileInfo::exists(files[0].url));
    EXPECT_FALSE(QFileInfo::exists(files[2].url));
    // "Two" could not be removed, so its favourite stays; the one for "One" went with its file.
    EXPECT_EQ(favoriteNames(), QSet<QString>{"Two.ostrel"});

    // One file: the fixed plural asks, the singular toasts.
    addWorkflow("Four");
    workspace->reload();
    prompter->answers = {0};
    EXPECT_TRUE(model().fileActions().deleteFiles({savedFile("Four")}));
    EXPECT_EQ(prompter->asked.last().message, "Delete 1 workflows?");
    EXPECT_EQ(toast(), "Deleted 1 workflow");

    // Every deletion failing still answers true, with the alert and no toast.
    const WorkflowFile ghost = files[1];
    // A marker toast: if it is still showing afterwards, the deletion put up none of its own.
    toasts->show("before", "x");
    prompter->answers = {0};
    // The result therefore tells whether the user confirmed, not whether a file was deleted.
    EXPECT_TRUE(model().fileActions().deleteFiles({ghost}));
    EXPECT_EQ(prompter->asked.last().message, "Couldn't delete workflow");
    EXPECT_EQ(toast(), "before");
}

TEST_F(WorkspaceActionsTest, RenameMovesTheFavouriteAndDuplicateToastsTheOriginal) {
    addWorkflow("Poll");
    favorite("Poll.ostrel");
    workspace->reload();
    // The spaces around the name are trimmed, giving Fast Poll.ostrel. Favourites are kept by file
    // name, so the entry has to follow the rename or it would name a file that no longer exists.
    model().fileActions().renameFile(savedFile("Poll"), "  Fast Poll ");
    EXPECT_TRUE(QFileInfo::exists(path("Fast Poll.ostrel")));
    EXPECT_EQ(favoriteNames(), QSet<QString>{"Fast Poll.ostrel"});
    EXPECT_EQ(toast(), QString());

    // A blank name: the workspace returns the same file, the favourite stays.
    model().fileActions().renameFile(savedFile("Fast Poll"), "   ");
    EXPECT_EQ(favoriteNames(), QSet<QString>{"Fast Poll.ostrel"});

    // A file that is gone: an alert, nothing else.
    WorkflowFile ghost = savedFile("Fast Poll");
    // Only the path changes, to one with no file; the name is still "Fast Poll".
    ghost.url = path("Ghost.ostrel");
    model().fileActions().renameFile(ghost, "Other");
    // A count of one also shows that the two earlier renames asked nothing.
    ASSERT_EQ(prompter->asked.size(), 1);
    EXPECT_EQ(prompter->asked[0].message, "Couldn't rename workflow");
    EXPECT_EQ(favoriteNames(), QSet<QString>{"Fast Poll.ostrel"});

    // The new bundle gets " copy" in its name, the toast names the source, and the copy does not
    // inherit the favourite.
    model().fileActions().duplicateFile(savedFile("Fast Poll"));
    EXPECT_TRUE(QFileInfo::exists(path("Fast Poll copy.ostrel")));
    EXPECT_EQ(toast(), "Duplicated \"Fast Poll\".");
    EXPECT_EQ(toasts->current()->symbol, "doc.on.doc.fill");
    EXPECT_EQ(favoriteNames(), QSet<QString>{"Fast Poll.ostrel"});
    model().fileActions().duplicateFile(ghost);
    EXPECT_EQ(prompter->asked.last().message, "Couldn't duplicate workflow");

    model().fileActions().revealFile(savedFile("Fast Poll"));
    model().fileActions().shareFile(savedFile("Fast Poll"));
    // Each callback ran once, with the path of the bundle.
    EXPECT_EQ(revealed, QStringList{path("Fast Poll.ostrel")});
    EXPECT_EQ(shared, QStringList{path("Fast Poll.ostrel")});
}

// A failed resolution keeps its conflict listed and says why; a press on a conflict whose
// resolution is still running starts nothing.
TEST_F(WorkspaceActionsTest, ConflictResolutionsReportFailuresAndIgnoreRepeatedPresses) {
    addWorkflow("A");
    const SyncConflict conflict = conflictOn("A.ostrel");
    // Comes before the first model() call, which reads sync when it builds the services.
    makeSync({conflict});

    // In this mode the failure is reported before resolveConflict returns, so the checks need no
    // wait.
    drive->mode = test::ScriptedDrive::Mode::fail;
    model().resolveConflict(conflict, ConflictResolution::keepLocal);
    EXPECT_EQ(toast(), "Couldn't resolve conflict: Not signed in to Google.");
    EXPECT_EQ(toasts->current()->symbol, "exclamationmark.triangle.fill");
    // The conflict stays listed and is no longer marked as resolving, so the user can choose
    // again.
    EXPECT_EQ(model().pendingConflicts(), QList<SyncConflict>{conflict});
    EXPECT_FALSE(model().isResolving(conflict.id));

    // Replies now pile up in drive->held, which keeps a resolution running for as long as the test
    // wants.
    drive->mode = test::ScriptedDrive::Mode::hold;
    // Counted from here, because the failed attempt above used the same drive.
    const int before = drive->requests;
    model().resolveConflict(conflict, ConflictResolution::keepRemote);
    EXPECT_TRUE(model().isResolving(conflict.id));
    // Repeated presses are ignored even when they pick another resolution: of three calls, only
    // the first reaches the drive.
    model().resolveConflict(conflict, ConflictResolution::keepBoth);
    model().resolveConflict(conflict, ConflictResolution::keepLocal);
    EXPECT_EQ(drive->requests, before + 1);
    // Guards the index used on the next line.
    ASSERT_EQ(drive->held.size(), 1u);
    // False answers the held request with a failure, which must clear the resolving mark.
    drive->held[0](false);
    EXPECT_FALSE(model().isResolving(conflict.id));

    // The window may be gone when the answer comes: the failure still shows.
    drive->held.clear();
    // This press is accepted because the previous resolution has ended. The list of held replies
    // was emptied, so its reply is again at index 0.
    model().resolveConflict(conflict, ConflictResolution::keepRemote);
    // Destroys the model while its request is still waiting for an answer.
    m_model.reset();
    // Replaces the earlier failure toast, which has the same text; without this the last check
    // could pass on the leftover.
    toasts->show("meanwhile", "x");
    drive->held[0](false);
    EXPECT_EQ(toast(), "Couldn't resolve conflict: Not signed in to Google.");

    drive->mode = test::ScriptedDrive::Mode::succeed;
    // Runs on a newly built model, since the old one was reset above.
    model().resolveConflict(conflict, ConflictResolution::keepLocal);
    // Waits, because the list of pending conflicts need not be empty as soon as the call returns.
    EXPECT_TRUE(test::waitUntil([&] { return model().pendingConflicts().isEmpty(); }));
}

} // namespace
} // namespace ostrel
