#include "workflow/model/LocalFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

} // namespace
