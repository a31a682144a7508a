#pragma once

// What benchmarks of work beside the event loop measure: how long the loop's deliveries take and
// how late a timer that ticks beside the work fires.
//
// `DeliveryTimingApplication` times every outermost delivery of the event loop that `counts`
// accepts (all when unset) while `watching` is on: the worst one (with its processor time when
// `measureCpu` is on, since on a busy machine wall-clock time also holds the time the process
// waited for a processor), and per turn of the loop, deliveries closer together than a
// millisecond adding up to one turn's work. `delivered` hears of each counted delivery.
//
// `LagTicker` is a 16 ms timer, as an animation or a poll would run, that keeps how much later
// than its period it fired at worst, over every run it is started for.

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <vector>

#include <time.h>

namespace ostrel::bench {

class DeliveryTimingApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (m_depth++ > 0 || !watching || (counts && !counts(receiver))) {
            const bool handled = QApplication::notify(receiver, event);
            --m_depth;
            return handled;
        }
        const qint64 began = m_clock.nsecsElapsed();
        const qint64 cpuBegan = measureCpu ? threadCpuNs() : 0;
        const bool handled = QApplication::notify(receiver, event);
        const qint64 took = m_clock.nsecsElapsed() - began;
        if (took > worstDeliveryNs) {
            worstDeliveryNs = took;
            worstDeliveryCpuNs = measureCpu ? threadCpuNs() - cpuBegan : 0;
        }
        if (began - m_lastEnd < 1'000'000 && !turnsMs.empty()) turnsMs.back() += took / 1e6;
        else turnsMs.push_back(took / 1e6);
        m_lastEnd = began + took;
        if (delivered) delivered(receiver, event, took / 1e6);
        --m_depth;
        return handled;
    }

    static DeliveryTimingApplication* instance() {
        return static_cast<DeliveryTimingApplication*>(QCoreApplication::instance());
    }

    bool watching = false;
    bool measureCpu = false;
    std::function<bool(QObject* receiver)> counts;
    std::function<void(QObject* receiver, QEvent* event, double ms)> delivered;
    std::vector<double> turnsMs;
    qint64 worstDeliveryNs = 0;
    qint64 worstDeliveryCpuNs = 0;

private:
    static qint64 threadCpuNs() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    }

    int m_depth = 0;
    qint64 m_lastEnd = 0;
    QElapsedTimer m_clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
};

class LagTicker {
public:
    static constexpr int periodMs = 16;

    LagTicker() {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            m_worstLateMs = std::max(m_worstLateMs, now - m_lastTick - periodMs);
            m_lastTick = now;
        });
    }

    void start() {
        m_lastTick = 0;
        m_clock.start();
        m_timer.start(periodMs);
    }
    void stop() { m_timer.stop(); }
    qint64 worstLateMs() const { return m_worstLateMs; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastTick = 0;
    qint64 m_worstLateMs = 0;
};

} // namespace ostrel::bench
