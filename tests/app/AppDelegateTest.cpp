/*
 * Checks when the delegate lets the program quit or its window close, along with its queue of
 * opened files and its list of recent ones. SetUp builds a container and hands its workspace to
 * the delegate, and dirtyTab() adds tabs that give a reason to ask. The question holds up the call
 * that raises it, so answerNextAlert is given the reply before shouldTerminate() or
 * shouldCloseWindow() runs. What the reply noted is compared afterwards with the return value, the
 * tabs' dirty flags and the files on disk.
 */
#include "AppTestSupport.h"
#include "ShownAsCharacters.h"

#include "app/OstrelAppDelegate.h"
#include "ui/main/AppNotifications.h"
#include "ui/workspace/WorkspacePrompter.h"
#include "ui/workspace/WorkspaceWindowModel.h"
#include "workflow/model/WorkflowBundle.h"
#include "../workspace/WorkspaceTestSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

namespace ostrel::test {
namespace {

class AppDelegateTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        container = std::make_unique<AppContainer>(containerOptions());
        delegate.setWorkspace(container->workflowWorkspace);
    }

    // An open tab with an unsaved edit; `file` empty: a tab that was never saved.
    WorkflowEditorTabPtr dirtyTab(const QString& file = QString()) {
        // Setting the address only names the tab; no file is written, so the path need not exist.
        // The edit is made on a copy of the document and becomes an unsaved change through
        // commit().
        WorkflowEditorTabPtr tab = container->workflowWorkspace->newTab();
        if (!file.isEmpty()) tab->bloc->setCurrentFileURL(file);
        WorkflowDocument doc = tab->bloc->document.value();
        doc.nodes.append(WorkflowNode{QUuid::createUuid(), QPointF(10, 10), WorkflowStepConfig(WorkflowStepKind::log)});
        tab->bloc->commit(doc);
        EXPECT_TRUE(tab->bloc->isDirty.value());
        return tab;
    }

    // A bundle path that cannot be written: its parent is a plain file.
    QString unwritablePath() {
        // No directory or file can be created beneath a plain file, so saving fails whatever
        // permissions the user running the test has.
        const QString blocker = folder.filePath(QStringLiteral("blocker"));
        QFile f(blocker);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return blocker + QStringLiteral("/Broken.ostrel");
    }

    // Declared before the delegate and so destroyed after it: the workspace's owner outlives the
    // object that was given the workspace.
    std::unique_ptr<AppContainer> container;
    OstrelAppDelegate delegate;
};

TEST_F(AppDelegateTest, OpenedFilesAreQueuedInOrderAndRequestedOnce) {
    QSignalSpy requested(&delegate, &OstrelAppDelegate::openRequested);
    QSignalSpy announced(&AppNotifications::shared(), &AppNotifications::posted);
    const QList<QUrl> urls = {QUrl::fromLocalFile(QStringLiteral("/a/One.ostrel")),
                              QUrl::fromLocalFile(QStringLiteral("/b/Two.json"))};
    delegate.openURLs(urls);
    // An empty list must neither emit the signal again nor disturb the queue, so the count stays
    // 1.
    delegate.openURLs({});
    EXPECT_EQ(requested.size(), 1);
    EXPECT_TRUE(announced.isEmpty()); // the queue is the only way a file travels
    EXPECT_EQ(delegate.pendingOpenURLs(), urls);
    EXPECT_EQ(delegate.takePendingOpenURLs(), urls);
    EXPECT_TRUE(delegate.pendingOpenURLs().isEmpty());
}

