#include "storage/LocalItems.h"
#include "storage/OutsidePath.h"
#include "storage/SafeFileWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "WorkingFolder.h"
#include "WriteFailures.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/inotify.h>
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

// The one form a path has once it came in: absolute, with no ".", ".." or repeated "/" left.
TEST(LocalFiles, APathThatComesInIsMadeAbsoluteAndCleanOnce) {
    const QString working = QDir::currentPath();
    const struct {
        QString in;
        QString clean;
    } cases[] = {
        {"/tmp//a/./b/", "/tmp/a/b"},
        {"a/../b", working + "/b"},
        {":flow.json", working + "/:flow.json"},
        {":/icons/../x.svg", working + "/:/x.svg"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(cleanOutsidePath(c.in), c.clean) << c.in.toStdString();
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

    // Through a link to the file it names: the link stays a link.
    EXPECT_EQ(safeWrite(path("link"), "linked"), std::nullopt);
    EXPECT_TRUE(QFileInfo(path("link")).isSymLink());
    EXPECT_EQ(read("file"), "linked");

    // Nothing but the written files is left beside them (no temporary file).
    QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    EXPECT_EQ(names, QStringList({"dangling", "file", "fresh", "link"}));
}

// The name the checked writer gives its temporary file, seen as it is made, is the one the tidy
// after a killed save removes; a user's files beside the file, whatever they are called, never are.
TEST(LocalFiles, OnlyTheWritersOwnTemporaryNameIsALeftover) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(dir.path()).constData(), IN_CREATE), 0);
    ASSERT_EQ(safeWrite(dir.filePath(QStringLiteral("Sensor.json")), "{}"), std::nullopt);
    QStringList made;
    alignas(inotify_event) char buffer[4096];
    const ssize_t n = ::read(watch, buffer, sizeof buffer);
    for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0) made.append(QFile::decodeName(event->name));
        at += ssize_t(sizeof(inotify_event) + event->len);
    }
    ::close(watch);
    ASSERT_EQ(made.size(), 1) << made.join(u' ').toStdString();
    EXPECT_TRUE(made[0].startsWith(QLatin1String(".Sensor.json.ostrel-save-"))) << made[0].toStdString();
    EXPECT_TRUE(isAtomicWriteLeftover(made[0], QStringLiteral("Sensor.json")));

    for (const char* name : {"Sensor.json.backup", "Sensor.json.before", "Sensor.json.Ab12Cd", "Sensor.json.old123",
                             ".Sensor.json.ostrel-save-Ab12C", ".Sensor.json.ostrel-save-Ab12Cd7", ".Other.json.ostrel-save-Ab12Cd",
                             "Sensor.json.ostrel-save-Ab12Cd", ".Sensor.json.ostrel-copy-Ab12Cd"})
        EXPECT_FALSE(isAtomicWriteLeftover(QString::fromLatin1(name), QStringLiteral("Sensor.json"))) << name;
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

namespace {

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QByteArray pattern(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) bytes[i] = char('a' + i % 26);
    return bytes;
}

// The ways a file is replaced or grown, each given the file to change and the new bytes (also
// waiting, for the copy, in the file `source`).
struct CutWriter {
    const char* name;
    std::function<LocalFileFailure(const QString& target, const QString& source, const QByteArray& bytes)> write;
    bool appends = false;
};

std::vector<CutWriter> cutWriters() {
    return {
        {"safeWrite", [](const QString& t, const QString&, const QByteArray& b) { return safeWrite(t, b); }},
        {"pieces",
         [](const QString& t, const QString&, const QByteArray& b) {
             SafeFileWriter file(t);
             for (qsizetype at = 0; at < b.size(); at += 100) file.write(b.mid(at, 100));
             return file.commit();
         }},
        {"copy", [](const QString& t, const QString& s, const QByteArray&) { return copyFileReplacing(s, t); }},
        {"append", [](const QString& t, const QString&, const QByteArray& b) { return appendToFile(t, b); }, true},
    };
}

