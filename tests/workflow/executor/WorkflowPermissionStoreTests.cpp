/*
 * Exercises the store that remembers, per workflow file and node, whether a step is approved or
 * skipped, kept as one JSON record in QSettings. The tests change decisions through a store, then
 * look at the raw JSON or open a second store to see what was kept. A saved decision answers for a
 * node only while a fingerprint of what that node reaches still matches. QSettings outlives each
 * store, so the fixture removes the record before and after every test.
 */
#include "workflow/executor/WorkflowPermissionStore.h"

#include <gtest/gtest.h>

#include "RecordsWrittenBefore.h"

#include <QSettings>

#include <nlohmann/json.hpp>

using namespace ostrel;
using namespace Qt::StringLiterals;
using P = WorkflowNodePermission;

namespace {

// Each call makes a fresh id, so nodes in one test never share a decision. The empty default has
// to be tested before the call, since calling an empty std::function throws.
WorkflowNode gatedNode(WorkflowStepKind kind, const std::function<void(WorkflowStepConfig&)>& configure = {}) {
    WorkflowNode node{QUuid::createUuid(), QPointF(), WorkflowStepConfig(kind)};
    if (configure) configure(node.config.edit());
    return node;
}

// Accepts the record as a string or as bytes. Parsing runs with exceptions off, so a missing or
// broken record comes back as a discarded value that fails is_object() instead of throwing out of
// the test.
nlohmann::json storedJson() {
    const QVariant v = QSettings().value(WorkflowPermissionStore::settingsKey);
    const QByteArray text = v.typeId() == QMetaType::QString ? v.toString().toUtf8() : v.toByteArray();
    return nlohmann::json::parse(text.toStdString(), nullptr, false);
}

class WorkflowPermissionStoreTest : public ::testing::Test {
protected:
    void SetUp() override { QSettings().remove(WorkflowPermissionStore::settingsKey); }
    void TearDown() override { QSettings().remove(WorkflowPermissionStore::settingsKey); }

    // An optional because fileKey gives nothing for a workflow that has no path; here it holds a
    // value, so the tests may dereference it.
    const std::optional<QString> doorKey = WorkflowPermissionStore::fileKey(u"/work/a/Door sensor.ostrel"_s);
};

} // namespace

TEST_F(WorkflowPermissionStoreTest, DecisionsAreSavedAndReadBackByANewStore) {
    const WorkflowNode http = gatedNode(WorkflowStepKind::httpRequest, [](auto& c) { c.httpUrl = u"https://example.com/a"_s; });
    const WorkflowNode csv = gatedNode(WorkflowStepKind::appendCSV, [](auto& c) { c.filePath = u"log.csv"_s; });
    {
        WorkflowPermissionStore store;
        int saves = 0;
        rx::DisposeBag bag;
        // The relay hands its current value to a new subscriber; skip(1) drops that one so that
        // only later changes are counted.
        bag += store.relay.asObservable().skip(1).subscribe([&](const auto&) { ++saves; });
        store.setDecision(P::skip, doorKey, http);
        store.setDecision(P::approve, doorKey, http);
        store.setDecision(P::approve, doorKey, http); // unchanged: still published and saved
        store.setDecision(P::skip, doorKey, csv);
        EXPECT_EQ(saves, 4);
    }
    // Read after the first store is destroyed, so this is what really reached the settings. Four
    // calls leave two entries, since the second decision for the http node replaced its skip.
    const nlohmann::json json = storedJson();
    ASSERT_TRUE(json.is_object());
    const std::string key = doorKey->toStdString();
    EXPECT_EQ(json["files"][key][WorkflowPermissionStore::nodeIdText(http.id).toStdString()], "approve");
    EXPECT_EQ(json["files"][key][WorkflowPermissionStore::nodeIdText(csv.id).toStdString()], "skip");
    EXPECT_EQ(json["files"][key].size(), 2u);

    WorkflowPermissionStore reread;
    WorkflowDocument doc;
    // The log node was never decided, so three nodes in the document give only two decisions.
    doc.nodes = {http, csv, gatedNode(WorkflowStepKind::log)};
    const auto decisions = reread.decisions(doorKey, doc);
    EXPECT_EQ(decisions.size(), 2);
    EXPECT_EQ(decisions.value(WorkflowPermissionStore::nodeIdText(http.id)), P::approve);
    EXPECT_EQ(decisions.value(WorkflowPermissionStore::nodeIdText(csv.id)), P::skip);
    // This text is the key inside the stored record. Another letter case or added braces would
    // leave existing decisions unfound.
    EXPECT_EQ(WorkflowPermissionStore::nodeIdText(http.id), http.id.toString(QUuid::WithoutBraces).toUpper());
}

