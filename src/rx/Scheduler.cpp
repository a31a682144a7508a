/*
 * Runs delayed work on either of two clocks: Qt timers on the main event loop, or a virtual time
 * that moves only when advanced. Periodic work is built on the one-shot `schedule` of the
 * scheduler it is called on, each tick arming the next. A handle and its scheduled work meet in
 * shared state, through which disposal finds and cancels what is pending.
 */
#include "rx/Scheduler.h"

#include "rx/MainThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <limits>

namespace ostrel::rx {

Disposable Scheduler::schedulePeriodic(Duration interval, std::function<void()> work) {
    struct Periodic {
        SerialDisposable slot;
        std::function<void()> work;
    };
    auto state = std::make_shared<Periodic>();
    state->work = std::move(work);
    // The tick re-arms itself; it holds the state weakly so that disposal frees it.
    auto tick = std::make_shared<std::function<void()>>();
    std::weak_ptr<Periodic> weak = state;
    std::weak_ptr<Scheduler> scheduler = weak_from_this();
    *tick = [scheduler, weak, interval, tickWeak = std::weak_ptr<std::function<void()>>(tick)] {
        auto s = weak.lock();
        auto t = tickWeak.lock();
        auto self = scheduler.lock();
        if (!s || !t || !self || s->slot.isDisposed()) return;
        // Armed before the work runs, so that work disposing its own handle also cancels the next
        // tick.
        s->slot.set(self->schedule(interval, *t));
        s->work();
    };
    state->slot.set(schedule(interval, *tick));
    return Disposable::create([state, tick] { state->slot.dispose(); });
}

namespace {

class QtScheduler final : public Scheduler {
public:
    QtScheduler() { m_clock.start(); }

    Duration now() const override { return Duration(m_clock.elapsed()); }

    Disposable schedule(Duration delay, std::function<void()> work) override {
        struct Pending {
            // Set by disposal and by the final timeout alike; whichever exchanges it first decides
            // whether the work runs.
            std::atomic<bool> cancelled{false};
            QPointer<QTimer> timer;
        };
        auto pending = std::make_shared<Pending>();
        auto arm = [pending, delay, work = std::move(work)]() mutable {
            if (pending->cancelled) return;
            auto* timer = new QTimer(QCoreApplication::instance());
            timer->setSingleShot(true);
            timer->setTimerType(Qt::PreciseTimer);
            // A QTimer counts in int milliseconds (under 25 days): longer waits run in legs.
            auto remaining = std::make_shared<qint64>(std::max<qint64>(0, delay.count()));
            auto startLeg = [timer, remaining] {
                // A wait of 30 days, 2592000000 ms, takes a leg of 2147483647 and then one of
                // 444516353.
                const qint64 leg = std::min<qint64>(*remaining, std::numeric_limits<int>::max());
                *remaining -= leg;
                timer->start(static_cast<int>(leg));
            };
            QObject::connect(timer, &QTimer::timeout, timer, [timer, pending, remaining, startLeg, work = std::move(work)] {
                if (*remaining > 0 && !pending->cancelled) {
                    startLeg();
                    return;
                }
                // Deferred, because this runs inside the timer's own signal.
                timer->deleteLater();
                if (!pending->cancelled.exchange(true)) work();
            });
            pending->timer = timer;
            startLeg();
        };
        if (MainThread::isCurrent()) arm();
        else MainThread::post(std::move(arm));

        return Disposable::create([pending] {
            if (pending->cancelled.exchange(true)) return;
            // The timer belongs to the main thread, so other threads post its deletion. If it
            // fires before that, the flag already stops the work.
            if (MainThread::isCurrent()) {
                if (pending->timer) pending->timer->deleteLater();
            } else {
                MainThread::post([pending] {
                    if (pending->timer) pending->timer->deleteLater();
                });
            }
        });
    }

private:
    QElapsedTimer m_clock;
};

} // namespace

SchedulerPtr mainScheduler() {
    static SchedulerPtr instance = std::make_shared<QtScheduler>();
    return instance;
}

Disposable VirtualScheduler::schedule(Duration delay, std::function<void()> work) {
    // The sequence number keeps keys unique and orders equal due times; a negative delay counts as
    // due now.
    Key key{m_state->now + std::max(delay, Duration::zero()), m_state->seq++};
    m_state->items.emplace(key, std::move(work));
    return Disposable::create([weak = std::weak_ptr<State>(m_state), key] {
        if (auto s = weak.lock()) s->items.erase(key);
    });
}

void VirtualScheduler::advanceBy(Duration d) { advanceTo(m_state->now + d); }

void VirtualScheduler::advanceTo(Duration t) {
    auto& s = *m_state;
    while (!s.items.empty() && s.items.begin()->first.first <= t) {
        auto it = s.items.begin();
        s.now = std::max(s.now, it->first.first);
        auto work = std::move(it->second);
        // Removed before it runs, so the work can freely schedule or cancel items; the loop then
        // looks up the earliest afresh. Advancing from 0 to 100, work due at 30 that schedules 50
        // ahead sees it run at 80.
        s.items.erase(it);
        work();
    }
    // Keeps the clock from going back when `t` is past or the work itself advanced further.
    s.now = std::max(s.now, t);
}

} // namespace ostrel::rx
