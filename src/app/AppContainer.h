#pragma once

// The composition root: builds every long-lived service once, in a fixed order, and owns it for
// the life of the process. Every screen receives its services from here through the main window;
// nothing else constructs them. Besides building, it binds the auto-sync setting to the sync
// engine and registers the application's fonts.
//
// Built on the main thread, once, by the application shell.

#include "account/AccountStore.h"
#include "state/WorkflowDeviceCatalog.h"
#include "ble/BLEDevice.h"
#include "ble/BLESimulator.h"
#include "rx/Disposable.h"
#include "rx/Scheduler.h"
#include "state/AppBloc.h"
#include "state/FavoritesStore.h"
#include "state/SettingsStore.h"
#include "workspace/GoogleAuthStore.h"
#include "workspace/WorkflowWorkspace.h"
#include "workspace/WorkspaceCloudSync.h"

#include <functional>
#include <memory>

namespace ostrel {

class PlaceSearch;
class TileSource;

class AppContainer {
public:
    // What tests (and the start-up benchmark) swap; the application uses the defaults.
    struct Options {
        // The real Bluetooth side; null: the platform's central.
        std::function<std::shared_ptr<BLEDevice>()> makeCentral;
        // Empty: the default workspace folder.
        QString workspaceFolder;
        rx::SchedulerPtr scheduler = rx::mainScheduler();
        // Where the account's session is kept; null: the desktop's keychain.
        std::shared_ptr<AccountKeychainPlatform> accountKeychain;
        // Whether the account store reads the stored session while the root is built, and waits
        // for it. The application shell leaves the read until its window is out.
        bool readStoredSessionNow = true;
    };

    // The map picker's tile server and place search (OpenStreetMap-style services over HTTPS).
    static inline const QString mapTileURLTemplate = QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png");
    static inline const QString mapAttribution = QStringLiteral("\u00A9 OpenStreetMap contributors");
    static inline const QString placeSearchEndpoint = QStringLiteral("https://nominatim.openstreetmap.org/search");

    // The defaults of the settings record used when nothing usable is stored.
    static SettingsStore::State initialSettings();

    AppContainer();
    explicit AppContainer(Options options);
    AppContainer(const AppContainer&) = delete;
    AppContainer& operator=(const AppContainer&) = delete;

    rx::DisposeBag bag;
    std::shared_ptr<BLEDevice> bleDevice; // the router
    std::shared_ptr<BLESimulator> simulator;
    std::shared_ptr<SettingsStore> settings;
    std::shared_ptr<AccountStore> account;
    std::shared_ptr<FavoritesStore> favorites;
    std::shared_ptr<GoogleAuthStore> googleAuth;
    std::shared_ptr<AppBloc> appBloc;
    WorkflowWorkspacePtr workflowWorkspace;
    std::shared_ptr<WorkflowDeviceCatalog> workflowCatalog;
    WorkspaceCloudSyncPtr cloudSync;
    std::shared_ptr<TileSource> mapTiles;
    std::shared_ptr<PlaceSearch> placeSearch;

    // The auto-sync binding's receiver: hands a changed setting to the sync engine, if it exists.
    void setAutoSync(bool enabled);

private:
    std::weak_ptr<WorkspaceCloudSync> m_weakCloudSync;
};

} // namespace ostrel
