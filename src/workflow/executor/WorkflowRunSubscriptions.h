#pragma once

// The Bluetooth layer as one executor's runs use it: every call passes through unchanged, and the
// notifications its runs switch on (and Unsubscribe has not switched off) are remembered, so that
// when the executor goes with its closed tab they are switched off again: nothing listens to them
// any more. A run's end leaves them on, as Subscribe promises. A characteristic that a run of
// another tab has switched on too stays on until the last of them lets go: the tabs' runs on one
// device share its notifications.
//
// Main thread only, like the executor.

#include "ble/BLEDevice.h"
#include "rx/Disposable.h"

#include <QString>

#include <memory>
#include <set>
#include <utility>

namespace ostrel {

class WorkflowRunSubscriptions final : public BLEDevice {
public:
    explicit WorkflowRunSubscriptions(std::shared_ptr<BLEDevice> inner);
    ~WorkflowRunSubscriptions() override;

    // Switches off what the runs switched on and still hold (unless another executor holds it).
    void releaseAll();
    // What the run holds now: pairs of address and upper-cased characteristic UUID.
    const std::set<std::pair<QString, QString>>& held() const { return m_held; }

    rx::Observable<BLEDeviceEvent> events() override { return m_inner->events(); }
    void prepare() override { m_inner->prepare(); }
    rx::Single<rx::Unit> startScan(const QStringList& s, bool d, std::optional<double> t) override {
        return m_inner->startScan(s, d, t);
    }
    rx::Single<rx::Unit> stopScan() override { return m_inner->stopScan(); }
    rx::Single<bool> connect(const QString& mac, std::optional<double> t) override { return m_inner->connect(mac, t); }
    rx::Single<rx::Unit> disconnect(const QString& mac) override { return m_inner->disconnect(mac); }
    rx::Single<QList<BLEServicePtr>> discoverServices(const QString& mac, std::optional<double> t) override {
        return m_inner->discoverServices(mac, t);
    }
    rx::Single<QByteArray> read(const QString& mac, const QString& uuid) override { return m_inner->read(mac, uuid); }
    rx::Single<rx::Unit> write(const QString& mac, const QString& uuid, const QByteArray& v, bool r) override {
        return m_inner->write(mac, uuid, v, r);
    }
    rx::Single<rx::Unit> writeChunked(const QString& mac, const QString& uuid, const QByteArray& data, bool r, int size,
                                      BLEChunkProgress progress) override {
        return m_inner->writeChunked(mac, uuid, data, r, size, std::move(progress));
    }
    rx::Single<bool> setNotify(const QString& mac, const QString& uuid, bool enabled) override;
    QStringList notifyingCharacteristics(const QString& mac) override { return m_inner->notifyingCharacteristics(mac); }
    rx::Single<int> readRSSI(const QString& mac) override { return m_inner->readRSSI(mac); }
    rx::Single<int> readMTU(const QString& mac) override { return m_inner->readMTU(mac); }
    rx::Single<QByteArray> readDescriptor(const QString& mac, const QString& c, const QString& d) override {
        return m_inner->readDescriptor(mac, c, d);
    }
    rx::Single<rx::Unit> writeDescriptor(const QString& mac, const QString& c, const QString& d,
                                         const QByteArray& v) override {
        return m_inner->writeDescriptor(mac, c, d, v);
    }
    rx::Single<rx::Unit> startAdvertising(const std::optional<QString>& n, const QStringList& s) override {
        return m_inner->startAdvertising(n, s);
    }
    rx::Single<rx::Unit> stopAdvertising() override { return m_inner->stopAdvertising(); }
    void shutdown() override { m_inner->shutdown(); }

private:
    void hold(const QString& mac, const QString& uuid);
    void letGo(const QString& mac, const QString& uuid);

    std::shared_ptr<BLEDevice> m_inner;
    std::set<std::pair<QString, QString>> m_held;
    // The requests that switch notifications off (each is made as it is subscribed).
    rx::DisposeBag m_releasing;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace ostrel
