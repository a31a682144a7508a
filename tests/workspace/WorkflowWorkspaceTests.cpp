/*
 * Drives the workspace through its public calls against real folders on disk and checks three
 * views of the outcome: the value returned, the published state (saved files, open tabs, active
 * tab, recent paths) and the files themselves. The fixture wipes the workspace folder and the
 * recent list before each test, then builds a workspace with a toast recorder and a virtual
 * scheduler. Autosaves therefore run when a test advances the clock, and queued work such as
 * toasts arrives when a test pumps the event loop. Helpers write bundles and JSON straight to
 * disk, so the published list lags behind until a call on the workspace, or a published file
 * location, makes it list the folder again.
 */
#include "workspace/WorkflowWorkspace.h"

#include "storage/LocalItems.h"
#include "workflow/model/WorkflowBundle.h"
#include "workflow/model/WorkflowTemplate.h"

#include "EventLoop.h"
#include "NativeNames.h"
#include "TestEnvironment.h"
#include "WorkingFolder.h"
#include "WorkspaceTestSupport.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace ostrel;
using namespace ostrel::test;
using namespace std::chrono_literals;

namespace {

// Keeps each toast in the order it was shown, so a test can index the second or third one and
// compare the message and symbol as a pair.
struct RecordingToasts : ToastPresenter {
    QList<std::pair<QString, QString>> shown;
    void show(const QString& message, const QString& symbol) override { shown.append({message, symbol}); }
};

// Works on the text of the path alone. The paths passed in are absolute, so a name such as
// ":flow.json" is never at the very start, where Qt would read it as a resource.
QString fileName(const QString& path) {
    return QFileInfo(path).fileName();
}

class WorkspaceTest : public ::testing::Test {
protected:
    // The order matters: creating a workspace lists its folder, so files left by the previous test
    // must be gone by then. The recent list lives in QSettings, outside the folder, and has to be
    // cleared separately.
    void SetUp() override {
        QDir(WorkflowWorkspace::defaultWorkspaceURL()).removeRecursively();
        QSettings().remove(RecentWorkflows::preferenceKey());
        // The fourth value is the folder to use. It is left empty here, while tests that build a
        // second workspace on the same folder pass the path there.
        workspace = WorkflowWorkspace::create({nullptr, toasts, nullptr, {}, scheduler});
        // Taken from the workspace rather than from the default path, so the helpers below look at
        // the folder that is really in use.
        folder = QDir(workspace->workspaceURL());
    }

    // Joined as text: QDir::filePath would take a name such as ":x" for a resource path.
    QString inFolder(const QString& name) const { return folder.path() + u'/' + name; }

    // A bundle in the workspace folder holding `nodes` Log nodes.
    QString makeBundle(const QString& name, int nodes = 1) {
        // Writes to disk without telling the workspace, so savedFiles does not change by this
        // call. The check is an EXPECT because gtest's ASSERT macros return without a value and
        // cannot be used in a function that returns one.
        const QString path = inFolder(name);
        EXPECT_TRUE(writeBundle(WorkflowBundleContents{logDocument(nodes), WorkflowBundleMetadata::fresh(), {}}, path));
        return path;
    }

    // Reads the last published list, not the disk, which is how tests notice a missing refresh.
    // The sort is by character, and a space comes before a dot, so "Workflow 2.ostrel" precedes
    // "Workflow.ostrel" in the expected lists.
    QStringList listed() const {
        QStringList out;
        for (const auto& f : workspace->savedFiles.value()) out.append(fileName(f.url));
        out.sort();
        return out;
    }

    // Returns a copy in tab order, which lets a test close tabs while looping over the result.
    QList<QUuid> tabIds() const {
        QList<QUuid> ids;
        for (const auto& t : workspace->openTabs.value()) ids.append(t->id);
        return ids;
    }

