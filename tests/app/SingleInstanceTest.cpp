#include "AppTestSupport.h"

#include "app/OstrelAppDelegate.h"
#include "app/SingleInstance.h"
#include "EventLoop.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocalServer>
#include <QSignalSpy>

#include <future>

namespace ostrel::test {
namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString socket() const { return dir.filePath(QStringLiteral("ostrel.sock")); }
    QString file(const QString& name) {
        const QString path = dir.filePath(name);
        QDir().mkpath(path);
        return path;
    }
    // A later launch runs in its own process; here its own thread stands in, since it blocks.
    bool sendFromSecondLaunch(const QStringList& paths) {
        auto result = std::async(std::launch::async, [this, paths] { return SingleInstance(socket()).sendToRunning(paths); });
        EXPECT_TRUE(waitUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return result.get();
    }
    QTemporaryDir dir;
};

TEST_F(SingleInstanceTest, ASecondLaunchQueuesItsFilesInTheFirstInOrder) {
    SingleInstance first(socket());
    ASSERT_TRUE(first.listen());
    OstrelAppDelegate delegate;
    QObject::connect(&first, &SingleInstance::filesReceived, &delegate, &OstrelAppDelegate::openURLs);
    QSignalSpy requested(&delegate, &OstrelAppDelegate::openRequested);

    const QStringList paths = {file(QStringLiteral("A.ostrel")), file(QStringLiteral("B.ostrel")),
                               file(QStringLiteral("C.ostrel"))};
    EXPECT_FALSE(SingleInstance(socket()).listen()); // the second launch finds the first running
    ASSERT_TRUE(sendFromSecondLaunch(paths));
    ASSERT_TRUE(waitUntil([&] { return delegate.pendingOpenURLs().size() == 3; }));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(delegate.pendingOpenURLs()[i], QUrl::fromLocalFile(paths[i]));
    EXPECT_EQ(requested.size(), 1);
}

// A missing file is passed on, so that opening it says so instead of dropping it without a word.
TEST_F(SingleInstanceTest, OnlyAbsolutePathsAreTakenAMissingFileAmongThem) {
    const QString real = file(QStringLiteral("Real.ostrel"));
    const QString missing = dir.filePath(QStringLiteral("missing.json"));
    const QByteArray message =
        SingleInstance::header + "\n" + real.toUtf8() + "\nrelative.json\n" + missing.toUtf8() + "\n";
    EXPECT_EQ(SingleInstance::acceptedFiles(message),
              (QList<QUrl>{QUrl::fromLocalFile(real), QUrl::fromLocalFile(missing)}));
    EXPECT_TRUE(SingleInstance::acceptedFiles("something else\n" + real.toUtf8()).isEmpty());
}

// Qt takes ":..." for an absolute path, of the program's own resources: no file a launch hands over.
TEST_F(SingleInstanceTest, APathOfTheProgramsResourcesIsNoFileToOpen) {
    QDirIterator it(QStringLiteral(":"), QDir::Files, QDirIterator::Subdirectories);
    if (!it.hasNext()) GTEST_SKIP() << "this program holds no resources";
    const QString resource = it.next();
    ASSERT_TRUE(QFileInfo::exists(resource));
    const QByteArray message = SingleInstance::header + "\n" + resource.toUtf8() + "\n";
    EXPECT_TRUE(SingleInstance::acceptedFiles(message).isEmpty()) << resource.toStdString();
}

TEST_F(SingleInstanceTest, ASocketLeftByACrashedRunIsTakenOver) {
    {
        QFile stale(socket());
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly)); // a leftover nobody listens on
    }
    SingleInstance instance(socket());
    EXPECT_TRUE(instance.listen());
    EXPECT_FALSE(SingleInstance(socket() + QStringLiteral(".none")).sendToRunning({}, 200));
}

} // namespace
} // namespace ostrel::test
