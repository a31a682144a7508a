/*
 * Each override passes its arguments to the wrapped layer and returns that layer's result as it
 * is, without subscribing to it or adding state. Layers can be stacked, since a wrapped layer may
 * itself be a forwarding one. A call enters at the outermost layer and moves inwards until one
 * handles it.
 */
#pragma once

// A Bluetooth layer that hands every call to another one unchanged: the base of a layer that
// watches or keeps track of some calls (it overrides those and calls the base) and lets the rest
// through, as QIdentityProxyModel does for models.

#include "ble/BLEDevice.h"

#include <memory>
#include <utility>

namespace ostrel {

// A virtual method added to `BLEDevice` needs a forwarding override here too. If it has a default
// body, that body would otherwise run in this layer and the wrapped one would not be asked.
class ForwardingBLEDevice : public BLEDevice {
public:
    // `inner` must not be null: every method dereferences it without a check. Ownership is shared,
    // so the wrapped layer lives at least as long as this one.
    explicit ForwardingBLEDevice(std::shared_ptr<BLEDevice> inner) : m_inner(std::move(inner)) {}

    rx::Observable<BLEDeviceEvent> events() override { return m_inner->events(); }
    void prepare() override { m_inner->prepare(); }
    // An absent timeout is passed on as absent, leaving its meaning to the wrapped layer.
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
    // Handed on as one call that does not go through this object's `write`. A subclass that
    // watches writes has to override both methods.
    rx::Single<rx::Unit> writeChunked(const QString& mac, const QString& uuid, const QByteArray& data, bool r, int size,
                                      BLEChunkProgress progress) override {
        return m_inner->writeChunked(mac, uuid, data, r, size, std::move(progress));
    }
    rx::Single<bool> setNotify(const QString& mac, const QString& uuid, bool on) override {
        return m_inner->setNotify(mac, uuid, on);
    }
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
    // Reaches the wrapped layer even when others still share it. Destroying this object does not
    // make this call; it only releases its share.
    void shutdown() override { m_inner->shutdown(); }

protected:
    // For subclasses that need the wrapped layer directly; the reference is valid only while this
    // object lives.
    BLEDevice& inner() const { return *m_inner; }

private:
    std::shared_ptr<BLEDevice> m_inner;
};

} // namespace ostrel
