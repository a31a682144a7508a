#pragma once

// The Bluetooth layer as one executor's runs use it: every call passes through unchanged, and the
// notifications its runs switch on (and Unsubscribe has not switched off) are remembered, so that
// when the executor goes with its closed tab they are switched off again: nothing listens to them
// any more. A run's end leaves them on, as Subscribe promises. A characteristic that a run of
// another tab has switched on too stays on until the last of them lets go: the tabs' runs on one
// device share its notifications.
//
// Main thread only, like the executor.

#include "ble/ForwardingBLEDevice.h"
#include "rx/Disposable.h"

#include <QString>

#include <memory>
#include <set>
#include <utility>

namespace ostrel {

class WorkflowRunSubscriptions final : public ForwardingBLEDevice {
public:
    explicit WorkflowRunSubscriptions(std::shared_ptr<BLEDevice> inner);
    ~WorkflowRunSubscriptions() override;

    // Switches off what the runs switched on and still hold (unless another executor holds it).
    void releaseAll();
    // What the run holds now: pairs of address and upper-cased characteristic UUID.
    const std::set<std::pair<QString, QString>>& held() const { return m_held; }

    rx::Single<bool> setNotify(const QString& mac, const QString& uuid, bool enabled) override;

private:
    void hold(const QString& mac, const QString& uuid);
    void letGo(const QString& mac, const QString& uuid);

    std::set<std::pair<QString, QString>> m_held;
    // The requests that switch notifications off (each is made as it is subscribed).
    rx::DisposeBag m_releasing;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace ostrel