    // Shared with the workspace under test, so messages it queues end up in the object the test
    // inspects.
    std::shared_ptr<RecordingToasts> toasts = std::make_shared<RecordingToasts>();
    // Time stands still until a test calls advanceBy, so an armed autosave stays pending for as
    // long as the test needs and no test has to sleep.
    std::shared_ptr<rx::VirtualScheduler> scheduler = std::make_shared<rx::VirtualScheduler>();
    WorkflowWorkspacePtr workspace;
    QDir folder;
    // Stands for the world beyond the workspace folder: sources to import, and links that lead
    // into the workspace. It is removed with its contents when the fixture is destroyed.
    QTemporaryDir outside;
};

TEST_F(WorkspaceTest, FolderIsWorkflowsInTheApplicationDataFolderAndIsCreated) {
    // Also guards the test run itself: SetUp deletes the default folder recursively, so that
    // folder has to lie under the temporary home.
    EXPECT_TRUE(workspace->workspaceURL().startsWith(temporaryHome()));
    EXPECT_TRUE(workspace->workspaceURL().endsWith("/OstrelTests/Workflows"));
    EXPECT_TRUE(QFileInfo(workspace->workspaceURL()).isDir());
}

// The bundles appear on disk without a reload in between, so the free name has to come from
// looking at the folder and not from savedFiles. The first clash gives 2, as the plain name counts
// as number one. An empty base name falls back to "Workflow".
TEST_F(WorkspaceTest, UniqueNamesCountUpFromTwo) {
    EXPECT_EQ(workspace->uniqueFileURL("Flow", "ostrel"), inFolder("Flow.ostrel"));
    makeBundle("Flow.ostrel");
    EXPECT_EQ(workspace->uniqueFileURL("Flow", "ostrel"), inFolder("Flow 2.ostrel"));
    makeBundle("Flow 2.ostrel");
    EXPECT_EQ(workspace->uniqueFileURL("Flow", "ostrel"), inFolder("Flow 3.ostrel"));
    EXPECT_EQ(workspace->uniqueFileURL("", "json"), inFolder("Workflow.json"));
    // Generated from other files' names, so they stay one visible name in the folder.
    EXPECT_EQ(workspace->uniqueFileURL("../up", "json"), inFolder("_up.json"));
    EXPECT_EQ(workspace->uniqueFileURL(".cloud-sync-v2", "json"), inFolder("cloud-sync-v2.json"));
}

// Apart from the folder itself, the paths asked about do not exist, so the answer cannot depend on
// the file being there.
TEST_F(WorkspaceTest, ContainsTheFolderContentsButNotTheFolder) {
    EXPECT_TRUE(workspace->contains(inFolder("a.ostrel")));
    EXPECT_TRUE(workspace->contains(inFolder("sub/a.json")));
    EXPECT_TRUE(workspace->contains(inFolder("sub/../a.json")));
    EXPECT_FALSE(workspace->contains(workspace->workspaceURL()));
    // This sibling's path starts with the same text as the folder's. A plain prefix comparison
    // without the separator would wrongly accept it.
    EXPECT_FALSE(workspace->contains(workspace->workspaceURL() + "-other/a.json"));
    // The ".." has to be resolved before comparing, since the raw text does begin with the
    // folder's path. The "sub/../a.json" case above is the opposite one, where resolving stays
    // inside.
    EXPECT_FALSE(workspace->contains(inFolder("../a.json")));
    // Through a link to the folder.
    const QString link = outside.filePath("link");
    ASSERT_TRUE(QFile::link(workspace->workspaceURL(), link));
    EXPECT_TRUE(workspace->contains(link + "/a.ostrel"));
}

// Two tabs without a file must not end up in the same bundle: the second save finds
// "Workflow.ostrel" taken and counts up. Once a tab has a file, saving goes back to that file.
TEST_F(WorkspaceTest, SavingNeverSavedTabsGivesNewNamesThenSavesInPlace) {
    auto first = workspace->newTab();
    auto second = workspace->newTab();
    first->bloc->load(logDocument(2));
    auto a = workspace->save(*first);
    auto b = workspace->save(*second);
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(a.value(), inFolder("Workflow.ostrel"));
    EXPECT_EQ(b.value(), inFolder("Workflow 2.ostrel"));
    EXPECT_EQ(listed(), (QStringList{"Workflow 2.ostrel", "Workflow.ostrel"}));

    first->bloc->load(logDocument(3));
    // Sets the file explicitly after load(), so the next save has a known place to go. It must
    // write there again instead of picking "Workflow 3.ostrel".
    first->bloc->setCurrentFileURL(a.value());
    auto again = workspace->save(*first);
    ASSERT_TRUE(again);
    EXPECT_EQ(again.value(), a.value());
    // Three nodes prove that the existing bundle was rewritten, and the unchanged count of two
    // files proves that no extra one was made.
    EXPECT_EQ(readBundle(a.value()).value().document.nodes.size(), 3);
    EXPECT_EQ(listed().size(), 2);
}

// The location is optional: empty for a tab that was never saved, and equal to the path the save
// returned afterwards. It is read from the executor, so the save has to reach it as well as the
// bloc.
TEST_F(WorkspaceTest, ATabsExecutorKnowsWhereItsWorkflowIsSaved) {
    auto tab = workspace->newTab();
    EXPECT_FALSE(tab->executor->currentFileLocation()) << "never saved";
    tab->bloc->load(logDocument(1));
    auto saved = workspace->save(*tab);
    ASSERT_TRUE(saved);
    EXPECT_EQ(tab->executor->currentFileLocation(), saved.value());
}

TEST_F(WorkspaceTest, SavingWithAProposedNameCleansIt) {
    auto tab = workspace->newTab();
    struct Case { QString name; QString file; };
    // Traces of the cleaning: spaces and line ends are trimmed, so "   " becomes empty and falls
    // back to "Workflow". In "../../evil" the slashes turn into underscores, giving ".._.._evil",
    // and the leading dots are dropped, giving "_.._evil". The result is one visible name inside
    // the folder and cannot climb out of it.
    for (const Case& c : {Case{"  Sensor Log \n", "Sensor Log.ostrel"}, Case{"   ", "Workflow.ostrel"},
                          Case{"../../evil", "_.._evil.ostrel"}, Case{".hidden", "hidden.ostrel"}}) {
        tab->bloc->load(logDocument(1));
        auto saved = workspace->save(*tab, c.name);
        ASSERT_TRUE(saved) << c.name.toStdString();
        EXPECT_EQ(saved.value(), inFolder(c.file)) << c.name.toStdString();
    }
}

// The extension has to be recognised whatever its case. Otherwise this bundle could be taken for
// something to convert, and the save would leave a second file beside it.
TEST_F(WorkspaceTest, ABundleNamedInCapitalsSavesInPlace) {
    const QString path = makeBundle("FLOW.OSTREL");
    auto tab = workspace->open(path);
    ASSERT_TRUE(tab);
    auto saved = workspace->save(*tab);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved.value(), path);
    EXPECT_EQ(listed(), QStringList{"FLOW.OSTREL"});
}

// The conversion has four visible effects that must agree: the bundle exists, the JSON source is
// gone, the tab points at the bundle, and the published list shows one entry rather than two.
TEST_F(WorkspaceTest, SavingAJsonWorkflowOfTheFolderTurnsItIntoABundle) {
    writeJsonWorkflow(inFolder("Flow.json"), logDocument(2));
    auto tab = workspace->open(inFolder("Flow.json"));
    ASSERT_TRUE(tab);
    auto saved = workspace->save(*tab);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved.value(), inFolder("Flow.ostrel"));
    EXPECT_FALSE(QFile::exists(inFolder("Flow.json")));
    EXPECT_EQ(tab->bloc->currentFileURL.value(), inFolder("Flow.ostrel"));
    EXPECT_EQ(listed(), QStringList{"Flow.ostrel"});
}

// The existing bundle has five nodes and the JSON two, so an overwrite would show up. Comparing
// the raw bytes of workflow.json also catches a rewrite that kept the same content in another
// form.
TEST_F(WorkspaceTest, SavingAJsonWorkflowBesideATakenBundleNameUsesAFreeName) {
    const QString existing = makeBundle("Flow.ostrel", 5);
    const QByteArray before = readFile(existing + "/workflow.json");
    writeJsonWorkflow(inFolder("Flow.json"), logDocument(2));
    auto tab = workspace->open(inFolder("Flow.json"));
    ASSERT_TRUE(tab);
    auto saved = workspace->save(*tab);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved.value(), inFolder("Flow 2.ostrel"));
    EXPECT_EQ(readFile(existing + "/workflow.json"), before);
    // The source goes away even though the bundle got a counted name, because its content now
    // lives in "Flow 2.ostrel".
    EXPECT_FALSE(QFile::exists(inFolder("Flow.json")));
}

TEST_F(WorkspaceTest, SavingAJsonWorkflowFromOutsideNeverDeletesTheOutsideFile) {
    // A tab can show an outside file when importing it failed.
    const QString source = outside.filePath("Mine.json");
    writeJsonWorkflow(source, logDocument(2));
    const QByteArray before = readFile(source);
    auto tab = workspace->newTab();
    // Opens through the bloc, because workspace->open would import a copy and the tab would then
    // show that copy instead of the outside file.
    ASSERT_TRUE(tab->bloc->open(source));
    auto saved = workspace->save(*tab);
    ASSERT_TRUE(saved);
    // The bundle lands beside its source, not in the workspace folder. Removing the JSON after a
    // conversion applies to files of the workspace, so here the source must keep its bytes.
    EXPECT_EQ(saved.value(), outside.filePath("Mine.ostrel"));
    EXPECT_EQ(readFile(source), before);
}

