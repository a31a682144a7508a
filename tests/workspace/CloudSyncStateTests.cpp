/*
 * Checks the JSON form of the cloud sync state and of the sync target, and what happens to the
 * state file when loading or saving goes wrong. fullState() and kFullStateText hold the same state
 * as an object and as text; tests compare one with the other or damage the text in one place. The
 * tests of failing saves first put a good file on disk, then make a later save fail and check that
 * the old bytes are still there. The target tests go through nlohmann::json, so a second JSON
 * library judges what is written.
 */
#include "workspace/CloudSyncState.h"
#include "workspace/CloudSyncStatus.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "WriteFailures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ostrel {
namespace {

// Milliseconds default to 0 because the state file holds whole seconds; a date with a fraction
// would not compare equal after a save and load.
QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

// A file that can't be opened gives a marker text, so a missing file never compares equal to an
// empty one.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Returns void because ASSERT_TRUE needs it; a failed assertion leaves this helper but not the
// calling test. The bytes are on disk once f closes at the end.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Fills both optional values and every container. It must be kept in step with kFullStateText,
// since the tests compare the two byte for byte.
CloudSyncState fullState() {
    CloudSyncState s;
    s.targetFolderId = QStringLiteral("folder-1");
    // Added before "Alpha" on purpose of order: the text lists Alpha first, so its order comes
    // from sorting and not from insertion. The two dates of an entry differ by a second, so
    // swapped fields would be noticed.
    s.entries[QStringLiteral("Sensor Log.ostrel")] =
        CloudSyncEntry{QStringLiteral("drive-b"), utc(2025, 3, 4, 5, 6, 7), utc(2025, 3, 4, 5, 6, 8)};
    s.entries[QStringLiteral("Alpha.ostrel")] =
        CloudSyncEntry{QStringLiteral("drive-a"), utc(2024, 1, 2, 3, 4, 5), utc(2024, 1, 2, 3, 4, 6)};
    s.lastSyncAt = utc(2025, 3, 5, 0, 0, 0);
    // The UUID is given here in lower case with braces, while the file holds it in upper case
    // without them.
    s.pendingConflicts.append(SyncConflict{QUuid(QStringLiteral("{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}")),
                                           QStringLiteral("Alpha.ostrel"), QStringLiteral("drive-a"),
                                           utc(2025, 3, 4, 9, 7, 0), utc(2025, 3, 4, 10, 0, 0)});
    s.tombstones[QStringLiteral("Old.ostrel")] = CloudSyncTombstone{QStringLiteral("drive-o"), utc(2025, 1, 1, 12, 0, 0)};
    return s;
}

// Keys are sorted at each level, the indent is two spaces and no newline follows the last brace.
// All of this counts, as the comparison is between exact texts.
const char* const kFullStateText = R"({
  "entries": {
    "Alpha.ostrel": {
      "driveFileId": "drive-a",
      "lastDriveModifiedTime": "2024-01-02T03:04:05Z",
      "lastLocalModifiedAt": "2024-01-02T03:04:06Z"
    },
    "Sensor Log.ostrel": {
      "driveFileId": "drive-b",
      "lastDriveModifiedTime": "2025-03-04T05:06:07Z",
      "lastLocalModifiedAt": "2025-03-04T05:06:08Z"
    }
  },
  "lastSyncAt": "2025-03-05T00:00:00Z",
  "pendingConflicts": [
    {
      "driveFileId": "drive-a",
      "id": "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9",
      "localModifiedAt": "2025-03-04T09:07:00Z",
      "localName": "Alpha.ostrel",
      "remoteModifiedAt": "2025-03-04T10:00:00Z"
    }
  ],
  "targetFolderId": "folder-1",
  "tombstones": {
    "Old.ostrel": {
      "deletedAt": "2025-01-01T12:00:00Z",
      "driveFileId": "drive-o"
    }
  }
})";

TEST(CloudSyncStateFile, WritesSortedPrettyTextAndReadsItBack) {
    const CloudSyncState state = fullState();
    EXPECT_EQ(encodeSyncState(state).toStdString(), kFullStateText);
    // Decodes the fixed text and not the encoder's output, so a mistake shared by writer and
    // reader can't cancel itself out.
    auto decoded = decodeSyncState(kFullStateText);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, state);
}

