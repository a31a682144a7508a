// The recent workflows the program stored before read the same.

#include "storage/SettingsFile.h"
#include "workspace/RecentWorkflows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(RecentWorkflowsWrittenBefore, ReadTheSame) {
    const QString path = settingsFilePath();
    // QFile::copy does not overwrite, so a file left at this path would make the copy below fail.
    QFile::remove(path);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    ASSERT_TRUE(QFile::copy(QStringLiteral(OSTREL_STORAGE_FIXTURES "/settings-before.json"), path));
    // The copy takes over the fixture's permissions, which may be read-only.
    QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Constructed only now, with the stored file already in place.
    EXPECT_EQ(RecentWorkflows().paths.value(),
              (QStringList{QStringLiteral("/home/user/Ostrel/Sensor Log.ostrel"), QStringLiteral("/home/user/a=b;c,d [x].json")}));
    QFile::remove(path);
}

} // namespace
} // namespace ostrel