// Names are trimmed, and characters such as "/" and ":" become underscores. The extension is taken
// from the file and not from the new name, so a JSON workflow stays JSON.
TEST_F(WorkspaceTest, RenameCleansTheNameAndKeepsTheExtension) {
    const QString json = inFolder("Flow.json");
    writeJsonWorkflow(json, logDocument(1));
    auto renamed = workspace->rename(json, "  a/b:c \n");
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed.value(), inFolder("a_b_c.json"));
    EXPECT_EQ(listed(), QStringList{"a_b_c.json"});

    struct Case { QString name; QString expected; };
    const QString bundle = makeBundle("Log.ostrel");
    makeBundle("Taken.ostrel");
    // The first three rows leave the file where it is: a blank name, its own name, and "..", of
    // which nothing remains once the leading dots are dropped. In particular "Log" must not clash
    // with itself and become "Log 2". The last row meets a different bundle and counts up.
    for (const Case& c : {Case{" \t ", bundle}, Case{"Log", bundle}, Case{"..", bundle},
                          Case{"Taken", inFolder("Taken 2.ostrel")}}) {
        auto r = workspace->rename(bundle, c.name);
        ASSERT_TRUE(r);
        EXPECT_EQ(r.value(), c.expected) << c.name.toStdString();
        // Puts the bundle back under its first name after a real move, so that the code after the
        // loop still finds it at the same path.
        if (r.value() != bundle) {
            ASSERT_TRUE(workspace->rename(r.value(), "Log"));
        }
    }
    // A leading dot would hide the workflow from the listing.
    auto hidden = workspace->rename(bundle, ".secret");
    ASSERT_TRUE(hidden);
    EXPECT_EQ(hidden.value(), inFolder("secret.ostrel"));
}

TEST_F(WorkspaceTest, RenameOfAMissingFileFailsAndChangesNothing) {
    makeBundle("Log.ostrel");
    // Publishes the bundle that was written straight to disk. Without this the list would not be
    // known to hold it before the failing rename, and the final check would prove less.
    workspace->reload();
    auto r = workspace->rename(inFolder("Gone.ostrel"), "New");
    EXPECT_FALSE(r);
    EXPECT_EQ(listed(), QStringList{"Log.ostrel"});
}

TEST_F(WorkspaceTest, RenameMovesOpenTabsAlongWithTheirHistory) {
    const QString path = makeBundle("Log.ostrel", 1);
    const QString link = outside.filePath("ws");
    ASSERT_TRUE(QFile::link(workspace->workspaceURL(), link));
    auto direct = workspace->open(path);
    ASSERT_TRUE(direct);
    // Makes an edit that is not on disk yet. It lets the test tell a tab that was merely pointed
    // at the new path from one that was loaded again, which would lose both the node and the undo
    // step.
    direct->bloc->addNode(WorkflowStepKind::delay, {10, 10});
    // A second tab on the same bundle through a linked spelling (built by hand: open would reuse).
    auto throughLink = workspace->newTab();
    ASSERT_TRUE(throughLink->bloc->open(link + "/Log.ostrel"));

    // Tabs have to be matched by the file they reach and not by the text of their path, as the
    // second tab's path runs through the link. Both then carry the new path in the workspace's own
    // spelling.
    auto renamed = workspace->rename(path, "Sensor Log");
    ASSERT_TRUE(renamed);
    EXPECT_EQ(direct->bloc->currentFileURL.value(), renamed.value());
    EXPECT_EQ(throughLink->bloc->currentFileURL.value(), renamed.value());
    // One node from the file plus the one added above.
    EXPECT_EQ(direct->bloc->document.value().nodes.size(), 2);
    EXPECT_TRUE(direct->bloc->canUndo.value());
    // The bundle keeps the display name it was first written with.
    EXPECT_EQ(readBundle(renamed.value()).value().metadata.displayName, "Log");
}

// Both copies are made from the same source, so the second meets "Sensor Log copy" and counts up
// from 2. The number follows "copy"; it does not become "copy copy".
TEST_F(WorkspaceTest, DuplicateAddsCopyAndCountsUp) {
    const QString path = makeBundle("Sensor Log.ostrel", 3);
    auto one = workspace->duplicate(path);
    auto two = workspace->duplicate(path);
    ASSERT_TRUE(one);
    ASSERT_TRUE(two);
    EXPECT_EQ(one.value(), inFolder("Sensor Log copy.ostrel"));
    EXPECT_EQ(two.value(), inFolder("Sensor Log copy 2.ostrel"));
    // Compares the whole document, not just the node count, and uses the second copy, so the
    // content must survive when the name had to be counted up too.
    EXPECT_EQ(readBundle(two.value()).value().document, readBundle(path).value().document);
    EXPECT_EQ(listed(), (QStringList{"Sensor Log copy 2.ostrel", "Sensor Log copy.ostrel", "Sensor Log.ostrel"}));
    EXPECT_FALSE(workspace->duplicate(inFolder("Missing.ostrel")));
}

// A source without an extension gets the bundle one, and a source with an extension keeps it.
// "Flow.json" is already taken in the folder, so its copy becomes "Flow 2.json", and the toast
// names the copy, not the source.
TEST_F(WorkspaceTest, ImportNamesTheCopyAndToastsAfterReturning) {
    const QString noExtension = outside.filePath("firmware");
    const QString json = outside.filePath("Flow.json");
    writeFile(noExtension, "{}");
    writeJsonWorkflow(json, logDocument(1));
    writeJsonWorkflow(inFolder("Flow.json"), logDocument(1));

    auto a = workspace->importFile(noExtension);
    auto b = workspace->importFile(json);
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(*a, inFolder("firmware.ostrel"));
    EXPECT_EQ(*b, inFolder("Flow 2.json"));
    EXPECT_EQ(readFile(*b), readFile(json));
    EXPECT_TRUE(toasts->shown.isEmpty()) << "toasts are shown after the operation returns";
    // Pumps the event loop until both queued toasts have arrived. They come in the order of the
    // imports, so index 1 belongs to the JSON file.
    ASSERT_TRUE(waitUntil([&] { return toasts->shown.size() == 2; }));
    EXPECT_EQ(toasts->shown[1], std::make_pair(QString("Imported Flow 2.json into your workspace"),
                                                QString("tray.and.arrow.down.fill")));

    EXPECT_FALSE(workspace->importFile(outside.filePath("absent.json")));
    ASSERT_TRUE(waitUntil([&] { return toasts->shown.size() == 3; }));
    // Only the start is compared, because the words after the colon are the reason for the failure
    // and are not fixed by this test.
    EXPECT_THAT(toasts->shown[2].first.toStdString(), ::testing::StartsWith("Couldn't import absent.json: "));
    EXPECT_EQ(toasts->shown[2].second, "exclamationmark.triangle.fill");
}

TEST_F(WorkspaceTest, ImportCopiesABundleWithItsAssets) {
    const QString source = outside.filePath("Outside.ostrel");
    ASSERT_TRUE(writeBundle(WorkflowBundleContents{logDocument(2), WorkflowBundleMetadata::fresh(), {}}, source));
    // Added on disk after the bundle was written, so the contents object passed to writeBundle
    // knows nothing of it. An import that read the document and wrote it out anew would lose this
    // file.
    writeFile(source + "/assets/A.bin", "payload");
    auto copy = workspace->importFile(source);
    ASSERT_TRUE(copy);
    EXPECT_EQ(readFile(*copy + "/assets/A.bin"), "payload");
    EXPECT_EQ(readBundle(*copy).value().document.nodes.size(), 2);
}

