/*
 * Pairs a thread with a receiver object living on it, through which work is posted or run. `stop`
 * sets `m_stopped` once, and later work is then refused.
 */
#include "ble/BLESerialQueue.h"

#include "rx/ThreadHandOff.h"

#include <QThread>

namespace ostrel {

BLESerialQueue::BLESerialQueue(const QString& name) {
    m_thread = new QThread;
    m_thread->setObjectName(name);
    m_context = new rx::WorkReceiver;
    m_context->moveToThread(m_thread);
    m_thread->start();
}

BLESerialQueue::~BLESerialQueue() {
    stop();
    delete m_thread;
}

void BLESerialQueue::async(std::function<void()> work) {
    // Held across the post, so work either enters ahead of the final step of `stop` or sees
    // `m_stopped`; the context cannot be deleted in between.
    std::lock_guard lock(m_mutex);
    if (m_stopped) return;
    m_context->post(std::move(work));
}

void BLESerialQueue::sync(const std::function<void()>& work) {
    if (isCurrent()) {
        work();
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped) return;
    }
    m_context->run(work);
}

bool BLESerialQueue::isCurrent() const { return QThread::currentThread() == m_thread; }

void BLESerialQueue::stop(const std::function<void()>& last) {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped) return;
        m_stopped = true;
    }
    rx::WorkReceiver* context = m_context;
    QThread* thread = m_thread;
    // Captures copies of the pointers, not `this`. `last` must come first, as it may still need
    // the context.
    auto finish = [context, thread, last] {
        if (last) last();
        delete context; // its children (platform objects) die on their own thread
        rx::handOff(thread);
        thread->quit();
    };
    if (isCurrent()) {
        finish();
        return;
    }
    context->post(finish);
    m_thread->wait();
    rx::takeOver(thread);
    m_context = nullptr;
}

} // namespace ostrel
