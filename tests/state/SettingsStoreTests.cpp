/*
 * Checks how the settings record is kept as one JSON text under a single preference key. A
 * SettingsStore reads that text when it is built, publishes the record through its relay, and
 * writes the whole record on replace and update, so a test has to plant its text before building
 * the store. The last tests work below the store, on the functions that load and save a record,
 * and limit the file size to make writes fail part-way.
 */
#include "state/SettingsStore.h"

#include "PreferenceFixture.h"
#include "WriteFailures.h"

#include "state/PreferenceRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <limits>

using namespace ostrel;

namespace {

using State = SettingsStore::State;

class SettingsStoreTest : public test::PreferenceFixture {
protected:
    const QString key = SettingsStore::kPreferenceKey;
};

// Three fields differ from a default State (true, 30.0 and "Ostrel Mac" there), so a test can tell
// whether a value came from the caller's initial record or from the defaults.
State customInitial() {
    State s;
    s.autoReconnect = false;
    s.connectionTimeout = 12.5;
    s.advertiseLocalName = QStringLiteral("Bench");
    return s;
}

} // namespace

TEST(AppAppearance, RawTextsMatchExactly) {
    EXPECT_EQ(toRaw(AppAppearance::automatic), "auto");
    for (AppAppearance a : kAppAppearanceAllCases) EXPECT_EQ(appAppearanceFromRaw(toRaw(a)), a);
    // The match is case-sensitive, and a text that names no case gives nothing rather than a
    // default.
    EXPECT_EQ(appAppearanceFromRaw(QStringLiteral("Dark")), std::nullopt);
    EXPECT_EQ(appAppearanceFromRaw(QString()), std::nullopt);
}

TEST_F(SettingsStoreTest, NothingStoredGivesTheInitialRecordAndWritesNothingUntilAChange) {
    SettingsStore store(customInitial());
    EXPECT_EQ(store.relay.value(), customInitial());
    EXPECT_FALSE(isStored(key));

    State next = store.relay.value();
    next.appearance = AppAppearance::dark;
    store.replace(next);
    ASSERT_TRUE(isStored(key));
    // loadSettings decodes the stored text anew, so this compares what was written and not what
    // the relay holds.
    EXPECT_EQ(SettingsStore::loadSettings(), next);
}

TEST_F(SettingsStoreTest, WritesAllSevenKeysInOrderAndRewritesAnEqualRecord) {
    SettingsStore store;
    State s;
    s.advertiseServiceUuids = {QStringLiteral("180D"), QStringLiteral("6e400001-b5a3-f393-e0a9-e50e24dcca9e")};
    s.appearance = AppAppearance::automatic;
    store.replace(s);
    // Compared as literal text, because the order of the keys and the form of the number (30.0,
    // not 30) are part of what is checked. The fields not set above show the defaults.
    const QString expected = QStringLiteral(
        R"({"autoReconnect":true,"retryFailedConnections":true,"connectionTimeout":30.0,)"
        R"("advertiseLocalName":"Ostrel Mac","advertiseServiceUuids":["180D","6e400001-b5a3-f393-e0a9-e50e24dcca9e"],)"
        R"("appearance":"auto","autoSyncEnabled":false})");
    EXPECT_EQ(storedText(key), expected);

    // The text is removed behind the store's back, so it can come back only by a real write. A
    // store that skipped a record equal to its current one would fail here.
    QSettings().remove(key);
    store.replace(store.relay.value());
    EXPECT_EQ(storedText(key), expected);
}

TEST_F(SettingsStoreTest, UpdateChangesOneFieldOfTheCurrentRecordAndSavesAtOnce) {
    SettingsStore store(customInitial());
    int published = 0;
    // The relay hands its current value to a new subscriber; skipping that one leaves the two
    // publications of the updates below.
    const rx::Disposable d = store.relay.asObservable().skip(1).subscribe([&](const State&) { ++published; });
    store.update([](State& s) { s.connectionTimeout = 35; });
    State expected = customInitial();
    expected.connectionTimeout = 35;
    EXPECT_EQ(store.relay.value(), expected);
    EXPECT_EQ(SettingsStore::loadSettings(), expected);
    // An edit that changes nothing is still handed on, like any accepted record.
    store.update([](State&) {});
    EXPECT_EQ(published, 2);
    d.dispose();
}

