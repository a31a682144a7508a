#include "rx/MainThread.h"
#include "rx/Relay.h"
#include "rx/Single.h"

#include "EventLoop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace ostrel;
using namespace ostrel::rx;

TEST(MainThread, DeliversAtOnceWhenIdleAndLeavesNestedWorkToALaterTurn) {
    std::vector<int> order;
    MainThread::post([&] {
        order.push_back(1);
        MainThread::post([&] { order.push_back(3); }); // nested: waits for the outer delivery
        order.push_back(2);
    });
    EXPECT_EQ(order, (std::vector<int>{1, 2})) << "nested work runs on a later turn, not before post returns";
    MainThread::postLater([&] { order.push_back(4); });
    EXPECT_EQ(order, (std::vector<int>{1, 2})) << "postLater never delivers inside the call";
    test::processEvents();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_FALSE(MainThread::hasPendingWork());
}

TEST(MainThread, WorkFromAnotherThreadArrivesOnTheMainThreadInOrder) {
    constexpr int count = 2000;
    std::vector<int> received;
    bool allOnMain = true;
    std::thread producer([&] {
        for (int i = 0; i < count; ++i) {
            MainThread::post([&, i] {
                allOnMain = allOnMain && MainThread::isCurrent();
                received.push_back(i);
            });
        }
    });
    producer.join();
    ASSERT_TRUE(test::waitUntil([&] { return received.size() == count; }));
    EXPECT_TRUE(allOnMain);
    for (int i = 0; i < count; ++i) ASSERT_EQ(received[i], i);
}

TEST(MainThread, ARelayChangedOnAnotherThreadIsSeenOnTheMainThreadInOrder) {
    BehaviorRelay<int> relay(0);
    std::vector<int> seen;
    DisposeBag bag;
    bag += relay.asObservable().observeOnMain().subscribe([&](const int& v) {
        EXPECT_TRUE(MainThread::isCurrent());
        seen.push_back(v);
    });
    std::thread producer([&] {
        for (int i = 1; i <= 500; ++i) relay.accept(i);
    });
    producer.join();
    ASSERT_TRUE(test::waitUntil([&] { return !seen.empty() && seen.back() == 500; }));
    ASSERT_EQ(seen.size(), 501u);
    for (int i = 0; i <= 500; ++i) ASSERT_EQ(seen[i], i);
}

// A chain where each completion starts the next operation, as a workflow loop does: delivery on
// the main thread must unwind between steps instead of nesting one frame per step.
TEST(MainThread, ALongChainOfImmediateCompletionsKeepsTheStackFlat) {
    constexpr int steps = 100000;
    int done = 0;
    std::uintptr_t lowest = UINTPTR_MAX, highest = 0;
    std::function<void()> step = [&] {
        int marker = 0;
        auto here = reinterpret_cast<std::uintptr_t>(&marker);
        lowest = std::min(lowest, here);
        highest = std::max(highest, here);
        if (++done == steps) return;
        Single<int>::just(done).observeOnMain().subscribe([&](Result<int>) { step(); });
    };
    MainThread::post(step);
    ASSERT_TRUE(test::waitUntil([&] { return done == steps; }));
    EXPECT_LT(highest - lowest, 64u * 1024u);
}

// A drain that runs out of its slice with work still queued asks for the next drain itself: work
// handed over from another thread, all of it before the main loop turns, arrives whole though
// nothing is posted after it. Each piece sleeps for half a slice, so that one drain cannot
// deliver them all.
TEST(MainThread, WorkLeftWhenASliceRunsOutArrivesWithoutAnotherPost) {
    constexpr int count = 20;
    int delivered = 0;
    std::thread producer([&] {
        for (int i = 0; i < count; ++i)
            MainThread::post([&] {
                ++delivered;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            });
    });
    producer.join();
    ASSERT_TRUE(test::waitUntil([&] { return delivered == count; })) << delivered << " of " << count << " arrived";
    EXPECT_FALSE(MainThread::hasPendingWork());
}