// Names on disk are bytes, and Qt's listing passes over one that is not UTF-8 (an archive from
// another machine leaves such names). An import and a duplicate copy every item of a bundle
// whatever its name, folders with all they hold, links as the same links (never read through).
TEST_F(WorkspaceTest, CopiesOfABundleTakeEveryItemWhateverItsName) {
    const QString source = outside.filePath("Odd.ostrel");
    ASSERT_TRUE(writeBundle(WorkflowBundleContents{logDocument(2), WorkflowBundleMetadata::fresh(), {}}, source));
    writeFile(outside.filePath("beside.txt"), "beside");
    writeFile(source + "/assets/logo.png", "logo");
    // From here on the paths are raw bytes passed to system calls, since a QString cannot carry
    // bytes such as 0xb1 or 0xff through to a file name unchanged.
    const QByteArray native = QFile::encodeName(source);
    ASSERT_TRUE(writeNativeFile(native + "/assets/\xb1logo.png", "odd"));
    ASSERT_EQ(::mkdir((native + "/assets/\xff sub").constData(), 0755), 0);
    ASSERT_TRUE(writeNativeFile(native + "/assets/\xff sub/\xfe", "deeper"));
    // The link points out of the bundle. A copy that followed it would place the text of
    // beside.txt in the bundle instead of a link.
    ASSERT_EQ(::symlink(QFile::encodeName(outside.filePath("beside.txt")).constData(), (native + "/\xb1link").constData()), 0);
    const auto want = nativePicture(source);
    // Confirms that the picture really contains the odd names. Without these two checks, a picture
    // blind to them would compare equal for a copy that had lost them.
    ASSERT_EQ(want.at("assets/\xff sub/\xfe"), "deeper");
    ASSERT_EQ(want.at("\xb1link"), "<link> " + QFile::encodeName(outside.filePath("beside.txt")));

    const auto imported = workspace->importFile(source);
    ASSERT_TRUE(imported);
    EXPECT_EQ(nativePicture(*imported), want);
    // Duplicates the imported copy rather than the source, so both ways of copying are tested and
    // a loss in either one shows up against the same expected picture.
    const auto copy = workspace->duplicate(*imported);
    ASSERT_TRUE(copy) << copy.error().message.toStdString();
    EXPECT_EQ(nativePicture(copy.value()), want);
    EXPECT_EQ(readBundle(copy.value()).value().document.nodes.size(), 2);
    EXPECT_EQ(readFile(outside.filePath("beside.txt")), "beside");

    // Qt's removal (QTemporaryDir, the next test's fresh workspace) cannot see these names.
    for (const QString& path : {source, *imported, copy.value()}) EXPECT_EQ(removeItem(path), std::nullopt);
}

TEST_F(WorkspaceTest, OpeningAnOpenFileActivatesItsTabWhateverTheSpelling) {
    const QString path = makeBundle("Log.ostrel");
    auto tab = workspace->open(path);
    ASSERT_TRUE(tab);
    auto other = workspace->newTab();
    EXPECT_EQ(workspace->activeTabId.value(), other->id);

    const QString link = outside.filePath("ws");
    ASSERT_TRUE(QFile::link(workspace->workspaceURL(), link));
    // The folder "sub" does not exist, so the second spelling works only if ".." is resolved as
    // text. The third needs the link to be followed on disk.
    for (const QString& spelling : {path, inFolder("sub/../Log.ostrel"), link + "/Log.ostrel"}) {
        // Moves the focus away before each round. Otherwise the activation left by the previous
        // spelling would satisfy the check below.
        workspace->selectTab(other->id);
        EXPECT_EQ(workspace->open(spelling), tab) << spelling.toStdString();
        EXPECT_EQ(workspace->activeTabId.value(), tab->id);
    }
    EXPECT_EQ(workspace->openTabs.value().size(), 2);
    // Opening by three spellings leaves one recent entry, written with the workspace's own path.
    EXPECT_EQ(workspace->recentWorkflows()->paths.value(), QStringList{path});
}

TEST_F(WorkspaceTest, OpeningAnOutsideFileOpensAFreshCopyEachTime) {
    const QString source = outside.filePath("Flow.json");
    writeJsonWorkflow(source, logDocument(2));
    const QByteArray before = readFile(source);

    auto first = workspace->open(source);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->bloc->currentFileURL.value(), inFolder("Flow.json"));
    // Saving turns the imported "Flow.json" into "Flow.ostrel" and removes the JSON, which matters
    // for the name the second import gets.
    ASSERT_TRUE(workspace->save(*first));
    EXPECT_EQ(readFile(source), before);

    auto second = workspace->open(source);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    // Again "Flow.json" and not "Flow 2.json": the first save freed that name, and the bundle
    // "Flow.ostrel" does not count as a clash for a JSON file.
    EXPECT_EQ(second->bloc->currentFileURL.value(), inFolder("Flow.json"));
    EXPECT_EQ(workspace->openTabs.value().size(), 2);
    EXPECT_EQ(workspace->activeTabId.value(), second->id);
}

TEST_F(WorkspaceTest, AFileThatCannotBeReadIsNamedByItsNameNotThroughTheHomeFolder) {
    // An empty folder with the bundle extension exists as a path but has no workflow.json in it,
    // so opening fails while reading and not because the bundle is missing.
    ASSERT_TRUE(QDir().mkpath(inFolder("Gone.ostrel")));
    EXPECT_EQ(workspace->open(inFolder("Gone.ostrel")), nullptr);
    ASSERT_TRUE(waitUntil([&] { return !toasts->shown.isEmpty(); }));
    const QString said = toasts->shown.last().first;
    EXPECT_TRUE(said.startsWith("Couldn't open Gone.ostrel: ")) << said.toStdString();
    // The message may say which file inside the bundle failed, but relative to the bundle. The
    // check below makes sure that the folder's full path does not reach the user.
    EXPECT_TRUE(said.contains("Gone.ostrel/workflow.json")) << said.toStdString();
    EXPECT_FALSE(said.contains(folder.path())) << said.toStdString();
}

// The content is not JSON at all, and such a file is still imported before opening it fails. That
// is why two toasts are expected, the import first and the failure second. The copy stays on disk
// but is absent from the published list, which holds workflows that could be read.
TEST_F(WorkspaceTest, AnUnreadableFileBuildsNoTabButItsCopyStays) {
    const QString source = outside.filePath("Broken.json");
    writeFile(source, "not json");
    EXPECT_EQ(workspace->open(source), nullptr);
    EXPECT_TRUE(workspace->openTabs.value().isEmpty());
    EXPECT_FALSE(workspace->activeTabId.value());
    EXPECT_TRUE(QFile::exists(inFolder("Broken.json")));
    EXPECT_TRUE(listed().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return toasts->shown.size() == 2; }));
    EXPECT_EQ(toasts->shown[0].first, "Imported Broken.json into your workspace");
    EXPECT_THAT(toasts->shown[1].first.toStdString(), ::testing::StartsWith("Couldn't open Broken.json: "));
    EXPECT_EQ(toasts->shown[1].second, "exclamationmark.triangle.fill");
    EXPECT_TRUE(workspace->recentWorkflows()->paths.value().isEmpty());
}

