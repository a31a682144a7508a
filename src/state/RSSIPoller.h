#pragma once

// Polls a connected device's signal strength once a second while started, appending each answer
// to the device's samples. A session keeps its poller while its tab is open, so polling goes on
// whether or not its screen is shown; a failed read stops the polling and is kept as its error,
// and its session starts it again once its link is back.
// Main thread only.

#include "ble/BLEDevice.h"
#include "ble/Device.h"
#include "rx/Disposable.h"
#include "rx/Scheduler.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace ostrel {

class RSSIPoller : public QObject {
    Q_OBJECT
public:
    static constexpr rx::Duration interval{1000};
    // A read still unanswered after this long no longer holds up polling; its late answer is
    // dropped.
    static constexpr rx::Duration readPatience{5000};

    RSSIPoller(QString mac, std::shared_ptr<BLEDevice> bleDevice, const DevicePtr& device,
               rx::SchedulerPtr scheduler = rx::mainScheduler(), QObject* parent = nullptr);
    ~RSSIPoller() override;

    bool isRunning() const { return m_running; }
    const std::optional<QString>& lastError() const { return m_lastError; }
    bool isInflight() const { return m_inflight; }
    // Polling stopped without the user asking: a read failed (the link went, say) or `interrupt`.
    // Starting or stopping it ends that.
    bool isInterrupted() const { return m_interrupted; }

    void start();
    void stop();
    // Stops polling as a failed read does, to go on once the device can be reached again.
    void interrupt();
    void poll();

signals:
    void changed();

private:
    // Stops the timer; whether the user asked is the caller's to say.
    void halt();

    QString m_mac;
    std::shared_ptr<BLEDevice> m_bleDevice;
    std::weak_ptr<Device> m_device;
    rx::SchedulerPtr m_scheduler;
    bool m_running = false;
    bool m_interrupted = false;
    std::optional<QString> m_lastError;
    bool m_inflight = false;
    quint64 m_readGeneration = 0;
    std::optional<rx::Disposable> m_timer;
    rx::Disposable m_patience;
    rx::Disposable m_read;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

} // namespace ostrel
