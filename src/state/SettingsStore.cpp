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

std::optional<AppAppearance> appAppearanceFromRaw(const QString& raw) {
    for (AppAppearance a : kAppAppearanceAllCases)
        if (toRaw(a) == raw) return a;
    return std::nullopt;
}

namespace {

using nlohmann::json;

void readBool(const json& object, const char* key, bool& field) {
    auto it = object.find(key);
    if (it != object.end() && it->is_boolean()) field = it->get<bool>();
}

void readText(const json& object, const char* key, QString& field) {
    auto it = object.find(key);
    if (it != object.end() && it->is_string()) field = QString::fromStdString(it->get<std::string>());
}

std::optional<SettingsStore::State> decodeState(const json& object) {
    if (!object.is_object()) return std::nullopt;
    SettingsStore::State state;
    readBool(object, "autoReconnect", state.autoReconnect);
    readBool(object, "retryFailedConnections", state.retryFailedConnections);
    if (auto it = object.find("connectionTimeout"); it != object.end() && it->is_number())
        state.connectionTimeout = it->get<double>();
    readText(object, "advertiseLocalName", state.advertiseLocalName);
    if (auto it = object.find("advertiseServiceUuids"); it != object.end() && it->is_array()) {
        QStringList uuids;
        bool allText = true;
        for (const auto& element : *it) {
            if (!element.is_string()) {
                allText = false;
                break;
            }
            uuids.append(QString::fromStdString(element.get<std::string>()));
        }
        if (allText) state.advertiseServiceUuids = uuids;
    }
    if (auto it = object.find("appearance"); it != object.end() && it->is_string()) {
        if (auto appearance = appAppearanceFromRaw(QString::fromStdString(it->get<std::string>())))
            state.appearance = *appearance;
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
    nlohmann::ordered_json object;
    object["autoReconnect"] = state.autoReconnect;
    object["retryFailedConnections"] = state.retryFailedConnections;
    object["connectionTimeout"] = state.connectionTimeout;
    object["advertiseLocalName"] = state.advertiseLocalName.toStdString();
    auto uuids = nlohmann::ordered_json::array();
    for (const QString& uuid : state.advertiseServiceUuids) uuids.push_back(uuid.toStdString());
    object["advertiseServiceUuids"] = std::move(uuids);
    object["appearance"] = toRaw(state.appearance).toStdString();
    object["autoSyncEnabled"] = state.autoSyncEnabled;
    savePreferenceRecord(kPreferenceKey, object);
}

} // namespace ostrel
