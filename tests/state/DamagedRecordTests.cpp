// A stored record that cannot be read (the settings, the favourites, the scanner's filters, the
// list of recent workflows, the decisions on steps that reach outside) is copied beside the
// settings file under a name of its own before anything can replace it, and the user is told once
// which record and where its copy is; the record then starts from its defaults and the next change
// replaces it.

#include "state/AppBloc.h"
#include "state/FavoritesStore.h"
#include "state/SettingsStore.h"
#include "storage/DamagedState.h"
#include "workflow/executor/WorkflowPermissionStore.h"
#include "workspace/RecentWorkflows.h"

#include "PreferenceFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

using namespace ostrel;

namespace {

class DamagedRecord : public test::PreferenceFixture {
protected:
    void SetUp() override {
        PreferenceFixture::SetUp();
        removeCopies();
    }
    void TearDown() override {
        removeCopies();
        PreferenceFixture::TearDown();
    }
    static QString folder() { return QFileInfo(settingsFilePath()).path(); }
    static QStringList copies() {
        return QDir(folder()).entryList({QStringLiteral("*.damaged*")}, QDir::Files, QDir::Name);
    }
    static void removeCopies() {
        for (const QString& name : copies()) QFile::remove(folder() + '/' + name);
        (void)takeDamagedStateNotices();
    }
    static QByteArray bytesOf(const QString& name) {
        QFile f(folder() + '/' + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};

struct Record {
    QString key;
    const char* told; // how the notice names it
    std::function<bool()> loadsItsDefaults;
    std::function<void()> change;
    // JSON of the wrong kind for it, and how the notice says so.
    const char* wrongKind = "[\"A\"]";
    const char* wrongKindWhy = "it is not a JSON object";
};

WorkflowNode gpsNode() { return WorkflowNode{QUuid::createUuid(), QPointF(), WorkflowStepConfig(WorkflowStepKind::gps)}; }

const Record kRecords[] = {
    {FavoritesStore::kPreferenceKey, "favourite devices and workflows",
     [] { return FavoritesStore().relay.value() == FavoritesStore::State(); },
     [] { FavoritesStore().toggleDevice(QStringLiteral("SIM:01")); }},
    {SettingsStore::kPreferenceKey, "connection, advertising and appearance settings",
     [] { return SettingsStore().relay.value() == SettingsStore::State(); },
     [] { SettingsStore().replace(SettingsStore::State()); }},
    {AppBloc::kFiltersPreferenceKey, "scanner's filters", [] { return AppBloc::loadFilters() == AppFilters(); },
     [] { AppBloc::saveFilters(AppFilters()); }},
    {RecentWorkflows::preferenceKey(), "list of recent workflows", [] { return RecentWorkflows().paths.value().isEmpty(); },
     [] { RecentWorkflows().add(QStringLiteral("/w/Opened.ostrel")); }, "{\"paths\":[]}", "it is not a JSON list"},
    {WorkflowPermissionStore::settingsKey, "decisions on workflow steps",
     [] { return WorkflowPermissionStore().relay.value() == WorkflowPermissionStore::State(); },
     [] { WorkflowPermissionStore().setDecision(WorkflowNodePermission::approve, QStringLiteral("/w/A.ostrel"), gpsNode()); }},
};

TEST_F(DamagedRecord, IsCopiedAndToldOnceBeforeTheNextChangeReplacesIt) {
    struct Damaged {
        const char* text;
        const char* why;
    };
    for (const Record& record : kRecords) {
        const Damaged damaged[] = {
            {R"({"deviceMacs":["A"],"workflowNames":["W)", "Missing a closing quotation mark in string (line 1, column 40)"},
            {record.wrongKind, record.wrongKindWhy},
            {"\xEF\xBB{}", "Invalid value (line 1, column 1)"},
            {"\"\\uDC00\"", "A string escapes half of a UTF-16 pair alone"},
        };
        int kept = 0;
        for (const auto& d : damaged) {
            SCOPED_TRACE(record.key.toStdString() + ": " + d.text);
            const QString text = QString::fromUtf8(d.text);
            plant(record.key, text);
            ASSERT_TRUE(record.loadsItsDefaults());
            ++kept;
            const QString copy = record.key + (kept == 1 ? QStringLiteral(".damaged") : QStringLiteral(".damaged-%1").arg(kept));
            EXPECT_EQ(bytesOf(copy), text.toUtf8());
            const QStringList notices = takeDamagedStateNotices();
            ASSERT_EQ(notices.size(), 1);
            EXPECT_TRUE(notices[0].contains(QLatin1String(record.told))) << notices[0].toStdString();
            EXPECT_TRUE(notices[0].contains(QLatin1String(d.why))) << notices[0].toStdString();
            EXPECT_TRUE(notices[0].contains(folder() + '/' + copy)) << notices[0].toStdString();
            EXPECT_EQ(storedText(record.key), text) << "left in place until a change";

            // Read again (the next start): the copy already made is the copy, told no more.
            ASSERT_TRUE(record.loadsItsDefaults());
            EXPECT_TRUE(takeDamagedStateNotices().isEmpty());
            record.change();
            EXPECT_NE(storedText(record.key), text);
            EXPECT_EQ(bytesOf(copy), text.toUtf8());
        }
        EXPECT_EQ(copies().size(), kept);
        removeCopies();
    }

    // The favourites also when the record reads but lacks what it must hold.
    plant(FavoritesStore::kPreferenceKey, QStringLiteral(R"({"deviceMacs":["A"]})"));
    FavoritesStore store;
    EXPECT_EQ(bytesOf(FavoritesStore::kPreferenceKey + QStringLiteral(".damaged")), QByteArray(R"({"deviceMacs":["A"]})"));
    EXPECT_EQ(takeDamagedStateNotices().size(), 1);

    // So the decisions, and the recent list, whose paths still read.
    const QString decisions = QStringLiteral(R"({"files":{"/w/A.ostrel":{"X":"maybe"}}})");
    plant(WorkflowPermissionStore::settingsKey, decisions);
    EXPECT_TRUE(WorkflowPermissionStore().relay.value().files.isEmpty());
    EXPECT_EQ(bytesOf(WorkflowPermissionStore::settingsKey + QStringLiteral(".damaged")), decisions.toUtf8());
    const QString recent = QStringLiteral(R"(["/w/A.ostrel", 7, "/w/B.ostrel"])");
    plant(RecentWorkflows::preferenceKey(), recent);
    EXPECT_EQ(RecentWorkflows().paths.value(), (QStringList{QStringLiteral("/w/A.ostrel"), QStringLiteral("/w/B.ostrel")}));
    EXPECT_EQ(bytesOf(RecentWorkflows::preferenceKey() + QStringLiteral(".damaged")), recent.toUtf8());
    const QStringList notices = takeDamagedStateNotices();
    ASSERT_EQ(notices.size(), 2);
    EXPECT_TRUE(notices[0].contains(QLatin1String("does not hold each workflow's decisions"))) << notices[0].toStdString();
    EXPECT_TRUE(notices[1].contains(QLatin1String("entries that are not paths"))) << notices[1].toStdString();
}

// A record that reads, however little it holds, is no damage.
TEST_F(DamagedRecord, ARecordThatReadsIsNoDamage) {
    plant(SettingsStore::kPreferenceKey, QStringLiteral("{}"));
    plant(AppBloc::kFiltersPreferenceKey, QStringLiteral(R"({"minRssi":"x"})"));
    plant(FavoritesStore::kPreferenceKey, QStringLiteral(R"({"deviceMacs":[],"workflowNames":[]})"));
    plant(RecentWorkflows::preferenceKey(), QStringLiteral("[]"));
    plant(WorkflowPermissionStore::settingsKey, QStringLiteral(R"({"files":{}})"));
    for (const Record& record : kRecords) EXPECT_TRUE(record.loadsItsDefaults()) << record.key.toStdString();
    EXPECT_TRUE(takeDamagedStateNotices().isEmpty());
    EXPECT_TRUE(copies().isEmpty());
}

} // namespace
