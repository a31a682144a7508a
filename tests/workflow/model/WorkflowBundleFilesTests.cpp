/*
 * Checks that saving a workflow bundle, a folder holding workflow.json, metadata.json and assets,
 * either replaces the old one whole or leaves it as it was, and that reading copes with a missing
 * or damaged metadata record. The tests build a bundle through writeBundleFiles or by hand with
 * writeBundleFile, save or read it, then compare the files on disk with what is expected. Failed
 * saves are brought about by unusable sources, a file size limit and a full disk. Listings of the
 * parent folder include hidden entries, because a staging folder left behind has a name that
 * begins with a dot. Where names are not UTF-8, or the items are links and pipes, native byte
 * helpers take the place of Qt's listing.
 */
#include "workflow/model/WorkflowBundle.h"

#include "storage/LocalItems.h"
#include "storage/SafeFileWriter.h"

#include "AgedItem.h"
#include "NativeNames.h"
#include "QtPrinting.h"
#include "WorkingFolder.h"
#include "WriteFailures.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>


#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ostrel;
using ostrel::test::ageItem;
using ostrel::test::nativeBytes;
using ostrel::test::nativeNames;
using ostrel::test::nativePicture;

namespace {

// A file that is missing or cannot be opened reads as empty, so a comparison with non-empty bytes
// fails cleanly. It cannot tell a missing file from an empty one; tests that care ask
// QFileInfo::exists.
QByteArray readBundleFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Creates the parent folders first, so a test can name a file deep in a bundle that does not exist
// yet. It has to return void because ASSERT_TRUE returns from the enclosing function; a failure
// here ends only this helper, and the calling test runs on.
void writeBundleFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

WorkflowBundleMetadata sampleMetadata() {
    WorkflowBundleMetadata m;
    m.fileVersion = 7;
    m.appVersion = QStringLiteral("2.3");
    m.displayName = QStringLiteral("Kept Name");
    m.author = QStringLiteral("Ada Lovelace");
    // The 250 ms matter: the date is stored as a number of seconds, and the round-trip test
    // compares it for equality, so a writer that dropped the fraction would be caught.
    m.createdAt = QDateTime(QDate(2020, 5, 1), QTime(12, 0, 0, 250), Qt::UTC);
    m.modifiedAt = m.createdAt;
    return m;
}

// googletest builds a new fixture for each test, so each gets its own temporary folder, which is
// removed with the fixture. Bundles are placed inside it, which makes anything a save leaves
// beside them visible.
class BundleFiles : public ::testing::Test {
protected:
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    // Hidden entries are included so that a staging folder such as ".W.ostrel.ostrel-save-Ab12Cd"
    // shows up. The result is sorted by name, so tests can compare it with a fixed list.
    QStringList parentEntries() const {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    QTemporaryDir dir;
};

} // namespace

TEST(BundleDates, CountSecondsFromTheStartOf2001) {
    EXPECT_DOUBLE_EQ(referenceSeconds(QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC)), 0.0);
    // One day is 86400 seconds and the 500 ms add 0.5, so milliseconds are kept as a fraction.
    EXPECT_DOUBLE_EQ(referenceSeconds(QDateTime(QDate(2001, 1, 2), QTime(0, 0, 0, 500), Qt::UTC)), 86400.5);
    // Dates before the reference have negative counts: -86400 is exactly one day earlier, the last
    // day of 2000.
    EXPECT_EQ(dateFromReferenceSeconds(-86400.0), QDateTime(QDate(2000, 12, 31), QTime(0, 0), Qt::UTC));
}

// Holds as long as nothing in the test program sets an application version. The test for missing
// metadata expects the same "unknown" in its made-up record.
TEST(BundleVersion, IsUnknownWithoutAnApplicationVersion) {
    EXPECT_EQ(appVersionString(), QStringLiteral("unknown"));
}

