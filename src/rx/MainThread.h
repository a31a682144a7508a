#pragma once

#include <functional>

namespace ostrel::rx {

// Delivery on the GUI thread, in the order work was handed over.
//
// All work joins one first-in first-out queue, whichever thread hands it over. The queue is
// delivered by drains, each of them one posted event of Qt's event loop. A drain delivers in
// order until the queue is empty or it has run for a few milliseconds; what is left then, and
// what the delivered work queues after that, goes to the next drain, posted behind the events
// already waiting in the loop (input, paint, timers, sockets). A chain of completions that each
// post the next one therefore never nests (the stack stays flat however long the chain) and
// never holds the loop for longer than one such slice: the window keeps painting and reading
// input while it runs, also when the chain never ends.
//
// `post` called on the main thread while no delivery is running and nothing is queued runs the
// work at once, inside the call; anything else waits for a drain.
//
// Needs a QCoreApplication; the main thread is the one it lives on.
class MainThread {
public:
    static bool isCurrent();
    static void post(std::function<void()> work);
    // Always queues, even on an idle main thread: "on a later turn of the loop".
    static void postLater(std::function<void()> work);
    // Whether work waits for a drain; false once the main loop has caught up.
    static bool hasPendingWork();
};

} // namespace ostrel::rx
