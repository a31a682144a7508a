#include "rx/ThreadHandOff.h"

#include <QCoreApplication>
#include <QEvent>
#include <QRunnable>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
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

int shareOutOnFreePoolThreads(QThreadPool& pool, int count, int threads, const std::function<void(int)>& item,
                              std::chrono::microseconds joinAfter) {
    // What the runs share outlives this call: a run that begins after every item was taken finds
    // none left and returns without touching anything else (not even `item`, which may be gone).
    struct Share {
        std::mutex mutex;
        std::condition_variable ended;
        const std::function<void(int)>* item = nullptr;
        int count = 0;
        std::atomic<int> next{0};
        int done = 0; // under the mutex
        int began = 0; // runs of the pool that took an item, under the mutex
    };
    const auto share = std::make_shared<Share>();
    share->item = &item;
    share->count = count;
    // Takes items until none is left; a run of the pool counts itself once it has one.
    auto take = [](Share& s, bool isRun) {
        for (int i = s.next++; i < s.count; i = s.next++) {
            if (isRun) {
                std::lock_guard lock(s.mutex);
                ++s.began;
                isRun = false;
                s.ended.notify_all();
            }
            (*s.item)(i);
            std::lock_guard lock(s.mutex);
            if (++s.done == s.count) s.ended.notify_all();
        }
    };
    int started = 0;
    while (started < std::min(threads, count) && tryStartOnPool(pool, [share, take] { take(*share, true); }))
        ++started;
    std::unique_lock lock(share->mutex);
    const auto allDone = [&] { return share->done == count; };
    // No thread free, no while to wait, or none of those started has begun within it: this
    // thread takes the items left, one at a time, as the runs do. Once one has begun, the others
    // are not joined: what this thread would paint hands its large fills to those same threads.
    const auto begun = [&] { return joinAfter > std::chrono::microseconds(0) && share->began > 0; };
    if (started == 0 || !share->ended.wait_for(lock, joinAfter, [&] { return allDone() || begun(); })) {
        lock.unlock();
        take(*share, false);
        lock.lock();
    }
    share->ended.wait(lock, allDone);
    return share->began;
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