TEST_F(BundleFiles, WriteThenReadKeepsDocumentBytesAndMetadataButStampsModifiedAt) {
    const QString bundle = path(QStringLiteral("Sensor Log.ostrel"));
    // One millisecond of slack, since the stamp passes through a floating-point number of seconds
    // on its way to disk and back and must not seem to lie before the start of the test.
    const auto before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    ASSERT_TRUE(writeBundleFiles(bundle, "{\"nodes\":[]}", sampleMetadata(), {}));
    EXPECT_EQ(readBundleFile(bundle + "/workflow.json"), QByteArray("{\"nodes\":[]}"));
    // The list of pending assets is empty here, yet the folder must exist.
    EXPECT_TRUE(QFileInfo(bundle + "/assets").isDir());

    auto read = readBundleFiles(bundle);
    ASSERT_TRUE(read);
    const auto& m = read.value().metadata;
    EXPECT_EQ(m.fileVersion, 7);
    EXPECT_EQ(m.displayName, QStringLiteral("Kept Name"));
    EXPECT_EQ(m.author, QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(m.createdAt, sampleMetadata().createdAt);
    // The record passed in says 2020, so a time at or after the start of the test can only come
    // from the write itself.
    EXPECT_GE(m.modifiedAt, before);
    EXPECT_EQ(parentEntries(), QStringList{QStringLiteral("Sensor Log.ostrel")});
}

TEST_F(BundleFiles, MetadataFileHasSortedKeysAndNumericDates) {
    const QString bundle = path(QStringLiteral("Sensor Log.ostrel"));
    auto m = sampleMetadata();
    // With no display name in the record, the writer falls back to the folder's name without its
    // suffix, hence "Sensor Log" below.
    m.displayName.clear();
    ASSERT_TRUE(writeBundleFiles(bundle, "{}", m, {}));
    const QByteArray text = readBundleFile(bundle + "/metadata.json");
    const char* keys[] = {"\"appVersion\"", "\"author\"", "\"createdAt\"", "\"displayName\"", "\"fileVersion\"",
                          "\"modifiedAt\""};
    // Each key must be found beyond the one before it. A missing key fails too, because indexOf
    // then gives -1, which is never greater than `last`.
    qsizetype last = -1;
    for (const char* key : keys) {
        const qsizetype at = text.indexOf(key);
        ASSERT_GT(at, last) << key;
        last = at;
    }
    auto json = nlohmann::json::parse(text.toStdString());
    EXPECT_TRUE(json["createdAt"].is_number());
    // 2020-05-01 is 7060 days after the start of 2001: 7060 × 86400 + 43200 for noon + 0.25 gives
    // 610027200.25, which a double holds exactly.
    EXPECT_DOUBLE_EQ(json["createdAt"].get<double>(), referenceSeconds(sampleMetadata().createdAt));
    EXPECT_EQ(json["displayName"], "Sensor Log");
    EXPECT_EQ(json["fileVersion"], 7);
}

TEST_F(BundleFiles, MissingMetadataIsMadeUpFromTheFolder) {
    const QString bundle = path(QStringLiteral("Porch Sensor.ostrel"));
    writeBundleFile(bundle + "/workflow.json", "{}");
    auto read = readBundleFiles(bundle);
    ASSERT_TRUE(read);
    const auto& m = read.value().metadata;
    EXPECT_EQ(m.fileVersion, 1);
    EXPECT_EQ(m.displayName, QStringLiteral("Porch Sensor"));
    EXPECT_EQ(m.author, userFullName());
    EXPECT_EQ(m.appVersion, QStringLiteral("unknown"));
    const QFileInfo info(bundle);
    EXPECT_EQ(m.modifiedAt, info.lastModified().toUTC());
    // Not every file system records when a folder was created; without a valid birth time the
    // modification time stands in for it.
    EXPECT_EQ(m.createdAt, info.birthTime().isValid() ? info.birthTime().toUTC() : m.modifiedAt);
    EXPECT_FALSE(QFileInfo::exists(bundle + "/metadata.json")); // never written back by a read
}

// The parameter is the entire text of metadata.json.
class DamagedMetadata : public BundleFiles, public ::testing::WithParamInterface<const char*> {};

// One bad field discards the whole record. Several of the inputs hold a usable name "X" and
// version 3, but the folder's name and version 1 are expected, so good fields are not mixed with
// made-up ones.
TEST_P(DamagedMetadata, YieldsAWholeMadeUpRecord) {
    const QString bundle = path(QStringLiteral("Damaged.ostrel"));
    writeBundleFile(bundle + "/workflow.json", "{}");
    writeBundleFile(bundle + "/metadata.json", GetParam());
    auto read = readBundleFiles(bundle);
    ASSERT_TRUE(read);
    EXPECT_EQ(read.value().metadata.displayName, QStringLiteral("Damaged"));
    EXPECT_EQ(read.value().metadata.fileVersion, 1);
}

// In order: a date given as text, a missing modifiedAt, a version given as text, a null
// appVersion, a number far too large for a date, text that is not JSON, and valid JSON that is an
// array instead of an object.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedMetadata,
    ::testing::Values(
        R"({"appVersion":"1","author":"A","createdAt":"2024-01-01T00:00:00Z","displayName":"X","fileVersion":3,"modifiedAt":1})",
        R"({"appVersion":"1","author":"A","createdAt":1,"displayName":"X","fileVersion":3})",
        R"({"appVersion":"1","author":"A","createdAt":1,"displayName":"X","fileVersion":"3","modifiedAt":1})",
        R"({"appVersion":null,"author":"A","createdAt":1,"displayName":"X","fileVersion":3,"modifiedAt":1})",
        R"({"appVersion":"1","author":"A","createdAt":1e300,"displayName":"X","fileVersion":3,"modifiedAt":1})",
        "not json", "[1,2]"));