// Order across threads: producers on several threads and deliveries on the main thread post while
// drains run. Each post takes its ticket and hands its work over under one lock, so the tickets
// give the order in which the work was posted; it must arrive in exactly that order.
TEST(MainThread, WorkPostedFromSeveralThreadsAndFromDeliveriesArrivesInTheOrderPosted) {
    constexpr int producers = 4;
    constexpr int perProducer = 3000;
    std::recursive_mutex ticketLock;
    int nextTicket = 0;
    std::vector<int> received;
    std::atomic<int> fromDeliveries{0};
    std::function<void(int)> deliver;
    auto postTicket = [&] {
        std::lock_guard lock(ticketLock);
        const int ticket = nextTicket++;
        MainThread::post([&deliver, ticket] { deliver(ticket); });
    };
    deliver = [&](int ticket) {
        received.push_back(ticket);
        // Every seventh delivery posts more from inside its drain.
        if (ticket % 7 == 0 && fromDeliveries < 2000) {
            ++fromDeliveries;
            postTicket();
        }
    };
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&] {
            for (int i = 0; i < perProducer; ++i) postTicket();
        });
    // The main thread posts too while the others do, from outside any delivery.
    for (int i = 0; i < 500; ++i) {
        postTicket();
        if (i % 50 == 0) QCoreApplication::processEvents();
    }
    for (auto& t : threads) t.join();
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard lock(ticketLock);
        return int(received.size()) == nextTicket && !MainThread::hasPendingWork();
    }));
    EXPECT_GT(fromDeliveries.load(), 0);
    for (int i = 0; i < int(received.size()); ++i) ASSERT_EQ(received[i], i);
}

// A chain that never ends, where each link queues the next: timers armed before it and events
// posted while it runs are still delivered, and they can end it.
TEST(MainThread, AChainWithoutEndLeavesTimersAndPostedEventsTheirTurn) {
    bool running = true;
    long links = 0;
    long linksAtTimer = -1;
    long linksAtEvent = -1;
    std::function<void()> link = [&] {
        if (!running) return;
        ++links;
        MainThread::postLater(link);
    };
    QObject receiver;
    QTimer::singleShot(1, &receiver, [&] {
        linksAtTimer = links;
        QMetaObject::invokeMethod(&receiver, [&] {
            linksAtEvent = links;
            running = false;
        }, Qt::QueuedConnection);
    });
    MainThread::post(link);
    ASSERT_TRUE(test::waitUntil([&] { return !running; }));
    EXPECT_GT(linksAtTimer, 0) << "the timer fired while the chain ran";
    EXPECT_GE(linksAtEvent, linksAtTimer) << "the event posted by the timer came while the chain ran";
    test::processEvents();
    EXPECT_FALSE(MainThread::hasPendingWork());
}

namespace {

// Marks the turns of the loop beside a chain: each mark notes how many links have run and queues
// the next one at normal priority, so that it comes ahead of the chain's next slice, until
// `count` marks end the chain.
class TurnMarks {
public:
    TurnMarks(const long& links, std::size_t count, bool& running) : m_links(links), m_count(count), m_running(running) {}
    void mark() {
        marks.push_back(m_links);
        if (marks.size() < m_count) markNextTurn();
        else m_running = false;
    }
    void markNextTurn() {
        QMetaObject::invokeMethod(&receiver, [this] { mark(); }, Qt::QueuedConnection);
    }

    QObject receiver;
    std::vector<long> marks;

private:
    const long& m_links;
    std::size_t m_count;
    bool& m_running;
};

} // namespace

// A turn that ran long (a repaint pushing the panes down as a run starts) delays a timer due
// during it until the end of the next turn, so the chain's slice in that next turn is short too;
// the turn after it gets a whole slice again. Each link takes a fifth of a millisecond, and events
// posted at normal priority mark the turns: they are delivered ahead of the chain's next slice.
TEST(MainThread, TheTurnAfterALongOneEndsSoonAndTheChainThenGoesOnAtItsPace) {
    using Clock = std::chrono::steady_clock;
    const auto busyFor = [](std::chrono::microseconds how) {
        const auto until = Clock::now() + how;
        while (Clock::now() < until) {
        }
    };
    bool running = true;
    long links = 0;
    std::function<void()> link = [&] {
        if (!running) return;
        ++links;
        busyFor(std::chrono::microseconds(200));
        MainThread::postLater(link);
    };
    TurnMarks turns(links, 12, running);
    const std::vector<long>& linksAtMarks = turns.marks;
    // The long turn: a 14 ms event among the chain's slices, which then marks the turns after it.
    QTimer::singleShot(5, &turns.receiver, [&] {
        QMetaObject::invokeMethod(&turns.receiver, [&] {
            busyFor(std::chrono::milliseconds(14));
            turns.mark();
        }, Qt::QueuedConnection);
    });
    MainThread::post(link);
    ASSERT_TRUE(test::waitUntil([&] { return !running; }));
    test::processEvents();
    ASSERT_EQ(linksAtMarks.size(), 12u);
    std::vector<long> linksInTurn;
    for (std::size_t i = 1; i < linksAtMarks.size(); ++i) linksInTurn.push_back(linksAtMarks[i] - linksAtMarks[i - 1]);
    EXPECT_LE(linksInTurn[0], 8) << "the long turn took a whole slice after its long event";
    EXPECT_LE(linksInTurn[1], 8) << "the turn after the long one took a whole slice";
    // A whole slice is twenty links, a least one five; a busy machine can take some of any turn.
    EXPECT_GE(*std::max_element(linksInTurn.begin() + 2, linksInTurn.end()), 10)
        << "the chain did not go back to whole slices";
}

