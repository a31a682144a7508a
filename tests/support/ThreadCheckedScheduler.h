#pragma once

// Virtual time that counts the calls made to it off the main thread.
//
// A scheduler belongs to the main thread: code that hears an outcome on another thread (the
// central answers on its own) moves it to the main thread before it arms or cancels a timer. A
// VirtualScheduler called from two threads at once corrupts its queue, and only now and then;
// this one counts every timer armed or cancelled on another thread and carries the call out on
// the main thread instead, so such a fault shows in every run as a count, not in a few as a crash.

#include "rx/MainThread.h"
#include "rx/Scheduler.h"

#include <atomic>
#include <memory>

namespace ostrel::test {

class ThreadCheckedScheduler final : public rx::Scheduler {
public:
    rx::Duration now() const override { return m_clock->now(); }

    rx::Disposable schedule(rx::Duration delay, std::function<void()> work) override {
        if (rx::MainThread::isCurrent()) return checked(m_clock->schedule(delay, std::move(work)));
        ++*m_offMain;
        rx::SerialDisposable timer;
        rx::MainThread::post([clock = m_clock, timer, delay, work = std::move(work)] {
            timer.set(clock->schedule(delay, work));
        });
        return checked(timer.asDisposable());
    }

    void advanceBy(rx::Duration d) { m_clock->advanceBy(d); }
    // Timers armed or cancelled on a thread other than the main one.
    int callsOffMainThread() const { return m_offMain->load(); }

private:
    rx::Disposable checked(rx::Disposable timer) const {
        return rx::Disposable::create([timer, offMain = m_offMain] {
            if (rx::MainThread::isCurrent()) {
                timer.dispose();
                return;
            }
            ++*offMain;
            rx::MainThread::post([timer] { timer.dispose(); });
        });
    }

    std::shared_ptr<rx::VirtualScheduler> m_clock = std::make_shared<rx::VirtualScheduler>();
    std::shared_ptr<std::atomic<int>> m_offMain = std::make_shared<std::atomic<int>>(0);
};

} // namespace ostrel::test