TEST_F(BundleFiles, ReadingFailsOnlyWithoutAReadableWorkflowFile) {
    const QString bundle = path(QStringLiteral("Empty.ostrel"));
    // The folder exists but holds no workflow.json. Unlike the metadata, the document cannot be
    // made up, so the read reports readFailed.
    QDir().mkpath(bundle);
    auto read = readBundleFiles(bundle);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().domain, workflowFileErrorDomain());
    EXPECT_EQ(read.error().code, static_cast<int>(WorkflowFileError::readFailed));
    EXPECT_FALSE(read.error().message.isEmpty());
}

TEST_F(BundleFiles, ReplacingCarriesOldAssetsOverAndPendingCopiesWin) {
    const QString bundle = path(QStringLiteral("W.ostrel"));
    writeBundleFile(bundle + "/workflow.json", "old");
    // The length is given because the first byte is zero; taken as a C string, the literal would
    // be empty.
    writeBundleFile(bundle + "/assets/kept.bin", QByteArray("\x00\x01\x02", 3));
    writeBundleFile(bundle + "/assets/.hiddenAsset", "h");
    writeBundleFile(bundle + "/assets/replaced.bin", "old bytes");
    writeBundleFile(path("source.bin"), "new bytes");
    writeBundleFile(path(".W.ostrel.ostrel-save-Ab12Cd/leftover"), "x"); // an earlier run's killed write
    ageItem(path(".W.ostrel.ostrel-save-Ab12Cd"));

    // "replaced.bin" is both in the old assets and in the pending list, and the pending bytes must
    // win. The same source also serves a second name, so the first copy must not use it up.
    ASSERT_TRUE(writeBundleFiles(bundle, "new", sampleMetadata(),
                                 {{QStringLiteral("replaced.bin"), path("source.bin")},
                                  {QStringLiteral("added.txt"), path("source.bin")}}));
    EXPECT_EQ(readBundleFile(bundle + "/workflow.json"), QByteArray("new"));
    EXPECT_EQ(readBundleFile(bundle + "/assets/kept.bin"), QByteArray("\x00\x01\x02", 3));
    EXPECT_EQ(readBundleFile(bundle + "/assets/.hiddenAsset"), QByteArray("h"));
    EXPECT_EQ(readBundleFile(bundle + "/assets/replaced.bin"), QByteArray("new bytes"));
    EXPECT_EQ(readBundleFile(bundle + "/assets/added.txt"), QByteArray("new bytes"));
    // source.bin is still there, so assets are copied and not moved. The hidden, aged leftover is
    // gone, so this save also cleared it away.
    EXPECT_EQ(parentEntries(), (QStringList{QStringLiteral("W.ostrel"), QStringLiteral("source.bin")}));
}

