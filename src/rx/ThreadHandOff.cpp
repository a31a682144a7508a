#include "rx/ThreadHandOff.h"

#include <QCoreApplication>
#include <QEvent>
#include <QRunnable>
#include <QThreadPool>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace ostrel::rx {
namespace {

// A caller of `run` waiting for its work: told when the work has run, or when it never will.
struct WorkWaiter {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
};

// One piece of work, made whole before it is posted so that the hand-off covers all it holds. Its
// own address is the channel: both the receiver and the event's destructor know it without
// reading anything the posting thread wrote.
class WorkEvent : public QEvent {
public:
    static Type workType() {
        static const Type type = Type(registerEventType());
        return type;
    }

    WorkEvent(std::function<void()> work, WorkWaiter* waiter)
        : QEvent(workType()), m_work(std::move(work)), m_waiter(waiter) {}

    // Also when the event is dropped unrun: a waiting `run` must not wait for ever. A dropped
    // event (its receiver gone, or Qt's queue of a finished thread cleared at exit) never passed
    // through `customEvent`, so it is taken over here before it is read.
    ~WorkEvent() override {
        takeOver(this);
        if (!m_waiter) return;
        std::lock_guard lock(m_waiter->mutex);
        m_waiter->done = true;
        m_waiter->finished.notify_all();
    }

    void run() { m_work(); }

private:
    std::function<void()> m_work;
    WorkWaiter* m_waiter;
};

void postWork(WorkReceiver* receiver, std::function<void()> work, WorkWaiter* waiter,
              int priority = Qt::NormalEventPriority) {
    auto* event = new WorkEvent(std::move(work), waiter);
    handOff(event);
    QCoreApplication::postEvent(receiver, event, priority);
}

// Work for a pool, made whole before it is handed over; its own address is the channel, so the
// hand-off orders this piece of work alone.
class PoolWork : public QRunnable {
public:
    explicit PoolWork(std::function<void()> work) : m_work(std::move(work)) {}

    void run() override {
        takeOver(this); // before the work is read at all
        m_work();
    }

private:
    std::function<void()> m_work;
};

} // namespace

void startOnPool(QThreadPool& pool, std::function<void()> work) {
    auto* runnable = new PoolWork(std::move(work));
    handOff(runnable);
    pool.start(runnable);
}

bool tryStartOnPool(QThreadPool& pool, std::function<void()> work) {
    auto* runnable = new PoolWork(std::move(work));
    handOff(runnable);
    if (pool.tryStart(runnable)) return true;
    delete runnable; // not taken: still ours
    return false;
}

void WorkReceiver::post(std::function<void()> work, int priority) {
    postWork(this, std::move(work), nullptr, priority);
}

void WorkReceiver::run(const std::function<void()>& work) {
    WorkWaiter waiter;
    postWork(this, [&work] { work(); }, &waiter);
    std::unique_lock lock(waiter.mutex);
    waiter.finished.wait(lock, [&] { return waiter.done; });
}

void WorkReceiver::customEvent(QEvent* event) {
    takeOver(event); // before the event is read at all
    if (event->type() == WorkEvent::workType()) static_cast<WorkEvent*>(event)->run();
}

} // namespace ostrel::rx
