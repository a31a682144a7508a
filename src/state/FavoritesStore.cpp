/*
 * Holds the favourites in a relay that is filled from the preference store at construction. The
 * four operations that change marks edit a copy of the state and publish it whole; the
 * constructor's subscription then saves it, so none of them saves by itself. Loading takes both
 * lists or neither.
 */
#include "state/FavoritesStore.h"

#include "state/PreferenceRecord.h"

#include <QStringList>

#include <algorithm>

namespace ostrel {
namespace {

// One element that is not a string rejects the whole list, as does a missing key. An empty array
// is valid and gives an empty set; repeated texts become one.
std::optional<QSet<QString>> decodeTextSet(const JsonValue& object, const char* key) {
    const JsonValue* array = jsonMember(object, key);
    if (!array || !array->IsArray()) return std::nullopt;
    QSet<QString> set;
    for (const JsonValue& element : array->GetArray()) {
        if (!element.IsString()) return std::nullopt;
        set.insert(jsonText(element));
    }
    return set;
}

void writeTextSet(JsonWriter& out, const char* key, const QSet<QString>& set) {
    // Sorted so that the same marks always give the same text.
    QStringList sorted(set.cbegin(), set.cend());
    std::sort(sorted.begin(), sorted.end());
    out.key(key).beginArray();
    for (const QString& text : sorted) out.text(text);
    out.endArray();
}

} // namespace

FavoritesStore::FavoritesStore() : relay(loadFavorites().value_or(State())) {
    // A new subscriber first hears the current value. Skipping it keeps construction from writing
    // back what was just loaded, or empty lists when nothing could be loaded.
    bag += relay.asObservable().skip(1).subscribe([](const State& state) { saveFavorites(state); });
}

void FavoritesStore::toggleDevice(const QString& mac) {
    State state = relay.value();
    // `remove` tells whether the address was there, so one call both tests and unmarks it.
    if (!state.deviceMacs.remove(mac)) state.deviceMacs.insert(mac);
    relay.accept(std::move(state));
}

void FavoritesStore::toggleWorkflow(const QUrl& url) {
    const QString name = workflowName(url);
    State state = relay.value();
    if (!state.workflowNames.remove(name)) state.workflowNames.insert(name);
    relay.accept(std::move(state));
}

void FavoritesStore::renameWorkflow(const QUrl& from, const QUrl& to) {
    State state = relay.value();
    // A workflow that was not marked stays unmarked under its new name. If the new name is marked
    // already, the set simply keeps one mark.
    if (!state.workflowNames.remove(workflowName(from))) return;
    state.workflowNames.insert(workflowName(to));
    relay.accept(std::move(state));
}

void FavoritesStore::removeWorkflow(const QUrl& url) {
    State state = relay.value();
    if (!state.workflowNames.remove(workflowName(url))) return;
    relay.accept(std::move(state));
}

std::optional<FavoritesStore::State> FavoritesStore::loadFavorites() {
    auto stored = loadPreferenceRecord(kPreferenceKey);
    if (!stored) return std::nullopt;
    auto devices = decodeTextSet(*stored, "deviceMacs");
    auto workflows = decodeTextSet(*stored, "workflowNames");
    if (!devices || !workflows) {
        // Kept before the next mark replaces it.
        keepDamagedPreferenceRecord(kPreferenceKey,
                                    QStringLiteral("it does not hold both a list of devices and a list of workflows"));
        return std::nullopt;
    }
    return State{std::move(*devices), std::move(*workflows)};
}

void FavoritesStore::saveFavorites(const State& state) {
    JsonWriter record;
    record.beginObject();
    writeTextSet(record, "deviceMacs", state.deviceMacs);
    writeTextSet(record, "workflowNames", state.workflowNames);
    record.endObject();
    savePreferenceRecord(kPreferenceKey, record);
}

// For "/flows/a.json/" the trailing slash is dropped, the last remaining slash is at index 6, and
// the text from index 7 is "a.json". A path without a slash is returned whole, since -1 + 1 is 0;
// "/" alone gives an empty name.
QString FavoritesStore::workflowName(const QUrl& url) {
    QString path = url.path();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace ostrel