// Asset names come from disk, from other machines' archives and from documents: a name that
// begins with ":" is a file of the assets folder like any other.
TEST_F(BundleFiles, AssetNamesBeginningWithAColonStayInTheBundle) {
    // Qt takes a path that begins with ":" for a resource and not for a relative path, so a bare
    // asset name must not be used as a path by itself. The decoy of the same name in the working
    // folder shows whether a save strayed there.
    ostrel::test::WorkingFolder working;
    writeBundleFile(working.file(QStringLiteral(":kept.bin")), "decoy in the working folder");
    const QString bundle = path(QStringLiteral("W.ostrel"));
    writeBundleFile(bundle + "/workflow.json", "old");
    writeBundleFile(bundle + "/assets/:kept.bin", "kept bytes");
    writeBundleFile(path("source.bin"), "new bytes");

    // Covers both ways into the new bundle: ":kept.bin" is carried over from the old assets,
    // ":new.bin" is a pending copy.
    ASSERT_TRUE(writeBundleFiles(bundle, "new", sampleMetadata(), {{QStringLiteral(":new.bin"), path("source.bin")}}));
    EXPECT_EQ(readBundleFile(bundle + "/assets/:kept.bin"), QByteArray("kept bytes"));
    EXPECT_EQ(readBundleFile(bundle + "/assets/:new.bin"), QByteArray("new bytes"));
    EXPECT_EQ(working.entries(), QStringList{QStringLiteral(":kept.bin")});
    EXPECT_EQ(readBundleFile(working.file(QStringLiteral(":kept.bin"))), QByteArray("decoy in the working folder"));
}

// A bundle as the program writes it, holding items whose names are not UTF-8 (as an archive
// from another machine leaves them): beside its document a link to a file next to the bundle,
// and an asset. Saving in place over it twice leaves no staging folder, loses no asset and
// changes nothing beside the bundle. Qt's listing cannot see those names, so the old bundle
// once stayed behind as an empty-looking ".W.ostrel.new", and the next save could not remove it.
TEST_F(BundleFiles, SavingInPlaceTakesTheOldBundleWhateverItsNamesAre) {
    const QString bundle = path(QStringLiteral("W.ostrel"));
    writeBundleFile(path("beside.txt"), "kept as it is\n");
    writeBundleFile(bundle + "/assets/logo.png", "\x89PNG\r\n\x1a\n");
    ASSERT_TRUE(writeBundleFiles(bundle, R"({"nodes": []})", sampleMetadata(), {}));
    // The byte 0xb1 on its own is not valid UTF-8, so a QString cannot carry these names. The
    // items are made with system calls on encoded paths instead.
    const QByteArray native = QFile::encodeName(bundle);
    ASSERT_EQ(::symlink(QFile::encodeName(path("beside.txt")).constData(), (native + "/\xb1workflow.json").constData()), 0);
    {
        const int fd = ::open((native + "/assets/\xb1logo.png").constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "odd", 3), 3);
        ::close(fd);
    }

    // The second save starts from the bundle the first one built, so an item lost or left over by
    // the first shows up here.
    for (int save = 1; save <= 2; ++save) {
        SCOPED_TRACE(save);
        ASSERT_TRUE(writeBundleFiles(bundle, R"({"nodes": [1]})", sampleMetadata(), {}));
        // Names are compared as raw bytes and in byte order: "W" comes before "b", and below "l"
        // comes before 0xb1. parentEntries would not do, as it goes through Qt's listing.
        EXPECT_EQ(nativeNames(dir.path()), (std::vector<QByteArray>{"W.ostrel", "beside.txt"}));
        EXPECT_EQ(readBundleFile(bundle + "/workflow.json"), QByteArray(R"({"nodes": [1]})"));
        EXPECT_EQ(nativeNames(bundle + "/assets"), (std::vector<QByteArray>{"logo.png", "\xb1logo.png"}));
        EXPECT_EQ(nativeBytes(native + "/assets/\xb1logo.png"), QByteArray("odd"));
        EXPECT_EQ(readBundleFile(bundle + "/assets/logo.png"), QByteArray("\x89PNG\r\n\x1a\n"));
        EXPECT_EQ(readBundleFile(path("beside.txt")), QByteArray("kept as it is\n"));
    }
    // QTemporaryDir goes through Qt's listing too, which cannot see these names.
    EXPECT_EQ(removeItem(bundle), std::nullopt);
}

