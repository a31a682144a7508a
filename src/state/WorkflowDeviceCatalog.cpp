/*
 * Fetches a device's services by connecting and then discovering, and publishes the progress as
 * one entry per address. Loading puts in a loading entry, gives the fetch a number and starts the
 * chain; the chain's handler hands the outcome to `finish`, which writes it only if that number is
 * still the one recorded for the address. Entries are changed by copying the whole map and
 * publishing the copy, so an observer sees each step complete.
 */
#include "state/WorkflowDeviceCatalog.h"

#include "rx/Single.h"

namespace ostrel {

namespace {

constexpr int kConnectGuardCode = 1;

} // namespace

const QString& WorkflowDeviceCatalog::errorDomain() {
    static const QString domain = QStringLiteral("WorkflowDeviceCatalog");
    return domain;
}

QString WorkflowDeviceCatalog::connectGuardMessage(const QString& key) {
    return QStringLiteral("Connect timed out fetching characteristics for ") + key + QLatin1Char('.');
}

// " AA:BB\n" and "AA:BB" share one key. Trimming a key again changes nothing, so a key can be
// passed wherever an address is expected.
QString WorkflowDeviceCatalog::keyOf(const QString& mac) { return mac.trimmed(); }

WorkflowDeviceCatalog::WorkflowDeviceCatalog(std::shared_ptr<BLEDevice> bleDevice, rx::SchedulerPtr scheduler)
    : WorkflowDeviceCatalog(std::move(bleDevice), std::move(scheduler), Limits{}) {}

WorkflowDeviceCatalog::WorkflowDeviceCatalog(std::shared_ptr<BLEDevice> bleDevice, rx::SchedulerPtr scheduler,
                                             Limits limits)
    : bleDevice(std::move(bleDevice)), m_scheduler(std::move(scheduler)), m_limits(limits) {}

WorkflowDeviceCatalog::~WorkflowDeviceCatalog() {
    // The token goes first: a handler that runs during the disposals then returns before it can
    // erase from the map being walked.
    m_life.reset();
    for (auto& [id, fetch] : m_fetches) fetch.dispose();
}

std::optional<WorkflowDeviceCatalog::Entry> WorkflowDeviceCatalog::entry(const QString& mac) const {
    const QMap<QString, Entry>& all = entries.value();
    const auto found = all.constFind(keyOf(mac));
    if (found == all.constEnd()) return std::nullopt;
    return *found;
}

void WorkflowDeviceCatalog::removeEntry(const QString& mac) {
    const QString key = keyOf(mac);
    // A fetch still running for it no longer writes: the next load's fetch does.
    m_latest.remove(key);
    QMap<QString, Entry> all = entries.value();
    all.remove(key);
    entries.accept(std::move(all));
}

void WorkflowDeviceCatalog::load(const QString& mac) {
    const QString key = keyOf(mac);
    if (key.isEmpty()) return;
    // An empty service list still counts as loaded, so a device without services is not fetched
    // again.
    if (const auto current = entry(key); current && (current->services || current->loading)) return;
    QMap<QString, Entry> all = entries.value();
    all.insert(key, Entry{std::nullopt, true, std::nullopt});
    // Published before the fetch starts, so a second `load` of the address finds it loading and
    // returns.
    entries.accept(std::move(all));

    // Numbers start at 1, so the 0 that m_latest gives for an unknown key matches no fetch.
    const std::uint64_t fetch = ++m_nextFetch;
    m_latest.insert(key, fetch);
    const Error guardError{errorDomain(), kConnectGuardCode, connectGuardMessage(key)};
    const std::weak_ptr<int> life = m_life;
    const std::shared_ptr<BLEDevice> device = bleDevice;
    const double discovery = m_limits.discovery;
    // The guard stands before the discovery step and so bounds the connect alone: by default 10
    // seconds to connect, then a separate 15 to discover.
    const auto chain =
        device->connect(key, m_limits.connect)
            // On the main thread before the guard: its timer is armed and cancelled there only.
            .observeOnMain()
            .timeout(rx::seconds(m_limits.guard), m_scheduler, guardError)
            .flatMap([life, device, key, discovery](const bool&) {
                // With the catalogue gone, discovery never starts and nothing is written.
                if (life.expired())
                    return rx::Single<QList<BLEServicePtr>>::create(
                        [](const rx::Single<QList<BLEServicePtr>>::Callback&) { return rx::Disposable(); });
                return device->discoverServices(key, discovery);
            })
            .observeOnMain();
    // Outcomes arrive posted, so a fetch is kept before it can end; the flag only guards that.
    auto ended = std::make_shared<bool>(false);
    rx::Disposable running = chain.subscribe([this, life, key, fetch, ended](rx::Result<QList<BLEServicePtr>> outcome) {
        if (life.expired()) return;
        *ended = true;
        m_fetches.erase(fetch);
        finish(key, fetch, outcome);
    });
    // A fetch that had already ended would stay in the map for good, since its erase has run.
    if (!*ended) m_fetches.emplace(fetch, std::move(running));
}

// Example: a load takes number 1, the entry is removed and a new load takes 2. When 1 ends,
// m_latest holds 2 and its outcome is dropped; 2 matches and is written.
void WorkflowDeviceCatalog::finish(const QString& key, std::uint64_t fetch,
                                   const rx::Result<QList<BLEServicePtr>>& outcome) {
    // A reload started a newer fetch meanwhile: its entry is the one shown.
    if (m_latest.value(key) != fetch) return;
    // Cleared before the entry is published: an observer that loads again on seeing a failure
    // records a new number, which clearing afterwards would wipe out.
    m_latest.remove(key);
    QMap<QString, Entry> all = entries.value();
    if (outcome.hasValue()) {
        all.insert(key, Entry{outcome.value(), false, std::nullopt});
    } else {
        const auto current = all.constFind(key);
        std::optional<QList<BLEServicePtr>> kept = current == all.constEnd() ? std::nullopt : current->services;
        // `load` put in an entry without services, so none are carried over, and with loading
        // false the address can be loaded again.
        all.insert(key, Entry{std::move(kept), false, outcome.error().message});
    }
    entries.accept(std::move(all));
}

} // namespace ostrel
