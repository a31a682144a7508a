#include "EventLoop.h"

#include "rx/MainThread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

namespace ostrel::test {

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        QCoreApplication::sendPostedEvents();
    }
    return true;
}

void processEvents() {
    // Each drain of the main thread's queue leaves what its work queued to the next turn of the
    // loop, so a chain of completions takes one turn per link: turn on while any is waiting, and
    // then a few quiet turns more for Qt's own posted work (deferred deletes, queued signals).
    // The guard ends the wait for a chain that never ends.
    QDeadlineTimer deadline(10000);
    int quietTurns = 0;
    while (quietTurns < 3 && !deadline.hasExpired()) {
        const bool busy = rx::MainThread::hasPendingWork();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        quietTurns = busy ? 0 : quietTurns + 1;
    }
}

} // namespace ostrel::test