TEST_F(SettingsStoreTest, UnreadableRecordsFallBackToTheInitialRecordAndStayUntilAChange) {
    // Valid JSON that is not an object, such as the list and the bare text, counts as unreadable
    // just like broken or cut-off JSON.
    for (const char* text : {"not json", "[1,2]", R"("text")", "", "{\"autoReconnect\":"}) {
        SCOPED_TRACE(text);
        plant(key, QString::fromUtf8(text));
        SettingsStore store(customInitial());
        EXPECT_EQ(store.relay.value(), customInitial());
        EXPECT_EQ(storedText(key), QString::fromUtf8(text)); // the damaged record is not touched yet
    }
}

TEST_F(SettingsStoreTest, DecodesKeyByKey) {
    struct Case {
        const char* json;
        std::function<void(State&)> expect; // changes from the defaults
    };
    // A key with a value of the wrong type is passed over alone: with "connectionTimeout":"10" and
    // "autoReconnect":false the time-out stays 30 and autoReconnect becomes false. A list with one
    // wrong element, ["180D",5], is dropped whole, and 1 does not count as true. Values are not
    // checked for range, so -4 is taken as it stands.
    const Case cases[] = {
        {"{}", [](State&) {}},
        {R"({"appearance":"Dark"})", [](State&) {}},
        {R"({"appearance":"dark"})", [](State& s) { s.appearance = AppAppearance::dark; }},
        {R"({"connectionTimeout":"10","autoReconnect":false})", [](State& s) { s.autoReconnect = false; }},
        {R"({"advertiseServiceUuids":null,"autoSyncEnabled":true})", [](State& s) { s.autoSyncEnabled = true; }},
        {R"({"advertiseServiceUuids":["180D",5]})", [](State&) {}},
        {R"({"autoReconnect":1,"retryFailedConnections":"false"})", [](State&) {}},
        {R"({"connectionTimeout":-4,"advertiseLocalName":"","extra":{"x":1}})",
         [](State& s) {
             s.connectionTimeout = -4;
             s.advertiseLocalName.clear();
         }},
        // A number written with an exponent, either letter, with or without a point, is the value it names.
        {R"({"connectionTimeout":5E3})", [](State& s) { s.connectionTimeout = 5000; }},
        {R"({"connectionTimeout":2.5e1})", [](State& s) { s.connectionTimeout = 25; }},
        {R"({"connectionTimeout":7,"advertiseServiceUuids":["abc","180F"],"appearance":"auto"})",
         [](State& s) {
             s.connectionTimeout = 7;
             s.advertiseServiceUuids = {QStringLiteral("abc"), QStringLiteral("180F")};
             s.appearance = AppAppearance::automatic;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        plant(key, QString::fromUtf8(c.json));
        State expected;
        c.expect(expected);
        // The store gets an initial record that differs from the defaults, yet the expectation
        // starts from the defaults. Once an object has been read, missing keys take the defaults:
        // "{}" gives a time-out of 30, not the 12.5 passed here.
        SettingsStore store(customInitial());
        EXPECT_EQ(store.relay.value(), expected);
    }
}

TEST_F(SettingsStoreTest, UnknownKeysAreDroppedByTheNextSave) {
    plant(key, QStringLiteral(R"({"legacy":true,"autoSyncEnabled":true})"));
    SettingsStore store;
    store.replace(store.relay.value());
    auto stored = storedJson(key);
    EXPECT_FALSE(stored.contains("legacy"));
    EXPECT_EQ(stored["autoSyncEnabled"], true);
    // Two keys were planted and seven are stored, since a save writes the complete record and not
    // just the keys it found.
    EXPECT_EQ(stored.size(), 7u);
}

TEST_F(SettingsStoreTest, ARecordThatCannotBeEncodedLeavesTheStoredOneInPlace) {
    SettingsStore store;
    State good;
    good.connectionTimeout = 5;
    store.replace(good);
    const QString before = storedText(key);

    State bad = good;
    // JSON has no form for NaN or infinity, so the encoding fails and the text with the time-out
    // of 5 has to stay.
    bad.connectionTimeout = std::numeric_limits<double>::quiet_NaN();
    store.replace(bad);
    EXPECT_EQ(storedText(key), before);
    bad.connectionTimeout = std::numeric_limits<double>::infinity();
    store.replace(bad);
    EXPECT_EQ(storedText(key), before);
}

namespace {

// The records as these tests build and read them (nlohmann's JSON, the oracle), through the
// program's own reader and writer.
bool savePreferenceRecord(const QString& key, const nlohmann::ordered_json& record) {
    // parseJson returns something that tests true when it fails, hence the early return. The
    // ordered JSON type keeps the keys in the order the test gave them.
    JsonDocument document;
    if (parseJson(QByteArray::fromStdString(record.dump()), document)) return false;
    JsonWriter out;
    out.value(document);
    return ostrel::savePreferenceRecord(key, out);
}

std::optional<nlohmann::json> loadPreferenceRecord(const QString& key) {
    const auto record = ostrel::loadPreferenceRecord(key);
    if (!record) return std::nullopt;
    JsonWriter out;
    out.value(*record);
    // The fallback text is not JSON, so a record that cannot be written makes the parse throw and
    // the test fail, instead of passing as an empty record.
    return nlohmann::json::parse(out.take().value_or("<unwritable>").toStdString());
}

// A missing file gives a marker text, so that a comparison with the earlier contents fails visibly
// and is not mistaken for an empty file.
QByteArray diskBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A settings write cut part-way (a full disk, a quota), wherever it is cut, is reported and
// leaves the settings file on disk byte for byte with nothing beside it; with room again the
// same record is written whole.
TEST_F(SettingsStoreTest, ARecordWriteCutPartWayKeepsTheLastGoodFile) {
    ASSERT_TRUE(savePreferenceRecord(key, nlohmann::ordered_json{{"advertiseLocalName", "Bench"}}));
    const QString file = QSettings().fileName();
    const QByteArray before = diskBytes(file);
    const QString folder = QFileInfo(file).path();
    // Hidden files are listed too, so a temporary file left behind by a failed write would show up
    // in the comparison.
    const QStringList beside = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    // Each cut has to fall inside the write for the save to fail, so the record is made long.
    const nlohmann::ordered_json record{{"advertiseLocalName", std::string(12000, 'n')}};
    for (const qint64 cut : test::kCutOffsets) {
        SCOPED_TRACE(cut);
        bool saved = true;
        {
            // The limit is confined to this block, and the checks after it run without it.
            const test::FileSizeLimit limit(cut);
            saved = savePreferenceRecord(key, record);
        }
        EXPECT_FALSE(saved);
        EXPECT_EQ(diskBytes(file), before);
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), beside);
    }
    // The same record now goes through, which shows that the failures came from the limit and not
    // from the record.
    EXPECT_TRUE(savePreferenceRecord(key, record));
    EXPECT_TRUE(diskBytes(file).contains(QByteArray(12000, 'n')));
}


// A write that fails outright leaves nothing pending: a read afterwards, with a little room on the
// disk again, finds the record stored before and writes nothing.
TEST_F(SettingsStoreTest, AReadAfterAFailedWriteNeverCutsTheFile) {
    const std::string stored(12000, 's');
    ASSERT_TRUE(savePreferenceRecord(key, nlohmann::ordered_json{{"advertiseLocalName", stored}}));
    const QString file = QSettings().fileName();
    const QByteArray before = diskBytes(file);
    const QString folder = QFileInfo(file).path();
    const QStringList beside = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    for (const qint64 cut : test::kCutOffsets) {
        SCOPED_TRACE(cut);
        {
            const test::FileSizeLimit full(0);
            EXPECT_FALSE(savePreferenceRecord(key, nlohmann::ordered_json{{"advertiseLocalName", "Lab"}}));
        }
        // Stays in force for the rest of this round. If the read tried to write the failed "Lab"
        // record after all, that write would meet this limit and the file or its folder would
        // differ below.
        const test::FileSizeLimit little(cut);
        const auto read = loadPreferenceRecord(key);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ((*read)["advertiseLocalName"], stored);
        EXPECT_EQ(diskBytes(file), before);
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), beside);
    }
    // The earlier failures must not block later saves: with the limits gone, the short record
    // replaces the long one.
    EXPECT_TRUE(savePreferenceRecord(key, nlohmann::ordered_json{{"advertiseLocalName", "Lab"}}));
    EXPECT_EQ((*loadPreferenceRecord(key))["advertiseLocalName"], "Lab");
}

} // namespace
