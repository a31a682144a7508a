/*
 * Measures the cost of publishing to a relay with 1, 10 or 100 subscribers, and of creating,
 * subscribing to and completing a single synchronously.
 */
#include "rx/Relay.h"
#include "rx/Single.h"

#include <benchmark/benchmark.h>

using namespace ostrel::rx;

static void RelayPublish(benchmark::State& state) {
    BehaviorRelay<int> relay(0);
    DisposeBag bag;
    long long sum = 0;
    for (int i = 0; i < state.range(0); ++i) bag += relay.subscribe([&](const int& v) { sum += v; });
    int n = 0;
    for (auto _ : state) relay.accept(++n);
    benchmark::DoNotOptimize(sum);
    // An item is one publish, not one delivery: with 100 subscribers, 100 callbacks count once.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RelayPublish)->Arg(1)->Arg(10)->Arg(100);

static void SingleRoundTrip(benchmark::State& state) {
    long long sum = 0;
    for (auto _ : state) {
        Single<int>::create([](const Single<int>::Callback& done) {
            done(1);
            return Disposable();
        }).subscribe([&](Result<int> r) { sum += r.value(); });
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(SingleRoundTrip);
