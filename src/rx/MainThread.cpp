#include "rx/MainThread.h"

#include "rx/RingQueue.h"
#include "rx/ThreadHandOff.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>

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
    bool continues = false;   // the drain waiting was posted while another ran: it goes on a chain
    int draining = 0;         // drains running (more than one inside a nested event loop)
    // The main thread's object drains are posted to, so that work handed over from other
    // threads is ordered before its delivery also for ThreadSanitizer (rx/ThreadHandOff.h).
    WorkReceiver* receiver = nullptr; // never deleted
    int delivering = 0;       // main thread only: depth of running deliveries
    std::chrono::steady_clock::time_point lastDrainEnded; // main thread only
    std::chrono::microseconds lastTurn{0};                // main thread only: the turn that drain ended
    int leaveTurns = 0;       // main thread only: how many of the next drains of a chain deliver nothing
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
//
// A turn of the loop is the slice and everything else the turn delivers: the window's refresh and
// repaint come in the same turn, and a timer that falls due while the turn runs fires only at the
// end of the next one. So a drain that goes on a chain comes after the turn's other events,
// repaint included, and takes what is left of a turn's length once they are done, down to a
// small part of a slice: a turn with a long repaint then ends soon after it. The timers that fell
// due during it fire at the end of the next turn, so that turn gives back what the long one ran
// over a turn's length, down to the same small part: two turns in a row stay within two turns'
// length wherever the chain's slices can see to it, and the chain goes back to whole slices after.
// A turn's length is well under half a frame because the slices cannot see a repaint coming: the
// turn that changes the window comes before the turn that repaints it, and a timer due as the first
// begins fires as the second ends; at 6 ms, a repaint of 10 ms beside it still fits in a frame.
constexpr std::chrono::milliseconds kSlice{4};
constexpr std::chrono::milliseconds kTurn{6};
constexpr std::chrono::microseconds kLeastSlice{1000};

void drain();

// Called with the mutex held. The drain is posted as soon as work is waiting, also while another
// drain runs: a delivery that opens a nested event loop (a modal dialog) still gets what is
// queued behind it, and in order, because every drain takes from the front of the same queue.
// Work arriving on an idle loop is delivered in turn with the events posted beside it; a drain
// posted while one runs goes behind the events of normal priority and the window's repaints.
void requestDrainLocked(Queue& q) {
    if (q.drainPosted) return;
    auto* app = QCoreApplication::instance();
    if (!app) return; // no loop to deliver on yet; the first post once there is one asks again
    if (!q.receiver || q.receiver->thread() != app->thread()) {
        q.receiver = new WorkReceiver;
        q.receiver->moveToThread(app->thread());
    }
    q.drainPosted = true;
    q.continues = q.draining > 0;
    q.receiver->post(&drain, q.continues ? Qt::LowEventPriority : Qt::NormalEventPriority);
}

void drain() {
    Queue& q = queue();
    bool continues = false;
    {
        std::lock_guard lock(q.mutex);
        q.drainPosted = false;
        continues = q.continues;
        ++q.draining;
    }
    ++q.delivering;
    using std::chrono::microseconds;
    const auto began = std::chrono::steady_clock::now();
    microseconds slice = kSlice;
    if (continues) {
        const auto others = std::chrono::duration_cast<microseconds>(began - q.lastDrainEnded);
        const auto overrun = std::max(q.lastTurn - microseconds(kTurn), microseconds(0));
        slice = std::clamp(microseconds(kTurn) - others - overrun, kLeastSlice, microseconds(kSlice));
    }
    const auto sliceEnds = began + slice;
    const bool leaveTurn = q.leaveTurns > 0 && continues;
    q.leaveTurns = std::max(q.leaveTurns - 1, 0);
    while (!leaveTurn) {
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
    const auto ended = std::chrono::steady_clock::now();
    // A drain that starts a chain ends the first turn of it; the loop was idle before.
    q.lastTurn = std::chrono::duration_cast<microseconds>(ended - (continues ? q.lastDrainEnded : began));
    q.lastDrainEnded = ended;
    std::lock_guard lock(q.mutex);
    if (!q.items.empty()) requestDrainLocked(q);
    --q.draining;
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

void MainThread::leaveTurnToRepaint(bool alsoTheRepaintsTurn) { queue().leaveTurns = alsoTheRepaintsTurn ? 2 : 1; }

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
