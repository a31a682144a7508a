// Bands shared out among a pool's free threads and the calling thread: each done once, the call
// returning only when all are done, and never waiting behind a pool busy elsewhere or for a
// thread that begins after every item was taken.

#include "rx/ThreadHandOff.h"
#include "ui/render/PaintBands.h"

#include <gtest/gtest.h>

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace ostrel;
using namespace std::chrono_literals;

namespace {

// What ran where, item by item.
struct Tally {
    explicit Tally(int count) : done(std::size_t(count)) {}

    std::function<void(int)> item(std::chrono::microseconds each = 0us) {
        return [this, each](int i) {
            if (each > 0us) std::this_thread::sleep_for(each);
            if (QThread::currentThread() == caller) ++byCaller;
            ++done[std::size_t(i)];
        };
    }
    std::string counts() const {
        std::string text;
        for (const auto& d : done) text += std::to_string(d.load());
        return text;
    }

    std::vector<std::atomic<int>> done;
    std::atomic<int> byCaller{0};
    QThread* const caller = QThread::currentThread();
};

// Threads of `pool` held until the test lets go.
struct Holds {
    Holds(QThreadPool& pool, int count) {
        for (int i = 0; i < count; ++i)
            rx::startOnPool(pool, [this] {
                begun.release();
                release.acquire();
            });
        begun.acquire(count);
    }
    void letGo(int count) { release.release(count); }

    QSemaphore begun, release;
};

} // namespace

// Free threads or not, every item runs once and the call returns only once all have run: items
// long enough that the pool's threads are still at them when the calling thread finds none left
// included. A thread that begins after the call has returned runs nothing.
TEST(PaintBands, RunsEveryItemOnceAndReturnsWhenAllHaveRun) {
    const struct {
        const char* name;
        int threads;
        int items;
        std::chrono::microseconds each;
        std::chrono::microseconds joinAfter;
    } cases[] = {
        {"joining at once, short items", 4, 64, 0us, 0us},
        {"joining at once, long items", 4, 12, 2000us, 0us},
        {"joining late, long items", 4, 12, 2000us, 1000us},
        {"joining after the threads could be done", 3, 6, 500us, 2s},
        {"more threads than items", 8, 3, 1000us, 0us},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        QThreadPool pool;
        pool.setMaxThreadCount(row.threads);
        for (int round = 0; round < 8; ++round) {
            Tally tally(row.items);
            const int took = PaintBands::shareOut(pool, row.items, row.threads, tally.item(row.each), row.joinAfter);
            EXPECT_EQ(tally.counts(), std::string(std::size_t(row.items), '1')) << "round " << round;
            EXPECT_GE(took, 0);
            EXPECT_LE(took, std::min(row.threads, row.items));
            EXPECT_LE(tally.byCaller.load(), row.items);
            pool.waitForDone();
            EXPECT_EQ(tally.counts(), std::string(std::size_t(row.items), '1')) << "round " << round;
        }
    }
}

// A pool whose threads are all busy with other work takes none: the calling thread runs every
// item at once, without waiting for the other work. With one thread free, that thread and the
// calling thread share the items; with time enough, the free thread runs them all.
TEST(PaintBands, APoolBusyElsewhereLeavesTheItemsToTheCallingThread) {
    QThreadPool pool;
    pool.setMaxThreadCount(3);
    {
        Holds held(pool, 3);
        Tally tally(8);
        EXPECT_EQ(PaintBands::shareOut(pool, 8, 3, tally.item(), 10s), 0);
        EXPECT_EQ(tally.byCaller.load(), 8);
        EXPECT_EQ(tally.counts(), "11111111");
        held.letGo(3);
    }
    pool.waitForDone();
    {
        Holds held(pool, 2);
        // Each side waits after its first item until the other has one: they surely share.
        std::vector<std::atomic<int>> done(8);
        std::atomic<int> byPool{0}, byCaller{0};
        QSemaphore poolHasOne, callerHasOne;
        QThread* const caller = QThread::currentThread();
        auto item = [&](int i) {
            ++done[std::size_t(i)];
            const bool here = QThread::currentThread() == caller;
            if ((here ? byCaller : byPool)++ > 0) return;
            (here ? callerHasOne : poolHasOne).release();
            (here ? poolHasOne : callerHasOne).tryAcquire(1, 10000);
        };
        EXPECT_EQ(PaintBands::shareOut(pool, 8, 3, item, 0us), 1);
        EXPECT_GE(byCaller.load(), 1);
        EXPECT_GE(byPool.load(), 1);
        for (const auto& d : done) EXPECT_EQ(d.load(), 1);
        held.letGo(2);
    }
    pool.waitForDone();
    {
        Holds held(pool, 2);
        Tally tally(8);
        EXPECT_EQ(PaintBands::shareOut(pool, 8, 3, tally.item(200us), 10s), 1);
        EXPECT_EQ(tally.byCaller.load(), 0);
        EXPECT_EQ(tally.counts(), "11111111");
        held.letGo(2);
    }
    pool.waitForDone();
}