TEST(CloudSyncStateFile, EmptyStateHasExactlyTheThreeRequiredKeys) {
    const auto json = nlohmann::json::parse(encodeSyncState(CloudSyncState{}).toStdString());
    std::vector<std::string> keys;
    // nlohmann::json iterates object keys in sorted order, so the expected list is alphabetical
    // whatever the order in the text.
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"entries", "pendingConflicts", "tombstones"}));
    EXPECT_TRUE(json["entries"].empty());
    EXPECT_TRUE(json["pendingConflicts"].is_array());
}

TEST(CloudSyncStateFile, AnyDefectGivesTheEmptyStateAndLeavesTheFile) {
    const std::string valid = kFullStateText;
    // Changes the first occurrence in a fresh copy of the valid text. The searched text must occur
    // there: otherwise find gives npos and replace throws std::out_of_range.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = valid;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    // Each case is wrong in one respect, and one defect is enough to discard everything: an entry
    // without its driveFileId also costs the intact Alpha entry. Dates must be real ones in whole
    // seconds with a zone, so 30 February is refused.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty file", ""},
        {"not JSON", "entries: none"},
        {"top level array", "[]"},
        {"no tombstones", R"({"entries": {}, "pendingConflicts": []})"},
        {"no entries", R"({"pendingConflicts": [], "tombstones": {}})"},
        {"no pendingConflicts", R"({"entries": {}, "tombstones": {}})"},
        {"entries null", R"({"entries": null, "pendingConflicts": [], "tombstones": {}})"},
        {"fraction of a second", replaced("2025-03-05T00:00:00Z", "2025-03-04T05:06:07.250Z")},
        {"date without zone", replaced("2025-03-05T00:00:00Z", "2025-03-05T00:00:00")},
        {"impossible date", replaced("2025-03-05T00:00:00Z", "2025-02-30T00:00:00Z")},
        {"offset of a whole day", replaced("2025-03-05T00:00:00Z", "2025-03-05T00:00:00+24:00")},
        {"bad UUID", replaced("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9", "not-a-uuid")},
        {"UUID in braces", replaced("\"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9\"", "\"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}\"")},
        {"target of the wrong type", replaced("\"folder-1\"", "17")},
        {"entry missing a key", replaced("\"driveFileId\": \"drive-b\",", "")},
        {"conflict missing its name", replaced("\"localName\": \"Alpha.ostrel\",", "")},
        {"tombstone of the wrong type", replaced("\"drive-o\"", "[]")},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(cloudSyncStateFileName());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = QByteArray::fromStdString(c.text);
        writeAll(path, bytes);
        EXPECT_TRUE(loadSyncState(path).isEmpty());
        // Loading must not write: a file that can't be understood stays on disk exactly as it was.
        EXPECT_EQ(readAll(path), bytes);
    }
    // A missing file gives the same empty state as a damaged one, so the result alone doesn't tell
    // a caller which it was.
    EXPECT_TRUE(loadSyncState(dir.filePath(QStringLiteral("missing.json"))).isEmpty());
    // A folder under the file's name is no state file either.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.json")));
    EXPECT_TRUE(loadSyncState(dir.filePath(QStringLiteral("folder.json"))).isEmpty());
}

TEST(CloudSyncStateFile, NullOptionalsReadAsAbsentAndAreLeftOutWhenSaved) {
    // Null is accepted for the two optional values only; "entries": null is a defect in the test
    // above.
    auto decoded = decodeSyncState(
        R"({"entries": {}, "lastSyncAt": null, "pendingConflicts": [], "targetFolderId": null, "tombstones": {}})");
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->targetFolderId);
    EXPECT_FALSE(decoded->lastSyncAt);
    const QByteArray saved = encodeSyncState(*decoded);
    EXPECT_FALSE(saved.contains("lastSyncAt"));
    EXPECT_FALSE(saved.contains("targetFolderId"));
    EXPECT_FALSE(saved.contains("null"));
}

