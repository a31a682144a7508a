#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace ostrel::rx {

// Delivery on the GUI thread, in the order work was handed over.
//
// All work joins one first-in first-out queue, whichever thread hands it over. The queue is
// delivered by drains, each of them one posted event of Qt's event loop. A drain delivers in
// order until the queue is empty or it has run for a few milliseconds; what is left then, and
// what the delivered work queues after that, goes to the next drain, posted at low priority:
// behind the events already waiting in the loop (input, paint, timers, sockets) and the events
// of normal priority and the window's repaints the turn brings, and shorter when they took long.
// A chain of completions that each post the next one therefore never nests (the stack stays
// flat however long the chain) and never holds the loop for longer than one such slice: the
// window keeps painting and reading input while it runs, also when the chain never ends.
//
// `post` called on the main thread while no delivery is running and nothing is queued runs the
// work at once, inside the call; anything else waits for a drain.
//
// Needs a QCoreApplication; the main thread is the one it lives on.
class MainThread {
public:
    // Something on the main thread that takes numbered deliveries. Work that is handed over a
    // million times a second posts a plain record (the receiver and a ticket) instead of a
    // closure, and the receiver finds what the ticket stands for in a queue of its own.
    class Receiver {
    public:
        virtual void deliver(std::uint64_t ticket) = 0;

    protected:
        ~Receiver() = default;
    };

    static bool isCurrent();
    static void post(std::function<void()> work);
    // Always queues, even on an idle main thread: "on a later turn of the loop".
    static void postLater(std::function<void()> work);
    // Queues a delivery of `ticket` to `receiver`, in order with all other work, always for a
    // later turn; nothing is delivered once the receiver is gone. Allocates nothing once the
    // queue has grown to its longest backlog.
    static void postLater(std::weak_ptr<Receiver> receiver, std::uint64_t ticket);
    // Whether work waits for a drain; false once the main loop has caught up.
    static bool hasPendingWork();
    // Main thread only. What the turn running now changed repaints much of a window in the next
    // turn: the chain's slice this turn would come on top of the change, and a timer due during
    // this turn fires only once the repaint's turn ends, so this turn's slice is left out and the
    // chain goes on after the repaint. A drain that starts a chain is not held back (nothing may
    // come after it), and the next drain clears the wish whether or not it had a slice to leave.
    // With `alsoTheRepaintsTurn`, the turn after, whose repaint comes before its slice, leaves its
    // slice too: a timer due as that repaint begins then waits for the repaint, not for a slice
    // on top of it, and the chain goes on in the turn after that (the next drain after clearing
    // the wish counts as that turn's, whether or not it had a slice to leave).
    static void leaveTurnToRepaint(bool alsoTheRepaintsTurn = false);
};

} // namespace ostrel::rx
