/*
 * Checks that favourites, kept as one set of device addresses and one of workflow names, stay in
 * step between the store's relay and the JSON saved under a single preference key. Tests change
 * the store and compare the relay's value with the stored record through the fixture's helpers. A
 * record is planted before the store is built, since that is when it is loaded.
 */
#include "state/FavoritesStore.h"

#include "PreferenceFixture.h"

using namespace ostrel;

namespace {

class FavoritesStoreTest : public test::PreferenceFixture {
protected:
    const QString key = FavoritesStore::kPreferenceKey;

    // Counts what the relay publishes after its replayed current value.
    int publishedAfterStart(FavoritesStore& store, const std::function<void()>& action) {
        // Starts at -1 because subscribing delivers the current value at once and brings it to 0;
        // what is left counts only the changes made by the action.
        int count = -1;
        auto sub = store.relay.subscribe([&](const FavoritesStore::State&) { ++count; });
        action();
        sub.dispose();
        return count;
    }
};

QUrl file(const char* path) { return QUrl::fromLocalFile(QString::fromUtf8(path)); }

} // namespace

TEST_F(FavoritesStoreTest, TogglingADeviceTwiceRestoresTheSetAndWritesEachTime) {
    FavoritesStore store;
    // Building a store without a record must not write one.
    EXPECT_FALSE(isStored(key));
    store.toggleDevice(QStringLiteral("SIM:01"));
    EXPECT_TRUE(store.relay.value().deviceMacs.contains("SIM:01"));
    EXPECT_EQ(storedJson(key)["deviceMacs"], nlohmann::json::array({"SIM:01"}));
    store.toggleDevice(QStringLiteral("SIM:01"));
    EXPECT_TRUE(store.relay.value().deviceMacs.isEmpty());
    // With the last favourite gone the record stays, holding both keys with empty arrays.
    EXPECT_EQ(storedJson(key), nlohmann::json::parse(R"({"deviceMacs":[],"workflowNames":[]})"));
}

TEST_F(FavoritesStoreTest, WorkflowsAreKnownByFileNameOnlyAndCaseSensitively) {
    FavoritesStore store;
    store.toggleWorkflow(file("/a/Heart.ostrel"));
    EXPECT_EQ(store.relay.value().workflowNames, QSet<QString>{"Heart.ostrel"});
    store.toggleWorkflow(file("/b/Heart.ostrel/")); // another folder, and a bundle URL with a slash
    EXPECT_TRUE(store.relay.value().workflowNames.isEmpty());
    store.toggleWorkflow(file("/a/Heart.ostrel"));
    store.toggleWorkflow(file("/a/heart.ostrel"));
    EXPECT_EQ(store.relay.value().workflowNames, (QSet<QString>{"Heart.ostrel", "heart.ostrel"}));
}

TEST_F(FavoritesStoreTest, RenameAndRemovePublishOnlyWhenTheNameWasAFavourite) {
    FavoritesStore store;
    store.toggleWorkflow(file("/w/A.ostrel"));
    store.toggleWorkflow(file("/w/B.ostrel"));
    const QString written = storedText(key);

    EXPECT_EQ(publishedAfterStart(store, [&] { store.renameWorkflow(file("/w/X.ostrel"), file("/w/Y.ostrel")); }), 0);
    EXPECT_EQ(publishedAfterStart(store, [&] { store.removeWorkflow(file("/w/X.ostrel")); }), 0);
    // With the record removed, any write by the rename below would show, even one that saved the
    // same content again.
    QSettings().remove(key);
    store.renameWorkflow(file("/w/X.ostrel"), file("/w/Y.ostrel"));
    EXPECT_FALSE(isStored(key));

    // Onto a name that is already a favourite: one entry for the new name, none for the old.
    EXPECT_EQ(publishedAfterStart(store, [&] { store.renameWorkflow(file("/w/A.ostrel"), file("/z/B.ostrel")); }), 1);
    // A becomes B, which the set already holds, so the two merge into one entry.
    EXPECT_EQ(store.relay.value().workflowNames, QSet<QString>{"B.ostrel"});
    EXPECT_EQ(publishedAfterStart(store, [&] { store.removeWorkflow(file("/q/B.ostrel")); }), 1);
    EXPECT_TRUE(store.relay.value().workflowNames.isEmpty());
    EXPECT_NE(storedText(key), written);
}

TEST_F(FavoritesStoreTest, LoadsAStoredRecordAndCollapsesRepeats) {
    // The repeated "A" becomes one entry, and the unknown key "other" does not make the record
    // invalid.
    plant(key, QStringLiteral(R"({"deviceMacs":["A","A","b"],"workflowNames":["W.ostrel"],"other":1})"));
    FavoritesStore store;
    EXPECT_EQ(store.relay.value().deviceMacs, (QSet<QString>{"A", "b"}));
    EXPECT_EQ(store.relay.value().workflowNames, QSet<QString>{"W.ostrel"});
}

TEST_F(FavoritesStoreTest, AnyBadKeyEmptiesBothSetsAndTheNextChangeOverwritesIt) {
    // In turn: a missing key, a null, a number among the strings, a string in place of an array,
    // an array at the top, and text that is not JSON. The good "A" in the first two is dropped
    // too, as a record loads whole or not at all.
    const char* damaged[] = {
        R"({"deviceMacs":["A"]})",
        R"({"deviceMacs":["A"],"workflowNames":null})",
        R"({"deviceMacs":["A",1],"workflowNames":[]})",
        R"({"deviceMacs":"A","workflowNames":[]})",
        R"(["A"])",
        "garbage",
    };
    for (const char* text : damaged) {
        SCOPED_TRACE(text);
        plant(key, QString::fromUtf8(text));
        FavoritesStore store;
        EXPECT_EQ(store.relay.value(), FavoritesStore::State());
        // Loading leaves the damaged text in place; only a change replaces it.
        EXPECT_EQ(storedText(key), QString::fromUtf8(text));
        store.toggleDevice(QStringLiteral("B"));
        // Holds "B" alone: nothing from the damaged record is carried over into the new one.
        EXPECT_EQ(storedJson(key), nlohmann::json::parse(R"({"deviceMacs":["B"],"workflowNames":[]})"));
    }
}
