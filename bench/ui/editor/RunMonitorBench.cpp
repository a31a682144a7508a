// The run monitor beside a loop of instant steps (Start -> Counter -> Repeat, 100 001 visits):
// the editor frame shown offscreen at 1440 × 900 with its status banner, the progress panel in
// the right pane and the debug drawer open over 50 variables, and a 16 ms timer ticking beside
// it as an animation would. The frame is on screen and idle before the first run. Reported:
//   visits/s           node visits per second, the monitor following
//   ui_p99_ms/ui_max_ms  the monitor's work in one turn of the loop (panel, drawer and banner
//                      updates and the paints they cause), 99th percentile and worst
//   lag_worst_ms       how much later than its 16 ms the timer fired, at worst; each run meets the
//                      timer at another phase, a millisecond apart, sixteen runs in all
//   lag_bound_ms       the longest time from the start of a turn of the loop to the end of the
//                      next, in every run: no timer fires later than that, whatever its phase
// Then the step list alone over a finished log of 1 000 or 100 000 entries: one update that adds
// ten entries and closes one (update_ms), so the two sizes can be compared; and the run-log
// export of 100 000 entries to a file (export).

#include "BenchSamples.h"
#include "BenchWidgetsMain.h"
#include "EventLoopTiming.h"
#include "LoopTab.h"

#include "app/AppStyle.h"

#include "ui/editor/WorkflowView.h"
#include "ui/editor/run/RunLogExport.h"
#include "ui/editor/run/RunMonitorSlots.h"
#include "ui/editor/run/RunStepListModel.h"
#include "ui/editor/run/RunStepListView.h"
#include "ui/editor/run/WorkflowDebugDrawer.h"
#include "ui/editor/run/WorkflowProgressPanel.h"
#include "ui/editor/run/WorkflowRunStatusBanner.h"
#include "ui/kit/BrandAnimation.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

using namespace ostrel;

