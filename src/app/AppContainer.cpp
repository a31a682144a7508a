#include "app/AppContainer.h"

#include "ble/BLECentralImpl.h"
#include "ble/BLEDeviceRouter.h"
#include "ble/RandomResponder.h"
#include "ui/inspector/PlaceSearch.h"
#include "ui/inspector/TileSource.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/ToastCenter.h"
#include "workspace/GoogleDriveClient.h"
#include "workspace/ToastPresenter.h"

#include <QStandardPaths>

namespace ostrel {

namespace {

// The workspace's messages go to the application-wide toast centre, timed by their length.
class ToastCenterPresenter final : public ToastPresenter {
public:
    void show(const QString& message, const QString& symbol) override { ToastCenter::shared()->show(message, symbol); }
};

} // namespace

SettingsStore::State AppContainer::initialSettings() {
    SettingsStore::State s;
    s.autoReconnect = true;
    s.retryFailedConnections = true;
    s.connectionTimeout = 30.0;
    s.advertiseLocalName = QStringLiteral("Ostrel Mac");
    s.advertiseServiceUuids = {};
    s.appearance = AppAppearance::light;
    s.autoSyncEnabled = false;
    return s;
}

AppContainer::AppContainer() : AppContainer(Options{}) {}

AppContainer::AppContainer(Options options) {
    // The order matters: each step uses only what the steps before it built, and the saved
    // workflows are listed before the catalogue, the sync engine or any view exists. The listing
    // runs on a pool thread while the steps that do not need it go on.
    bag = rx::DisposeBag();
    std::shared_ptr<BLEDevice> central =
        options.makeCentral ? options.makeCentral() : std::make_shared<BLECentralImpl>();
    auto responder = std::make_shared<RandomResponder>(4, 1.0);
    simulator = std::make_shared<BLESimulator>(responder, options.scheduler);
    bleDevice = std::make_shared<BLEDeviceRouter>(central, simulator);

    WorkflowWorkspace::Services workspaceServices;
    workspaceServices.bleDevice = bleDevice;
    workspaceServices.toasts = std::make_shared<ToastCenterPresenter>();
    workspaceServices.workspaceFolder = options.workspaceFolder;
    workspaceServices.scheduler = options.scheduler;
    workflowWorkspace = WorkflowWorkspace::createListingAside(std::move(workspaceServices));

    settings = std::make_shared<SettingsStore>(initialSettings());
    AccountStore::Options accountOptions;
    accountOptions.keychain = options.accountKeychain;
    accountOptions.readAtConstruction = options.readStoredSessionNow;
    account = std::make_shared<AccountStore>(std::move(accountOptions));
    favorites = std::make_shared<FavoritesStore>();
    googleAuth = std::make_shared<GoogleAuthStore>();
    appBloc = std::make_shared<AppBloc>(bleDevice, settings, options.scheduler);

    // Nothing is fetched until a map picker opens.
    HttpsTileFetcher::Options tileOptions;
    tileOptions.urlTemplate = mapTileURLTemplate;
    tileOptions.userAgent = mapUserAgent();
    tileOptions.cacheFolder =
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/map-tiles");
    mapTiles = std::make_shared<TileSource>(std::make_shared<HttpsTileFetcher>(std::move(tileOptions)));
    HttpsPlaceSearch::Options searchOptions;
    searchOptions.endpoint = QUrl(placeSearchEndpoint);
    searchOptions.userAgent = mapUserAgent();
    searchOptions.scheduler = options.scheduler;
    placeSearch = std::make_shared<HttpsPlaceSearch>(std::move(searchOptions));

    registerBundledFonts();

    workflowWorkspace->finishListing();
    workflowCatalog = std::make_shared<WorkflowDeviceCatalog>(bleDevice, options.scheduler);
    auto drive = std::make_shared<GoogleDriveClient>(googleAuth);
    cloudSync = WorkspaceCloudSync::create(googleAuth, drive, workflowWorkspace, options.scheduler);
    m_weakCloudSync = cloudSync;

    // The first value is the setting at construction, so a stored "on" starts auto-sync here.
    std::weak_ptr<WorkspaceCloudSync> weakSync = cloudSync;
    bag += settings->relay.asObservable()
               .map([](const SettingsStore::State& s) { return s.autoSyncEnabled; })
               .distinctUntilChanged()
               .observeOnMain()
               .subscribe([weakSync](const bool& enabled) {
                   if (auto engine = weakSync.lock()) engine->setAutoSyncEnabled(enabled);
               });
}

void AppContainer::setAutoSync(bool enabled) {
    if (auto engine = m_weakCloudSync.lock()) engine->setAutoSyncEnabled(enabled);
}

} // namespace ostrel