// A file holding `bytes` outside the folder under test, for the copy to read.
QString sourceFile(const QTemporaryDir& dir, const QByteArray& bytes) {
    const QString path = dir.path() + "/source";
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// Every write cut part-way by the file-size limit, small and large files alike (a small one is
// held in a buffer until the end, where a missed failure used to pass unseen): the failure
// carries the system's reason, the old file stays byte for byte, and nothing is left beside it.
TEST(LocalFilesCutWrites, AFileSizeLimitNeverReplacesTheOldFile) {
    const QByteArray old = "the user's file, as it was\n";
    for (const CutWriter& writer : cutWriters()) {
        for (const qsizetype size : {qsizetype(300), qsizetype(20000)}) {
            for (const qint64 cut : test::kCutOffsets) {
                if (cut >= size) continue;
                SCOPED_TRACE(testing::Message() << writer.name << " of " << size << " bytes cut at " << cut);
                QTemporaryDir dir;
                ASSERT_TRUE(QDir(dir.path()).mkdir("in"));
                const QString target = dir.path() + "/in/kept.txt";
                {
                    QFile f(target);
                    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                    f.write(old);
                }
                const QString source = sourceFile(dir, pattern(size));
                LocalFileFailure failure;
                {
                    const test::FileSizeLimit limit((writer.appends ? old.size() : 0) + cut);
                    failure = writer.write(target, source, pattern(size));
                }
                EXPECT_EQ(failure, QStringLiteral("File too large"));
                EXPECT_EQ(bytesOf(target), old);
                EXPECT_EQ(QDir(dir.path() + "/in").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                          QStringList{"kept.txt"});
                // With room again, the same write puts the whole file in place.
                EXPECT_EQ(writer.write(target, source, pattern(size)), std::nullopt);
                EXPECT_EQ(bytesOf(target), writer.appends ? old + pattern(size) : pattern(size));
            }
        }
    }
}

// The same on a file system that runs out of space part-way.
TEST(LocalFilesCutWrites, AFullFileSystemNeverReplacesTheOldFile) {
    const QByteArray old = "the user's file, as it was\n";
    for (const CutWriter& writer : cutWriters()) {
        for (const qint64 room : {qint64(0), qint64(4096), qint64(8192)}) {
            SCOPED_TRACE(testing::Message() << writer.name << " with " << room << " bytes free");
            test::SmallFileSystem disk(256);
            if (!disk.mounted()) GTEST_SKIP() << "this machine lets no test mount a file system";
            ASSERT_TRUE(QDir(disk.path()).mkdir("in"));
            const QString target = disk.file("in/kept.txt");
            {
                QFile f(target);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(old);
            }
            QTemporaryDir elsewhere;
            const QString source = sourceFile(elsewhere, pattern(20000));
            disk.fillLeaving(room);
            EXPECT_EQ(writer.write(target, source, pattern(20000)), QStringLiteral("No space left on device"));
            EXPECT_EQ(bytesOf(target), old);
            EXPECT_EQ(QDir(disk.file("in")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                      QStringList{"kept.txt"});
            disk.empty();
            EXPECT_EQ(writer.write(target, source, pattern(20000)), std::nullopt);
            EXPECT_EQ(bytesOf(target), writer.appends ? old + pattern(20000) : pattern(20000));
        }
    }
}

TEST(LocalFilesCutWrites, AppendingNeedsAFileAndKeepsItsPermissions) {
    QTemporaryDir dir;
    const QString target = dir.path() + "/log.csv";
    EXPECT_EQ(appendToFile(target, "row\n"), QStringLiteral("No such file or directory"));
    EXPECT_FALSE(QFile::exists(target)) << "appending never makes a file";
    EXPECT_EQ(appendToFile(dir.path(), "row\n"), QStringLiteral("Is a directory"));

    // A replaced file keeps the permissions of the one it replaces.
    ASSERT_EQ(safeWrite(target, "a\n"), std::nullopt);
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    ASSERT_EQ(safeWrite(target, "b\n"), std::nullopt);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(appendToFile(target, "c\n"), std::nullopt);
    EXPECT_EQ(bytesOf(target), "b\nc\n");
}

} // namespace
