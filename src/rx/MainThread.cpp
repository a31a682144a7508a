#include "rx/MainThread.h"

#include "rx/RingQueue.h"
#include "rx/ThreadHandOff.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <mutex>

namespace ostrel::rx {
namespace {

// One piece of work: a closure, or a plain delivery to a receiver.
struct Item {
    std::function<void()> work;
    std::weak_ptr<MainThread::Receiver> receiver;
    std::uint64_t ticket = 0;

    void run() {
        if (work) work();
        else if (auto target = receiver.lock()) target->deliver(ticket);
    }
};

struct Queue {
    std::mutex mutex;
    RingQueue<Item> items;
    bool drainPosted = false; // a drain is waiting in the event loop
    // The main thread's object drains are posted to, so that work handed over from other
    // threads is ordered before its delivery also for ThreadSanitizer (rx/ThreadHandOff.h).
    WorkReceiver* receiver = nullptr; // never deleted
    int delivering = 0;       // main thread only: depth of running deliveries
};

Queue& queue() {
    static Queue q;
    return q;
}

// How long one drain may deliver before the loop gets its turn. A turn of the loop costs a few
// system calls (its wake-up and poll), several times what an instant workflow step costs, so a
// drain that handed over after every delivery would make a loop of instant steps several times
// slower; a few milliseconds keep that cost small while input, paint and timers wait no longer
// than one slice (a 60 Hz frame is 16 ms).
constexpr std::chrono::milliseconds kSlice{4};

void drain();

// Called with the mutex held. The drain is posted as soon as work is waiting, also while another
// drain runs: a delivery that opens a nested event loop (a modal dialog) still gets what is
// queued behind it, and in order, because every drain takes from the front of the same queue.
void requestDrainLocked(Queue& q) {
    if (q.drainPosted) return;
    auto* app = QCoreApplication::instance();
    if (!app) return; // no loop to deliver on yet; the first post once there is one asks again
    if (!q.receiver || q.receiver->thread() != app->thread()) {
        q.receiver = new WorkReceiver;
        q.receiver->moveToThread(app->thread());
    }
    q.drainPosted = true;
    q.receiver->post(&drain);
}

void drain() {
    Queue& q = queue();
    {
        std::lock_guard lock(q.mutex);
        q.drainPosted = false;
    }
    ++q.delivering;
    const auto sliceEnds = std::chrono::steady_clock::now() + kSlice;
    for (;;) {
        Item item;
        {
            std::lock_guard lock(q.mutex);
            if (q.items.empty()) break; // a nested drain may have delivered the rest
            item = q.items.take();
        }
        item.run();
        if (std::chrono::steady_clock::now() >= sliceEnds) break;
    }
    --q.delivering;
    std::lock_guard lock(q.mutex);
    if (!q.items.empty()) requestDrainLocked(q);
}

} // namespace

bool MainThread::isCurrent() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void MainThread::post(std::function<void()> work) {
    Queue& q = queue();
    if (isCurrent()) {
        {
            std::lock_guard lock(q.mutex);
            if (q.delivering > 0 || !q.items.empty()) {
                q.items.push(Item{std::move(work), {}, 0});
                requestDrainLocked(q);
                return;
            }
        }
        // Idle main thread: deliver now. What the delivery queues waits for a drain.
        ++q.delivering;
        work();
        --q.delivering;
        return;
    }
    postLater(std::move(work));
}

bool MainThread::hasPendingWork() {
    Queue& q = queue();
    std::lock_guard lock(q.mutex);
    return !q.items.empty();
}

void MainThread::postLater(std::function<void()> work) {
    Queue& q = queue();
    std::lock_guard lock(q.mutex);
    q.items.push(Item{std::move(work), {}, 0});
    requestDrainLocked(q);
}

void MainThread::postLater(std::weak_ptr<Receiver> receiver, std::uint64_t ticket) {
    Queue& q = queue();
    std::lock_guard lock(q.mutex);
    q.items.push(Item{{}, std::move(receiver), ticket});
    requestDrainLocked(q);
}

} // namespace ostrel::rx