namespace {

void MonitorBesideALoop(benchmark::State& state) {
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
    view.model().toggleDebugDrawer();
    view.model().setStepMode(false); // the drawer open, not stepping
    // A user presses Run on a frame already on screen, its drawer slid open: the first run is
    // measured from there, not from the frame's first moments.
    bench::idleFor(500);

    // The monitor's deliveries: its widgets' coalesced updates and the paints they cause.
    auto* timing = bench::DeliveryTimingApplication::instance();
    std::vector<QWidget*> watched;
    timing->watching = false;
    timing->counts = [&watched](QObject* receiver) {
        return std::any_of(watched.begin(), watched.end(), [&](QWidget* w) {
            return receiver == w || (receiver->isWidgetType() && w->isAncestorOf(static_cast<QWidget*>(receiver)));
        });
    };

    bench::LagTicker ticker;
    bench::TurnSpans spans;
    std::vector<double> turns;
    int phaseMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        tab->executor->reset();
        // Run is pressed again as a user presses it: once the frame is back at rest, its idle
        // preparation for a run done, as before the first run.
        bench::idleFor(200);
        state.ResumeTiming();

        ticker.startAhead(phaseMs++ % bench::LagTicker::periodMs);
        spans.beginTurn();
        tab->executor->run();
        for (int i = 0; i < 50; ++i)
            tab->executor->setVariable(QStringLiteral("var%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("0x 48 69"));
        // The monitor's widgets exist once the run has started.
        spans.runTurn();
        watched = {view.statusBanner(), view.rightPaneContent(), view.debugDrawer()};
        timing->turnsMs.clear();
        timing->watching = true;
        while (!tab->executor->terminated()) spans.runTurn();
        spans.runTurn();

        state.PauseTiming();
        ticker.stop();
        spans.endRun();
        timing->watching = false;
        turns.insert(turns.end(), timing->turnsMs.begin(), timing->turnsMs.end());
        state.ResumeTiming();
    }
    timing->counts = nullptr;
    if (tab->executor->stepRuns.value().size() != visits)
        state.SkipWithError("the run did not make the expected number of visits");
    auto* panel = qobject_cast<WorkflowProgressPanel*>(view.rightPaneContent());
    auto* drawer = qobject_cast<WorkflowDebugDrawer*>(view.debugDrawer());
    if (!panel || !drawer || drawer->rowNames().size() < 50) state.SkipWithError("the monitor is not shown");
    state.counters["visits/s"] = benchmark::Counter(double(visits), benchmark::Counter::kIsIterationInvariantRate);
    if (!turns.empty()) {
        state.counters["ui_p99_ms"] = bench::percentile(turns, 0.99);
        state.counters["ui_max_ms"] = *std::max_element(turns.begin(), turns.end());
    }
    state.counters["lag_worst_ms"] = double(ticker.worstLateMs());
    state.counters["lag_bound_ms"] = spans.worstTwoTurnsMs();
    if (panel) state.counters["panel_updates"] = benchmark::Counter(double(panel->updateCount()));
}
BENCHMARK(MonitorBesideALoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::LagTicker::periodMs);

// A finished log of `entries` Counter visits, each closed with a result, plus one left open.
struct ScriptedLog {
    WorkflowRunLog::Writer writer;
    QDateTime at = QDateTime::currentDateTimeUtc();
    QUuid open;
    void add(int n) {
        for (int i = 0; i < n; ++i) {
            const QUuid id = QUuid::createUuid();
            writer.appendPending(id, QUuid(), WorkflowStepKind::counter, i, QStringLiteral("Counter"),
                                 QStringLiteral("n += 1"), at);
            writer.close(id, at.addMSecs(1), WorkflowRunStep::Outcome::success(), QStringLiteral("n = %1").arg(i),
                         std::nullopt, std::nullopt);
        }
    }
};

void StepListUpdate(benchmark::State& state) {
    const int entries = int(state.range(0));
    BrandAnimation::setEnabled(false);
    ScriptedLog log;
    log.add(entries);
    log.open = QUuid::createUuid();
    log.writer.appendPending(log.open, QUuid(), WorkflowStepKind::delay, 0, QStringLiteral("Delay"), std::nullopt, log.at);
    RunStepListModel model;
    RunStepListView view;
    view.setModel(&model);
    view.resize(320, 700);
    view.show();
    model.setLog(log.writer.snapshot());
    QCoreApplication::processEvents();
    std::vector<double> samples;
    for (auto _ : state) {
        state.PauseTiming();
        // Ten more entries and the open one closed, as one turn of a run brings them.
        const QUuid next = QUuid::createUuid();
        log.writer.close(log.open, log.at, WorkflowRunStep::Outcome::success(), std::nullopt, std::nullopt, std::nullopt);
        log.add(10);
        log.open = next;
        log.writer.appendPending(next, QUuid(), WorkflowStepKind::delay, 0, QStringLiteral("Delay"), std::nullopt, log.at);
        const WorkflowRunLog value = log.writer.snapshot();
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        model.setLog(value);
        view.viewport()->repaint();
        samples.push_back(clock.nsecsElapsed() / 1e6);
    }
    state.counters["update_ms"] = bench::percentile(samples, 0.5);
    state.counters["update_p99_ms"] = bench::percentile(samples, 0.99);
}
BENCHMARK(StepListUpdate)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond)->Iterations(400);

void ExportHundredThousandEntries(benchmark::State& state) {
    ScriptedLog log;
    log.add(100000);
    const WorkflowRunLog value = log.writer.snapshot();
    QTemporaryDir folder;
    // The export as the button runs it, the save dialog answered at once.
    struct Answer final : WorkflowEditorPrompts {
        QString path;
        std::optional<QString> chooseSaveFile(const SaveRequest&) override { return path; }
        void showErrorAlert(const QString&, const QString&) override { failed = true; }
        bool failed = false;
    } prompts;
    prompts.path = folder.filePath(QStringLiteral("run.json"));
    RunLogExportSource source;
    source.steps = [&] { return value; };
    source.state = [] { return WorkflowExecutionState::finished(); };
    source.errorCount = [] { return qint64(0); };
    for (auto _ : state) exportRunLog(prompts, source);
    if (prompts.failed) state.SkipWithError("the file could not be written");
    state.counters["MB"] = double(QFileInfo(prompts.path).size()) / 1e6;
}
BENCHMARK(ExportHundredThousandEntries)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) { return bench::runWidgetBenchmarks<bench::DeliveryTimingApplication>(argc, argv); }
