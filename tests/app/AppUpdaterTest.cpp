/*
 * Checks how the updater judges a release feed, what it answers when it cannot read one, and how
 * it keeps its automatic check setting. Feed texts and program paths go straight to static or free
 * functions, which need no updater object. The other tests build an updater on a virtual
 * scheduler. A check delivers its result through the finished signal, so those tests run the event
 * loop until the signal is there. QSettings is shared by the whole process, so each test that
 * builds an updater clears it before and after.
 */
#include "app/AppUpdater.h"

#include "EventLoop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace ostrel::test {
namespace {

// Builds an appcast with one item per version and link, in the order given. The texts go in
// unescaped, so they must hold no XML special characters. Every item carries the same
// sparkle:version of 900 beside its own short version, so a reader that preferred the former would
// find no difference between the releases.
QByteArray feed(const QList<QPair<QByteArray, QByteArray>>& releases) {
    QByteArray items;
    for (const auto& [version, link] : releases)
        items += "<item><title>Ostrel " + version + "</title><link>" + link +
                 "</link><enclosure url=\"https://example.org/ostrel-" + version +
                 ".tar.gz\" sparkle:shortVersionString=\"" + version + "\" sparkle:version=\"900\"/></item>";
    return "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/"
           "sparkle\"><channel><title>Ostrel</title>" +
           items + "</channel></rss>";
}

TEST(AppUpdater, AppcastWithANewerAndAnOlderRelease) {
    // The newest release stands in the middle, so taking the first or the last item would give the
    // wrong answer. 0.0.9 is older than the running 0.1.0 and must not be offered.
    const QByteArray xml = feed({{"0.0.9", "https://example.org/0.0.9"}, {"0.3.0", "https://example.org/0.3.0"},
                                 {"0.2.5", "https://example.org/0.2.5"}});
    const UpdateCheckResult newer = AppUpdater::evaluate(xml, QStringLiteral("0.1.0"));
    ASSERT_EQ(newer.result, UpdateCheckResult::Case::updateAvailable);
    EXPECT_EQ(newer.release.version, QStringLiteral("0.3.0"));
    EXPECT_EQ(newer.release.link, QUrl(QStringLiteral("https://example.org/0.3.0")));

    EXPECT_EQ(AppUpdater::evaluate(xml, QStringLiteral("0.3.0")).result, UpdateCheckResult::Case::upToDate);
    // The two versions differ in length, but the first number decides: 1 is above the 0 of 0.3.0.
    EXPECT_EQ(AppUpdater::evaluate(xml, QStringLiteral("1.0")).result, UpdateCheckResult::Case::upToDate);
}

TEST(AppUpdater, VersionsAreComparedAsNumbersAndOddItemsAreSkipped) {
    // The second item gives its version as an element instead of an enclosure attribute, and
    // declares the sparkle prefix itself.
    const QByteArray xml =
        "<rss><channel>"
        "<item><title>no version</title><link>https://example.org/x</link></item>"
        "<item><sparkle:version xmlns:sparkle=\"s\">0.10.0</sparkle:version><link>javascript:alert(1)</link></item>"
        "</channel></rss>";
    const auto items = parseAppcast(xml);
    ASSERT_TRUE(items);
    // The item without a version is dropped. The other one stays although its link is refused,
    // since an unusable link does not make the release unusable.
    ASSERT_EQ(items.value().size(), 1);
    EXPECT_EQ(items.value()[0].version, QStringLiteral("0.10.0"));
    EXPECT_TRUE(items.value()[0].link.isEmpty()); // only web pages are offered as links
    // 0.10.0 is newer than 0.9.0, though not as text.
    EXPECT_EQ(AppUpdater::evaluate(xml, QStringLiteral("0.9.0")).result, UpdateCheckResult::Case::updateAvailable);
}

TEST(AppUpdater, DamagedFeedsFail) {
    // One text is cut off, one is not XML at all, and one is well-formed XML but no feed. None of
    // them may pass for an up-to-date answer.
    for (const QByteArray& bad : {QByteArray("<rss><channel><item>"), QByteArray("{\"json\": true}"),
                                  QByteArray("<html><body/></html>")}) {
        const UpdateCheckResult r = AppUpdater::evaluate(bad, QStringLiteral("0.1.0"));
        EXPECT_EQ(r.result, UpdateCheckResult::Case::failed) << bad.toStdString();
        EXPECT_FALSE(r.message.isEmpty());
    }
}

TEST(AppUpdater, OnlyAnHttpsFeedIsRead) {
    QSettings().clear();
    auto scheduler = std::make_shared<rx::VirtualScheduler>();
    AppUpdater updater(scheduler);
    QSignalSpy finished(&updater, &AppUpdater::finished);
    for (const QString& address :
         {QStringLiteral("http://example.org/appcast.xml"), QStringLiteral("file:///etc/passwd")}) {
        AppUpdater::setFeedURL(QUrl(address));
        updater.checkForUpdates();
        // The assertion guards the next line, as takeFirst must not be called on an empty list.
        ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }));
        // Taking the signal out empties the spy, so the next round waits for its own result and
        // not for this one.
        const auto result = finished.takeFirst()[0].value<UpdateCheckResult>();
        EXPECT_EQ(result.result, UpdateCheckResult::Case::failed) << address.toStdString();
        // A refused address must also end the check, or the updater would go on looking busy.
        EXPECT_FALSE(updater.isChecking());
    }
    QSettings().clear();
}

