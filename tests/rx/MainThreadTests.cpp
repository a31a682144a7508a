#include "rx/MainThread.h"
#include "rx/Relay.h"
#include "rx/Single.h"

#include "EventLoop.h"

#include <gtest/gtest.h>

#include <QThread>

#include <cstdint>
#include <functional>
#include <thread>

using namespace ostrel;
using namespace ostrel::rx;

TEST(MainThread, DeliversAtOnceWhenIdleAndQueuesNestedWork) {
    std::vector<int> order;
    MainThread::post([&] {
        order.push_back(1);
        MainThread::post([&] { order.push_back(3); }); // nested: waits for the outer delivery
        order.push_back(2);
    });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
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
