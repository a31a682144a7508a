/*
 * Pushes values through relays by hand and compares what a recorder collected, so each expectation
 * can be traced from the inputs. The time-based cases share a fixture with a virtual scheduler
 * that the test moves forward with advanceBy, which lets them check both sides of a deadline to
 * the millisecond without waiting. Two scheduler cases work differently: one runs the main
 * scheduler under the real event loop, the other checks a plain conversion from seconds to a wait.
 */
#include "rx/Relay.h"
#include "rx/Scheduler.h"

#include "EventLoop.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

using namespace ostrel;
using namespace ostrel::rx;

namespace {

// The callbacks capture this, so a recorder must stay where it is and outlive the subscription it
// follows.
template <class T>
struct Recorder {
    std::vector<T> values;
    std::optional<Error> error;
    bool completed = false;

    Disposable follow(const Observable<T>& o) {
        return o.subscribe([this](const T& v) { values.push_back(v); }, [this](const Error& e) { error = e; },
                           [this] { completed = true; });
    }
};

class TimedObservable : public ::testing::Test {
protected:
    std::shared_ptr<VirtualScheduler> scheduler = std::make_shared<VirtualScheduler>();
    PublishRelay<int> source;
    Recorder<int> out;
    // Declared last and so destroyed first: subscriptions end while the recorder, source and
    // scheduler they use still exist.
    DisposeBag bag;
};

} // namespace

TEST(Observable, MapFilterSkipAndDistinctUntilChanged) {
    PublishRelay<int> relay;
    Recorder<QString> out;
    auto d = out.follow(relay.asObservable()
                            .skip(1)
                            .filter([](int v) { return v >= 0; })
                            .distinctUntilChanged()
                            .map([](int v) { return QString::number(v); }));
    // The filter drops -4 before neighbours are compared, so the 1s on either side of it collapse
    // into one. With distinctUntilChanged ahead of the filter, the output would be 1, 1, 2, 3.
    for (int v : {9, 1, 1, -4, 1, 2, 2, 3}) relay.accept(v);
    EXPECT_EQ(out.values, (std::vector<QString>{"1", "2", "3"}));
    d.dispose();
}

TEST(Observable, CombineLatestWaitsForEverySourceThenFollowsEach) {
    BehaviorRelay<int> a(1);
    PublishRelay<QString> b;
    Recorder<QString> out;
    auto d = out.follow(combineLatest([](int x, const QString& y) { return y + QString::number(x); },
                                      a.asObservable(), b.asObservable()));
    // The first source already holds 1, but the second has produced nothing to pair it with.
    EXPECT_TRUE(out.values.empty());
    b.accept("b");
    a.accept(2);
    b.accept("c");
    EXPECT_EQ(out.values, (std::vector<QString>{"b1", "b2", "c2"}));
    d.dispose();
}

TEST(Observable, MergeInterleavesAndCompletesWhenAllHave) {
    Recorder<int> out;
    auto d = out.follow(merge<int>({Observable<int>::just(1), Observable<int>::just(2)}));
    // Both sources deliver and complete during the subscribe call, so the results can be checked
    // at once.
    EXPECT_EQ(out.values, (std::vector<int>{1, 2}));
    EXPECT_TRUE(out.completed);
    d.dispose();
}

TEST(Observable, TakeUntilCompletesOnTheFirstSignal) {
    PublishRelay<int> values;
    PublishRelay<Unit> stop;
    Recorder<int> out;
    auto d = out.follow(values.asObservable().takeUntil(stop.asObservable()));
    values.accept(1);
    stop.accept(Unit{});
    values.accept(2);
    EXPECT_EQ(out.values, (std::vector<int>{1}));
    EXPECT_TRUE(out.completed);
    d.dispose();
}

TEST_F(TimedObservable, DebounceEmitsTheLastValueAfterAQuietPeriod) {
    bag += out.follow(source.asObservable().debounce(seconds(5), scheduler));
    source.accept(1);
    scheduler->advanceBy(seconds(4));
    source.accept(2); // restarts the window
    // This brings the clock to 8.999 s, one millisecond short of the deadline that 2 set at 4 + 5
    // = 9 s. Without the restart, 1 would have come out at 5 s.
    scheduler->advanceBy(seconds(4.999));
    EXPECT_TRUE(out.values.empty());
    scheduler->advanceBy(seconds(0.001));
    EXPECT_EQ(out.values, (std::vector<int>{2}));
    scheduler->advanceBy(seconds(60));
    EXPECT_EQ(out.values, (std::vector<int>{2}));
}

