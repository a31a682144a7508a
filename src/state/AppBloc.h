#pragma once

// The application state above the Bluetooth layer: the scanner (Bluetooth state, scanning, the
// detected devices and the persisted filters) and the device sessions with their connection
// timeout, service discovery, retries, automatic reconnection and restoration after Bluetooth
// comes back.
//
// Everything runs on the main thread. Views read every relay; only the bloc writes them. What a
// view changes (the filters, Refresh's empty list, the selected session) goes through
// `setFilters`, `refresh` and `select`, which also hold the scanner's rules for restarting a scan.
// Timed work (retries and reconnections) runs on the injected scheduler; connection and discovery
// timeouts are handed to the Bluetooth layer.

#include "ble/BLEDevice.h"
#include "ble/Device.h"
#include "rx/Disposable.h"
#include "rx/Relay.h"
#include "rx/Scheduler.h"
#include "state/AppFilters.h"
#include "state/DeviceSession.h"
#include "state/SettingsStore.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace ostrel {

// The scanner state.
enum class AppState { initial, searching };

// Whether the service UUID filter can be handed to a scan: empty (no restriction) or a UUID in
// one of the forms the Bluetooth layer reads, spaces and tabs around it ignored.
bool serviceFilterIsValid(const AppFilters& filters);

class AppBloc {
public:
    static inline const QString kFiltersPreferenceKey = QStringLiteral("OstrelMac.filters.v1");
    static constexpr int maxRetries = 3;
    static constexpr double reconnectDelay = 2.0;          // seconds, before a retry or reconnection
    static constexpr double discoveryTimeout = 20.0;       // seconds, after a connection comes up
    static inline const QString kDiscoveryFailedPrefix = QStringLiteral("Discover services failed: ");

    AppBloc(std::shared_ptr<BLEDevice> bleDevice, std::shared_ptr<SettingsStore> settings,
            rx::SchedulerPtr scheduler = rx::mainScheduler());
    // Shuts the Bluetooth layer down.
    ~AppBloc();
    AppBloc(const AppBloc&) = delete;
    AppBloc& operator=(const AppBloc&) = delete;

    rx::OwnedRelay<AppState, AppBloc> state{AppState::initial};
    rx::OwnedRelay<BluetoothState, AppBloc> bluetoothState{BluetoothState::unknown};
    // In order of first detection, one per address.
    rx::OwnedRelay<QList<DevicePtr>, AppBloc> devices{QList<DevicePtr>()};
    rx::OwnedRelay<AppFilters, AppBloc> filters;
    // In order of opening, one per address.
    rx::OwnedRelay<QList<DeviceSessionPtr>, AppBloc> sessions{QList<DeviceSessionPtr>()};
    rx::OwnedRelay<std::optional<QString>, AppBloc> selectedMac{std::nullopt};
    // Bluetooth is not available because the adapter this run had went away (unplugged, or the
    // Bluetooth service stopped), as opposed to a computer that never had one.
    rx::OwnedRelay<bool, AppBloc> adapterLost{false};
    // The devices of the sessions that Bluetooth going off, or its adapter going away, took out of
    // the list, in the order they were open: they wait for its return (then they reopen with
    // their log, notifications and screen, with auto-reconnect on). Empty once Bluetooth is back.
    rx::OwnedRelay<QList<DevicePtr>, AppBloc> waitingSessions{QList<DevicePtr>()};
    // Why the last scan could not start, or ended by itself, in the Bluetooth stack's words; none
    // once a scan runs again or Bluetooth changes.
    rx::OwnedRelay<std::optional<QString>, AppBloc> scanFailure{std::nullopt};

    const std::shared_ptr<BLEDevice> bleDevice;
    const std::shared_ptr<SettingsStore> settings; // read, never written

