#include "rx/Single.h"

#include <gtest/gtest.h>

using namespace ostrel;
using namespace ostrel::rx;

namespace {
const Error failure{QStringLiteral("test"), 7, QStringLiteral("broken")};
}

TEST(Single, IsColdAndRunsAgainForEachSubscription) {
    int runs = 0;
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
    captured(1);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(calls, 0);
}

TEST(Single, MapFlatMapAndCatchErrorCompose) {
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
    EXPECT_EQ(scheduler->pendingCount(), 2u);
    bag.reset();
    EXPECT_EQ(scheduler->pendingCount(), 0u);
    scheduler->advanceBy(seconds(5));
    EXPECT_EQ(calls, 0);
}