// A bundle is a plain folder in the file manager, and users keep their own things in it: notes,
// a copy of the document, folders of their own, in the bundle and in its assets. A save, and the
// next, keeps every item it does not write itself as it was.
TEST_F(BundleFiles, SavesKeepEveryItemOfTheUsersInTheBundle) {
    const QString bundle = path(QStringLiteral("Flow.ostrel"));
    const QByteArray native = QFile::encodeName(bundle);
    writeBundleFile(path("outside.txt"), "beside the bundle");
    writeBundleFile(path("source.bin"), "new asset");
    ASSERT_TRUE(writeBundleFiles(bundle, "first", sampleMetadata(), {}));
    writeBundleFile(bundle + "/notes.txt", "my notes");
    writeBundleFile(bundle + "/workflow.json.backup", "my copy of the document");
    writeBundleFile(bundle + "/metadata.json.backup", "my copy of the record");
    writeBundleFile(bundle + "/.hidden", "hidden");
    writeBundleFile(bundle + "/photos/bench.jpg", QByteArray("\xff\xd8\xff", 3));
    writeBundleFile(bundle + "/photos/raw/bench.raw", QByteArray(70000, 'r'));
    QDir().mkpath(bundle + "/empty");
    writeBundleFile(bundle + "/assets/mine/kept.txt", "a folder of mine among the assets");
    // The permissions are tightened only after the contents are in place, since an ordinary user
    // cannot add files to a folder with mode 0500.
    ASSERT_EQ(::chmod((native + "/notes.txt").constData(), 0400), 0);
    ASSERT_EQ(::chmod((native + "/photos/raw").constData(), 0500), 0);
    ASSERT_EQ(::symlink("../outside.txt", (native + "/link to outside").constData()), 0);
    // Opening a pipe for reading waits for a writer, so a save that treated this one as a plain
    // file would hang.
    ASSERT_EQ(::mkfifo((native + "/pipe").constData(), 0600), 0);
    // The picture is keyed by path inside the bundle. What a save writes itself is dropped, but
    // erasing "assets" removes only the folder's own entry: "assets/mine/kept.txt" stays in the
    // comparison.
    std::map<QByteArray, QByteArray> users = nativePicture(native);
    for (const char* written : {"workflow.json", "metadata.json", "assets"}) users.erase(written);
    // lstat looks at the item itself and not at what a link points to. A missing item gives 0,
    // which matches neither of the modes expected below.
    auto modeOf = [&](const char* name) {
        struct stat st {};
        return ::lstat((native + '/' + name).constData(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };

    for (int save = 1; save <= 2; ++save) {
        SCOPED_TRACE(save);
        ASSERT_TRUE(writeBundleFiles(bundle, "saved " + QByteArray::number(save), sampleMetadata(),
                                     {{QStringLiteral("new.bin"), path("source.bin")}}));
        auto after = nativePicture(native);
        EXPECT_EQ(readBundleFile(bundle + "/workflow.json"), "saved " + QByteArray::number(save));
        EXPECT_EQ(readBundleFile(bundle + "/assets/new.bin"), "new asset");
        // "assets/new.bin" is dropped as well, because the picture taken before the saves does not
        // have it.
        for (const char* written : {"workflow.json", "metadata.json", "assets", "assets/new.bin"}) after.erase(written);
        EXPECT_EQ(after, users);
        EXPECT_EQ(modeOf("notes.txt"), 0400u);
        EXPECT_EQ(modeOf("photos/raw"), 0500u);
        EXPECT_EQ(parentEntries(), (QStringList{"Flow.ostrel", "outside.txt", "source.bin"}));
    }
    // Without write permission on this folder, an ordinary user could not delete the file in it,
    // and the temporary folder would stay behind.
    ASSERT_EQ(::chmod((native + "/photos/raw").constData(), 0700), 0);
}

struct FailingCopy {
    const char* name;
    const char* sourceKind; // "missing", "folder", "fifo"
};

// googletest finds this by argument-dependent lookup, so it must stay in the same namespace as
// FailingCopy. It makes a failing case readable by its source and name.
void PrintTo(const FailingCopy& c, std::ostream* os) { *os << c.sourceKind << " source named \"" << c.name << '"'; }

class FailedWrite : public BundleFiles, public ::testing::WithParamInterface<FailingCopy> {};

TEST_P(FailedWrite, LeavesTheOldBundleAsItWas) {
    const auto& c = GetParam();
    const QString bundle = path(QStringLiteral("W.ostrel"));
    ASSERT_TRUE(writeBundleFiles(bundle, "old", sampleMetadata(), {}));
    writeBundleFile(bundle + "/assets/a.bin", "asset");
    // Kept as bytes because each successful write stamps a new modifiedAt; an equal file
    // afterwards means the record was not rewritten.
    const QByteArray oldMeta = readBundleFile(bundle + "/metadata.json");

    const QString source = path(QStringLiteral("src"));
    // For "missing" nothing is created, so the source path does not exist.
    if (QByteArray(c.sourceKind) == "folder") QDir().mkpath(source + "/inner");
    if (QByteArray(c.sourceKind) == "fifo") {
        ASSERT_EQ(::mkfifo(QFile::encodeName(source).constData(), 0600), 0);
    }

    auto result = writeBundleFiles(bundle, "new", sampleMetadata(), {{QString::fromUtf8(c.name), source}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().domain, workflowFileErrorDomain());
    EXPECT_EQ(readBundleFile(bundle + "/workflow.json"), QByteArray("old"));
    EXPECT_EQ(readBundleFile(bundle + "/metadata.json"), oldMeta);
    EXPECT_EQ(readBundleFile(bundle + "/assets/a.bin"), QByteArray("asset"));
    // Looks for hidden names instead of comparing a fixed list, because "src" is present for the
    // folder and pipe cases and absent for the others.
    for (const QString& name : parentEntries()) EXPECT_FALSE(name.startsWith(QLatin1Char('.'))) << "left beside: " << name.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("escaped.bin"))));
}