    // Scanner.
    // Starts, or restarts, a scan with the current filters; does nothing more unless Bluetooth is on,
    // nor while the filters give a reason not to scan (then a running scan carries on).
    void startScan(bool onlyIfIdle);
    void stopScan();
    // Start Scan: a scan with the current filters, unless the service filter is malformed.
    void startScanWithFilters();
    // Refresh: empties the list and rescans (unless the service filter is malformed).
    void refresh();
    // Replaces the filters, which are stored at once. A changed service UUID while a scan runs
    // empties the list and restarts the scan, since that filter restricts the scan itself; a text
    // that cannot restrict a scan only empties the list, and the scan restarts once the text
    // becomes a valid UUID. Other changes only filter the list.
    void setFilters(const AppFilters& next);
    // Why no scan can start with `filters`, in the words the scanner shows; none when one can.
    // Only the service UUID stops a scan: the scan itself is restricted to that service, and a
    // text that names no UUID would restrict it to nothing, so the user is told instead.
    static std::optional<QString> scanFilterProblem(const AppFilters& filters);
    static inline const QString kServiceFilterNotUuid = QStringLiteral("Service UUID filter is not a UUID");
    // The devices that pass `filters`, in their given order.
    static QList<DevicePtr> filterDevices(const QList<DevicePtr>& devices, const AppFilters& filters);
    // Decoded key by key: a missing, null or mistyped key takes its default.
    static AppFilters loadFilters();
    static void saveFilters(const AppFilters& filters);

    // Sessions.
    // Opens a session, or selects an existing one and reconnects it when it is down.
    void connect(const QString& mac);
    // Reconnects the session of that address whatever its status; unknown addresses do nothing.
    void reconnect(const QString& mac);
    void closeSession(const QString& mac);
    // The session tab the user picked; the text is taken as given.
    void select(const std::optional<QString>& mac);

    // The addresses whose sessions were open when Bluetooth went off.
    QStringList btOffSessionMacs() const;

private:
    void handleEvent(const BLEDeviceEvent& event);
    void handleBluetoothState(BluetoothState newState);
    void handleDeviceDetected(const DeviceDetected& detected);
    void nameStandIn(const DeviceDetected& detected);
    // Bluetooth went off or its adapter away: the sessions leave the list, kept whole for its
    // return.
    void rememberSessions();
    // A session kept while Bluetooth was away comes back with what it kept and connects again.
    void reopen(const DeviceSessionPtr& session);
    // The session is over for good: what it kept goes, its polling stops.
    static void forget(DeviceSession& session);
    void handleServicesChanged(const QString& mac);
    void handleConnectionState(const QString& mac, DeviceConnectionState connectionState,
                               const std::optional<QString>& reason);
    void handleConnectFailed(int code, const QString& mac, const QString& reason);

    void reconnect(const DeviceSessionPtr& session);
    void startConnect(const DeviceSessionPtr& session);
    void scheduleAttempt(const DeviceSessionPtr& session);
    static void cancelWorkItem(DeviceSession& session);
    // Drops the waits for the connection request's and the discovery's answers. The requests
    // are not withdrawn: the Bluetooth layer ends them, and its events still reach the bloc.
    static void releaseConnectWork(DeviceSession& session);
    static void release(std::optional<rx::Disposable>& work);
    DeviceSessionPtr sessionFor(const QString& mac) const;
    void publishSessions();

    // The device listed under an address. Detections arrive for every advertisement, so the
    // list is indexed by address; the index is rebuilt when someone else replaced the list.
    DevicePtr listedDevice(const QString& mac);

    // Wraps a callback so that it does nothing once this bloc is gone.
    template <class F>
    auto weakly(F f);

    rx::SchedulerPtr m_scheduler;
    // The sessions that were open when Bluetooth went off or its adapter away, in their order.
    QList<DeviceSessionPtr> m_btOffSessions;
    // The detections reported while the latest scan start is not yet confirmed, in order.
    std::optional<QList<DeviceDetected>> m_startingDetections;
    quint64 m_scanStart = 0;
    QList<DevicePtr> m_indexedDevices;
    QHash<QString, DevicePtr> m_deviceIndex;
    // Callbacks hold this weakly; it dies first, with the bloc.
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
    rx::DisposeBag bag;
};

} // namespace ostrel