TEST(CloudSyncStateFile, ResavingTruncatesDatesAndDropsUnknownKeys) {
    QTemporaryDir dir;
    const QString path = dir.filePath(cloudSyncStateFileName());
    CloudSyncState state = fullState();
    // With 999 milliseconds, rounding would give 03:04:07. The comparison with fullState() below
    // holds only if the time is cut to 03:04:06.
    state.entries[QStringLiteral("Alpha.ostrel")].lastLocalModifiedAt = utc(2024, 1, 2, 3, 4, 6, 999);
    auto text = nlohmann::json::parse(encodeSyncState(state).toStdString());
    // Unknown keys, here one at the top and one inside an entry, don't make the file invalid, but
    // they are not kept: the next save writes the known keys alone.
    text["futureKey"] = 1;
    text["entries"]["Alpha.ostrel"]["extra"] = "x";
    writeAll(path, QByteArray::fromStdString(text.dump(2)));

    const CloudSyncState loaded = loadSyncState(path);
    EXPECT_EQ(loaded, fullState()); // the milliseconds were never written
    ASSERT_TRUE(saveSyncState(loaded, path));
    EXPECT_EQ(readAll(path).toStdString(), kFullStateText);
}

TEST(CloudSyncStateFile, AFailedSaveKeepsTheOldFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(cloudSyncStateFileName());
    ASSERT_TRUE(saveSyncState(fullState(), path));
    const QByteArray before = readAll(path);

    // Saving doesn't create missing parent folders; it fails.
    EXPECT_FALSE(saveSyncState(CloudSyncState{}, dir.filePath(QStringLiteral("no/such/folder/state.json"))));
    // A folder in the file's place cannot be replaced by a file.
    const QString blocked = dir.filePath(QStringLiteral("blocked.json"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("blocked.json")));
    EXPECT_FALSE(saveSyncState(CloudSyncState{}, blocked));
    EXPECT_EQ(readAll(path), before);
    // The two entries are the state file and the "blocked.json" folder. Hidden names count as
    // well, so a temporary file left by either failed save would raise the number.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);
}

// A save cut part-way, wherever it is cut, fails with the system's reason and keeps the old file
// byte for byte, with nothing beside it.
TEST(CloudSyncStateFile, ASaveCutPartWayKeepsTheOldFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(cloudSyncStateFileName());
    ASSERT_TRUE(saveSyncState(CloudSyncState{}, path));
    const QByteArray before = readAll(path);
    CloudSyncState big = fullState();
    // Adds a hundred copies of the first entry under new names, only to make the text long.
    for (int i = 0; i < 100; ++i) big.entries[QStringLiteral("Workflow %1.ostrel").arg(i)] = big.entries.begin()->second;
    // The text must be longer than the cuts; one that fitted under a limit would be saved, and the
    // loop expects each save to fail.
    ASSERT_GT(encodeSyncState(big).size(), 10000);
    for (const qint64 cut : test::kCutOffsets) {
        SCOPED_TRACE(cut);
        rx::Result<rx::Unit> saved = rx::Unit{};
        {
            // Only the save runs under the limit. It ends with the block, before the folder is
            // read and any message is printed.
            const test::FileSizeLimit limit(cut);
            saved = saveSyncState(big, path);
        }
        ASSERT_FALSE(saved);
        EXPECT_TRUE(saved.error().message.endsWith(": File too large")) << saved.error().message.toStdString();
        EXPECT_EQ(readAll(path), before);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{cloudSyncStateFileName()});
    }
}

// The same on a file system that runs out of space: the new state competes with the old one for
// the room, and the old one stays whole until the new one is.
TEST(CloudSyncStateFile, AFullFileSystemKeepsTheOldFile) {
    CloudSyncState big = fullState();
    for (int i = 0; i < 100; ++i) big.entries[QStringLiteral("Workflow %1.ostrel").arg(i)] = big.entries.begin()->second;
    // The new text is over 10000 bytes, as the test above checks for the same state, so it fits
    // into none of these rooms.
    for (const qint64 room : {qint64(0), qint64(4096), qint64(8192)}) {
        SCOPED_TRACE(room);
        // Each round gets its own file system, so the filling of one round doesn't reach the next.
        test::SmallFileSystem disk(256);
        // GTEST_SKIP returns from the whole test, not just from this round.
        if (!disk.mounted()) GTEST_SKIP() << "this machine lets no test mount a file system";
        const QString path = disk.file(cloudSyncStateFileName());
        // Has to come before the filling, because this first save needs room itself.
        ASSERT_TRUE(saveSyncState(CloudSyncState{}, path));
        const QByteArray before = readAll(path);
        disk.fillLeaving(room);
        const rx::Result<rx::Unit> saved = saveSyncState(big, path);
        ASSERT_FALSE(saved);
        EXPECT_TRUE(saved.error().message.endsWith(": No space left on device")) << saved.error().message.toStdString();
        EXPECT_EQ(readAll(path), before);
        EXPECT_EQ(disk.entries(), QStringList{cloudSyncStateFileName()});
        disk.empty();
        // The same save succeeds once there is room, so the failed one left nothing behind that
        // blocks later saves.
        ASSERT_TRUE(saveSyncState(big, path));
        EXPECT_EQ(loadSyncState(path).entries.size(), big.entries.size());
    }
}