INSTANTIATE_TEST_SUITE_P(Sources, FailedWrite,
                         ::testing::Values(FailingCopy{"x.bin", "missing"}, FailingCopy{"x.bin", "folder"},
                                           FailingCopy{"x.bin", "fifo"}, FailingCopy{"../escaped.bin", "missing"},
                                           FailingCopy{"", "missing"}));

TEST_F(BundleFiles, WritingOverAPlainFileReplacesIt) {
    const QString bundle = path(QStringLiteral("Plain.ostrel"));
    // The path is taken by a file, not a folder, so there are no old contents to carry over; the
    // save must still succeed and leave a folder there.
    writeBundleFile(bundle, "a plain file");
    ASSERT_TRUE(writeBundleFiles(bundle, "{}", sampleMetadata(), {}));
    EXPECT_TRUE(QFileInfo(bundle).isDir());
    EXPECT_EQ(parentEntries(), QStringList{QStringLiteral("Plain.ostrel")});
}

TEST_F(BundleFiles, AtomicWriteReplacesTheWholeFile) {
    const QString file = path(QStringLiteral("doc.json"));
    writeBundleFile(file, "a much longer previous content");
    // safeWrite returns an error or nothing, so false means success, the reverse of
    // writeBundleFiles. The new text is shorter than the old, so a tail of old bytes would show.
    ASSERT_FALSE(safeWrite(file, "short"));
    EXPECT_EQ(readBundleFile(file), QByteArray("short"));
    const QString missing = path(QStringLiteral("missing/dir/doc.json"));
    // safeWrite does not create missing parent folders; it fails, and workflowFileWriteError turns
    // that storage error into a writeFailed of the workflow domain.
    const auto failed = safeWrite(missing, "x");
    ASSERT_TRUE(failed);
    EXPECT_EQ(workflowFileWriteError(QStringLiteral("write"), missing, *failed).code,
              static_cast<int>(WorkflowFileError::writeFailed));
}

