/*
 * Checks what Single promises its subscribers: work given to `create` runs once per subscription,
 * at most one result is delivered, and the Disposable the work returned is disposed when the
 * subscription completes or is cancelled. Several tests keep the `done` callback outside the work
 * so that they can answer late, twice or not at all. Where time matters, the test and the operator
 * share one VirtualScheduler, so timers fire only when the test advances the clock, and its
 * pending count shows whether any timer was left behind.
 */
#include "rx/Single.h"
#include "rx/Scheduler.h"

#include <gtest/gtest.h>

using namespace ostrel;
using namespace ostrel::rx;

namespace {
const Error failure{QStringLiteral("test"), 7, QStringLiteral("broken")};
}

TEST(Single, IsColdAndRunsAgainForEachSubscription) {
    int runs = 0;
    // The result is the run number, so the two subscriptions must see 1 and then 2; a result
    // cached from the first run would give 1 twice.
    auto single = Single<int>::create([&](const Single<int>::Callback& done) {
        ++runs;
        done(runs);
        return Disposable();
    });
    EXPECT_EQ(runs, 0);
    std::vector<int> values;
    single.subscribe([&](const int& v) { values.push_back(v); }, {});
    single.subscribe([&](const int& v) { values.push_back(v); }, {});
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(values, (std::vector<int>{1, 2}));
}

TEST(Single, CompletesAtMostOnceAndReleasesItsWork) {
    Single<int>::Callback captured;
    bool workDisposed = false;
    auto single = Single<int>::create([&](Single<int>::Callback done) {
        captured = std::move(done);
        return Disposable::create([&] { workDisposed = true; });
    });
    int calls = 0;
    // The returned Disposable is dropped while the work is still pending, and that must not cancel
    // it: the one counted call comes from the answer given afterwards.
    single.subscribe([&](Result<int>) { ++calls; });
    captured(1);
    captured(2);
    captured(failure);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(workDisposed);
}

TEST(Single, DisposingBeforeCompletionCancelsTheWorkAndSilencesIt) {
    Single<int>::Callback captured;
    bool cancelled = false;
    auto single = Single<int>::create([&](Single<int>::Callback done) {
        captured = std::move(done);
        return Disposable::create([&] { cancelled = true; });
    });
    int calls = 0;
    auto d = single.subscribe([&](Result<int>) { ++calls; });
    d.dispose();
    // The kept callback outlives the subscription, so a late answer must be a harmless call that
    // reaches nobody.
    captured(1);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(calls, 0);
}

// Work that keeps its way to answer and never uses it, such as a device asked for something it
// never answers, while the subscriber's callback holds that work: the two hold each other. A
// disposal must let the callback go, whatever operators stand between them, so that both go.
TEST(Single, DisposingLetsTheCallbackGoWhileTheWorkStillHoldsItsAnswer) {
    struct Device {
        Single<int>::Callback pending;
    };
    auto scheduler = std::make_shared<VirtualScheduler>();
    using Chain = std::function<Single<int>(const Single<int>&)>;
    // The two flatMap cases leave the request pending on either side: first as the source, then as
    // the inner single once `just(1)` has already answered. The clock is never advanced, so
    // neither the timeout nor the delay can end a case before the disposal does.
    const std::vector<std::pair<const char*, Chain>> cases{
        {"plain", [](const Single<int>& s) { return s; }},
        {"map", [](const Single<int>& s) { return s.map([](int v) { return v + 1; }); }},
        {"flatMap, source pending", [](const Single<int>& s) { return s.flatMap([](int v) { return Single<int>::just(v); }); }},
        {"flatMap, inner pending", [](const Single<int>& s) { return Single<int>::just(1).flatMap([s](int) { return s; }); }},
        {"catchError", [](const Single<int>& s) { return s.catchError([](const Error&) { return Single<int>::just(0); }); }},
        {"timeout", [&](const Single<int>& s) { return s.timeout(Duration(1000), scheduler); }},
        {"delay", [&](const Single<int>& s) { return s.delay(Duration(1000), scheduler); }},
        {"observeOnMain", [](const Single<int>& s) { return s.observeOnMain(); }},
    };
    for (const auto& [name, chain] : cases) {
        SCOPED_TRACE(name);
        std::weak_ptr<Device> weakDevice;
        int calls = 0;
        // Declared outside the block below so that it outlives the test's own strong references;
        // after the block, only the pending request and the callback keep the device alive.
        Disposable subscription;
        {
            auto device = std::make_shared<Device>();
            weakDevice = device;
            const auto request = Single<int>::create([device](Single<int>::Callback done) {
                device->pending = std::move(done);
                return Disposable(); // cancelling does not withdraw the request
            });
            subscription = chain(request).subscribe([device, &calls](Result<int>) { ++calls; });
        }
        ASSERT_FALSE(weakDevice.expired()) << "the pending request holds the device";
        // Proves that subscribing through the operators really reached the work; without a stored
        // callback there would be no cycle to break.
        ASSERT_TRUE(weakDevice.lock()->pending);

        subscription.dispose();
        EXPECT_TRUE(weakDevice.expired()) << "the device and the subscriber's callback still hold each other";
        EXPECT_EQ(calls, 0);
    }
    EXPECT_EQ(scheduler->pendingCount(), 0u) << "timers were cancelled";
}

TEST(Single, MapFlatMapAndCatchErrorCompose) {
    // The value goes from 2 to 20, which is above 10, so flatMap yields `failure`, and catchError
    // turns its message into the value "broken".
    auto result = Single<int>::just(2)
                      .map([](int v) { return v * 10; })
                      .flatMap([](int v) { return v > 10 ? Single<QString>::error(failure) : Single<QString>::just("small"); })
                      .catchError([](const Error& e) { return Single<QString>::just(e.message); });
    QString seen;
    result.subscribe([&](const QString& v) { seen = v; }, {});
    EXPECT_EQ(seen, "broken");
}

TEST(Single, TimeoutFailsLateWorkAndCancelsIt) {
    auto scheduler = std::make_shared<VirtualScheduler>();
    bool cancelled = false;
    auto never = Single<int>::create([&](const Single<int>::Callback&) {
        return Disposable::create([&] { cancelled = true; });
    });
    std::optional<Error> error;
    never.timeout(seconds(2.0), scheduler).subscribe([](const int&) {}, [&](const Error& e) { error = e; });
    // Stops just short of the 2 s limit; the next 0.001 s lands on it, and the timer must fire
    // then.
    scheduler->advanceBy(seconds(1.999));
    EXPECT_FALSE(error);
    scheduler->advanceBy(seconds(0.001));
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, timeoutError());
    EXPECT_TRUE(cancelled);
}

TEST(Single, DisposingStopsPendingTimeoutsAndDelays) {
    auto scheduler = std::make_shared<VirtualScheduler>();
    int calls = 0;
    DisposeBag bag;
    bag += Single<int>::create([](const Single<int>::Callback&) { return Disposable(); })
               .timeout(seconds(1), scheduler)
               .subscribe([&](Result<int>) { ++calls; });
    bag += Single<int>::just(1).delay(seconds(1), scheduler).subscribe([&](Result<int>) { ++calls; });
    // One timer belongs to the timeout, the other to the delay, which is holding back a value its
    // source has already given.
    EXPECT_EQ(scheduler->pendingCount(), 2u);
    bag.reset();
    EXPECT_EQ(scheduler->pendingCount(), 0u);
    scheduler->advanceBy(seconds(5));
    EXPECT_EQ(calls, 0);
}
