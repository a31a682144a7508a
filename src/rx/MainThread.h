#pragma once

#include <functional>

namespace ostrel::rx {

// Delivery on the GUI thread, in the order work was handed over.
//
// `post` runs the work at once when it is called on the main thread while nothing else is queued
// or being delivered; otherwise the work joins one FIFO queue that the main event loop drains.
// Work posted while a delivery is running waits for that delivery to return, so chains of
// completions that each post the next one run one after another instead of nesting: the stack
// stays flat however long the chain.
//
// Needs a QCoreApplication; the main thread is the one it lives on.
class MainThread {
public:
    static bool isCurrent();
    static void post(std::function<void()> work);
    // Always queues, even on an idle main thread: "on a later turn of the loop".
    static void postLater(std::function<void()> work);
};

} // namespace ostrel::rx
