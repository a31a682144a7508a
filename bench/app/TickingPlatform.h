#pragma once

// What the whole-app benchmarks' made-up Bluetooth stacks share: reports handed to the central on
// its own queue, a precise timer that drives whatever the stack sends at a fixed rate, and no
// descriptors at all. Each benchmark's stack says what it discovers, connects and sends.

#include "ble/BLECentralPlatform.h"

#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <functional>

namespace ostrel::bench {

class TickingPlatform : public BLECentralPlatform {
public:
    // Bluetooth is on as soon as the central listens; `tick` runs every `intervalMs` while the
    // timer is started.
    TickingPlatform(Delegate& delegate, QObject* context, int intervalMs, std::function<void()> tick)
        : m_delegate(delegate), m_context(context), m_tick(new QTimer(context)) {
        later([this] { m_delegate.platformStateChanged(BluetoothState::on); });
        m_tick->setTimerType(Qt::PreciseTimer);
        m_tick->setInterval(intervalMs);
        QObject::connect(m_tick, &QTimer::timeout, context, std::move(tick));
    }
    ~TickingPlatform() override { delete m_tick; }

    BluetoothState state() const override { return BluetoothState::on; }
    bool canSendWriteWithoutResponse(const QString&) override { return true; }
    std::optional<QList<BLEPlatformDescriptor>> descriptors(const QString&, const BLEPlatformCharacteristic&) override {
        return QList<BLEPlatformDescriptor>();
    }
    void discoverDescriptors(const QString&, const BLEPlatformCharacteristic&) override {}
    void readDescriptor(const QString&, const BLEPlatformCharacteristic&, const BLEPlatformDescriptor&) override {}
    void writeDescriptor(const QString&, const BLEPlatformCharacteristic&, const BLEPlatformDescriptor&,
                         const QByteArray&) override {}

protected:
    // Runs `report` on the central's queue after the current call, as a stack answers.
    void later(std::function<void()> report) {
        QMetaObject::invokeMethod(m_context, std::move(report), Qt::QueuedConnection);
    }

    Delegate& m_delegate;
    QObject* m_context;
    QTimer* m_tick;
};

} // namespace ostrel::bench
