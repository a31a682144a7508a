#include "state/RSSIPoller.h"

#include "ble/BLEError.h"

namespace ostrel {

RSSIPoller::RSSIPoller(QString mac, std::shared_ptr<BLEDevice> bleDevice, const DevicePtr& device,
                       rx::SchedulerPtr scheduler, QObject* parent)
    : QObject(parent), m_mac(std::move(mac)), m_bleDevice(std::move(bleDevice)), m_device(device),
      m_scheduler(std::move(scheduler)) {}

RSSIPoller::~RSSIPoller() {
    m_life.reset();
    if (m_timer) m_timer->dispose();
    m_patience.dispose();
    m_read.dispose();
}

void RSSIPoller::start() {
    m_interrupted = false;
    if (m_running) return;
    m_running = true;
    m_lastError.reset();
    emit changed();
    poll();
    if (!m_running) return; // the first read failed at once
    std::weak_ptr<int> life = m_life;
    m_timer = m_scheduler->schedulePeriodic(interval, [this, life] {
        if (!life.expired()) poll();
    });
}

void RSSIPoller::stop() {
    m_interrupted = false;
    halt();
}

void RSSIPoller::interrupt() {
    if (!m_running) return;
    halt();
    m_interrupted = true;
}

void RSSIPoller::halt() {
    if (!m_running) return;
    if (m_timer) m_timer->dispose();
    m_timer.reset();
    m_running = false;
    emit changed();
}

void RSSIPoller::poll() {
    if (m_inflight) return;
    m_inflight = true;
    const quint64 generation = ++m_readGeneration;
    std::weak_ptr<int> life = m_life;
    // The layer is relied on to answer, but one that never does must not stop the polling.
    m_patience.dispose();
    m_patience = m_scheduler->schedule(readPatience, [this, life, generation] {
        if (life.expired() || generation != m_readGeneration || !m_inflight) return;
        m_inflight = false;
        ++m_readGeneration;
        // Its answer would be dropped; the subscription alone would keep it waiting for ever.
        m_read.dispose();
    });
    // Kept until it answers, is given up or the poller goes: a subscription dropped while its
    // read is out holds itself alive.
    m_read = m_bleDevice->readRSSI(m_mac).observeOnMain().subscribe([this, life, generation](const rx::Result<int>& result) {
        if (life.expired() || generation != m_readGeneration) return;
        m_inflight = false;
        m_patience.dispose();
        if (result) {
            m_lastError.reset();
            if (auto device = m_device.lock()) device->appendSignalStrength(result.value());
            emit changed();
        } else {
            m_lastError = bleErrorText(result.error());
            // Also when the polling was interrupted already while this read was out.
            if (m_running) m_interrupted = true;
            halt();
            emit changed();
        }
    });
}

} // namespace ostrel
