#include "AppTestSupport.h"

#include "ble/BLEDeviceRouter.h"
#include "replay/ReplayVideoWriter.h"
#include "state/PreferenceRecord.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>

namespace ostrel::test {
namespace {

class AppContainerTest : public AppFixture {};

TEST_F(AppContainerTest, EveryConsumerHoldsTheOneRouter) {
    AppContainer c(containerOptions());
    auto* router = dynamic_cast<BLEDeviceRouter*>(c.bleDevice.get());
    ASSERT_NE(router, nullptr);
    EXPECT_EQ(router->real(), central);
    EXPECT_EQ(router->simulator(), c.simulator);
    EXPECT_EQ(c.appBloc->bleDevice, c.bleDevice);
    EXPECT_EQ(c.workflowWorkspace->bleDevice(), c.bleDevice);
    EXPECT_EQ(c.workflowCatalog->bleDevice, c.bleDevice);
    EXPECT_TRUE(c.workflowCatalog->entries.value().isEmpty());
    EXPECT_EQ(c.appBloc->settings, c.settings);

    // A simulated address reaches the simulator through the workspace's device as well.
    c.simulator->setEnabled(true);
    const QString mac = c.simulator->peripherals().value().first().mac;
    std::optional<rx::Result<bool>> connected;
    c.workflowWorkspace->bleDevice()->connect(mac, 5.0).subscribe([&](rx::Result<bool> r) { connected = r; });
    ASSERT_TRUE(connected && connected->hasValue());
    EXPECT_TRUE(c.simulator->connectedMacs().value().count(mac));
    EXPECT_TRUE(central->callsOf("connect").isEmpty());
}

// Whether FFmpeg's codec library is mapped into this process.
bool codecLibraryLoaded() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libavcodec");
}

// FFmpeg and the hundred libraries it brings are loaded by the first video, not with the program.
// (The test runs in a process of its own under ctest; in a run of the whole file it comes before
// any test that plays or writes a movie.)
TEST_F(AppContainerTest, FFmpegIsLoadedByTheFirstVideoNotAtStart) {
    EXPECT_FALSE(codecLibraryLoaded());
    AppContainer c(containerOptions());
    EXPECT_FALSE(codecLibraryLoaded());

    const QString path = folder.filePath(QStringLiteral("first.mp4"));
    auto opened = ReplayVideoWriter::open(path, QSize(64, 48), 40);
    ASSERT_TRUE(opened.hasValue()) << opened.error().message.toStdString();
    const std::unique_ptr<ReplayVideoWriter> writer = std::move(opened).value();
    EXPECT_TRUE(codecLibraryLoaded());
    QImage frame(64, 48, QImage::Format_RGB32);
    frame.fill(Qt::darkCyan);
    ASSERT_TRUE(writer->append(frame, 0).hasValue());
    ASSERT_TRUE(writer->finish(400).hasValue());
    EXPECT_GT(QFileInfo(path).size(), 0);
    EXPECT_NEAR(videoAspectRatio(path).value_or(0), 64.0 / 48.0, 1e-9);
}

TEST_F(AppContainerTest, BuildsWithTheDefaultsAndNeverPreparesBluetooth) {
    AppContainer c(containerOptions());
    EXPECT_EQ(c.settings->relay.value(), AppContainer::initialSettings());
    EXPECT_EQ(c.settings->relay.value().advertiseLocalName, QStringLiteral("Ostrel Mac"));
    EXPECT_EQ(c.settings->relay.value().appearance, AppAppearance::light);
    EXPECT_EQ(central->count("prepare"), 0);
    // The workspace folder exists and was listed before anything else needed it.
    EXPECT_TRUE(QFileInfo(c.workflowWorkspace->workspaceURL()).isDir());
    EXPECT_FALSE(c.cloudSync->isAutoSyncEnabled());
}

TEST_F(AppContainerTest, BuildsOneAccountStoreThatStartsFromTheStoredSession) {
    keychain->put(*encodeAuthSession(AuthSession{QStringLiteral("a"), QStringLiteral("r"),
                                                 QDateTime::currentDateTimeUtc().addSecs(3600), QStringLiteral("user-7"),
                                                 std::nullopt}));
    AppContainer c(containerOptions());
    ASSERT_TRUE(c.account);
    EXPECT_EQ(c.account->relay.value(), AccountStore::Status::signedIn(QStringLiteral("user-7"), std::nullopt));
    EXPECT_EQ(keychain->ops(), QList<InMemoryKeychain::Op>{InMemoryKeychain::Op::read});
}

TEST_F(AppContainerTest, AStoredAutoSyncSettingStartsAutoSyncDuringConstruction) {
    SettingsStore::State stored = AppContainer::initialSettings();
    stored.autoSyncEnabled = true;
    SettingsStore::saveSettings(stored);
    AppContainer c(containerOptions());
    EXPECT_TRUE(c.cloudSync->isAutoSyncEnabled());
}

TEST_F(AppContainerTest, AutoSyncFollowsOnlyChangesOfItsOwnSetting) {
    AppContainer c(containerOptions());
    ASSERT_FALSE(c.cloudSync->isAutoSyncEnabled());

    auto with = [&](auto change) {
        SettingsStore::State s = c.settings->relay.value();
        change(s);
        c.settings->replace(s);
    };
    with([](SettingsStore::State& s) { s.autoSyncEnabled = true; });
    EXPECT_TRUE(c.cloudSync->isAutoSyncEnabled());

    // The engine is switched by hand; a settings change that leaves auto-sync alone must not
    // reach it and switch it back.
    c.cloudSync->setAutoSyncEnabled(false);
    with([](SettingsStore::State& s) { s.connectionTimeout = 12; });
    EXPECT_FALSE(c.cloudSync->isAutoSyncEnabled());

    with([](SettingsStore::State& s) { s.autoSyncEnabled = false; });
    with([](SettingsStore::State& s) { s.autoSyncEnabled = true; });
    EXPECT_TRUE(c.cloudSync->isAutoSyncEnabled());
}

TEST_F(AppContainerTest, AnUnreadableSettingsRecordGivesTheInitialState) {
    QSettings().setValue(SettingsStore::kPreferenceKey, QStringLiteral("[1, 2]"));
    AppContainer c(containerOptions());
    EXPECT_EQ(c.settings->relay.value(), AppContainer::initialSettings());
}

} // namespace
} // namespace ostrel::test
