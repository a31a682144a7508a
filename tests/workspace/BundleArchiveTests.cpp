/*
 * Packs bundle folders into ZIP archives in memory, installs archives as bundles and compares what
 * is then on disk. snapshot shows a folder and entriesOf an archive, while the fixture lays down
 * an old bundle at target that an install must replace whole or leave as it was. Round trips feed
 * the bytes from zipBundleInMemory to installDownloadedBundle; refusals use archives put together
 * entry by entry with zipTestArchive. After a refusal, a snapshot taken beforehand must still
 * match, hidden leftovers included.
 */
#include "workspace/BundleArchive.h"

#include "storage/LocalItems.h"
#include "workspace/CloudSyncError.h"

#include "NativeNames.h"
#include "WorkingFolder.h"
#include "WorkspaceTestSupport.h"
#include "ZipTestArchive.h"

#include <QDirIterator>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zip.h>

#include <cerrno>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {
namespace {

using test::ZipTestEntry;
using test::ageItem;
using test::hiddenItemsBeside;
using test::nativePicture;
using test::writeNativeFile;
using test::readFile;
using test::writeFile;
using test::zipTestArchive;

// Every item below `root` (hidden ones too) with a file's content or "<dir>"/"<link>".
std::map<QString, QByteArray> snapshot(const QString& root) {
    std::map<QString, QByteArray> items;
    // Hidden and System are needed to see staging folders and links whose target is missing.
    // Without FollowSymlinks the walk does not descend into linked folders.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString key = QDir(root).relativeFilePath(path);
        // Links are tested first because isDir and readFile follow them: a link to a folder would
        // otherwise be noted as a folder.
        if (info.isSymLink()) items[key] = "<link>";
        else if (info.isDir()) items[key] = "<dir>";
        else items[key] = readFile(path);
    }
    return items;
}

// The defaulted comparison lets whole vectors of entries be compared, so a test checks names,
// methods and archive order at once.
struct ArchivedEntry {
    QString name;
    int method = 0;
    friend bool operator==(const ArchivedEntry&, const ArchivedEntry&) = default;
};

std::vector<ArchivedEntry> entriesOf(const QByteArray& archive) {
    std::vector<ArchivedEntry> out;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer. The bytes still belong to archive, which has to
    // outlive the opened handle.
    zip_source_t* source = zip_source_buffer_create(archive.constData(), archive.size(), 0, &error);
    // ZIP_CHECKCONS adds consistency checks on the archive's structure. On success the handle
    // takes over the source, so it is freed by hand just in the failure branch below.
    zip_t* za = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    zip_error_fini(&error);
    if (!za) {
        zip_source_free(source);
        ADD_FAILURE() << "not a ZIP archive";
        return out;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, i, 0, &st);
        out.push_back({QString::fromUtf8(st.name), st.comp_method});
    }
    // Closes the handle and its source without writing anything back.
    zip_discard(za);
    return out;
}

class BundleArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test works in a folder
        // that could not be made.
        ASSERT_TRUE(dir.isValid());
        workspace = dir.filePath(QStringLiteral("Workflows"));
        target = QDir(workspace).filePath(QStringLiteral("Sensor Log.ostrel"));
        writeFile(QDir(target).filePath(QStringLiteral("workflow.json")), "{\"old\": true}");
        writeFile(QDir(target).filePath(QStringLiteral("assets/old.bin")), "old asset");
    }

    // Holds four files that belong in the archive and four items that must stay out: two hidden
    // files, a file inside a hidden folder, and a link.
    QString makeSourceBundle() {
        const QString source = dir.filePath(QStringLiteral("source/B.ostrel"));
        writeFile(QDir(source).filePath(QStringLiteral("workflow.json")), "{\"nodes\": []}");
        writeFile(QDir(source).filePath(QStringLiteral("metadata.json")), "{}");
        writeFile(QDir(source).filePath(QStringLiteral("assets/photo.jpg")), QByteArray(100000, 'x'));
        writeFile(QDir(source).filePath(QStringLiteral("assets/nested/deep.txt")), "deep");
        writeFile(QDir(source).filePath(QStringLiteral(".DS_Store")), "finder");
        writeFile(QDir(source).filePath(QStringLiteral("assets/.hidden")), "hidden");
        // The file's own name is not hidden, just its folder's, so packing has to leave out the
        // whole folder and not merely test file names.
        writeFile(QDir(source).filePath(QStringLiteral(".git/config")), "hidden folder");
        EXPECT_EQ(::symlink("/etc/hostname", QFile::encodeName(QDir(source).filePath(QStringLiteral("assets/link"))).constData()), 0);
        return source;
    }

    QTemporaryDir dir;
    QString workspace;
    QString target;
};