TEST_F(BundleFiles, WithoutAtomicExchangeTheOldBundleIsMovedAsideAndRestoredOnFailure) {
    const QString target = path(QStringLiteral("W.ostrel"));
    const QString staging = path(QStringLiteral(".W.ostrel.ostrel-save-Ab12Cd"));
    writeBundleFile(target + "/workflow.json", "old");
    writeBundleFile(staging + "/workflow.json", "new");
    // Called directly, so this way of replacing is tested even where the file system can exchange
    // two folders in one step. Afterwards neither the staging folder nor the old bundle set aside
    // may remain.
    ASSERT_TRUE(detail::replaceByRenamingAside(staging, target));
    EXPECT_EQ(readBundleFile(target + "/workflow.json"), QByteArray("new"));
    EXPECT_EQ(parentEntries(), QStringList{QStringLiteral("W.ostrel")});

    // The staging folder is gone, so the second move fails: the bundle must come back.
    auto failed = detail::replaceByRenamingAside(path(QStringLiteral(".missing.ostrel-save-Ab12Cd")), target);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, static_cast<int>(WorkflowFileError::writeFailed));
    EXPECT_EQ(readBundleFile(target + "/workflow.json"), QByteArray("new"));
    EXPECT_EQ(parentEntries(), QStringList{QStringLiteral("W.ostrel")});
}

TEST_F(BundleFiles, ARecordWithoutACreationDateIsCreatedAtItsFirstWrite) {
    const QString bundle = path(QStringLiteral("New.ostrel"));
    // A default record has no creation date, so the write uses one moment for both dates and they
    // compare equal. The empty display name is filled from the folder's name.
    ASSERT_TRUE(writeBundleFiles(bundle, "{}", WorkflowBundleMetadata{}, {}));
    const auto m = readBundleFiles(bundle).value().metadata;
    EXPECT_EQ(m.createdAt, m.modifiedAt);
    EXPECT_EQ(m.displayName, QStringLiteral("New"));
}

namespace {

// Every file below `folder`, hidden ones included, by its path inside it.
std::map<QString, QByteArray> treeOf(const QString& folder) {
    std::map<QString, QByteArray> files;
    // Only files are listed, so an empty folder leaves no trace in the result. QDir::System adds
    // items such as pipes.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // Keys are relative to the folder, so pictures taken before and after a save can be
        // compared directly.
        files[QDir(folder).relativeFilePath(file)] = readBundleFile(file);
    }
    return files;
}