TEST_F(WorkflowPermissionStoreTest, AWorkflowWithoutAFileHasNoDecisionsAndSavesNothing) {
    WorkflowPermissionStore store;
    const WorkflowNode gps = gatedNode(WorkflowStepKind::gps);
    // Without a file there is no key to store under, so both calls must return without creating
    // even an empty record.
    store.setDecision(P::approve, std::nullopt, gps);
    store.clearDecision(std::nullopt, gps.id);
    EXPECT_FALSE(store.decision(std::nullopt, gps));
    EXPECT_FALSE(QSettings().contains(WorkflowPermissionStore::settingsKey));
    EXPECT_FALSE(WorkflowPermissionStore::fileKey(std::nullopt));
    EXPECT_FALSE(WorkflowPermissionStore::fileKey(QString()));
}

TEST_F(WorkflowPermissionStoreTest, ClearRemovesTheDecisionAndAnEmptiedFileEntry) {
    WorkflowPermissionStore store;
    const WorkflowNode a = gatedNode(WorkflowStepKind::saveToFile);
    const WorkflowNode b = gatedNode(WorkflowStepKind::gps);
    store.setDecision(P::skip, doorKey, a);
    store.setDecision(P::skip, doorKey, b);

    int saves = 0;
    rx::DisposeBag bag;
    bag += store.relay.asObservable().skip(1).subscribe([&](const auto&) { ++saves; });
    store.clearDecision(doorKey, QUuid::createUuid()); // nothing stored: nothing published
    store.clearDecision(u"/elsewhere.ostrel"_s, a.id);
    EXPECT_EQ(saves, 0);

    // Removing a leaves b under the same file, so the file's entry stays. Removing b empties it,
    // and the key then goes from both the decisions and the fingerprints. Each removal publishes
    // once, which makes two.
    store.clearDecision(doorKey, a.id);
    EXPECT_FALSE(store.decision(doorKey, a));
    EXPECT_EQ(store.decision(doorKey, b), P::skip);
    store.clearDecision(doorKey, b.id);
    EXPECT_EQ(saves, 2);
    const nlohmann::json json = storedJson();
    // With no files left the map must still be written as an object; a record whose "files" is an
    // array is disregarded on reading.
    EXPECT_TRUE(json["files"].is_object());
    EXPECT_FALSE(json["files"].contains(doorKey->toStdString())) << "the emptied file's key is gone";
    EXPECT_FALSE(json["reach"].contains(doorKey->toStdString()));
}

TEST_F(WorkflowPermissionStoreTest, DecisionsDoNotCarryOverToAnotherWorkflowOfTheSameName) {
    WorkflowPermissionStore store;
    const WorkflowNode http = gatedNode(WorkflowStepKind::httpRequest, [](auto& c) { c.httpUrl = u"https://x.test"_s; });
    store.setDecision(P::approve, WorkflowPermissionStore::fileKey(u"/work/a/Door sensor.ostrel"_s), http);

    // fileKey tidies the path first: "/work/a/../a/./Door sensor.ostrel/" loses its dot segments
    // and final slash and becomes the key used above. The folder stays part of the key, so the
    // file name alone never matches.
    EXPECT_EQ(store.decision(WorkflowPermissionStore::fileKey(u"/work/a/../a/./Door sensor.ostrel/"_s), http), P::approve)
        << "the same file, written another way";
    EXPECT_FALSE(store.decision(WorkflowPermissionStore::fileKey(u"/work/b/Door sensor.ostrel"_s), http))
        << "a copy in another folder is undecided";
}