TEST_F(BundleArchiveTest, PacksRegularFilesWithDeflateAndSkipsHiddenItemsAndLinks) {
    const QString source = makeSourceBundle();
    auto archive = zipBundleInMemory(source);
    ASSERT_TRUE(archive) << archive.error().message.toStdString();
    // Just files are listed, sorted by path; the folders have no entries of their own and must
    // come back from the file paths on install.
    const std::vector<ArchivedEntry> expected{
        {QStringLiteral("assets/nested/deep.txt"), ZIP_CM_DEFLATE},
        {QStringLiteral("assets/photo.jpg"), ZIP_CM_DEFLATE},
        {QStringLiteral("metadata.json"), ZIP_CM_DEFLATE},
        {QStringLiteral("workflow.json"), ZIP_CM_DEFLATE},
    };
    EXPECT_EQ(entriesOf(archive.value()), expected);
    EXPECT_LT(archive.value().size(), 10000); // the 100 kB of one letter did compress

    ASSERT_TRUE(installDownloadedBundle(archive.value(), target));
    const std::map<QString, QByteArray> installed = snapshot(target);
    const std::map<QString, QByteArray> want{
        {QStringLiteral("assets"), "<dir>"},
        {QStringLiteral("assets/nested"), "<dir>"},
        {QStringLiteral("assets/nested/deep.txt"), "deep"},
        {QStringLiteral("assets/photo.jpg"), QByteArray(100000, 'x')},
        {QStringLiteral("metadata.json"), "{}"},
        {QStringLiteral("workflow.json"), "{\"nodes\": []}"},
    };
    EXPECT_EQ(installed, want); // the old bundle was replaced whole, not merged
    EXPECT_EQ(hiddenItemsBeside(target), QStringList{});
}

TEST_F(BundleArchiveTest, NoFolderPacksToAnArchiveWithNoEntriesWhichInstallsAsAnEmptyFolder) {
    // A path that does not exist and a path that is a file are treated alike: packing succeeds
    // with no entries and reports no error.
    for (const QString& path : {dir.filePath(QStringLiteral("missing")), QDir(target).filePath(QStringLiteral("workflow.json"))}) {
        auto archive = zipBundleInMemory(path);
        ASSERT_TRUE(archive);
        EXPECT_TRUE(entriesOf(archive.value()).empty());
    }
    auto empty = zipBundleInMemory(dir.filePath(QStringLiteral("missing")));
    // An archive without entries is still a proper archive and empties the target, whereas zero
    // bytes are refused in the next but one test.
    ASSERT_TRUE(installDownloadedBundle(empty.value(), target));
    EXPECT_TRUE(QFileInfo(target).isDir());
    EXPECT_TRUE(snapshot(target).empty());
}

TEST_F(BundleArchiveTest, InstallRemovesAStaleStagingFolderAndWorksWithoutAnOldBundle) {
    // The leftover lies beside the target and carries the bundle's name between a leading dot and
    // a save suffix. The install has to clear it away, which hiddenItemsBeside confirms
    // afterwards.
    const QString staging = QDir(workspace).filePath(QStringLiteral(".Sensor Log.ostrel.ostrel-save-Ab12Cd"));
    writeFile(QDir(staging).filePath(QStringLiteral("leftover.txt")), "stale");
    ageItem(staging);
    const QByteArray archive = zipTestArchive({{"workflow.json", "{\"new\": 1}"}});
    ASSERT_TRUE(installDownloadedBundle(archive, target));
    EXPECT_EQ(snapshot(target), (std::map<QString, QByteArray>{{QStringLiteral("workflow.json"), "{\"new\": 1}"}}));
    EXPECT_EQ(hiddenItemsBeside(target), QStringList{});

    // Nothing exists at this path yet, so the install must cope without an old bundle to replace.
    const QString fresh = QDir(workspace).filePath(QStringLiteral("Fresh.ostrel"));
    ASSERT_TRUE(installDownloadedBundle(archive, fresh));
    EXPECT_EQ(readFile(QDir(fresh).filePath(QStringLiteral("workflow.json"))), "{\"new\": 1}");
}

