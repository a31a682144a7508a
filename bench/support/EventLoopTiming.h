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
// than its period it fired at worst, over every run it is started for. Where in its period such a
// timer stands when the user presses Run is chance, and it matters: one that falls due just as a
// long turn of the loop begins fires only after that turn and the next. `startAhead` starts it a
// chosen part of a period before the work, so that runs in turn meet it at every phase.
//
// `TurnSpans` runs the loop a turn at a time and keeps the longest time from the start of one turn
// to the end of the next, in every run (also the first, which meets the ticker at one phase only):
// a timer that falls due as a turn begins fires before the next turn ends, so no timer is later
// than that. It is a bound, not a reading: timers can fire before the rest of the next turn.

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
    // Starts the timer, then lets the loop idle for `phaseMs` (less than a period) before returning.
    void startAhead(int phaseMs) {
        start();
        while (m_clock.elapsed() < phaseMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    void stop() { m_timer.stop(); }
    qint64 worstLateMs() const { return m_worstLateMs; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastTick = 0;
    qint64 m_worstLateMs = 0;
};

class TurnSpans {
public:
    TurnSpans() { m_clock.start(); }

    // Work the benchmark does itself before the next turn (pressing Run, as a click's delivery
    // would) counts as part of that turn.
    void beginTurn() { m_turnBegan = m_clock.nsecsElapsed(); }
    void runTurn() {
        const qint64 began = m_turnBegan >= 0 ? m_turnBegan : m_clock.nsecsElapsed();
        m_turnBegan = -1;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const qint64 ended = m_clock.nsecsElapsed();
        if (m_previousBegan >= 0) m_worstNs = std::max(m_worstNs, ended - m_previousBegan);
        m_previousBegan = began;
    }
    // Between runs: the loop idles, and the next run's first turn has no turn before it.
    void endRun() { m_previousBegan = -1; }
    double worstTwoTurnsMs() const { return m_worstNs / 1e6; }

private:
    QElapsedTimer m_clock;
    qint64 m_turnBegan = -1;
    qint64 m_previousBegan = -1;
    qint64 m_worstNs = 0;
};

} // namespace ostrel::bench