// A file handed in that is plainly no workflow is refused in words, and nothing of it is copied in:
// before, a missing file was dropped in silence and JSON of something else was imported and
// opened as an empty workflow, reported as a success.
TEST_F(WorkspaceTest, AFileThatIsNoWorkflowIsRefusedAndNothingIsAdded) {
    struct Case {
        const char* name;
        std::optional<QByteArray> contents; // none: the file is not there
        const char* why;
    };
    const Case cases[] = {
        {"Gone.json", std::nullopt, "There is no such file."},
        {"Gone.ostrel", std::nullopt, "There is no such file."},
        {"hello.json", QByteArray(R"({"hello":[1,2,3]})"), "It is JSON, but not an Ostrel workflow."},
        {"list.json", QByteArray("[1,2,3]"), "It is JSON, but not an Ostrel workflow."},
        {"steps-not-a-list.json", QByteArray(R"({"nodes":{"a":1}})"), "It is JSON, but not an Ostrel workflow."},
    };
    // Looks at the disk itself, hidden names included, so a staging file left behind by a refused
    // import would be noticed as well as a visible copy.
    const auto entries = [&] { return folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); };
    const QStringList before = entries();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = outside.filePath(c.name);
        if (c.contents) writeFile(path, *c.contents);
        // Toasts pile up over the rows, so each row waits for exactly one more than it started
        // with and then looks at the last.
        const qsizetype toastsBefore = toasts->shown.size();
        EXPECT_EQ(workspace->open(path), nullptr);
        ASSERT_TRUE(waitUntil([&] { return toasts->shown.size() == toastsBefore + 1; }));
        EXPECT_EQ(toasts->shown.last(), std::make_pair(QStringLiteral("Couldn't open %1: %2").arg(c.name, c.why),
                                                       QStringLiteral("exclamationmark.triangle.fill")));
        EXPECT_TRUE(workspace->openTabs.value().isEmpty());
        EXPECT_EQ(entries(), before);
        EXPECT_TRUE(listed().isEmpty());
        EXPECT_TRUE(workspace->recentWorkflows()->paths.value().isEmpty());
    }
    // A workflow with no steps yet is still one.
    const QString empty = outside.filePath("Empty.json");
    // The counterpart to the refusals: a document without nodes written by the program itself has
    // to be accepted, so an empty step list must not be the test for "no workflow".
    writeJsonWorkflow(empty, WorkflowDocument());
    EXPECT_NE(workspace->open(empty), nullptr);
    EXPECT_EQ(listed(), QStringList{"Empty.json"});
}

// A template tab has no file and is not dirty, although it holds content that was never saved.
TEST_F(WorkspaceTest, TemplateTabsAreNewUnsavedCopies) {
    const WorkflowTemplate& chosen = WorkflowTemplate::all().first();
    auto tab = workspace->openTemplate(chosen);
    ASSERT_TRUE(tab);
    EXPECT_TRUE(tab->bloc->openedFromTemplate.value());
    EXPECT_FALSE(tab->bloc->currentFileURL.value());
    EXPECT_FALSE(tab->bloc->isDirty.value());
    const auto doc = tab->bloc->document.value();
    EXPECT_EQ(doc.nodes.size(), chosen.buildDocument().nodes.size());
    auto again = workspace->openTemplate(chosen);
    // Node ids must differ between two tabs of one template, so the document has to be built anew
    // each time rather than shared.
    EXPECT_NE(again->bloc->document.value().nodes.first().id, doc.nodes.first().id);
    EXPECT_EQ(tabIds(), (QList<QUuid>{tab->id, again->id}));
    EXPECT_EQ(workspace->activeTabId.value(), again->id);
}

TEST_F(WorkspaceTest, ClosingMovesTheActiveTab) {
    struct Case {
        const char* what;
        int tabs;
        int active; // -1: none
        int closed;
        int expectActive; // -1: none
    };
    // When the active tab closes, the one to its left takes over: closing index 1 activates index
    // 0. The first tab has no left neighbour, so its right one is chosen. Closing an inactive tab
    // leaves the choice alone, and closing the last one leaves none.
    const Case cases[] = {
        {"active second of three", 3, 1, 1, 0},
        {"active first", 3, 0, 0, 1},
        {"inactive tab", 3, 2, 0, 2},
        {"last tab", 1, 0, 0, -1},
    };
    for (const Case& c : cases) {
        for (const auto& id : tabIds()) workspace->closeTab(id);
        // Holding the tabs here keeps them alive after closing, so their ids can still be read in
        // the checks.
        QList<WorkflowEditorTabPtr> tabs;
        for (int i = 0; i < c.tabs; ++i) tabs.append(workspace->newTab());
        // Needed because a new tab becomes the active one, so after the loop above the last tab
        // would be active in each row.
        workspace->selectTab(tabs[c.active]->id);
        workspace->closeTab(tabs[c.closed]->id);
        EXPECT_EQ(workspace->openTabs.value().size(), c.tabs - 1) << c.what;
        EXPECT_FALSE(workspace->tab(tabs[c.closed]->id)) << c.what;
        const std::optional<QUuid> expected =
            c.expectActive < 0 ? std::nullopt : std::optional<QUuid>(tabs[c.expectActive]->id);
        EXPECT_EQ(workspace->activeTabId.value(), expected) << c.what;
    }
    const auto before = tabIds();
    const auto active = workspace->activeTabId.value();
    workspace->newTab();
    // The last row ended with no tabs, so this value is empty and the call clears the selection.
    // Closing an unknown id below must then neither remove the new tab nor pick it as active.
    workspace->selectTab(active);
    const auto withNew = tabIds();
    workspace->closeTab(QUuid::createUuid());
    EXPECT_EQ(tabIds(), withNew);
    EXPECT_EQ(workspace->activeTabId.value(), active);
}

TEST_F(WorkspaceTest, ClosingStopsTheTabsRun) {
    auto tab = workspace->newTab();
    WorkflowDocument doc;
    WorkflowNode start{QUuid::createUuid(), {0, 0}, WorkflowStepConfig(WorkflowStepKind::start)};
    // An endless step keeps the run from finishing by itself, so the state can become cancelled
    // only through the closing of the tab.
    WorkflowNode wait{QUuid::createUuid(), {100, 0}, WorkflowStepConfig(WorkflowStepKind::endless)};
    doc.nodes = {start, wait};
    doc.edges = {WorkflowEdge{QUuid::createUuid(), start.id, HandlePosition::right, wait.id, HandlePosition::left}};
    tab->bloc->load(doc);
    tab->executor->run();
    // The run must be under way first. Closing before that would test cancelling something that
    // had not begun.
    ASSERT_TRUE(waitUntil([&] { return tab->executor->state.value().is(WorkflowExecutionState::Case::running); }));
    workspace->closeTab(tab->id);
    // Checked without pumping events, so the run has to be cancelled by the time closeTab returns.
    EXPECT_TRUE(tab->executor->state.value().is(WorkflowExecutionState::Case::cancelled));
}

