#pragma once

// The devices and saved workflows the user marked as favourites, in a value relay that everyone
// reads and only the operations below write; every change is written to the preference store at
// once. Texts compare exactly (case-sensitive); a workflow is known by its file name only, not
// its folder.

#include "rx/Disposable.h"
#include "rx/Relay.h"

#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

namespace ostrel {

class FavoritesStore {
public:
    struct State {
        QSet<QString> deviceMacs;
        QSet<QString> workflowNames; // last path component, extension included

        friend bool operator==(const State&, const State&) = default;
    };

    static inline const QString kPreferenceKey = QStringLiteral("OstrelMac.favorites.v1");

    FavoritesStore();
    FavoritesStore(const FavoritesStore&) = delete;
    FavoritesStore& operator=(const FavoritesStore&) = delete;

    rx::DisposeBag bag;
    rx::OwnedRelay<State, FavoritesStore> relay;

    // Always publishes: marks an unmarked address, unmarks a marked one.
    void toggleDevice(const QString& mac);
    // Always publishes, keyed by the URL's file name.
    void toggleWorkflow(const QUrl& url);
    // Publishes only when the old name was a favourite.
    void renameWorkflow(const QUrl& from, const QUrl& to);
    // Publishes only when the name was a favourite.
    void removeWorkflow(const QUrl& url);

    // All or nothing: the stored record must be an object with both keys, each an array of
    // strings; anything else gives none.
    static std::optional<State> loadFavorites();
    static void saveFavorites(const State& state);

    // The file name of a workflow URL; a bundle folder's URL may end with a slash.
    static QString workflowName(const QUrl& url);
};

} // namespace ostrel