namespace {

// Runs a chain of instant links; a turn 5 ms in asks to leave itself (and, with
// `alsoTheRepaintsTurn`, the turn after it) to a repaint, then `turns` marks the turns after it.
void leaveATurnToARepaint(bool alsoTheRepaintsTurn, long& links, long& linksAtChange, TurnMarks& turns,
                          bool& running) {
    std::function<void()> link = [&] {
        if (!running) return;
        ++links;
        MainThread::postLater(link);
    };
    QTimer::singleShot(5, &turns.receiver, [&] {
        QMetaObject::invokeMethod(&turns.receiver, [&] {
            linksAtChange = links;
            MainThread::leaveTurnToRepaint(alsoTheRepaintsTurn);
            turns.markNextTurn();
        }, Qt::QueuedConnection);
    });
    MainThread::post(link);
    ASSERT_TRUE(test::waitUntil([&] { return !running; }));
    test::processEvents();
}

} // namespace

// A turn that changes much of a window asks the chain to leave it to the change and its repaint:
// that turn's slice delivers nothing, and the chain goes on in the turns after. Asked to leave the
// repaint's turn as well, the chain delivers nothing in the turn after it either (whose repaint
// comes first). Events posted at normal priority mark the turns, ahead of the chain's slice in each.
TEST(MainThread, ATurnLeftToARepaintDeliversNoneOfTheChainWhichGoesOnAfter) {
    struct Case {
        bool alsoTheRepaintsTurn;
        std::size_t turnsLeft;
    };
    for (const Case c : {Case{false, 1}, Case{true, 2}}) {
        SCOPED_TRACE(c.alsoTheRepaintsTurn ? "the repaint's turn left too" : "the change's turn left");
        bool running = true;
        long links = 0;
        long linksAtChange = -1;
        TurnMarks turns(links, c.turnsLeft + 2, running);
        const std::vector<long>& linksAtMarks = turns.marks;
        leaveATurnToARepaint(c.alsoTheRepaintsTurn, links, linksAtChange, turns, running);
        ASSERT_EQ(linksAtMarks.size(), c.turnsLeft + 2);
        EXPECT_GT(linksAtChange, 0) << "the chain ran before the change";
        EXPECT_EQ(linksAtMarks[0], linksAtChange) << "the turn of the change delivered some of the chain";
        if (c.turnsLeft > 1) {
            EXPECT_EQ(linksAtMarks[1], linksAtMarks[0]) << "the repaint's turn delivered some of the chain";
        }
        for (std::size_t i = c.turnsLeft; i < linksAtMarks.size(); ++i)
            EXPECT_GT(linksAtMarks[i], linksAtMarks[i - 1]) << "the chain did not go on in turn " << i << " after the change";
    }
}

namespace {

// Records the tickets it is handed, beside the closures of the same test.
class TicketReceiver final : public MainThread::Receiver {
public:
    explicit TicketReceiver(std::vector<std::string>& log) : m_log(log) {}
    void deliver(std::uint64_t ticket) override { m_log.push_back("ticket " + std::to_string(ticket)); }

private:
    std::vector<std::string>& m_log;
};

} // namespace

// Plain deliveries take their place in the one queue: in the order posted among closures, never
// inside the call that posts them, and not at all once their receiver is gone.
TEST(MainThread, TicketsArriveInOrderAmongClosuresAndNotAfterTheirReceiverIsGone) {
    std::vector<std::string> log;
    auto receiver = std::make_shared<TicketReceiver>(log);
    auto gone = std::make_shared<TicketReceiver>(log);
    MainThread::postLater(receiver, 1);
    MainThread::post([&] { log.push_back("closure a"); });
    MainThread::postLater(gone, 2);
    MainThread::postLater(receiver, 3);
    MainThread::postLater([&] { log.push_back("closure b"); });
    EXPECT_TRUE(log.empty()) << "nothing is delivered inside the posting call";
    gone.reset();
    test::processEvents();
    EXPECT_EQ(log, (std::vector<std::string>{"ticket 1", "closure a", "ticket 3", "closure b"}));
    EXPECT_FALSE(MainThread::hasPendingWork());
}