TEST_F(WorkspaceTest, DeletingTheActiveTabsFileLeavesNoTabActive) {
    const QString a = makeBundle("A.ostrel");
    const QString b = makeBundle("B.ostrel");
    auto tabA = workspace->open(a);
    auto tabB = workspace->open(b);
    auto blank = workspace->newTab();
    workspace->selectTab(tabA->id);

    ASSERT_TRUE(workspace->deleteFile(a));
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_EQ(tabIds(), (QList<QUuid>{tabB->id, blank->id}));
    // Differs from closing a tab: after a deletion no neighbour takes over, although two tabs are
    // still open.
    EXPECT_FALSE(workspace->activeTabId.value());
    EXPECT_EQ(listed(), QStringList{"B.ostrel"});

    // A file no tab shows leaves the tabs alone.
    workspace->selectTab(blank->id);
    const QString c = makeBundle("C.ostrel");
    ASSERT_TRUE(workspace->deleteFile(c));
    EXPECT_EQ(tabIds(), (QList<QUuid>{tabB->id, blank->id}));
    EXPECT_EQ(workspace->activeTabId.value(), blank->id);

    EXPECT_FALSE(workspace->deleteFile(c)) << "nothing left to delete";
}

TEST_F(WorkspaceTest, DeletingClosesTabsThatReachedTheFileByAnotherSpelling) {
    const QString path = makeBundle("Log.ostrel", 1);
    const QString link = outside.filePath("ws");
    ASSERT_TRUE(QFile::link(workspace->workspaceURL(), link));
    auto tab = workspace->newTab();
    ASSERT_TRUE(tab->bloc->open(link + "/Log.ostrel"));
    tab->bloc->addNode(WorkflowStepKind::delay, {0, 0}); // arms the autosave
    ASSERT_TRUE(tab->bloc->isAutosavePending());
    // Once the test drops its own reference, the weak pointer shows whether the workspace let go
    // of the tab too. A tab kept alive somewhere could still fire the autosave armed above.
    const std::weak_ptr<WorkflowEditorTab> weak = tab;
    tab.reset();

    ASSERT_TRUE(workspace->deleteFile(path));
    EXPECT_TRUE(workspace->openTabs.value().isEmpty());
    EXPECT_TRUE(weak.expired());
    // Goes well past the autosave delay, then runs whatever that queued. Without both steps the
    // file's absence would prove nothing.
    scheduler->advanceBy(5s);
    processEvents();
    EXPECT_FALSE(QFileInfo::exists(path)) << "a tab left open would autosave the bundle back";
}

// A name that begins with ":" is a path of Qt's resources to QDir, QFile and QFileInfo. Names of
// files brought in, listed and made by the workspace are files of its folder all the same.
TEST_F(WorkspaceTest, NamesBeginningWithAColonAreFilesOfTheWorkspace) {
    WorkingFolder working;
    // A decoy of the same name in another folder. It has five nodes and the real file two, so the
    // node count checked below tells which of them was read.
    writeJsonWorkflow(working.file(":listed.json"), logDocument(5)); // must never be read
    writeJsonWorkflow(inFolder(":listed.json"), logDocument(2));
    workspace->reload();
    ASSERT_EQ(workspace->savedFiles.value().size(), 1);
    EXPECT_EQ(workspace->savedFiles.value()[0].url, inFolder(":listed.json"));
    EXPECT_EQ(workspace->savedFiles.value()[0].document.nodes.size(), 2);

    const QString source = outside.path() + "/:flow.json";
    writeJsonWorkflow(source, logDocument(3));
    const auto imported = workspace->importFile(source);
    ASSERT_TRUE(imported);
    EXPECT_EQ(*imported, inFolder(":flow.json"));
    EXPECT_EQ(readFile(inFolder(":flow.json")), readFile(source));

    // Opening from outside imports again; saving the JSON workflow makes the bundle beside it.
    auto tab = workspace->open(source);
    ASSERT_TRUE(tab);
    // The earlier import already took ":flow.json", so this one counts up. The colon survives in
    // the name, unlike in a rename, where it becomes an underscore.
    EXPECT_EQ(tab->bloc->currentFileURL.value(), inFolder(":flow 2.json"));
    const auto saved = workspace->save(*tab);
    ASSERT_TRUE(saved) << saved.error().message.toStdString();
    EXPECT_EQ(saved.value(), inFolder(":flow 2.ostrel"));
    EXPECT_EQ(readBundle(saved.value()).value().document.nodes.size(), 3);

    // A bundle's own files keep such names through a duplicate.
    writeFile(saved.value() + "/assets/:fw.bin", "firmware");
    const auto copy = workspace->duplicate(saved.value());
    ASSERT_TRUE(copy);
    EXPECT_EQ(readFile(copy.value() + "/assets/:fw.bin"), "firmware");

    // ":flow 2.json" is missing because the save turned it into a bundle. The check after this one
    // shows that nothing was written into the decoy's folder either.
    EXPECT_EQ(listed(), (QStringList{":flow 2 copy.ostrel", ":flow 2.ostrel", ":flow.json", ":listed.json"}));
    EXPECT_EQ(working.entries(), QStringList{":listed.json"});
}