TEST_F(WorkflowPermissionStoreTest, ADecisionHoldsOnlyWhileTheNodesReachIsUnchanged) {
    using Change = std::function<void(WorkflowStepConfig&)>;
    // Each row starts from one configuration and applies two edits in turn. The harmless one
    // touches settings outside the fingerprint, such as body, headers, timeout or append mode; the
    // other changes the URL, method, file path or GPS mode.
    struct Case {
        WorkflowStepKind kind;
        Change original;
        Change harmless; // the decision still holds
        Change reach;    // the node now reaches elsewhere: undecided
    };
    const Case cases[] = {
        {WorkflowStepKind::httpRequest, [](auto& c) { c.httpUrl = u"https://api.test/v1"_s; },
         [](auto& c) { c.httpBody = u"{}"_s; c.httpHeaders = u"X-A: 1"_s; },
         [](auto& c) { c.httpUrl = u"https://evil.test/v1"_s; }},
        {WorkflowStepKind::httpRequest, [](auto& c) { c.httpMethod = WorkflowHttpMethod::get; },
         [](auto& c) { c.httpTimeoutSec = 3; }, [](auto& c) { c.httpMethod = WorkflowHttpMethod::delete_; }},
        {WorkflowStepKind::appendCSV, [](auto& c) { c.filePath = u"log.csv"_s; },
         [](auto& c) { c.csvColumns = u"a,b"_s; }, [](auto& c) { c.filePath = u"~/.bashrc"_s; }},
        {WorkflowStepKind::saveToFile, [](auto& c) { c.filePath = u"out.txt"_s; },
         [](auto& c) { c.saveAppend = true; }, [](auto& c) { c.filePath = u"/etc/out.txt"_s; }},
        {WorkflowStepKind::gps, [](auto& c) { c.gpsMode = WorkflowGPSMode::manualInput; },
         [](auto& c) { c.gpsManualLatitude = u"1"_s; }, [](auto& c) { c.gpsMode = WorkflowGPSMode::currentLocation; }},
    };
    WorkflowPermissionStore store;
    for (const Case& k : cases) {
        WorkflowNode node = gatedNode(k.kind, k.original);
        store.setDecision(P::approve, doorKey, node);
        // Edits to this copy must leave node as it was, because node stands for the original reach
        // at the end of the loop.
        WorkflowNode edited = node;
        k.harmless(edited.config.edit());
        EXPECT_EQ(store.decision(doorKey, edited), P::approve) << toRaw(k.kind).toStdString();
        k.reach(edited.config.edit());
        EXPECT_FALSE(store.decision(doorKey, edited)) << toRaw(k.kind).toStdString();
        // A node id holds one decision with one fingerprint. Deciding for the edited node
        // overwrites both, so the earlier configuration is undecided again.
        store.setDecision(P::skip, doorKey, edited);
        EXPECT_EQ(store.decision(doorKey, edited), P::skip);
        EXPECT_FALSE(store.decision(doorKey, node)) << "the old reach is no longer decided";
    }
    // Every row used its own node id, so the first row's entry, last decided for the evil.test
    // URL, is still in the record when it is searched.
    const std::string stored = QSettings().value(WorkflowPermissionStore::settingsKey).toString().toStdString();
    EXPECT_EQ(stored.find("evil.test"), std::string::npos) << "URLs are kept only as digests";
}

