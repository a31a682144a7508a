/*
 * Checks that records saved before still load field for field and that saving the marks and
 * filters again gives the same text. A prepared settings file takes the place of the test's own
 * during set-up, and the stores read it when they are built inside the test. Each expected value
 * is therefore written out by hand here and must change together with the prepared file.
 */
#include "state/AppBloc.h"
#include "state/FavoritesStore.h"
#include "state/SettingsStore.h"
#include "storage/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace ostrel;

namespace {

// The settings file as the program wrote it before, in place of the test's own.
class RecordsWrittenBefore : public ::testing::Test {
protected:
    void SetUp() override {
        const QString path = settingsFilePath();
        QFile::remove(path);
        // QFile::copy refuses to overwrite, which is why the old file is removed first, and it
        // creates no folders, which is why the path is made here.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        ASSERT_TRUE(QFile::copy(QStringLiteral(OSTREL_STORAGE_FIXTURES "/settings-before.json"), path));
        // A copy takes over the permissions of its source, so a read-only fixture would give a
        // settings file that cannot be written.
        QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    void TearDown() override { QFile::remove(settingsFilePath()); }

    static QString recordText(const char* key) { return readSetting(QString::fromLatin1(key))->toString(); }
};

} // namespace

// The records of the settings, the marks and the filters read back as they were saved, and saved
// again they are the same text.
TEST_F(RecordsWrittenBefore, ReadTheSameAndAreWrittenTheSame) {
    SettingsStore::State settings;
    settings.autoReconnect = false;
    settings.retryFailedConnections = true;
    settings.connectionTimeout = 12.5;
    // Text beyond the basic plane, quotes, a backslash and control characters each need care in
    // escaping or encoding, so one name covers them together.
    settings.advertiseLocalName = QString::fromUtf8("Labor \u00c4 \U0001F642 \"q\" a=b;c \\ \x01\x1f tab\t");
    settings.advertiseServiceUuids = {QStringLiteral("180D"), QStringLiteral("6e400001-b5a3-f393-e0a9-e50e24dcca9e")};
    settings.appearance = AppAppearance::dark;
    settings.autoSyncEnabled = true;
    EXPECT_EQ(SettingsStore().relay.value(), settings);

    const FavoritesStore::State favorites{{QStringLiteral("AA:BB:CC:DD:EE:FF"), QStringLiteral("SIM:HEART")},
                                          {QStringLiteral("Sensor Log.ostrel"), QString::fromUtf8("\u00dcbung.ostrel")}};
    EXPECT_EQ(FavoritesStore().relay.value(), favorites);

    const AppFilters filters{QStringLiteral("Heart"), QString(), QStringLiteral("180D"), -70, true, false};
    EXPECT_EQ(AppBloc::loadFilters(), filters);

    // Taken before any save below, since the saves replace these texts.
    const QString favoritesText = recordText("OstrelMac.favorites.v1");
    const QString filtersText = recordText("OstrelMac.filters.v1");
    {
        FavoritesStore store;
        // The mark is taken off and put back: the store has to save, yet ends with the marks it
        // read.
        store.toggleDevice(QStringLiteral("SIM:HEART"));
        store.toggleDevice(QStringLiteral("SIM:HEART"));
    }
    AppBloc::saveFilters(filters);
    EXPECT_EQ(recordText("OstrelMac.favorites.v1"), favoritesText);
    EXPECT_EQ(recordText("OstrelMac.filters.v1"), filtersText);
}
