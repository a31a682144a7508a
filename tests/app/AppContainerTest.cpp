#include "AppTestSupport.h"

#include "ble/BLEDeviceRouter.h"
#include "state/PreferenceRecord.h"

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