TEST_F(TimedObservable, DelayShiftsEachValueKeepingOrder) {
    bag += out.follow(source.asObservable().delay(seconds(0.5), scheduler));
    source.accept(1);
    scheduler->advanceBy(seconds(0.2));
    source.accept(2);
    // The clock reaches 0.499 s. The values are due at 0.5 s and 0.7 s, each counted from its own
    // arrival, so the second doesn't push back the first as it would in a debounce.
    scheduler->advanceBy(seconds(0.299));
    EXPECT_TRUE(out.values.empty());
    scheduler->advanceBy(seconds(0.001));
    EXPECT_EQ(out.values, (std::vector<int>{1}));
    scheduler->advanceBy(seconds(0.2));
    EXPECT_EQ(out.values, (std::vector<int>{1, 2}));
}

TEST_F(TimedObservable, TimeoutRestartsWithEachValueAndFailsAfterSilence) {
    bag += out.follow(source.asObservable().timeout(seconds(2), scheduler));
    scheduler->advanceBy(seconds(1.5));
    source.accept(1);
    // The value at 1.5 s moved the deadline from 2 s to 3.5 s, so at 3 s there is still no error;
    // the next half second reaches it exactly.
    scheduler->advanceBy(seconds(1.5));
    EXPECT_FALSE(out.error);
    scheduler->advanceBy(seconds(0.5));
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->code, timeoutError().code);
    // The error ended the subscription, so this value must not be recorded.
    source.accept(2);
    EXPECT_EQ(out.values, (std::vector<int>{1}));
}

TEST_F(TimedObservable, DisposingTheBagCancelsPendingTimers) {
    bag += out.follow(source.asObservable().debounce(seconds(1), scheduler));
    bag += out.follow(source.asObservable().delay(seconds(1), scheduler));
    bag += out.follow(source.asObservable().timeout(seconds(1), scheduler));
    source.accept(1);
    EXPECT_GT(scheduler->pendingCount(), 0u);
    // All three subscriptions write to one recorder, so a surviving timer would show itself:
    // debounce or delay would add a second 1, and timeout would set the error.
    bag.reset();
    EXPECT_EQ(scheduler->pendingCount(), 0u);
    scheduler->advanceBy(seconds(10));
    EXPECT_EQ(out.values, (std::vector<int>{1})); // only timeout's pass-through, nothing late
    EXPECT_FALSE(out.error);
}

TEST(Scheduler, PeriodicWorkRepeatsUntilDisposed) {
    auto scheduler = std::make_shared<VirtualScheduler>();
    int ticks = 0;
    auto d = scheduler->schedulePeriodic(seconds(0.02), [&] { ++ticks; });
    scheduler->advanceBy(seconds(0.1));
    // Ticks fall at 20, 40, 60, 80 and 100 ms; the one due exactly at the end of the advance
    // counts.
    EXPECT_EQ(ticks, 5);
    d.dispose();
    scheduler->advanceBy(seconds(1));
    EXPECT_EQ(ticks, 5);
}

TEST(Scheduler, AWaitLongerThanATimerCanCountDoesNotFireEarly) {
    bool longFired = false, markerFired = false;
    // 2^32 + 10 ms: cut down to an int count it would become 10 ms.
    auto longWait = mainScheduler()->schedule(Duration((std::int64_t(1) << 32) + 10), [&] { longFired = true; });
    // Due at 20 ms, later than the 10 ms a truncated count would give, so by the time the marker
    // fires a shortened wait would have fired as well.
    auto marker = mainScheduler()->schedule(seconds(0.02), [&] { markerFired = true; });
    ASSERT_TRUE(test::waitUntil([&] { return markerFired; }));
    test::processEvents();
    EXPECT_FALSE(longFired);
    // Still pending, and its closure refers to a local variable, so it must be cancelled before
    // the test returns.
    longWait.dispose();
}

// A wait from outside is counted to the nearest millisecond, or has no end when it is too long to
// count: a stored 1e308 seconds is "never", not a count gone negative.
TEST(Scheduler, AWaitFromOutsideIsCountedOrHasNoEnd) {
    const double infinity = std::numeric_limits<double>::infinity();
    // Halves round up, so 0.0005 s becomes 1 ms while 0.0004 s becomes 0; negative values and NaN
    // mean no wait. The limit lies below what 64 bits can hold: 4.7e15 s is 4.7e18 ms, which would
    // still fit, yet it counts as endless, as does 9.3e15 s, which would not fit.
    const struct {
        double seconds;
        std::optional<Duration> wait;
    } cases[] = {
        {30.0, Duration(30000)},
        {2.5, Duration(2500)},
        {0.0004, Duration(0)},
        {0.0005, Duration(1)},
        {0.0, Duration(0)},
        {-2.0, Duration(0)},
        {-1e308, Duration(0)},
        {-infinity, Duration(0)},
        {std::numeric_limits<double>::quiet_NaN(), Duration(0)},
        {1e9, Duration(std::int64_t(1'000'000'000'000))}, // some 31 years
        {4.7e15, std::nullopt},
        {9.3e15, std::nullopt},
        {1e308, std::nullopt},
        {infinity, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(finiteWait(c.seconds), c.wait);
    }
}
