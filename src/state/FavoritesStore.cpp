#include "state/FavoritesStore.h"

#include "state/PreferenceRecord.h"

#include <QStringList>

#include <algorithm>

namespace ostrel {
namespace {

std::optional<QSet<QString>> decodeTextSet(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_array()) return std::nullopt;
    QSet<QString> set;
    for (const auto& element : *it) {
        if (!element.is_string()) return std::nullopt;
        set.insert(QString::fromStdString(element.get<std::string>()));
    }
    return set;
}

nlohmann::ordered_json encodeTextSet(const QSet<QString>& set) {
    // Sorted so that the same marks always give the same text.
    QStringList sorted(set.cbegin(), set.cend());
    std::sort(sorted.begin(), sorted.end());
    auto array = nlohmann::ordered_json::array();
    for (const QString& text : sorted) array.push_back(text.toStdString());
    return array;
}

} // namespace

FavoritesStore::FavoritesStore() : relay(loadFavorites().value_or(State())) {
    bag += relay.asObservable().skip(1).subscribe([](const State& state) { saveFavorites(state); });
}

void FavoritesStore::toggleDevice(const QString& mac) {
    State state = relay.value();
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
    if (!stored || !stored->is_object()) return std::nullopt;
    auto devices = decodeTextSet(*stored, "deviceMacs");
    auto workflows = decodeTextSet(*stored, "workflowNames");
    if (!devices || !workflows) return std::nullopt;
    return State{std::move(*devices), std::move(*workflows)};
}

void FavoritesStore::saveFavorites(const State& state) {
    nlohmann::ordered_json object;
    object["deviceMacs"] = encodeTextSet(state.deviceMacs);
    object["workflowNames"] = encodeTextSet(state.workflowNames);
    savePreferenceRecord(kPreferenceKey, object);
}

QString FavoritesStore::workflowName(const QUrl& url) {
    QString path = url.path();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace ostrel
