#pragma once

// A serial execution context on its own named thread: the Bluetooth objects of the central and
// of the advertiser live here, their callbacks arrive here, and every piece of their
// bookkeeping is touched only here, so that no lock guards it.

#include "rx/ThreadHandOff.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class QThread;

namespace ostrel {

class BLESerialQueue {
public:
    explicit BLESerialQueue(const QString& name);
    // Stops the thread; work still queued is dropped.
    ~BLESerialQueue();
    BLESerialQueue(const BLESerialQueue&) = delete;
    BLESerialQueue& operator=(const BLESerialQueue&) = delete;

    // Runs `work` later on the queue's thread, in the order handed over. Does nothing once the
    // queue has stopped.
    void async(std::function<void()> work);
    // Runs `work` on the queue's thread and waits for it; runs it inline when called there, so a
    // completion running on the queue may call it without deadlock.
    void sync(const std::function<void()>& work);
    bool isCurrent() const;

    // Lives on the queue's thread: the parent of the platform objects made there, and what work
    // for the thread is handed to.
    rx::WorkReceiver* context() const { return m_context; }

    // Runs `last` on the queue, then ends the thread. Later work is dropped.
    void stop(const std::function<void()>& last = {});

private:
    QThread* m_thread = nullptr;
    rx::WorkReceiver* m_context = nullptr;
    std::mutex m_mutex; // guards m_stopped against async() racing with stop()
    bool m_stopped = false;
};

} // namespace ostrel
