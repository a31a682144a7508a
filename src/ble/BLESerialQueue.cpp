#include "ble/BLESerialQueue.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace ostrel {

BLESerialQueue::BLESerialQueue(const QString& name) {
    m_thread = new QThread;
    m_thread->setObjectName(name);
    m_context = new QObject;
    m_context->moveToThread(m_thread);
    m_thread->start();
}

BLESerialQueue::~BLESerialQueue() {
    stop();
    delete m_thread;
}

void BLESerialQueue::async(std::function<void()> work) {
    std::lock_guard lock(m_mutex);
    if (m_stopped) return;
    QMetaObject::invokeMethod(m_context, std::move(work), Qt::QueuedConnection);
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
    QMetaObject::invokeMethod(m_context, [&work] { work(); }, Qt::BlockingQueuedConnection);
}

bool BLESerialQueue::isCurrent() const { return QThread::currentThread() == m_thread; }

void BLESerialQueue::stop(const std::function<void()>& last) {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped) return;
        m_stopped = true;
    }
    QObject* context = m_context;
    QThread* thread = m_thread;
    auto finish = [context, thread, last] {
        if (last) last();
        delete context; // its children (platform objects) die on their own thread
        thread->quit();
    };
    if (isCurrent()) {
        finish();
        return;
    }
    QMetaObject::invokeMethod(context, finish, Qt::QueuedConnection);
    m_thread->wait();
    m_context = nullptr;
}

} // namespace ostrel
