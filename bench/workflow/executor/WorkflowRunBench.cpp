// How fast the run engine carries tokens: Start -> Counter -> Repeat, looping without Bluetooth,
// with one observer following the run log as the progress panel does. Reports node visits per
// second, heap allocations per visit and the memory the run holds per run-log entry; the two sizes
// show that a longer run costs no more per visit (the log is not copied as it grows).

#include "AllocationCounter.h"
#include "LoopDocument.h"
#include "workflow/executor/WorkflowExecutor.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <malloc.h>

using namespace ostrel;

namespace {

void RunLoop(benchmark::State& state) {
    const qint64 visits = state.range(0);
    const WorkflowDocument document = bench::loopDocumentOfVisits(visits);
    auto executor = WorkflowExecutor::create(nullptr, [document] { return document; });

    qint64 observedEntries = 0;
    qint64 pendingSeen = 0;
    rx::Disposable observer = executor->stepRuns.subscribe([&](const WorkflowRunLog& log) {
        observedEntries = log.size();
        // Read in place: the observer looks at one field of the newest entry.
        if (!log.isEmpty() && log.lastEntry().outcome().is(WorkflowRunStep::Outcome::Case::pending)) ++pendingSeen;
    });

    double bytesPerEntry = 0;
    double allocationsPerVisit = 0;
    for (auto _ : state) {
        state.PauseTiming();
        executor->reset();
        state.ResumeTiming();
        const std::size_t before = mallinfo2().uordblks;
        const std::uint64_t allocationsBefore = bench::allocationsOnThisThread();
        executor->run();
        while (!executor->terminated()) QCoreApplication::processEvents(QEventLoop::AllEvents);
        state.PauseTiming();
        const std::uint64_t allocations = bench::allocationsOnThisThread() - allocationsBefore;
        const std::size_t after = mallinfo2().uordblks;
        bytesPerEntry = double(after > before ? after - before : 0) / double(std::max<qint64>(1, observedEntries));
        allocationsPerVisit = double(allocations) / double(visits);
        state.ResumeTiming();
    }
    observer.dispose();
    if (observedEntries != visits) state.SkipWithError("the run did not make the expected number of visits");
    state.counters["visits/s"] = benchmark::Counter(double(visits), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bytes/entry"] = bytesPerEntry;
    state.counters["allocs/visit"] = allocationsPerVisit;
    benchmark::DoNotOptimize(pendingSeen);
}
// Several runs of each size, so that the first run's growth of the heap does not dominate.
BENCHMARK(RunLoop)->Arg(10001)->Arg(100001)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace
