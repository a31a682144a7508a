#include "workflow/model/LocalFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "WorkingFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ostrel;

namespace {

TEST(LocalFiles, OutsideNamesStayBelowTheFolder) {
    const struct {
        const char* folder;
        const char* name;
        const char* path;
    } cases[] = {
        {"/ws", "A.ostrel", "/ws/A.ostrel"},
        {"/ws", ":A.ostrel", "/ws/:A.ostrel"}, // Qt's resource prefix is a character of the name
        {"/ws", ":/x", "/ws/:/x"},
        {"/ws", "assets/:y", "/ws/assets/:y"},
        {"/ws/", "x", "/ws/x"},
        {"/ws", "/etc/passwd", "/ws/etc/passwd"},
        {"/ws", "//x", "/ws/x"},
        {"/ws", "", "/ws"},
        {"/ws", "/", "/ws"},
        {"/", "x", "/x"},
        {"rel", ":x", "rel/:x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(joinOutsideName(QString::fromUtf8(c.folder), QString::fromUtf8(c.name)), QString::fromUtf8(c.path))
            << c.folder << " + " << c.name;
    }
}

TEST(LocalFiles, RelativePathsAreTakenFromTheWorkingFolder) {
    const QString working = QDir::currentPath();
    EXPECT_EQ(absoluteOutsidePath("/tmp/:x"), "/tmp/:x");
    EXPECT_EQ(absoluteOutsidePath(":flow.json"), working + "/:flow.json");
    EXPECT_EQ(absoluteOutsidePath(":/icons/x.svg"), working + "/:/icons/x.svg");
    EXPECT_EQ(absoluteOutsidePath("a/../b"), working + "/a/../b");
    EXPECT_EQ(absoluteOutsidePath(""), "");
}

// The joined path reaches the file on disk, where Qt's own join reaches a resource or nothing.
TEST(LocalFiles, AJoinedColonNameIsTheFileOnDisk) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile made(dir.path() + "/:notes.txt");
    ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    made.write("on disk");
    made.close();

    QFile read(joinOutsideName(dir.path(), ":notes.txt"));
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    EXPECT_EQ(read.readAll(), "on disk");
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath(":notes.txt"))) << "Qt's join leads to a resource";
}

// A folder with one of each kind of item: a file, a folder holding a file, a link to the file,
// and a link to nothing.
class LocalItems : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        write("file", "x");
        ASSERT_TRUE(QDir(dir.path()).mkpath("folder/inner"));
        write("folder/inner/kept", "y");
        ASSERT_TRUE(QFile::link(path("file"), path("link")));
        ASSERT_TRUE(QFile::link(path("gone"), path("dangling")));
    }
    QString path(const QString& name) const { return dir.path() + "/" + name; }
    void write(const QString& name, const QByteArray& bytes) {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray read(const QString& name) const {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    QTemporaryDir dir;
};

TEST_F(LocalItems, ExistenceCountsEveryItemLinksToNothingIncluded) {
    for (const char* name : {"file", "folder", "folder/inner/kept", "link", "dangling"})
        EXPECT_TRUE(itemExists(path(name))) << name;
    EXPECT_FALSE(itemExists(path("missing")));
    EXPECT_FALSE(itemExists(path("gone")));
}

TEST_F(LocalItems, RemovalTakesTheItemAndNeverWhatALinkPointsTo) {
    const struct {
        const char* name;
        std::optional<QString> failure;
    } cases[] = {
        {"link", std::nullopt},
        {"dangling", std::nullopt},
        {"folder", std::nullopt},
        {"file", std::nullopt},
        {"missing", QString::fromLocal8Bit(std::strerror(ENOENT))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(removeItem(path(c.name)), c.failure) << c.name;
        EXPECT_FALSE(itemExists(path(c.name))) << c.name;
        if (QString(c.name) == "link") {
            EXPECT_EQ(read("file"), "x") << "the link's target stays";
        }
    }
    EXPECT_TRUE(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

// Names on disk are bytes: ones that are not UTF-8 (an archive from another machine) have no
// QString that leads back to them, and QDir's listing passes over them.
TEST_F(LocalItems, RemovalTakesAFolderWhoseNamesAreNotText) {
    const QByteArray odd = QFile::encodeName(path("odd"));
    ASSERT_EQ(::mkdir(odd.constData(), 0755), 0);
    ASSERT_EQ(::mkdir((odd + "/\xff sub").constData(), 0755), 0);
    // Made natively: Qt would turn the names into text and back.
    for (const QByteArray& file : {odd + "/\xb1" "data", odd + "/\xff sub/\xfe"}) {
        const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << file.toHex().constData();
        ::close(fd);
    }
    ASSERT_EQ(::symlink(QFile::encodeName(path("file")).constData(), (odd + "/\xb1link").constData()), 0);

    EXPECT_EQ(removeItem(path("odd")), std::nullopt);
    EXPECT_FALSE(itemExists(path("odd")));
    EXPECT_EQ(read("file"), "x") << "the link's target stays";
}

TEST_F(LocalItems, SafeWriteReplacesWholeOrLeavesTheOldFile) {
    EXPECT_EQ(safeWrite(path("file"), "new"), std::nullopt);
    EXPECT_EQ(read("file"), "new");
    EXPECT_EQ(safeWrite(path("fresh"), ""), std::nullopt);
    EXPECT_TRUE(QFileInfo(path("fresh")).isFile());

    EXPECT_EQ(safeWrite(path("folder"), "z"), QStringLiteral("Is a directory"));
    EXPECT_TRUE(QFileInfo(path("folder/inner/kept")).isFile());
    EXPECT_TRUE(safeWrite(path("missing/file"), "z").has_value()) << "its folder must exist";

    // Nothing but the written files is left beside them (no temporary file).
    QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    EXPECT_EQ(names, QStringList({"dangling", "file", "fresh", "link"}));
}

TEST(LocalFiles, SafeWriteTakesAColonPathAsAFileInTheWorkingFolder) {
    test::WorkingFolder working;
    EXPECT_EQ(safeWrite(":notes.txt", "on disk"), std::nullopt);
    EXPECT_EQ(working.entries(), QStringList{":notes.txt"});
}

} // namespace

namespace {

QByteArray copiedBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeCopySource(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(LocalFiles, CopyingOverAFileReplacesItOnlyOnceTheCopyIsWhole) {
    QTemporaryDir dir;
    const QString source = dir.filePath("new.mp4");
    const QString target = dir.filePath("saved.mp4");
    writeCopySource(source, "new video");

    // Into a fresh place, then over an older file.
    ASSERT_EQ(copyFileReplacing(source, target), std::nullopt);
    EXPECT_EQ(copiedBytes(target), "new video");
    writeCopySource(target, "older video that was longer");
    ASSERT_EQ(copyFileReplacing(source, target), std::nullopt);
    EXPECT_EQ(copiedBytes(target), "new video");
    EXPECT_EQ(copiedBytes(source), "new video"); // copied, not moved

    // A source that cannot be read: the user's file stays, and nothing is left beside it.
    writeCopySource(target, "keep me");
    const auto missing = copyFileReplacing(dir.filePath("gone.mp4"), target);
    ASSERT_TRUE(missing.has_value());
    EXPECT_FALSE(missing->isEmpty());
    EXPECT_EQ(copiedBytes(target), "keep me");

    // A source that fails while it is read (a folder): the same.
    const auto unreadable = copyFileReplacing(dir.path(), target);
    EXPECT_TRUE(unreadable.has_value());
    EXPECT_EQ(copiedBytes(target), "keep me");
    // A destination whose folder does not exist: refused, nothing made.
    EXPECT_TRUE(copyFileReplacing(source, dir.filePath("nowhere/saved.mp4")).has_value());

    // The source itself as the destination: kept as it is.
    ASSERT_EQ(copyFileReplacing(source, source), std::nullopt);
    EXPECT_EQ(copiedBytes(source), "new video");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"new.mp4", "saved.mp4"}));
}

} // namespace
