/*
 * Runs WorkflowFileCache over real temporary folders and checks both what a listing contains and
 * how much it had to read. The helpers write bundles and JSON workflows and then set their
 * modification times by hand, so that sorting does not depend on how fast the test runs. The cache
 * lives as long as the test, and its readCount() grows over successive listings, which is how the
 * tests tell a remembered entry from one read again. The last test needs no folder and fixes what
 * equality of two WorkflowFile values means.
 */
#include "workspace/WorkflowFileCache.h"

#include "workflow/model/WorkflowBundle.h"

#include "WorkspaceTestSupport.h"

#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// Sets access and modification time to a whole second. A failed ASSERT returns only from this
// helper, so the test records the failure but carries on.
void setModified(const QString& path, qint64 secondsSinceEpoch) {
    struct timespec times[2] = {{secondsSinceEpoch, 0}, {secondsSinceEpoch, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

void writeBundleAt(const QString& path, const WorkflowDocument& doc) {
    ASSERT_TRUE(writeBundle(WorkflowBundleContents{doc, WorkflowBundleMetadata::fresh(), {}}, path));
}

QStringList names(const QList<WorkflowFile>& files) {
    QStringList out;
    for (const auto& f : files) out.append(QFileInfo(f.url).fileName());
    return out;
}

// Each test gets a new folder and a new cache, so read counts start from zero.
class WorkspaceListingTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
    WorkflowFileCache cache;
};

TEST_F(WorkspaceListingTest, ListsWorkflowsNewestFirstAndLeavesOutEverythingElse) {
    writeBundleAt(path("Old.ostrel"), logDocument(1));
    writeBundleAt(path("NEW.OSTREL"), logDocument(2));
    writeJsonWorkflow(path("Plain.json"), logDocument(3));
    writeFile(path("Empty.json"), "{}");               // absent lists read as empty: listed
    writeFile(path("Array.json"), "[1, 2]");           // not an object: left out
    writeFile(path("Broken.json"), "{ nope");          // not JSON: left out
    writeFile(path("notes.txt"), "{}");                // another extension: never listed
    writeJsonWorkflow(path(".hidden.json"), logDocument(1));
    writeBundleAt(path(".Staged.ostrel.new"), logDocument(1));
    QDir().mkpath(path("Folder"));                     // sub-folder without the extension
    QDir().mkpath(path("NoDocument.ostrel"));          // bundle without "workflow.json"
    writeJsonWorkflow(path("Folder/Nested.json"), logDocument(1)); // only the top level is listed
    // The dates are set after all writing, because writing to an entry would move its date again.
    setModified(path("Old.ostrel"), 1000);
    setModified(path("NEW.OSTREL"), 3000);
    setModified(path("Plain.json"), 2000);
    setModified(path("Empty.json"), 500);

    const auto files = cache.list(dir.path());
    // Ordered by the dates 3000, 2000, 1000 and 500. The upper-case extension counts as a bundle
    // too.
    EXPECT_EQ(names(files), (QStringList{"NEW.OSTREL", "Plain.json", "Old.ostrel", "Empty.json"}));
    EXPECT_EQ(files[0].name, "NEW");
    EXPECT_EQ(files[0].document.nodes.size(), 2);
    EXPECT_EQ(files[0].modifiedAt, QDateTime::fromSecsSinceEpoch(3000, Qt::UTC));
    EXPECT_EQ(files[1].document.nodes.size(), 3);
    EXPECT_TRUE(files[3].document.nodes.isEmpty());
}

// The files are created as c, a, b with one date, yet are listed as a, b, c, so ties follow the
// name and not the order of creation. The newer z.json still goes first, which shows that the date
// is compared before the name.
TEST_F(WorkspaceListingTest, EqualDatesKeepTheFolderOrder) {
    for (const char* name : {"c.json", "a.json", "b.json"}) {
        writeJsonWorkflow(path(name), logDocument(1));
        setModified(path(name), 7000);
    }
    writeJsonWorkflow(path("z.json"), logDocument(1));
    setModified(path("z.json"), 9000);
    EXPECT_EQ(names(cache.list(dir.path())), (QStringList{"z.json", "a.json", "b.json", "c.json"}));
}

TEST_F(WorkspaceListingTest, AMissingFolderListsNothing) {
    EXPECT_TRUE(cache.list(path("missing")).isEmpty());
}

TEST_F(WorkspaceListingTest, ReadsOnlyWhatChangedSinceTheLastListing) {
    for (int i = 0; i < 5; ++i) writeBundleAt(path(QStringLiteral("W%1.ostrel").arg(i)), logDocument(1));
    ASSERT_EQ(cache.list(dir.path()).size(), 5);
    // The count is never reset: it goes from 5 to 6, 7 and 8 below, one more for each entry that
    // changed.
    EXPECT_EQ(cache.readCount(), 5);

    EXPECT_EQ(cache.list(dir.path()).size(), 5);
    EXPECT_EQ(cache.readCount(), 5) << "nothing changed, nothing read";

    // A save swaps a new bundle folder in: only that one is read again, and its new content shows.
    writeBundleAt(path("W2.ostrel"), logDocument(4));
    auto files = cache.list(dir.path());
    EXPECT_EQ(cache.readCount(), 6);
    auto w2 = std::find_if(files.begin(), files.end(), [](const WorkflowFile& f) { return f.name == "W2"; });
    ASSERT_NE(w2, files.end());
    EXPECT_EQ(w2->document.nodes.size(), 4);

    // The document rewritten inside the folder, which leaves the folder's own date alone.
    struct stat before {};
    ::stat(QFile::encodeName(path("W3.ostrel")).constData(), &before);
    // Because the bundle folder's date can stay the same, a cache that looked at that date alone
    // would go on showing the single old node.
    writeJsonWorkflow(path("W3.ostrel/workflow.json"), logDocument(7));
    files = cache.list(dir.path());
    EXPECT_EQ(cache.readCount(), 7);
    auto w3 = std::find_if(files.begin(), files.end(), [](const WorkflowFile& f) { return f.name == "W3"; });
    ASSERT_NE(w3, files.end());
    EXPECT_EQ(w3->document.nodes.size(), 7);

    // Renamed: the new name is read, the old one forgotten.
    ASSERT_TRUE(QDir().rename(path("W0.ostrel"), path("Renamed.ostrel")));
    files = cache.list(dir.path());
    // The content is the same as before, but what is remembered belongs to a path, so a new path
    // costs one read.
    EXPECT_EQ(cache.readCount(), 8);
    EXPECT_EQ(files.size(), 5);
    EXPECT_FALSE(names(files).contains("W0.ostrel"));
}

TEST_F(WorkspaceListingTest, AnUnreadableEntryIsRememberedUntilItChanges) {
    writeFile(path("Bad.json"), "[]");
    EXPECT_TRUE(cache.list(dir.path()).isEmpty());
    EXPECT_TRUE(cache.list(dir.path()).isEmpty());
    // Two listings, one read: the failure is remembered just as a good document would be.
    EXPECT_EQ(cache.readCount(), 1);
    writeJsonWorkflow(path("Bad.json"), logDocument(2));
    const auto files = cache.list(dir.path());
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].document.nodes.size(), 2);
}

TEST(WorkspaceFile, EqualityIgnoresTheName) {
    const auto doc = logDocument(1);
    const QDateTime when = QDateTime::fromSecsSinceEpoch(100, Qt::UTC);
    const WorkflowFile a{"/w/A.ostrel", "A", when, doc};
    EXPECT_EQ(a, (WorkflowFile{"/w/A.ostrel", "other", when, doc}));
    EXPECT_NE(a, (WorkflowFile{"/w/B.ostrel", "A", when, doc}));
    EXPECT_NE(a, (WorkflowFile{"/w/A.ostrel", "A", when.addSecs(1), doc}));
    // Two calls of logDocument(1) give documents that are not equal, which is why the comparisons
    // above share one doc.
    EXPECT_NE(a, (WorkflowFile{"/w/A.ostrel", "A", when, logDocument(1)}));
}

} // namespace
