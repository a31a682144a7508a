// Whether the application's memory stays flat with use: three tabs of one workspace, each with its
// editor frame shown offscreen, run their workflows (Start -> Counter -> Repeat, about 1 300 steps
// a run, as in an ordinary session) again and again, one after the other. Once every tab has
// finished its first run, nothing should be left behind by a later run. Reported:
//   heap_after_first_MB   heap in use once each tab has run once
//   heap_growth_KB/round  heap in use after the last round less after the first, per round
//   rss_growth_KB/round   the same for resident memory (it may lag: freed memory stays mapped)
//   rounds                rounds after the first (one round runs every tab once)

#include "BenchWidgetsMain.h"
#include "LoopTab.h"
#include "ProcessMemory.h"

#include "ui/editor/WorkflowView.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <malloc.h>

#include <memory>
#include <vector>

using namespace ostrel;

namespace {

double heapInUseMB() { return double(mallinfo2().uordblks) / (1024.0 * 1024.0); }

void ThreeTabsRunningAgain(benchmark::State& state) {
    constexpr qint64 visits = 1301;
    const int rounds = int(state.range(0));
    bench::LoopTab loop(visits);
    // Two more tabs in the same workspace, each with the same workflow.
    std::vector<WorkflowEditorTabPtr> tabs{loop.tab, loop.workspace->newTab(), loop.workspace->newTab()};
    for (std::size_t i = 1; i < tabs.size(); ++i) tabs[i]->bloc->load(bench::loopDocument((visits - 1) / 2));
    std::vector<std::unique_ptr<WorkflowView>> frames;
    for (const WorkflowEditorTabPtr& tab : tabs) {
        WorkflowViewServices services = loop.frameServices();
        services.bloc = tab->bloc;
        services.executor = tab->executor;
        auto frame = std::make_unique<WorkflowView>(services);
        frame->resize(1440, 900);
        frame->show();
        frames.push_back(std::move(frame));
    }
    QCoreApplication::processEvents();

    auto runEveryTab = [&] {
        for (const WorkflowEditorTabPtr& tab : tabs) {
            tab->executor->run();
            while (!tab->executor->terminated()) QCoreApplication::processEvents(QEventLoop::AllEvents);
            // What a user sees after a run: the frame settled and painted.
            for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    };

    double heapFirst = 0, heapLast = 0, rssFirst = 0, rssLast = 0;
    for (auto _ : state) {
        runEveryTab();
        malloc_trim(0);
        heapFirst = heapInUseMB();
        rssFirst = bench::processStatusKiB("VmRSS");
        for (int r = 0; r < rounds; ++r) runEveryTab();
        malloc_trim(0);
        heapLast = heapInUseMB();
        rssLast = bench::processStatusKiB("VmRSS");
    }
    for (const WorkflowEditorTabPtr& tab : tabs)
        if (tab->executor->stepRuns.value().size() != visits) state.SkipWithError("a run did not make its visits");
    state.counters["heap_after_first_MB"] = heapFirst;
    state.counters["heap_growth_KB/round"] = (heapLast - heapFirst) * 1024.0 / rounds;
    state.counters["rss_growth_KB/round"] = (rssLast - rssFirst) / rounds;
    state.counters["rounds"] = rounds;
}
BENCHMARK(ThreeTabsRunningAgain)->Arg(40)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return bench::runWidgetBenchmarks<QApplication>(argc, argv); }