TEST_F(WorkflowPermissionStoreTest, DamagedStoredDataIsDisregardedUntilTheFirstChange) {
    const WorkflowNode node = gatedNode(WorkflowStepKind::gps);
    const QString id = WorkflowPermissionStore::nodeIdText(node.id);
    // The texts break at different depths: no JSON at all, no "files", "files" of the wrong type,
    // an unknown decision word, a decision that is not a string, and "reach" of the wrong type.
    // Each must read as an empty state.
    const QString damaged[] = {
        u"not json"_s,
        u"{\"other\":{}}"_s,
        u"{\"files\":[]}"_s,
        u"{\"files\":{\"/a.ostrel\":{\""_s + id + u"\":\"maybe\"}}}"_s,
        u"{\"files\":{\"/a.ostrel\":{\""_s + id + u"\":1}}}"_s,
        u"{\"files\":{},\"reach\":[]}"_s,
    };
    for (const QString& text : damaged) {
        QSettings().setValue(WorkflowPermissionStore::settingsKey, text);
        // The store reads its record when constructed, so the text has to be in the settings
        // before this line. Opening alone must not write anything.
        WorkflowPermissionStore store;
        EXPECT_TRUE(store.relay.value().files.isEmpty()) << text.toStdString();
        EXPECT_EQ(QSettings().value(WorkflowPermissionStore::settingsKey).toString(), text) << "left as it was";
        store.setDecision(P::approve, u"/a.ostrel"_s, node);
        EXPECT_EQ(storedJson()["files"]["/a.ostrel"][id.toStdString()], "approve") << "replaced by the first change";
    }
}

TEST_F(WorkflowPermissionStoreTest, DecisionsWithoutAReachFingerprintAskAgain) {
    // Decisions kept in the plain shape (no fingerprints) are read, but cover no node.
    const WorkflowNode node = gatedNode(WorkflowStepKind::gps);
    const QString id = WorkflowPermissionStore::nodeIdText(node.id);
    QSettings().setValue(WorkflowPermissionStore::settingsKey, u"{\"files\":{\"/a.ostrel\":{\""_s + id + u"\":\"skip\"}}}"_s);
    WorkflowPermissionStore store;
    // The relay shows the record as read, while decision() also demands a matching fingerprint.
    // Code that gates a step has to ask decision(), or this old skip would apply unchecked.
    EXPECT_EQ(store.relay.value().files.value(u"/a.ostrel"_s).value(id), P::skip);
    EXPECT_FALSE(store.decision(u"/a.ostrel"_s, node));
}

// Decisions stored by the program before read the same, in the record and through a new store, and
// the same decisions are stored as the same text.
TEST_F(WorkflowPermissionStoreTest, DecisionsStoredBeforeReadTheSameAndAreWrittenTheSame) {
    WorkflowPermissionStore::State state;
    const QString sensor = u"/home/user/Ostrel/Sensor Log.ostrel"_s;
    // Only one of the three decisions has a fingerprint and the second file has none, so the
    // format must cope with a partly filled "reach". The other path holds a non-ASCII letter to
    // cover its encoding.
    state.files[sensor] = {{u"0A1B2C3D-0000-4000-8000-00000000000A"_s, P::approve}, {u"0A1B2C3D-0000-4000-8000-00000000000B"_s, P::skip}};
    state.files[u"/home/user/\u00dcbung.json"_s] = {{u"0A1B2C3D-0000-4000-8000-00000000000C"_s, P::approve}};
    state.reach[sensor] = {{u"0A1B2C3D-0000-4000-8000-00000000000A"_s, u"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"_s}};

    const test::RecordWrittenBefore<WorkflowPermissionStore::State> stored[] = {{"permissions-before.json", state}};
    test::expectReadAndWrittenTheSame(QStringLiteral(OSTREL_EXECUTOR_FIXTURES), stored, WorkflowPermissionStore::decode,
                                      WorkflowPermissionStore::encode);
    // The same fixture also goes in through the settings, which covers the constructor's reading
    // as well as decode on its own.
    QSettings().setValue(WorkflowPermissionStore::settingsKey,
                         QString::fromUtf8(test::fixtureBytes(QStringLiteral(OSTREL_EXECUTOR_FIXTURES "/permissions-before.json"))));
    EXPECT_EQ(WorkflowPermissionStore().relay.value(), state);
}