// With no feed to read, a check says how this build is updated instead of failing in words
// nobody can act on.
TEST(AppUpdater, WithoutAFeedACheckTellsHowThisBuildIsUpdated) {
    QSettings().clear();
    auto scheduler = std::make_shared<rx::VirtualScheduler>();
    AppUpdater updater(scheduler);
    QSignalSpy finished(&updater, &AppUpdater::finished);
    updater.checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }));
    const auto result = finished.takeFirst()[0].value<UpdateCheckResult>();
    EXPECT_EQ(result.result, UpdateCheckResult::Case::noFeed);
    // This test program runs from its build folder.
    EXPECT_EQ(result.message, AppUpdater::howThisBuildIsUpdated(QCoreApplication::applicationFilePath()));
    // Both sides of the comparison above come from the same function and would agree on any text.
    // This pins down which of its answers was given.
    EXPECT_TRUE(result.message.contains(QStringLiteral("built in"))) << result.message.toStdString();
    QSettings().clear();
}

// The test creates folders and a cache file but none of the programs, so the answer has to come
// from the path and what lies around it.
TEST(AppUpdater, HowABuildIsUpdatedFollowsWhereItsProgramIs) {
    QTemporaryDir scratch;
    const QString build = scratch.filePath(QStringLiteral("build"));
    QDir().mkpath(build + QStringLiteral("/bin"));
    // An empty CMakeCache.txt in the folder above bin is enough to mark a build folder.
    QFile cache(build + QStringLiteral("/CMakeCache.txt"));
    ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
    cache.close();
    QDir().mkpath(scratch.filePath(QStringLiteral("opt/ostrel/bin")));
    const struct {
        QString program;
        QString says;
    } cases[] = {
        {build + QStringLiteral("/bin/ostrel"),
         QStringLiteral("runs from the folder it was built in, %1. To update it, get the newer source, build it "
                        "again").arg(build)},
        {QStringLiteral("/usr/bin/ostrel"), QStringLiteral("installed from your system's packages, which bring its updates")},
        {scratch.filePath(QStringLiteral("opt/ostrel/bin/ostrel")),
         QStringLiteral("installed into %1 from a build. To update it, build the newer version and install it into "
                        "the same place.").arg(scratch.filePath(QStringLiteral("opt/ostrel")))},
    };
    for (const auto& c : cases) {
        const QString said = AppUpdater::howThisBuildIsUpdated(c.program);
        EXPECT_TRUE(said.contains(c.says)) << said.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("Mac"))) << said.toStdString();
    }
}

TEST(AppUpdater, TheAutomaticCheckSettingIsTheUpdatersOwnAndPublishesEveryWrite) {
    QSettings().clear();
    auto scheduler = std::make_shared<rx::VirtualScheduler>();
    {
        // This updater is destroyed at the end of the block, before the next one is built, so the
        // setting can reach its successor only through what was stored.
        AppUpdater updater(scheduler);
        EXPECT_TRUE(updater.autoCheckEnabled());
        EXPECT_EQ(scheduler->pendingCount(), 1u); // the first daily check
        QSignalSpy changed(&updater, &AppUpdater::autoCheckEnabledChanged);
        updater.setAutoCheckEnabled(false);
        updater.setAutoCheckEnabled(false);
        // The second write changes nothing and is still announced, so two writes give two signals.
        EXPECT_EQ(changed.size(), 2);
        // Switching the setting off also takes the waiting daily check out of the scheduler.
        EXPECT_EQ(scheduler->pendingCount(), 0u);
    }
    AppUpdater next(scheduler); // the next run reads the setting as it was left
    EXPECT_FALSE(next.autoCheckEnabled());
    next.setAutoCheckEnabled(true);
    EXPECT_TRUE(QSettings().value(AppUpdater::automaticChecksKey).toBool());
    QSettings().clear();
}

} // namespace
} // namespace ostrel::test
