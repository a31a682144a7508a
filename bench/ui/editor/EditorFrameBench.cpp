// The editor frame of a tab whose workflow loops through instant steps (Start -> Counter ->
// Repeat), shown offscreen as the application builds it (with the run monitor: the status banner
// and the progress panel in the right pane), its canvas, toolbar, palette and right pane
// following the run, and a 16 ms timer ticking beside it as an animation would. Reported per run:
//   visits/s          node visits per second, the frame following
//   frame_p99_ms      the frame's work in one turn of the loop (its refresh and the paints it
//   frame_max_ms      causes), 99th percentile and worst
//   refresh_p99_ms    the frame's own refresh alone (mirrors read, toolbar, panes, keys)
//   paint_p99_ms      one repaint of the window, most of it the canvas
//   refreshes         frame refreshes per run (one per frame at most, however many publications)
//   timer_worst_late_ms  how much later than its 16 ms the timer fired, at worst; each run meets
//                     the timer at another phase, a millisecond apart, sixteen runs in all
//   timer_bound_ms    the longest time from the start of a turn of the loop to the end of the
//                     next, in every run: no timer fires later than that, whatever its phase

#include "BenchSamples.h"
#include "BenchWidgetsMain.h"
#include "EventLoopTiming.h"
#include "LoopTab.h"

#include "app/AppStyle.h"

#include "ui/editor/WorkflowView.h"
#include "ui/editor/run/RunMonitorSlots.h"
#include "ui/kit/BrandAnimation.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <vector>

using namespace ostrel;

namespace {

void FrameBesideALoop(benchmark::State& state) {
    if (!qobject_cast<AppStyle*>(QApplication::style())) QApplication::setStyle(new AppStyle);
    constexpr qint64 visits = 100001;
    BrandAnimation::setEnabled(true);
    bench::LoopTab loop(visits);
    const WorkflowEditorTabPtr& tab = loop.tab;
    WorkflowViewSlots parts;
    addRunMonitor(parts);
    WorkflowView view(loop.frameServices(), std::move(parts));
    view.resize(1440, 900);
    bench::showExposed(view);
    // A user presses Run on a frame already on screen: runs are measured from there.
    bench::idleFor(500);
    int refreshes = 0;
    QObject::connect(&view.model(), &WorkflowViewModel::changed, [&] { ++refreshes; });

    // The frame's deliveries: the model's refresh and any event of a widget in the frame's window.
    auto* timing = bench::DeliveryTimingApplication::instance();
    QObject* model = &view.model();
    QWidget* window = view.window();
    std::vector<double> refreshMs, paintMs;
    timing->watching = false;
    timing->counts = [model, window](QObject* receiver) {
        return receiver == model ||
               (receiver->isWidgetType() && static_cast<QWidget*>(receiver)->window() == window);
    };
    timing->delivered = [&](QObject* receiver, QEvent* event, double ms) {
        if (receiver == model) refreshMs.push_back(ms);
        else if (event->type() == QEvent::UpdateRequest || event->type() == QEvent::Paint) paintMs.push_back(ms);
    };

    bench::LagTicker ticker;
    bench::TurnSpans spans;
    int phaseMs = 0;
    std::vector<double> frames;
    int refreshCount = 0;
    for (auto _ : state) {
        state.PauseTiming();
        tab->executor->reset();
        // Run is pressed again as a user presses it: not in the turn after the last run was
        // dismissed, but once the frame is back at rest, its idle preparation for a run done, as
        // before the first run.
        bench::idleFor(200);
        refreshes = 0;
        timing->turnsMs.clear();
        timing->watching = true;
        state.ResumeTiming();

        ticker.startAhead(phaseMs++ % bench::LagTicker::periodMs);
        spans.beginTurn();
        tab->executor->run();
        while (!tab->executor->terminated()) spans.runTurn();

        state.PauseTiming();
        ticker.stop();
        spans.endRun();
        timing->watching = false;
        frames.insert(frames.end(), timing->turnsMs.begin(), timing->turnsMs.end());
        refreshCount += refreshes;
        state.ResumeTiming();
    }
    timing->counts = nullptr;
    timing->delivered = nullptr;
    if (tab->executor->stepRuns.value().size() != visits)
        state.SkipWithError("the run did not make the expected number of visits");
    state.counters["visits/s"] = benchmark::Counter(double(visits), benchmark::Counter::kIsIterationInvariantRate);
    if (!frames.empty()) {
        state.counters["frame_p99_ms"] = bench::percentile(frames, 0.99);
        state.counters["frame_max_ms"] = *std::max_element(frames.begin(), frames.end());
    }
    if (!refreshMs.empty()) state.counters["refresh_p99_ms"] = bench::percentile(refreshMs, 0.99);
    if (!paintMs.empty()) state.counters["paint_p99_ms"] = bench::percentile(paintMs, 0.99);
    state.counters["refreshes"] = benchmark::Counter(double(refreshCount), benchmark::Counter::kAvgIterations);
    state.counters["timer_worst_late_ms"] = double(ticker.worstLateMs());
    state.counters["timer_bound_ms"] = spans.worstTwoTurnsMs();
}
// A fixed count of runs in one invocation: with a minimum time, the library first probes with one
// run of its own and reports only its last invocation, so the process's first run, the one that
// meets every cold cache, would never be in the figures.
BENCHMARK(FrameBesideALoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::LagTicker::periodMs);

} // namespace

int main(int argc, char** argv) { return bench::runWidgetBenchmarks<bench::DeliveryTimingApplication>(argc, argv); }
