#include "rx/RingQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace ostrel::rx;

// Patterns of adding and taking that make the queue wrap around its end and grow while wrapped:
// the order must survive both.
TEST(RingQueue, TakesInTheOrderAddedAcrossWrapAndGrowth) {
    const struct {
        const char* name;
        int rounds;
        int addPerRound;
        int takePerRound;
    } patterns[] = {
        {"one in, one out", 100, 1, 1},
        {"backlog grows by one a round", 60, 2, 1},
        {"wraps at a steady backlog", 200, 3, 3},
        {"grows past several sizes", 10, 40, 1},
    };
    for (const auto& p : patterns) {
        SCOPED_TRACE(p.name);
        RingQueue<int> queue;
        int next = 0;
        int expected = 0;
        for (int round = 0; round < p.rounds; ++round) {
            for (int i = 0; i < p.addPerRound; ++i) queue.push(next++);
            for (int i = 0; i < p.takePerRound && !queue.empty(); ++i) ASSERT_EQ(queue.take(), expected++);
        }
        EXPECT_EQ(queue.size(), std::size_t(next - expected));
        while (!queue.empty()) ASSERT_EQ(queue.take(), expected++);
        EXPECT_EQ(expected, next);
    }
}

// The queue must not keep alive what it no longer holds: an item taken, or cleared away, is
// released at once, and the queue is usable again after clearing.
TEST(RingQueue, ReleasesWhatItNoLongerHolds) {
    RingQueue<std::shared_ptr<int>> queue;
    std::vector<std::weak_ptr<int>> watched;
    for (int i = 0; i < 20; ++i) {
        auto item = std::make_shared<int>(i);
        watched.push_back(item);
        queue.push(std::move(item));
    }
    { auto first = queue.take(); }
    EXPECT_TRUE(watched[0].expired());
    EXPECT_FALSE(watched[1].expired());

    queue.clear();
    EXPECT_TRUE(queue.empty());
    for (const auto& w : watched) EXPECT_TRUE(w.expired());

    queue.push(std::make_shared<int>(42));
    EXPECT_EQ(*queue.front(), 42);
    EXPECT_EQ(*queue.take(), 42);
}