TEST(CloudSyncStateFile, DateTexts) {
    // Milliseconds are cut off, not rounded: 7.999 seconds become 07.
    EXPECT_EQ(syncDateText(utc(2025, 3, 4, 5, 6, 7, 999)), QStringLiteral("2025-03-04T05:06:07Z"));
    EXPECT_EQ(parseSyncDate(QStringLiteral("2025-03-04T07:06:07+02:00")), utc(2025, 3, 4, 5, 6, 7));
    EXPECT_EQ(parseSyncDate(QStringLiteral("2025-03-04T03:06:07-02:00")), utc(2025, 3, 4, 5, 6, 7));
    // 23:59 is the largest offset tried that is accepted. Taking it from 05:05:07 on 5 March gives
    // 05:06:07 on 4 March.
    EXPECT_EQ(parseSyncDate(QStringLiteral("2025-03-05T05:05:07+23:59")), utc(2025, 3, 4, 5, 6, 7));
    for (const char* bad : {"2025-03-04 05:06:07Z", "2025-03-04T05:06Z", "2025-03-04T05:06:07.1Z", "2025-03-04T25:06:07Z",
                            "2025-03-05T05:06:07+24:00", "2025-03-03T05:06:07-24:00", "2025-03-04T06:06:07+00:60",
                            "\u0662\u0660\u0662\u0665-03-04T05:06:07Z", ""}) {
        EXPECT_FALSE(parseSyncDate(QString::fromUtf8(bad))) << bad;
    }
}

// The target's JSON as the oracle library reads it, and a target read from the oracle's JSON.
nlohmann::json targetJson(const CloudSyncTarget& target) {
    JsonWriter out;
    target.writeJson(out);
    // If the writer reports an error, the replacement text is no JSON, so parse throws and the
    // test fails.
    return nlohmann::json::parse(out.take().value_or("<unwritable>").toStdString());
}

rx::Result<CloudSyncTarget> targetFromJson(const nlohmann::json& json) {
    JsonDocument document;
    // parseJson returns something that tests true on failure and hands the parsed document back
    // through its second argument.
    if (parseJson(QByteArray::fromStdString(json.dump()), document)) return Error{};
    return CloudSyncTarget::fromJson(document);
}

TEST(CloudSyncTargetJson, ExactlyOneKnownKey) {
    using nlohmann::json;
    const auto shared = CloudSyncTarget::shared(QStringLiteral("f1"), QStringLiteral("Team"));
    // Both sides are compared as parsed JSON, so key order and spacing don't matter here, unlike
    // in the state file.
    EXPECT_EQ(targetJson(shared), json::parse(R"({"shared": {"folderId": "f1", "displayName": "Team"}})"));
    EXPECT_EQ(targetJson(CloudSyncTarget::userPrivate()), json::parse(R"({"userPrivate": {}})"));
    for (const auto& target : {shared, CloudSyncTarget::userPrivate()}) {
        auto back = targetFromJson(targetJson(target));
        ASSERT_TRUE(back);
        EXPECT_EQ(back.value(), target);
    }
    // Two known keys, no key and one unknown key all give the same message. An unknown key is not
    // counted, so "teamDrive" alone amounts to none.
    for (const char* text : {R"({"shared": {"folderId": "f", "displayName": "d"}, "userPrivate": {}})", R"({})",
                             R"({"teamDrive": {}})"}) {
        auto r = targetFromJson(json::parse(text));
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error().message, QStringLiteral("Invalid number of keys found, expected one.")) << text;
    }
    // The one key is right, but its object lacks displayName, and that fails too.
    EXPECT_FALSE(targetFromJson(json::parse(R"({"shared": {"folderId": "f"}})")));
}

} // namespace
} // namespace ostrel
