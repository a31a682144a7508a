#pragma once

// The application's one cache of GATT trees for the workflow editor. For a device address it
// fetches, on demand, the device's services with their characteristics, keeps them for as long
// as the application runs and publishes, per address, whether a fetch runs, what it found and
// why it failed. The inspector's pickers and the canvas's node cards share it.
//
// Addresses are keys once trimmed of blanks and line breaks; they are compared exactly, so an
// address in lower case is another device. An entry is loading (nothing found yet), loaded
// (services present, possibly none) or failed (an error; services as they stood). The catalogue
// never drops or refreshes an entry itself: a picker's reload removes it (`removeEntry`) and
// loads again.
//
// A fetch connects (the device layer's own limit, and the catalogue's guard of the same length
// on `scheduler`, whichever passes first), then discovers services with characteristics. Only
// the latest fetch of an address may write its outcome: a fetch superseded by a reload ends
// without touching the entry the new one shows. A running fetch is kept until it ends (never
// cancelled), then released.
//
// Main thread only: `load`, `entry`, `removeEntry` and every change of `entries`. The device
// layer's outcomes are moved to the main thread before they are written.

#include "ble/BLEDevice.h"
#include "ble/BLEService.h"
#include "rx/Disposable.h"
#include "rx/Relay.h"
#include "rx/Scheduler.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace ostrel {

class WorkflowDeviceCatalog final {
public:
    struct Entry {
        // None: nothing found (fetching, or failed before any result).
        std::optional<QList<BLEServicePtr>> services;
        bool loading = false;
        std::optional<QString> error;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // How long each step may take, in seconds.
    struct Limits {
        double connect = 10;   // the device layer's own connect time-out
        double guard = 10;     // the catalogue's bound on the connect step
        double discovery = 15; // the device layer's discovery time-out
    };

    static const QString& errorDomain(); // "WorkflowDeviceCatalog"
    // The message of the catalogue's own connect time-out for a trimmed address.
    static QString connectGuardMessage(const QString& key);
    // The key an address is stored under.
    static QString keyOf(const QString& mac);

    explicit WorkflowDeviceCatalog(std::shared_ptr<BLEDevice> bleDevice,
                                   rx::SchedulerPtr scheduler = rx::mainScheduler());
    WorkflowDeviceCatalog(std::shared_ptr<BLEDevice> bleDevice, rx::SchedulerPtr scheduler, Limits limits);
    ~WorkflowDeviceCatalog();
    WorkflowDeviceCatalog(const WorkflowDeviceCatalog&) = delete;
    WorkflowDeviceCatalog& operator=(const WorkflowDeviceCatalog&) = delete;

    // Starts a fetch for `mac` unless its entry is loading or loaded; a failed address is fetched
    // again. A blank address does nothing.
    void load(const QString& mac);
    std::optional<Entry> entry(const QString& mac) const;
    // Drops the entry of `mac` (one published change), so that the next `load` fetches again.
    void removeEntry(const QString& mac);

    // Fetches still running (each ends by itself).
    std::size_t runningFetches() const { return m_fetches.size(); }

    rx::OwnedRelay<QMap<QString, Entry>, WorkflowDeviceCatalog> entries{QMap<QString, Entry>()};
    const std::shared_ptr<BLEDevice> bleDevice;

private:
    void finish(const QString& key, std::uint64_t fetch, const rx::Result<QList<BLEServicePtr>>& outcome);

    rx::SchedulerPtr m_scheduler;
    Limits m_limits;
    // Which fetch of each address may still write; older ones are dropped when they end.
    QHash<QString, std::uint64_t> m_latest;
    std::uint64_t m_nextFetch = 0;
    std::map<std::uint64_t, rx::Disposable> m_fetches;
    // Held weakly by the outcome handlers: gone with the catalogue.
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

} // namespace ostrel
