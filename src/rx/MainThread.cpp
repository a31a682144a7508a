#include "rx/MainThread.h"

#include <QCoreApplication>
#include <QThread>

#include <deque>
#include <mutex>

namespace ostrel::rx {
namespace {

struct Queue {
    std::mutex mutex;
    std::deque<std::function<void()>> items;
    bool drainPosted = false; // a drain is waiting in the event loop
    int draining = 0;         // main thread only: depth of running deliveries
};

Queue& queue() {
    static Queue q;
    return q;
}

void drain();

// Called with the mutex held.
void requestDrainLocked(Queue& q) {
    if (q.drainPosted) return;
    auto* app = QCoreApplication::instance();
    if (!app) return; // no loop to deliver on yet; the next post from the main thread drains
    q.drainPosted = true;
    QMetaObject::invokeMethod(app, &drain, Qt::QueuedConnection);
}

void drain() {
    Queue& q = queue();
    {
        std::lock_guard lock(q.mutex);
        q.drainPosted = false;
    }
    ++q.draining;
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(q.mutex);
            if (q.items.empty()) break;
            work = std::move(q.items.front());
            q.items.pop_front();
        }
        work();
    }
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
            if (q.draining > 0 || !q.items.empty()) {
                q.items.push_back(std::move(work));
                if (q.draining == 0) requestDrainLocked(q);
                return;
            }
        }
        // Idle main thread: deliver now, then whatever the delivery queued.
        ++q.draining;
        work();
        --q.draining;
        drain();
        return;
    }
    std::lock_guard lock(q.mutex);
    q.items.push_back(std::move(work));
    requestDrainLocked(q);
}

void MainThread::postLater(std::function<void()> work) {
    Queue& q = queue();
    std::lock_guard lock(q.mutex);
    q.items.push_back(std::move(work));
    requestDrainLocked(q);
}

} // namespace ostrel::rx
