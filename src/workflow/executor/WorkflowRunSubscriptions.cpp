/*
 * Counts, across executors, who holds each notification, so that releasing one executor's holds
 * does not silence another's. Each wrapper keeps its own set of holds, and a shared map keeps the
 * number of wrappers per device, address and characteristic. A successful `setNotify` updates
 * both; `releaseAll` gives up what is left and switches off what has no other holder.
 */
#include "workflow/executor/WorkflowRunSubscriptions.h"

#include <map>
#include <tuple>

namespace ostrel {

namespace {

// How many executors hold each notification, by device, address and characteristic.
using SubscriptionKey = std::tuple<const BLEDevice*, QString, QString>;
std::map<SubscriptionKey, int>& subscriptionHolders() {
    static std::map<SubscriptionKey, int> holders;
    return holders;
}

} // namespace

WorkflowRunSubscriptions::WorkflowRunSubscriptions(std::shared_ptr<BLEDevice> inner) : ForwardingBLEDevice(std::move(inner)) {}

WorkflowRunSubscriptions::~WorkflowRunSubscriptions() {
    releaseAll();
    *m_alive = false;
}

rx::Single<bool> WorkflowRunSubscriptions::setNotify(const QString& mac, const QString& uuid, bool enabled) {
    // The completion may arrive after this object is gone, so it checks this token before using
    // `this`.
    std::weak_ptr<bool> alive = m_alive;
    return inner().setNotify(mac, uuid, enabled).map([this, alive, mac, uuid, enabled](const bool& on) {
        if (auto a = alive.lock(); a && *a) {
            // Runs on success only, so a failed request leaves the counts alone. The upper-cased
            // UUID makes "2a37" and "2A37" one hold.
            if (enabled) hold(mac, uuid.toUpper());
            else letGo(mac, uuid.toUpper());
        }
        return on;
    });
}

void WorkflowRunSubscriptions::hold(const QString& mac, const QString& uuid) {
    // Counted only on first insertion: enabling twice in one executor still adds one holder.
    if (m_held.insert({mac, uuid}).second) ++subscriptionHolders()[{&inner(), mac, uuid}];
}

void WorkflowRunSubscriptions::letGo(const QString& mac, const QString& uuid) {
    if (m_held.erase({mac, uuid}) == 0) return;
    auto& holders = subscriptionHolders();
    auto it = holders.find({&inner(), mac, uuid});
    if (it != holders.end() && --it->second <= 0) holders.erase(it);
}

void WorkflowRunSubscriptions::releaseAll() {
    // Emptied first, so a repeated call, such as the destructor's, cannot lower the counts twice.
    auto held = std::exchange(m_held, {});
    auto& holders = subscriptionHolders();
    for (const auto& [mac, uuid] : held) {
        auto it = holders.find({&inner(), mac, uuid});
        // A count of 2 drops to 1 and stays on; 1 drops to 0 and is switched off below.
        if (it != holders.end() && --it->second > 0) continue; // another run still listens
        if (it != holders.end()) holders.erase(it);
        m_releasing += inner().setNotify(mac, uuid, false).subscribe([](const rx::Result<bool>&) {});
    }
}

} // namespace ostrel
