#pragma once

// Summaries of per-iteration timings that benchmarks report beside Google Benchmark's own mean.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace ostrel::bench {

// Whether a case stops with an error when it misses its bar of speed (a lag, a percentile): not in
// a run that asks only whether every benchmark still runs (bench/run-all.sh --quick sets
// OSTREL_BENCH_RUNS_ONLY), where other programs share the machine and no figure counts.
inline bool holdsSpeedBars() { return std::getenv("OSTREL_BENCH_RUNS_ONLY") == nullptr; }

// The sample at quantile `q` (0…1), nearest rank; `samples` must not be empty.
inline double percentile(std::vector<double> samples, double q) {
    std::sort(samples.begin(), samples.end());
    const std::size_t i = std::min(samples.size() - 1, std::size_t(q * (samples.size() - 1) + 0.5));
    return samples[i];
}

// Reports the median, the 95th percentile and the mean of `ms` as the counters "p50_ms", "p95_ms"
// and "mean_ms".
inline void reportSamples(benchmark::State& state, const std::vector<double>& ms) {
    if (ms.empty()) return;
    double sum = 0;
    for (double m : ms) sum += m;
    state.counters["p50_ms"] = percentile(ms, 0.5);
    state.counters["p95_ms"] = percentile(ms, 0.95);
    state.counters["mean_ms"] = sum / ms.size();
}

} // namespace ostrel::bench