// A bundle write cut part-way, wherever the cut falls (in the document, in an asset carried over
// from the old bundle, in a new asset's copy), fails with the system's reason and leaves the old
// bundle byte for byte, with no staging folder beside it.
TEST_F(BundleFiles, AWriteCutPartWayLeavesTheOldBundleAsItWas) {
    // In each case a single file has 30000 bytes and the others 10, so the limit falls in the
    // large one. The document needs no headroom. For the assets, 2000 extra bytes let the small
    // document and the metadata through before the cut.
    const struct {
        const char* cutIn;
        qsizetype document, oldAsset, newAsset;
        qint64 headroom; // what the files before the cut need
    } cases[] = {
        {"the document", 30000, 10, 10, 0},
        {"an asset carried over", 10, 30000, 10, 2000},
        {"a new asset", 10, 10, 30000, 2000},
    };
    for (const auto& c : cases) {
        for (const qint64 cut : ostrel::test::kCutOffsets) {
            SCOPED_TRACE(testing::Message() << "cut in " << c.cutIn << " at " << cut);
            // Each round has a folder of its own, so nothing left by one cut can affect the next.
            QTemporaryDir folder;
            const QString bundle = folder.path() + "/W.ostrel";
            ASSERT_TRUE(writeBundleFiles(bundle, "old", sampleMetadata(), {}));
            writeBundleFile(bundle + "/assets/a.bin", QByteArray(c.oldAsset, 'a'));
            writeBundleFile(folder.path() + "/source.bin", QByteArray(c.newAsset, 'n'));
            const auto before = treeOf(bundle);

            // Declared outside the inner block so that the limit is lifted before the checks and
            // before the next round writes its files. It starts as a success, which the check
            // below would reject if no result were assigned.
            rx::Result<rx::Unit> result = rx::Unit{};
            {
                const ostrel::test::FileSizeLimit limit(c.headroom + cut);
                result = writeBundleFiles(bundle, QByteArray(c.document, ' '), sampleMetadata(),
                                          {{QStringLiteral("b.bin"), folder.path() + "/source.bin"}});
            }
            ASSERT_FALSE(result);
            // This is the system's text for a write beyond the file size limit; the message must
            // pass it on and not replace it with a general one.
            EXPECT_TRUE(result.error().message.endsWith(": File too large")) << result.error().message.toStdString();
            EXPECT_EQ(treeOf(bundle), before);
            EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
                      (QStringList{"W.ostrel", "source.bin"}));
        }
    }
}

// The same on a file system that fills up, and the next write, with room again, is whole.
TEST_F(BundleFiles, AFullDiskLeavesTheOldBundleAsItWas) {
    // All three amounts are below the 30000 bytes of the asset that has to be carried over, so the
    // save runs out of room in each round, though not necessarily at the same file.
    for (const qint64 room : {qint64(0), qint64(4096), qint64(8192)}) {
        SCOPED_TRACE(room);
        ostrel::test::SmallFileSystem disk(512);
        // Mounting needs rights that many machines do not give, so the test is skipped there and
        // not failed.
        if (!disk.mounted()) GTEST_SKIP() << "this machine lets no test mount a file system";
        const QString bundle = disk.file("W.ostrel");
        ASSERT_TRUE(writeBundleFiles(bundle, "old", sampleMetadata(), {}));
        writeBundleFile(bundle + "/assets/a.bin", QByteArray(30000, 'a'));
        const auto before = treeOf(bundle);
        disk.fillLeaving(room);

        const auto result = writeBundleFiles(bundle, "new", sampleMetadata(), {});
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().message.endsWith(": No space left on device")) << result.error().message.toStdString();
        EXPECT_EQ(treeOf(bundle), before);
        EXPECT_EQ(disk.entries(), QStringList{"W.ostrel"});

        // Gives the room back but keeps the bundle: the asset read at the end was written before
        // the disk was filled, so the next save must have carried it over from the old bundle.
        disk.empty();
        ASSERT_TRUE(writeBundleFiles(bundle, "new", sampleMetadata(), {}));
        EXPECT_EQ(readBundleFile(bundle + "/workflow.json"), "new");
        EXPECT_EQ(readBundleFile(bundle + "/assets/a.bin"), QByteArray(30000, 'a'));
    }
}

} // namespace
