/*
 * Holds the preferences record in memory and mirrors it to the settings file as JSON. The stored
 * record is decoded before the relay is built, so the relay starts with it; from then on a
 * subscription on the relay encodes and writes what is published. Changing the record therefore
 * means only feeding the relay. The key names are spelled out once for decoding and once for
 * encoding: a name changed on one side alone makes that field fall back to its default at the next
 * start.
 */
#include "state/SettingsStore.h"

#include "state/PreferenceRecord.h"

#include <cmath>

namespace ostrel {

QString toRaw(AppAppearance appearance) {
    switch (appearance) {
    case AppAppearance::automatic: return QStringLiteral("auto");
    case AppAppearance::light: return QStringLiteral("light");
    case AppAppearance::dark: return QStringLiteral("dark");
    }
    return {};
}

// Searches through toRaw, so both directions share one list of texts. A new enumerator is
// recognised only once kAppAppearanceAllCases holds it.
std::optional<AppAppearance> appAppearanceFromRaw(const QString& raw) {
    for (AppAppearance a : kAppAppearanceAllCases)
        if (toRaw(a) == raw) return a;
    return std::nullopt;
}

namespace {

// Leaves `field` as it was when the key is absent or not a boolean: a stored 1 does not count as
// true.
void readBool(const JsonValue& object, const char* key, bool& field) {
    if (const JsonValue* v = jsonMember(object, key); v && v->IsBool()) field = v->GetBool();
}

void readText(const JsonValue& object, const char* key, QString& field) {
    if (auto text = jsonTextMember(object, key)) field = *text;
}

// Starts from a default State and overwrites what it can read: {"connectionTimeout": 5,
// "autoReconnect": "no"} gives a timeout of 5 and leaves autoReconnect true.
std::optional<SettingsStore::State> decodeState(const JsonValue& object) {
    if (!object.IsObject()) return std::nullopt;
    SettingsStore::State state;
    readBool(object, "autoReconnect", state.autoReconnect);
    readBool(object, "retryFailedConnections", state.retryFailedConnections);
    if (const JsonValue* v = jsonMember(object, "connectionTimeout"); v && v->IsNumber())
        state.connectionTimeout = v->GetDouble();
    readText(object, "advertiseLocalName", state.advertiseLocalName);
    // The list is taken whole or not at all: one element that is not text leaves the default list,
    // while an empty array is a valid empty list.
    if (const JsonValue* v = jsonMember(object, "advertiseServiceUuids"); v && v->IsArray()) {
        QStringList uuids;
        bool allText = true;
        for (const JsonValue& element : v->GetArray()) {
            if (!element.IsString()) {
                allText = false;
                break;
            }
            uuids.append(jsonText(element));
        }
        if (allText) state.advertiseServiceUuids = uuids;
    }
    if (auto raw = jsonTextMember(object, "appearance")) {
        if (auto appearance = appAppearanceFromRaw(*raw)) state.appearance = *appearance;
    }
    readBool(object, "autoSyncEnabled", state.autoSyncEnabled);
    return state;
}

} // namespace

SettingsStore::SettingsStore(State initial) : relay(loadSettings().value_or(std::move(initial))) {
    // Skip the replayed current value: only real changes are written.
    bag += relay.asObservable().skip(1).subscribe([](const State& state) { saveSettings(state); });
}

SettingsStore::SettingsStore() : SettingsStore(State()) {}

void SettingsStore::replace(State next) { relay.accept(std::move(next)); }

// `change` edits a copy, so several fields set in one call are published and saved once. It must
// not call replace or update itself: the copy made beforehand would overwrite that result.
void SettingsStore::update(const std::function<void(State&)>& change) {
    State next = relay.value();
    change(next);
    replace(std::move(next));
}

std::optional<SettingsStore::State> SettingsStore::loadSettings() {
    auto stored = loadPreferenceRecord(kPreferenceKey);
    if (!stored) return std::nullopt;
    return decodeState(*stored);
}

void SettingsStore::saveSettings(const State& state) {
    // JSON has no infinity or NaN; such a record cannot be encoded and is not written.
    if (!std::isfinite(state.connectionTimeout)) return;
    JsonWriter record;
    record.beginObject()
        .member("autoReconnect", state.autoReconnect)
        .member("retryFailedConnections", state.retryFailedConnections)
        .member("connectionTimeout", state.connectionTimeout)
        .member("advertiseLocalName", state.advertiseLocalName);
    record.key("advertiseServiceUuids").beginArray();
    for (const QString& uuid : state.advertiseServiceUuids) record.text(uuid);
    record.endArray();
    record.member("appearance", toRaw(state.appearance)).member("autoSyncEnabled", state.autoSyncEnabled).endObject();
    savePreferenceRecord(kPreferenceKey, record);
}

} // namespace ostrel
