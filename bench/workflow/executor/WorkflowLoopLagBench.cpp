// A long loop of instant steps must not stall the application: the run engine carries tokens
// Start -> Counter -> Repeat as fast as it can while a 16 ms timer ticks beside it, as an
// animation or a poll would. Reported per run:
//   visits/s            node visits per second
//   timer_worst_late_ms how much later than its 16 ms the timer fired, at worst
//   loop_worst_gap_ms   the longest single delivery of the event loop: for that long nothing else
//                       (input, paint, timers) could be looked at
//   loop_worst_gap_cpu_ms  the processor time of that delivery: on a busy machine the wall-clock
//                       figures above also hold the time the process waited for a processor
//   paints              paint events of the window during the run
//   allocs/visit        heap allocations of the main thread per visit, the window's painting
//                       included
// once with no window, and once with a shown window that asks for a repaint on every visit.

#include "AllocationCounter.h"
#include "BenchWidgetsMain.h"
#include "EventLoopTiming.h"
#include "LoopDocument.h"
#include "workflow/executor/WorkflowExecutor.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QWidget>

#include <algorithm>

using namespace ostrel;

namespace {

// A window that shows the run's progress and repaints whenever it is told a visit happened.
class ProgressWindow final : public QWidget {
public:
    void visited(qsizetype entries) {
        m_entries = entries;
        update();
    }
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, QString::number(m_entries));
    }

private:
    qsizetype m_entries = 0;
};

void LoopBesideATimer(benchmark::State& state) {
    constexpr qint64 visits = 200001;
    const bool withWindow = state.range(0) != 0;
    const WorkflowDocument document = bench::loopDocumentOfVisits(visits);
    auto executor = WorkflowExecutor::create(nullptr, [document] { return document; });

    std::unique_ptr<ProgressWindow> window;
    if (withWindow) {
        window = std::make_unique<ProgressWindow>();
        window->resize(400, 300);
        window->show();
        while (window->paints == 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    qsizetype entries = 0;
    rx::Disposable observer = executor->stepRuns.subscribe([&](const WorkflowRunLog& log) {
        entries = log.size();
        if (window) window->visited(entries);
    });

    // Every delivery of the event loop counts: for as long as one takes, nothing else is looked at.
    auto* timing = bench::DeliveryTimingApplication::instance();
    timing->measureCpu = true;
    bench::LagTicker ticker;
    qint64 worstGapNs = 0;
    qint64 worstGapCpuNs = 0;
    int paints = 0;
    double allocationsPerVisit = 0;
    for (auto _ : state) {
        state.PauseTiming();
        executor->reset();
        QCoreApplication::processEvents();
        const int paintsBefore = window ? window->paints : 0;
        timing->worstDeliveryNs = 0;
        timing->worstDeliveryCpuNs = 0;
        timing->turnsMs.clear();
        timing->watching = true;
        state.ResumeTiming();

        const std::uint64_t allocationsBefore = bench::allocationsOnThisThread();
        ticker.start();
        executor->run();
        while (!executor->terminated()) QCoreApplication::processEvents(QEventLoop::AllEvents);

        state.PauseTiming();
        ticker.stop();
        timing->watching = false;
        allocationsPerVisit = double(bench::allocationsOnThisThread() - allocationsBefore) / double(visits);
        if (timing->worstDeliveryNs > worstGapNs) {
            worstGapNs = timing->worstDeliveryNs;
            worstGapCpuNs = timing->worstDeliveryCpuNs;
        }
        if (window) paints += window->paints - paintsBefore;
        state.ResumeTiming();
    }
    observer.dispose();
    if (entries != visits) state.SkipWithError("the run did not make the expected number of visits");
    state.counters["visits/s"] = benchmark::Counter(double(visits), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["timer_worst_late_ms"] = double(ticker.worstLateMs());
    state.counters["loop_worst_gap_ms"] = double(worstGapNs) / 1e6;
    state.counters["loop_worst_gap_cpu_ms"] = double(worstGapCpuNs) / 1e6;
    state.counters["paints"] = benchmark::Counter(double(paints), benchmark::Counter::kAvgIterations);
    state.counters["allocs/visit"] = allocationsPerVisit;
}
BENCHMARK(LoopBesideATimer)->ArgName("window")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv) { return bench::runWidgetBenchmarks<bench::DeliveryTimingApplication>(argc, argv); }