// Whatever still holds a tab (a view being torn down, a queued callback), a save that was
// pending for its file must not write that file again once it is deleted, renamed or closed.
TEST_F(WorkspaceTest, DeletingRenamingAndClosingCancelPendingSavesOfTheFile) {
    // What must have become of the original path: no file there, or the file with its old content
    // because the edit was dropped.
    enum class Then { gone, unchanged };
    const struct {
        const char* name;
        // Runs while the autosave is still pending. An ASSERT that fails inside one of these
        // lambdas ends the lambda and not the test, so the row goes on and reports its own
        // failures too.
        std::function<void(WorkflowEditorTab&, const QString&)> act;
        Then file;
        const char* movedTo; // where the edit is saved, if anywhere
    } cases[] = {
        {"deleted", [&](WorkflowEditorTab&, const QString& p) { ASSERT_TRUE(workspace->deleteFile(p)); }, Then::gone, nullptr},
        {"closed", [&](WorkflowEditorTab& t, const QString&) { workspace->closeTab(t.id); }, Then::unchanged, nullptr},
        {"closed, then deleted",
         [&](WorkflowEditorTab& t, const QString& p) {
             workspace->closeTab(t.id);
             ASSERT_TRUE(workspace->deleteFile(p));
         },
         Then::gone, nullptr},
        {"closed, then renamed",
         [&](WorkflowEditorTab& t, const QString& p) {
             workspace->closeTab(t.id);
             ASSERT_TRUE(workspace->rename(p, "Moved"));
         },
         Then::gone, nullptr},
        {"renamed", [&](WorkflowEditorTab&, const QString& p) { ASSERT_TRUE(workspace->rename(p, "Moved")); }, Then::gone,
         "Moved.ostrel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = makeBundle("Log.ostrel", 1);
        auto tab = workspace->open(path); // held here, as a view would hold it
        ASSERT_TRUE(tab);
        tab->bloc->addNode(WorkflowStepKind::delay, {0, 0});
        // Without a pending save the rest of the row would pass for the wrong reason.
        ASSERT_TRUE(tab->bloc->isAutosavePending());

        c.act(*tab, path);
        scheduler->advanceBy(5s);
        processEvents();
        if (c.file == Then::gone) {
            EXPECT_FALSE(QFileInfo::exists(path)) << "the file came back";
        } else {
            // The bundle was written with one node and the edit made it two in memory, so a count
            // of 1 shows that closing discarded the pending save.
            EXPECT_EQ(readBundle(path).value().document.nodes.size(), 1) << "a closed tab saved its edit";
        }
        // A rename is the one case where the edit must survive: the tab moves with its file, so
        // the new path holds one node plus one added. The later edit below makes it three.
        if (c.movedTo) {
            EXPECT_EQ(readBundle(inFolder(c.movedTo)).value().document.nodes.size(), 2);
        }

        // A later edit through the held tab goes where the tab's file went, and nowhere else.
        tab->bloc->addNode(WorkflowStepKind::delay, {0, 0});
        scheduler->advanceBy(5s);
        processEvents();
        if (c.file == Then::gone) {
            EXPECT_FALSE(QFileInfo::exists(path)) << "a later edit brought the file back";
        } else {
            EXPECT_EQ(readBundle(path).value().document.nodes.size(), 1) << "a closed tab saved a later edit";
        }
        if (c.movedTo) {
            EXPECT_EQ(readBundle(inFolder(c.movedTo)).value().document.nodes.size(), 3);
        }

        // Each row needs an empty folder. Otherwise a leftover "Moved.ostrel" would make the next
        // rename count up to "Moved 2.ostrel".
        for (const auto& id : tabIds()) workspace->closeTab(id);
        for (const QString& name : folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            ASSERT_TRUE(workspace->deleteFile(inFolder(name)));
    }
}

// A save killed half-way leaves a staging folder, an old copy moved aside or a temporary file.
// Listing the folder, at start-up too, tidies those an earlier run left, by their exact names;
// nothing else is touched.
TEST_F(WorkspaceTest, ListingRemovesWhatKilledSavesLeftAndNothingElse) {
    const QString elsewhere = outside.path() + "/elsewhere";
    writeFile(elsewhere + "/keep.txt", "not ours");
    // Runs twice, once for the listing at start-up and once for reload(), so it has to work on a
    // folder that still holds what the first round left.
    auto plant = [&] {
        makeBundle("A.ostrel");
        makeBundle("C.ostrel");
        makeBundle("Conv.ostrel");
        writeJsonWorkflow(inFolder("Flow.json"), logDocument(1));
        // Ours, named with the program's mark.
        writeFile(inFolder(".A.ostrel.ostrel-save-Ab12Cd/workflow.json"), "{\"nodes\":[");
        writeFile(inFolder(".Never.ostrel.ostrel-save-Ab12Cd/workflow.json"), "{}");
        writeFile(inFolder(".FLOW.OSTREL.ostrel-save-x1y2z3/assets/x.bin"), "x");
        // This old copy has four nodes and the C.ostrel beside it has one. As the real bundle
        // exists, the copy is dropped and not put back.
        EXPECT_TRUE(writeBundle(WorkflowBundleContents{logDocument(4), WorkflowBundleMetadata::fresh(), {}}, inFolder(".C.ostrel.ostrel-old-Ab12Cd")));
        // Nothing named B.ostrel exists, so this copy is the last one of the bundle and has to be
        // moved back to its name. Its three nodes identify it afterwards.
        EXPECT_TRUE(writeBundle(WorkflowBundleContents{logDocument(3), WorkflowBundleMetadata::fresh(), {}}, inFolder(".B.ostrel.ostrel-old-q1W2e3")));
        writeFile(inFolder(".Flow.json.ostrel-save-Ab3dE9"), "{\"nod");
        // There is no Conv.json here, but there is a Conv.ostrel, and that is enough for the
        // temporary file to count as a leftover. ".Lone.json" further down has neither beside it
        // and must stay.
        writeFile(inFolder(".Conv.json.ostrel-save-q1W2e3"), "{\"nod");
        // Not ours: the user's own files and folders, and what earlier versions named their
        // temporary file, staging and moved-aside folders, which cannot be told from them.
        writeFile(inFolder(".A.ostrel.new/workflow.json"), "{\"nodes\":[");
        writeFile(inFolder(".Flow.json.new/workflow.json"), "{}");
        writeFile(inFolder(".Flow.ostrel.old/notes.txt"), "mine");
        writeFile(inFolder(".C.ostrel.old2/notes.txt"), "mine");
        writeFile(inFolder(".Gone.ostrel.old"), "no Gone.ostrel beside it");
        // The mark has to be followed by exactly six letters or digits. "Ab12C" has five, and
        // "Ab3dE!" below has six characters of which one does not qualify.
        writeFile(inFolder(".C.ostrel.ostrel-old-Ab12C"), "5");
        // The kind of item counts as well as the name: beside a JSON workflow the leftover is a
        // file, so a folder with a fitting name is kept.
        writeFile(inFolder(".Flow.json.ostrel-save-Ab12Cd/notes.txt"), "a folder beside a file");
        writeFile(inFolder(".Lone.json.ostrel-save-abcdef"), "no Lone.json beside it");
        writeFile(inFolder("Flow.json.bak"), "b");
        writeFile(inFolder("Flow.json.backup"), "b");
        writeFile(inFolder("Flow.json.before"), "b");
        writeFile(inFolder("Flow.json.Ab3dE9"), "6");
        writeFile(inFolder(".Flow.json.ostrel-save-Ab3dE"), "5");
        writeFile(inFolder(".Flow.json.ostrel-save-Ab3dE!"), "!");
        writeFile(inFolder("notes.txt.abcdef"), "t");
        writeFile(inFolder(".notes.new/x"), "n");
        writeFile(inFolder(".D.ostrel.new"), "a file, not a staging folder");
        writeFile(inFolder(".hidden"), "h");
        // On the second run the link is still there, and QFile::link fails when the name is taken.
        if (!QFileInfo(inFolder(".E.ostrel.new")).isSymLink()) {
            EXPECT_TRUE(QFile::link(elsewhere, inFolder(".E.ostrel.new")));
        }
        QDir().mkpath(inFolder(".Folder.json.ostrel-save-zzzzzz"));
        // All of it left by an earlier run...
        for (const QString& name : folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            ageItem(inFolder(name));
        // ...except a download staged by this run, which may still be under way.
        writeFile(inFolder(".Fresh.ostrel.ostrel-save-Fresh2/workflow.json"), "{}");
        writeFile(inFolder(".Flow.json.ostrel-save-Fresh1"), "{");
    };
    // Missing here are the items with the full mark that were aged. B.ostrel is present although
    // it was never planted under that name, as it comes from the moved-aside copy.
    QStringList expected{".D.ostrel.new", ".E.ostrel.new", ".Fresh.ostrel.ostrel-save-Fresh2", ".hidden", ".notes.new",
                         ".A.ostrel.new", ".Flow.json.new", ".Flow.ostrel.old", ".C.ostrel.old2", ".Gone.ostrel.old",
                         ".C.ostrel.ostrel-old-Ab12C", ".Flow.json.ostrel-save-Ab12Cd",
                         "A.ostrel", "B.ostrel", "C.ostrel", "Conv.ostrel", "Flow.json",
                         ".Flow.json.ostrel-save-Ab3dE", ".Flow.json.ostrel-save-Ab3dE!", ".Flow.json.ostrel-save-Fresh1",
                         "Flow.json.bak", "Flow.json.backup", "Flow.json.before", "Flow.json.Ab3dE9",
                         ".Folder.json.ostrel-save-zzzzzz", ".Lone.json.ostrel-save-abcdef", "notes.txt.abcdef"};
    expected.sort();
    auto everything = [&] {
        QStringList names = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    };

    plant();
    // A second workspace on the same folder, given by path, so creating it runs the start-up
    // listing over what was planted.
    const auto started = WorkflowWorkspace::create({nullptr, toasts, nullptr, workspace->workspaceURL(), scheduler});
    EXPECT_EQ(everything(), expected);
    EXPECT_EQ(readBundle(inFolder("B.ostrel")).value().document.nodes.size(), 3) << "the old copy was put back";
    EXPECT_EQ(readBundle(inFolder("C.ostrel")).value().document.nodes.size(), 1) << "the newer bundle stays";
    EXPECT_EQ(readFile(elsewhere + "/keep.txt"), "not ours") << "a link is never followed";

    // Resets what the first round changed: B.ostrel must be missing again to be restored a second
    // time, and the two recent items must go, or the loop in plant() would age them along with the
    // rest.
    ASSERT_TRUE(workspace->deleteFile(inFolder("B.ostrel")));
    QDir(inFolder(".Fresh.ostrel.ostrel-save-Fresh2")).removeRecursively();
    QFile::remove(inFolder(".Flow.json.ostrel-save-Fresh1"));
    plant();
    workspace->reload();
    EXPECT_EQ(everything(), expected);
    EXPECT_TRUE(listed().contains("B.ostrel"));
}

// The start-up lists the folder on a pool thread while it builds other things: what it publishes,
// and what it tidies, are what a listing in place gives.
TEST_F(WorkspaceTest, AListingAsideGivesWhatAListingInPlaceGives) {
    const QString url = workspace->workspaceURL();
    auto plant = [&] {
        makeBundle("A.ostrel");
        makeBundle("B.ostrel", 2);
        writeJsonWorkflow(inFolder("Flow.json"), logDocument(1));
        writeFile(inFolder(".Flow.json.ostrel-save-Ab3dE9"), "{\"nod");
        // A recent temporary file would be taken for a save still under way and left alone, so it
        // has to look old to be tidied.
        ageItem(inFolder(".Flow.json.ostrel-save-Ab3dE9"));
    };
    const struct {
        const char* name;
        std::function<void(WorkflowWorkspace&)> take;
    } cases[] = {
        {"finished", [](WorkflowWorkspace& ws) { ws.finishListing(); }},
        {"finished twice", [](WorkflowWorkspace& ws) { ws.finishListing(); ws.finishListing(); }},
        {"reloaded", [](WorkflowWorkspace& ws) { ws.reload(); }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        plant();
        const auto aside = WorkflowWorkspace::createListingAside({nullptr, toasts, nullptr, url, scheduler});
        // The list stays empty however quickly the pool thread finishes, because the result is
        // published by the call that takes it.
        EXPECT_TRUE(aside->savedFiles.value().isEmpty()) << "published only when taken";
        row.take(*aside);
        EXPECT_FALSE(QFileInfo::exists(inFolder(".Flow.json.ostrel-save-Ab3dE9"))) << "a killed save's leftover is tidied";
        // The reference for the comparison: a plain workspace that lists the same folder during
        // creation. The leftover is already gone by then, and three workflows remain.
        const auto inPlace = WorkflowWorkspace::create({nullptr, toasts, nullptr, url, scheduler});
        ASSERT_EQ(inPlace->savedFiles.value().size(), 3);
        EXPECT_EQ(aside->savedFiles.value(), inPlace->savedFiles.value());
    }
    // A workspace that goes before its listing is taken waits for it.
    plant();
    // Dropped at once, while the listing may still be running on its pool thread. The test passes
    // if this neither crashes nor hangs.
    WorkflowWorkspace::createListingAside({nullptr, toasts, nullptr, url, scheduler}).reset();
}

TEST_F(WorkspaceTest, APublishedFileLocationRefreshesTheList) {
    auto tab = workspace->newTab();
    writeJsonWorkflow(inFolder("Dropped.json"), logDocument(1));
    EXPECT_TRUE(listed().isEmpty());
    // Pointing a tab at a file is enough to trigger a new listing. The list may change later
    // through the event loop, hence the wait.
    tab->bloc->setCurrentFileURL(inFolder("Dropped.json"));
    ASSERT_TRUE(waitUntil([&] { return listed() == QStringList{"Dropped.json"}; }));
}

TEST_F(WorkspaceTest, RecentWorkflowsKeepTheNewestTenAcrossLaunches) {
    RecentWorkflows recent;
    // Twelve paths go in and ten stay, "/w/11" down to "/w/2". Adding 5 again moves it to the
    // front instead of listing it twice. "/w/x/../7.ostrel" is cleaned to "/w/7.ostrel", so 7
    // moves to the front as well. None of the files exist, so entries are not dropped for being
    // missing.
    for (int i = 0; i < 12; ++i) recent.add(QStringLiteral("/w/%1.ostrel").arg(i));
    recent.add("/w/5.ostrel");
    recent.add("/w/x/../7.ostrel");
    const QStringList expected{"/w/7.ostrel", "/w/5.ostrel", "/w/11.ostrel", "/w/10.ostrel", "/w/9.ostrel",
                               "/w/8.ostrel", "/w/6.ostrel", "/w/4.ostrel", "/w/3.ostrel", "/w/2.ostrel"};
    EXPECT_EQ(recent.paths.value(), expected);
    // A second object reads the list back from QSettings, as the next launch would.
    EXPECT_EQ(RecentWorkflows().paths.value(), expected);

    // A stored value that cannot be parsed gives an empty list and not a failure.
    QSettings().setValue(RecentWorkflows::preferenceKey(), "not json");
    EXPECT_TRUE(RecentWorkflows().paths.value().isEmpty());
}

} // namespace