// Once a pool thread has begun, the calling thread leaves the items to the pool even when they
// outlast the while it waits: its own large fills would wait on those same threads. It joins
// only when none has begun within the while.
TEST(PaintBands, TheCallingThreadJoinsOnlyWhenNoPoolThreadHasBegun) {
    QThreadPool pool;
    pool.setMaxThreadCount(2);
    for (int round = 0; round < 4; ++round) {
        Tally tally(6);
        std::atomic<qint64> firstBegun{-1};
        const auto start = std::chrono::steady_clock::now();
        const auto timed = tally.item(20ms);
        auto item = [&](int i) {
            if (QThread::currentThread() != tally.caller) {
                qint64 none = -1;
                firstBegun.compare_exchange_strong(
                    none, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
            }
            timed(i);
        };
        constexpr auto joinAfter = 30ms;
        PaintBands::shareOut(pool, 6, 2, item, joinAfter);
        EXPECT_EQ(tally.counts(), "111111");
        // A pool thread that began well within the while (not only around its end) shows the rule.
        const qint64 begun = firstBegun.load();
        if (begun >= 0 && begun < std::chrono::microseconds(joinAfter).count() / 2) {
            EXPECT_EQ(tally.byCaller.load(), 0) << "round " << round;
        } else if (begun < 0) {
            EXPECT_EQ(tally.byCaller.load(), 6) << "round " << round;
        }
        pool.waitForDone();
    }
}


// The calling thread, which the pool does not own, may hold what the bands wait for (a cache's
// lock while it makes a picture) and hand work to the pool and wait for it there, as Qt's raster
// engine does with the large fills of such a thread's painter. Were every thread of the pool at a
// band waiting for the lock, that work would never run: one thread is left out of the bands.
TEST(PaintBands, LeavesAPoolThreadForWorkTheCallingThreadHandsOverHoldingALock) {
    QThreadPool pool;
    pool.setMaxThreadCount(3);
    QThread* const caller = QThread::currentThread();
    for (int round = 0; round < 3; ++round) {
        std::mutex held;
        QSemaphore callerHolds, handedRan;
        std::atomic<int> runsWaiting{0};
        std::atomic<bool> callerBegun{false};
        bool ran = false;
        auto item = [&](int) {
            if (QThread::currentThread() != caller) {
                // A band of the pool that comes to the lock while the calling thread holds it.
                if (!callerHolds.tryAcquire(1, 10000)) return;
                ++runsWaiting;
                const std::lock_guard lock(held);
                return;
            }
            if (callerBegun.exchange(true)) return;
            const std::lock_guard lock(held);
            callerHolds.release(16);
            // Every band the pool may run at once is waiting for the lock before the work is handed
            // over (the runs that began first; a run still queued would go before the work).
            for (int wait = 0; wait < 10000 && runsWaiting.load() < 2; ++wait) std::this_thread::sleep_for(1ms);
            rx::startOnPool(pool, [&] { handedRan.release(); });
            ran = handedRan.tryAcquire(1, 5000);
        };
        PaintBands::shareOut(pool, 4, 3, item, 0us);
        pool.waitForDone();
        ASSERT_TRUE(ran) << "round " << round;
    }
}

// Work done alongside the bands runs once, on the calling thread, after the threads are given
// their bands and before the caller takes any: a job it hands the pool then finds the thread left
// over, not one the bands were to have (were it handed over before, a pool of two would have no
// thread for the bands, and the caller would paint them all).
TEST(PaintBands, WorkAlongsideRunsOnTheCallerOnceTheBandsHaveTheirThreads) {
    QThreadPool pool;
    pool.setMaxThreadCount(2);
    Tally tally(4);
    int ran = 0;
    bool jobStarted = false;
    QSemaphore jobDone;
    const int took = PaintBands::shareOut(pool, 4, 4, tally.item(1000us), 10s, [&] {
        ++ran;
        EXPECT_EQ(QThread::currentThread(), tally.caller);
        EXPECT_EQ(pool.activeThreadCount(), 1) << "the one thread the bands may take has them";
        jobStarted = rx::tryStartOnPool(pool, [&] { jobDone.release(); });
    });
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(jobStarted) << "the thread left over takes the job";
    EXPECT_TRUE(jobDone.tryAcquire(1, 5000));
    EXPECT_EQ(took, 1);
    EXPECT_EQ(tally.byCaller.load(), 0) << "the caller took no band";
    EXPECT_EQ(tally.counts(), "1111");
    pool.waitForDone();
}