TEST_F(BundleArchiveTest, CraftedArchivesAreRefusedBeforeTheDiskChanges) {
    const QString opened = QStringLiteral("Couldn't open downloaded zip archive.");
    const auto unsafe = static_cast<int>(CloudSyncError::unsafeArchiveEntry);
    // The content is intact but the recorded checksum is not, so the error shows when the data is
    // read, not when names are checked. It stands second in its archive, after an entry that
    // unpacks well, and the disk must still end up unchanged.
    ZipTestEntry badCrc("assets/a.bin", "payload");
    badCrc.crcOverride = 0x12345678u;
    // The first rows cannot be opened at all: a ZIP's directory stands at its end, so its first 30
    // bytes are not enough. The next rows have names that leave the bundle or are malformed:
    // assets/../../escaped.txt enters assets, steps back to the bundle and then out of it. The
    // octal modes mark Unix types, 0120777 a link, 0020644 a device and 0040755 a folder. The rest
    // use one path twice, or as both file and folder.
    const struct {
        const char* name;
        QByteArray archive;
        QString domain;
        int code; // 0: any code of the domain
        QString message; // empty: any message
    } cases[] = {
        {"not a ZIP", "this is no archive", cloudSyncErrorDomain(), -3, opened},
        {"zero bytes", QByteArray(), cloudSyncErrorDomain(), -3, opened},
        {"truncated", zipTestArchive({{"workflow.json", "{}"}}).left(30), cloudSyncErrorDomain(), -3, opened},
        {"parent escape", zipTestArchive({{"workflow.json", "{}"}, {"../escaped.txt", "x"}}), cloudSyncErrorDomain(), unsafe, {}},
        {"parent inside path", zipTestArchive({{"assets/../../escaped.txt", "x"}}), cloudSyncErrorDomain(), unsafe, {}},
        {"absolute path", zipTestArchive({{"workflow.json", "{}"}, {"/tmp/escaped.txt", "x"}}), cloudSyncErrorDomain(), unsafe, {}},
        {"backslash", zipTestArchive({{"assets\\..\\..\\escaped.txt", "x"}}), cloudSyncErrorDomain(), unsafe, {}},
        {"empty name", zipTestArchive({{"", "x"}}), cloudSyncErrorDomain(), unsafe, {}},
        {"empty part", zipTestArchive({{"assets//x", "x"}}), cloudSyncErrorDomain(), unsafe, {}},
        {"NUL in name", zipTestArchive({{QByteArray("a\0b", 3), "x"}}), cloudSyncErrorDomain(), unsafe, {}},
        {"link", zipTestArchive({{"workflow.json", "{}"}, {"assets/link", "/etc/passwd", 0120777}}), cloudSyncErrorDomain(), unsafe, {}},
        {"device", zipTestArchive({{"assets/dev", "", 0020644}}), cloudSyncErrorDomain(), unsafe, {}},
        // Two spellings of one path: neither entry silently replaces the other.
        {"one path twice", zipTestArchive({{"workflow.json", "{\"nodes\": [1]}"}, {"./workflow.json", "{}"}}),
         cloudSyncErrorDomain(), unsafe,
         QString::fromUtf8("The downloaded archive was refused: entry \u201C./workflow.json\u201D names the same path as "
                           "\u201Cworkflow.json\u201D.")},
        {"one folder twice", zipTestArchive({{"assets/", "", 0040755}, {"./assets/", "", 0040755}}), cloudSyncErrorDomain(), unsafe, {}},
        {"a file, then a folder", zipTestArchive({{"assets", "x"}, {"assets/./a.bin", "a"}}),
         cloudSyncErrorDomain(), unsafe,
         QString::fromUtf8("The downloaded archive was refused: entry \u201Cassets/./a.bin\u201D lies inside the file "
                           "\u201Cassets\u201D.")},
        {"a folder, then a file", zipTestArchive({{"assets/a.bin", "a"}, {"assets", "x"}}), cloudSyncErrorDomain(), unsafe, {}},
        {"a folder entry, then a file", zipTestArchive({{"assets/", "", 0040755}, {"./assets", "x"}}), cloudSyncErrorDomain(), unsafe, {}},
        {"bad CRC", zipTestArchive({{"workflow.json", "{}"}, badCrc}),
         QStringLiteral("Zip"), ZIP_ER_CRC, QStringLiteral("CRC error")},
    };
    // Taken over the whole temporary folder, not just the target, so a file that lands beside the
    // bundle or a forgotten staging folder shows up.
    const auto before = snapshot(dir.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = installDownloadedBundle(c.archive, target);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().domain, c.domain);
        if (c.code) {
            EXPECT_EQ(r.error().code, c.code);
        }
        if (!c.message.isEmpty()) {
            EXPECT_EQ(r.error().message, c.message);
        }
        EXPECT_FALSE(r.error().message.isEmpty());
        // Also keeps the rows independent: each one starts from the same untouched old bundle.
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

TEST_F(BundleArchiveTest, UnpackedSizeIsCapped) {
    const auto before = snapshot(dir.path());
    const auto tooLarge = static_cast<int>(CloudSyncError::archiveTooLarge);
    // Declared sizes over the cap: refused before anything is written.
    auto declared = installDownloadedBundle(zipTestArchive({{"a", QByteArray(600, 'a')}, {"b", QByteArray(600, 'b')}}), target, 1000);
    // 600 and 600 bytes each fit under 1000, but together they make 1200: the cap applies to the
    // sum.
    ASSERT_FALSE(declared);
    EXPECT_EQ(declared.error().code, tooLarge);
    EXPECT_EQ(snapshot(dir.path()), before);

    // Sizes that lie low: the bytes actually unpacked count, and the archive fails either way.
    ZipTestEntry liar{"a", QByteArray(600, 'a')};
    // Claims 10 bytes for 600. That passes a check of declared sizes against the cap of 100, so
    // the refusal has to come from the unpacking itself.
    liar.sizeOverride = 10;
    auto lying = installDownloadedBundle(zipTestArchive({liar}), target, 100);
    ASSERT_FALSE(lying);
    EXPECT_EQ(snapshot(dir.path()), before);

    // Exactly 600 bytes under a cap of 600 is accepted, so the limit itself is still allowed.
    ASSERT_TRUE(installDownloadedBundle(zipTestArchive({{"a", QByteArray(600, 'a')}}), target, 600));
}

// Single dots drop out of a path, and a folder entry may be followed by files inside it. The
// refused archives above differ in that two entries claim the same path, or a file stands where a
// folder is needed.
TEST_F(BundleArchiveTest, DotPartsAndFolderEntriesStayInsideTheBundle) {
    const QByteArray archive = zipTestArchive({{"./workflow.json", "{}"}, {"assets/", "", 0040755}, {"assets/./a.bin", "a"}});
    ASSERT_TRUE(installDownloadedBundle(archive, target));
    EXPECT_EQ(snapshot(target), (std::map<QString, QByteArray>{{QStringLiteral("assets"), "<dir>"},
                                                               {QStringLiteral("assets/a.bin"), "a"},
                                                               {QStringLiteral("workflow.json"), "{}"}}));
}

// To Qt, ":x" and ":/x" are resource paths and count as absolute; to the archive they are paths
// inside the bundle like any other, and packing reads them from the bundle.
TEST_F(BundleArchiveTest, EntriesBeginningWithAColonStayInsideTheBundle) {
    // A decoy with the same name waits in a separate working folder. If :x were resolved there
    // instead of inside the bundle, its content or the folder's listing would change.
    test::WorkingFolder working;
    writeFile(working.file(QStringLiteral(":x")), "decoy");
    // :/y must produce a folder named by a single colon with y in it, and assets/:z has the colon
    // further down the path.
    const QByteArray archive =
        zipTestArchive({{"workflow.json", "{}"}, {":x", "colon"}, {":/y", "slash"}, {"assets/:z", "z"}});
    ASSERT_TRUE(installDownloadedBundle(archive, target));
    const std::map<QString, QByteArray> want{
        {QStringLiteral(":"), "<dir>"},         {QStringLiteral(":/y"), "slash"},
        {QStringLiteral(":x"), "colon"},        {QStringLiteral("assets"), "<dir>"},
        {QStringLiteral("assets/:z"), "z"},     {QStringLiteral("workflow.json"), "{}"},
    };
    EXPECT_EQ(snapshot(target), want);
    EXPECT_EQ(working.entries(), QStringList{QStringLiteral(":x")});
    EXPECT_EQ(readFile(working.file(QStringLiteral(":x"))), "decoy");

    // The way back: packing must read the colon names from the bundle too, so a second install
    // elsewhere gives the same picture.
    auto packed = zipBundleInMemory(target);
    ASSERT_TRUE(packed) << packed.error().message.toStdString();
    const QString copy = QDir(workspace).filePath(QStringLiteral("Copy.ostrel"));
    ASSERT_TRUE(installDownloadedBundle(packed.value(), copy));
    EXPECT_EQ(snapshot(copy), want);
}

// Names on disk are bytes, and Qt's listing passes over one that is not UTF-8 (an archive from
// another machine leaves such names). Packing reads every name, and one the archive cannot give
// back refuses the whole archive with the file's path instead of leaving the file out: a name
// that is not UTF-8 would be read back as the old DOS code page, under another name; one holding
// a backslash makes the reader refuse the whole archive. Other UTF-8 names come back byte for
// byte; hidden items and links are left out whatever their names.
TEST_F(BundleArchiveTest, PackingTakesEveryFileOrRefusesOneItCannotGiveBack) {
    // The byte b1 cannot start a UTF-8 character, and fe and ff do not occur in UTF-8 at all; c3
    // a9 is a proper two-byte letter. For a badly named folder the message names the folder, not
    // the file inside it.
    const struct {
        const char* name;
        QByteArray item;    // a file made in the source bundle
        QByteArray refused; // the item the message names; empty: the bundle packs
        QString refusal;
    } cases[] = {
        {"not UTF-8", "assets/\xb1logo.png", "assets/\xb1logo.png", QStringLiteral("its name is not UTF-8 text")},
        {"folder not UTF-8", "assets/\xff sub/a.bin", "assets/\xff sub", QStringLiteral("its name is not UTF-8 text")},
        {"inside a folder", "assets/sub/\xfe", "assets/sub/\xfe", QStringLiteral("its name is not UTF-8 text")},
        {"backslash", "assets/a\\b.bin", "assets/a\\b.bin", QStringLiteral("its name holds a backslash")},
        {"UTF-8", "assets/caf\xc3\xa9 \xe2\x9c\x93.bin", {}, {}},
        {"hidden", "assets/.\xb1hidden", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString source = folder.filePath(QStringLiteral("Odd.ostrel"));
        writeFile(source + QStringLiteral("/workflow.json"), "{\"nodes\": []}");
        writeFile(source + QStringLiteral("/assets/sub/kept.bin"), "kept");
        const QByteArray native = QFile::encodeName(source);
        const QByteArray item = native + '/' + c.item;
        // Makes the one parent folder that may be missing. In most rows it was already created
        // along with kept.bin, so EEXIST is fine.
        ASSERT_TRUE(::mkdir(item.left(item.lastIndexOf('/')).constData(), 0755) == 0 || errno == EEXIST);
        // Written through bytes, because a QString cannot carry a name that is not UTF-8
        // unchanged.
        ASSERT_TRUE(writeNativeFile(item, "odd"));
        // A link is left out whatever its name, so it never refuses the archive.
        ASSERT_EQ(::symlink("/etc/hostname", (native + "/assets/\xb1link").constData()), 0);

        auto archive = zipBundleInMemory(source);
        if (!c.refused.isEmpty()) {
            ASSERT_FALSE(archive);
            // The bytes are decoded with decodeName, so unreadable ones are replaced here as they
            // are in the expected message's path.
            EXPECT_EQ(archive.error().message, QStringLiteral("Couldn't pack \u201C%1\u201D: %2")
                                                   .arg(QFile::decodeName(native + '/' + c.refused), c.refusal));
        } else {
            ASSERT_TRUE(archive) << archive.error().message.toStdString();
            const QString installed = folder.filePath(QStringLiteral("Installed.ostrel"));
            ASSERT_TRUE(installDownloadedBundle(archive.value(), installed));
            // The expected result is the source itself minus what packing leaves out, compared by
            // raw names so that nothing lost in decoding is overlooked.
            auto want = nativePicture(source);
            std::erase_if(want, [](const auto& entry) {
                // Looks at the last part of the path alone, which is enough because no row puts a
                // file inside a hidden folder.
                const QByteArray name = entry.first.mid(entry.first.lastIndexOf('/') + 1);
                return name.startsWith('.') || entry.second.startsWith("<link>");
            });
            EXPECT_EQ(nativePicture(installed), want);
            EXPECT_EQ(removeItem(installed), std::nullopt);
        }
        // QTemporaryDir removes through Qt's listing, which cannot see these names.
        EXPECT_EQ(removeItem(source), std::nullopt);
    }
}

} // namespace
} // namespace ostrel
