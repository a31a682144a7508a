// Whether a run costs the same per visit however long it is. Each run of Start -> Counter -> Repeat
// happens in a fresh process of its own (this program started again with "--one-run N"), as a
// user's first long run after starting the application would, so neither a warmed-up heap nor an
// earlier run hides what a long run costs. Reported per size:
//   visits/s           node visits per second of that one run
//   bytes/entry        heap the run holds at its end, per run-log entry
//   rss_growth_MB      resident memory after the run less before it
//   vs_shortest        visits/s of this size over that of the shortest size of the same program run
//
// The run log stays alive until the figures are read: what is measured is what a finished run keeps.

#include "LoopDocument.h"
#include "ProcessMemory.h"
#include "workflow/executor/WorkflowExecutor.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>

using namespace ostrel;

namespace {

struct OneRun {
    double visitsPerSecond = 0;
    double bytesPerEntry = 0;
    double rssGrowthMB = 0;
    qint64 entries = 0;
};

OneRun runOnce(qint64 visits) {
    const WorkflowDocument document = bench::loopDocumentOfVisits(visits);
    auto executor = WorkflowExecutor::create(nullptr, [document] { return document; });
    qint64 entries = 0;
    rx::Disposable observer = executor->stepRuns.subscribe([&](const WorkflowRunLog& log) { entries = log.size(); });

    const double rssBefore = bench::processStatusKiB("VmRSS");
    const std::size_t heapBefore = mallinfo2().uordblks;
    const auto start = std::chrono::steady_clock::now();
    executor->run();
    while (!executor->terminated()) QCoreApplication::processEvents(QEventLoop::AllEvents);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::size_t heapAfter = mallinfo2().uordblks;
    const double rssAfter = bench::processStatusKiB("VmRSS");
    observer.dispose();

    OneRun result;
    result.entries = entries;
    result.visitsPerSecond = double(visits) / seconds;
    result.bytesPerEntry = double(heapAfter > heapBefore ? heapAfter - heapBefore : 0) / double(std::max<qint64>(1, entries));
    result.rssGrowthMB = (rssAfter - rssBefore) / 1024.0;
    return result;
}

// The figures of the shortest size, for the ratio of the longer ones.
std::map<qint64, double>& visitRates() {
    static std::map<qint64, double> rates;
    return rates;
}

void LongRunFreshProcess(benchmark::State& state) {
    const qint64 visits = state.range(0);
    OneRun figures;
    for (auto _ : state) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--one-run"), QString::number(visits)});
        if (!child.waitForFinished(-1) || child.exitCode() != 0) {
            state.SkipWithError("the run's process failed");
            return;
        }
        const QByteArray out = child.readAllStandardOutput().trimmed();
        const QList<QByteArray> parts = out.split(' ');
        if (parts.size() != 4) {
            state.SkipWithError("the run's process answered nothing readable");
            return;
        }
        figures = {parts[0].toDouble(), parts[1].toDouble(), parts[2].toDouble(), parts[3].toLongLong()};
        state.SetIterationTime(double(visits) / figures.visitsPerSecond);
    }
    if (figures.entries != visits) state.SkipWithError("the run did not make the expected number of visits");
    visitRates()[visits] = figures.visitsPerSecond;
    state.counters["visits/s"] = figures.visitsPerSecond;
    state.counters["bytes/entry"] = figures.bytesPerEntry;
    state.counters["rss_growth_MB"] = figures.rssGrowthMB;
    state.counters["vs_shortest"] = figures.visitsPerSecond / visitRates().begin()->second;
}
BENCHMARK(LongRunFreshProcess)
    ->Arg(100001)
    ->Arg(1000001)
    ->Arg(10000001)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--one-run") == 0) {
        const OneRun r = runOnce(std::atoll(argv[2]));
        std::printf("%.1f %.2f %.2f %lld\n", r.visitsPerSecond, r.bytesPerEntry, r.rssGrowthMB, qint64(r.entries));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