TEST_F(AppDelegateTest, RecentEntriesSkipMissingFilesBeforeTakingTheFirstEight) {
    QStringList paths;
    // Missing and existing paths alternate, 24 in all. Cutting to eight before checking would
    // leave only Flow 0 to Flow 3; checking first gives Flow 0 to Flow 7. The existing entries are
    // directories, as bundles are.
    for (int i = 0; i < 12; ++i) {
        const QString existing = folder.filePath(QStringLiteral("Flow %1.ostrel").arg(i));
        QDir().mkpath(existing);
        paths << folder.filePath(QStringLiteral("Gone %1.json").arg(i)) << existing;
    }
    const auto entries = OstrelAppDelegate::recentEntries(paths);
    ASSERT_EQ(entries.size(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(entries[i].title, QStringLiteral("Flow %1").arg(i));
        EXPECT_EQ(entries[i].path, folder.filePath(QStringLiteral("Flow %1.ostrel").arg(i)));
    }
    EXPECT_TRUE(OstrelAppDelegate::recentEntries({folder.filePath(QStringLiteral("nothing.json"))}).isEmpty());
}

TEST_F(AppDelegateTest, NoWorkspaceOrNoUnsavedTabMeansQuitAndCloseWithoutAsking) {
    OstrelAppDelegate early; // before the main window was ever shown
    EXPECT_TRUE(early.shouldTerminate());
    container->workflowWorkspace->newTab(); // open but unchanged
    // No reply is prepared in this test, so both calls have to decide without showing a box.
    EXPECT_TRUE(delegate.shouldTerminate());
    EXPECT_TRUE(delegate.shouldCloseWindow());
}

TEST_F(AppDelegateTest, OneUnsavedTabIsNamedAndSavedWithReturn) {
    WorkflowEditorTabPtr tab = dirtyTab();
    QString message, informative;
    QStringList titles;
    // The reply only collects the texts; Return then presses the default button, which proves that
    // this is Save.
    answerNextAlert([&](QMessageBox& box) {
        message = box.text();
        informative = box.informativeText();
        for (QAbstractButton* b : box.buttons()) titles << b->text();
        QTest::keyClick(&box, Qt::Key_Return);
    });
    EXPECT_TRUE(delegate.shouldTerminate());
    EXPECT_EQ(message, QStringLiteral("Save changes to \"Untitled\" before quitting?"));
    EXPECT_EQ(informative, QStringLiteral("Your changes will be lost if you don't save them."));
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Save"), QStringLiteral("Cancel"), QStringLiteral("Don't Save")}));
    EXPECT_FALSE(tab->bloc->isDirty.value());
    // The tab had no file before, so saving had to choose one, and that file must really exist.
    ASSERT_TRUE(tab->bloc->currentFileURL.value());
    EXPECT_TRUE(QFileInfo::exists(*tab->bloc->currentFileURL.value()));
}

TEST_F(AppDelegateTest, ClosingNamesTheFileAndEscapeKeepsTheWindow) {
    WorkflowEditorTabPtr tab = dirtyTab(folder.filePath(QStringLiteral("Workflows/Door Test.ostrel")));
    QString message;
    answerNextAlert([&](QMessageBox& box) {
        message = box.text();
        QTest::keyClick(&box, Qt::Key_Escape);
    });
    // Escape counts as Cancel: the call answers false and the edit stays unsaved, with nothing
    // discarded.
    EXPECT_FALSE(delegate.shouldCloseWindow());
    EXPECT_EQ(message, QStringLiteral("Save changes to \"Door Test\" before closing?"));
    EXPECT_TRUE(tab->bloc->isDirty.value());
}

TEST_F(AppDelegateTest, SeveralTabsAreCountedAndControlDDiscardsThem) {
    QList<WorkflowEditorTabPtr> tabs = {dirtyTab(), dirtyTab(), dirtyTab()};
    QString message, first;
    answerNextAlert([&](QMessageBox& box) {
        message = box.text();
        first = box.buttons().value(0)->text();
        QTest::keyClick(&box, Qt::Key_D, Qt::ControlModifier);
    });
    EXPECT_TRUE(delegate.shouldCloseWindow());
    EXPECT_EQ(message, QStringLiteral("You have 3 workflows with unsaved changes."));
    EXPECT_EQ(first, QStringLiteral("Save All"));
    // Discarding clears the dirty flags. That is why the later shouldTerminate() returns true with
    // no reply prepared for it.
    for (const auto& tab : tabs) EXPECT_FALSE(tab->bloc->isDirty.value());
    // Nothing was written, and nothing is left to ask about.
    EXPECT_TRUE(container->workflowWorkspace->savedFiles.value().isEmpty());
    EXPECT_TRUE(delegate.shouldTerminate());
}

TEST_F(AppDelegateTest, SaveAllStopsAtTheFirstFailureAndCancelsTheQuit) {
    WorkflowEditorTabPtr first = dirtyTab();
    WorkflowEditorTabPtr failing = dirtyTab(unwritablePath());
    WorkflowEditorTabPtr third = dirtyTab();
    QString failureTitle, failureText, failureButton;
    answerNextAlert([&](QMessageBox& box) {
        // The reply to the failure box is prepared before Save All is clicked, because the click
        // leads to that second box while the first reply is still running.
        answerNextAlert([&](QMessageBox& failure) {
            failureTitle = failure.text();
            failureText = failure.informativeText();
            failureButton = failure.buttons().value(0)->text();
            failure.buttons().value(0)->click();
        });
        buttonTitled(box, QStringLiteral("Save All"))->click();
    });
    EXPECT_FALSE(delegate.shouldTerminate());
    EXPECT_EQ(failureTitle, QStringLiteral("Couldn't save workflow"));
    EXPECT_FALSE(failureText.isEmpty());
    EXPECT_EQ(failureButton, QStringLiteral("OK"));
    // The tabs are saved in the order they were opened. The first keeps its successful save, the
    // second fails, and the third is not attempted: it is still dirty and has no file.
    EXPECT_FALSE(first->bloc->isDirty.value());
    EXPECT_TRUE(failing->bloc->isDirty.value());
    EXPECT_TRUE(third->bloc->isDirty.value());
    EXPECT_FALSE(third->bloc->currentFileURL.value());
}

// A file's name in the question and the failure's description are shown as their characters,
// whatever markup they look like.
TEST_F(AppDelegateTest, AFileNameAndAFailureThatLookLikeMarkupAreShownAsTheirCharacters) {
    // The plain file in the parent's place makes the save fail, and its name brings markup into
    // the failure's description as well.
    const QString blocker = folder.filePath(QStringLiteral("<i>blocker"));
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QString name = QStringLiteral("<b>Door <img src=x>");
    dirtyTab(blocker + QLatin1Char('/') + name + QStringLiteral(".ostrel"));
    // Requires that some label shows the text and that none is reported as mistaken. Without the
    // count, a box that left the text out altogether would pass.
    const auto expectShown = [](QMessageBox& box, const QString& outside) {
        SCOPED_TRACE(outside.toStdString());
        const LabelsShowing shown = labelsShowing(box, outside);
        EXPECT_GT(shown.count, 0) << "no label shows it";
        EXPECT_EQ(shown.mistaken.join("\n").toStdString(), "");
    };
    bool failed = false;
    answerNextAlert([&](QMessageBox& box) {
        expectShown(box, name);
        answerNextAlert([&](QMessageBox& failure) {
            failed = true;
            expectShown(failure, failure.informativeText());
            expectShown(failure, QStringLiteral("<i>blocker"));
            failure.buttons().value(0)->click();
        });
        buttonTitled(box, QStringLiteral("Save"))->click();
    });
    EXPECT_FALSE(delegate.shouldTerminate());
    // The checks on the failure box sit inside a callback. Had that box never appeared they would
    // have been skipped silently, so its appearance is checked separately.
    EXPECT_TRUE(failed);
}

// The number of nodes a workflow file holds on disk, a bundle or a plain document.
qsizetype nodesOnDisk(const QString& file) {
    // An unreadable file gives -1, which no expected count equals, so it shows up as a failed
    // comparison.
    if (isBundlePath(file)) {
        auto bundle = readBundle(file);
        return bundle ? bundle.value().document.nodes.size() : -1;
    }
    auto doc = decodeWorkflowDocument(readFile(file));
    return doc ? doc.value().nodes.size() : -1;
}

// A node deleted and autosaved, then brought back by an undo: the tab has unsaved changes again,
// so quitting asks (and Save writes the node back), and so does closing the tab after a redo.
TEST_F(AppDelegateTest, AnUndoAfterAnAutosaveIsAskedAboutAndSavedOnQuitAndClose) {
    for (const char* name : {"Porch.ostrel", "porch.json"}) {
        SCOPED_TRACE(name);
        const QString file = folder.filePath(QStringLiteral("Workflows/") + QString::fromUtf8(name));
        if (isBundlePath(file)) {
            ASSERT_TRUE(writeBundle({logDocument(10), WorkflowBundleMetadata::fresh(), {}}, file));
        } else {
            writeJsonWorkflow(file, logDocument(10));
        }
        const WorkflowEditorTabPtr tab = container->workflowWorkspace->open(file);
        ASSERT_TRUE(tab);
        tab->bloc->deleteNodes({tab->bloc->document.value().nodes[4].id});
        // Moves the test's scheduler on by the autosave delay, so the pending save runs without
        // real waiting. Ten nodes less the deleted one leaves 9 on disk.
        scheduler->advanceBy(WorkflowBloc::autosaveDelay);
        ASSERT_EQ(nodesOnDisk(file), 9);
        ASSERT_TRUE(delegate.shouldTerminate()); // written: nothing to ask

        // Memory holds 10 nodes again while the file holds 9. The dirty flag must follow that
        // difference, although the undo only returned to an earlier state.
        tab->bloc->undo();
        EXPECT_EQ(tab->bloc->document.value().nodes.size(), 10);
        QString quitMessage;
        answerNextAlert([&](QMessageBox& box) {
            quitMessage = box.text();
            buttonTitled(box, QStringLiteral("Save"))->click();
        });
        EXPECT_TRUE(delegate.shouldTerminate());
        EXPECT_EQ(quitMessage, QStringLiteral("Save changes to \"%1\" before quitting?")
                                   .arg(QFileInfo(file).completeBaseName()));
        // A plain document is saved as a bundle beside it.
        const QString saved = tab->bloc->currentFileURL.value().value_or(QString());
        // The address is read again after saving, because porch.json has by then given way to a
        // bundle; the original path would show the old content.
        EXPECT_EQ(nodesOnDisk(saved), 10);
        EXPECT_FALSE(tab->bloc->isDirty.value());

        // The redo removes the node once more: 9 in memory against the 10 just saved. This time
        // the question comes through the window model's closing of a tab, not through the
        // delegate.
        tab->bloc->redo();
        WorkspaceWindowModel::Services services;
        services.workspace = container->workflowWorkspace;
        services.prompter = messageBoxPrompter(nullptr);
        WorkspaceWindowModel model(services);
        QString closeMessage;
        answerNextAlert([&](QMessageBox& box) {
            closeMessage = box.text();
            buttonTitled(box, QStringLiteral("Save"))->click();
        });
        model.requestCloseTab(tab);
        EXPECT_FALSE(closeMessage.isEmpty());
        EXPECT_TRUE(container->workflowWorkspace->openTabs.value().isEmpty());
        // Back at 9, which shows that Save wrote the redone state before the tab was closed.
        EXPECT_EQ(nodesOnDisk(saved), 9);
    }
}

} // namespace
} // namespace ostrel::test
