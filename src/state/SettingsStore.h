#pragma once

// The user's preferences as one record in a value relay. Every record the store takes after
// construction (`replace`, `update`) is written to the preference store at once; construction
// writes nothing. Everyone reads and follows the relay; only the store writes it.

#include "rx/Disposable.h"
#include "rx/Relay.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

namespace ostrel {

// Colour scheme of the windows. `automatic` follows the system (raw text "auto").
enum class AppAppearance { automatic, light, dark };

inline constexpr std::array<AppAppearance, 3> kAppAppearanceAllCases = {AppAppearance::automatic, AppAppearance::light,
                                                                         AppAppearance::dark};

QString toRaw(AppAppearance appearance);
// Exact, case-sensitive match of the raw texts "auto", "light", "dark".
std::optional<AppAppearance> appAppearanceFromRaw(const QString& raw);

class SettingsStore {
public:
    struct State {
        bool autoReconnect = true;
        bool retryFailedConnections = true;
        double connectionTimeout = 30.0; // seconds
        QString advertiseLocalName = QStringLiteral("Ostrel Mac");
        QStringList advertiseServiceUuids;
        AppAppearance appearance = AppAppearance::light;
        bool autoSyncEnabled = false;

        friend bool operator==(const State&, const State&) = default;
    };

    static inline const QString kPreferenceKey = QStringLiteral("OstrelMac.settings.v1");

    // `initial` is used when nothing usable is stored; the default record otherwise.
    explicit SettingsStore(State initial);
    SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // Created first so that it outlives nothing it holds.
    rx::DisposeBag bag;
    rx::OwnedRelay<State, SettingsStore> relay;

    // Makes `next` the current record, publishes it and saves it at once (even when it equals
    // the current one).
    void replace(State next);
    // Reads the current record, applies `change` and replaces the record with the result.
    // Settings screens edit one field at a time through this.
    void update(const std::function<void(State&)>& change);

    // The stored record, decoded key by key (a missing, null or mistyped key takes its default);
    // none when nothing is stored or the stored text is not a JSON object.
    static std::optional<State> loadSettings();
    // Writes the record; a record that cannot be encoded (a timeout that is not a finite number)
    // is not written and the stored value stays.
    static void saveSettings(const State& state);
};

} // namespace ostrel
