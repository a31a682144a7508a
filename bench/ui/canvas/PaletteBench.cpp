// The step palette and the node guide per keystroke, over the real kind tables: ranking one
// query over the 12 categories (budget 0.2 ms), a keystroke to a laid-out palette (5 ms), the
// guide's filter (1 ms) and its relayout after a query change (10 ms), each for a one-letter
// query and for an empty one.
//
// Each benchmark reports the p95 and the mean of its samples as counters, in milliseconds.

#include "ui/canvas/PaletteRanking.h"
#include "ui/canvas/WorkflowNodeGuideSheet.h"
#include "ui/canvas/WorkflowPaletteView.h"
#include "workflow/model/WorkflowBloc.h"

#include "BenchSamples.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLayout>

#include <algorithm>
#include <vector>

using namespace ostrel;

namespace {

// The queries a benchmark alternates between: arg 1 types one letter, arg 0 clears the field.
QString queryFor(benchmark::State& state) { return state.range(0) ? QStringLiteral("c") : QString(); }

// Lays out everything a layout request is pending for, as the event loop does before painting.
void layOut(QWidget*) { QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); }

void BM_PaletteRanking(benchmark::State& state) {
    const QString search = queryFor(state);
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QStringList tokens = paletteQueryTokens(search);
        int listed = 0;
        for (const WorkflowStepCategory c : allCases<WorkflowStepCategory>())
            if (auto kinds = rankedPaletteKinds(c, tokens)) listed += int(kinds->size());
        benchmark::DoNotOptimize(listed);
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    bench::reportSamples(state, ms);
}
BENCHMARK(BM_PaletteRanking)->ArgName("one_letter")->Arg(1)->Arg(0)->Iterations(2000)->Unit(benchmark::kMicrosecond);

void BM_PaletteKeystroke(benchmark::State& state) {
    WorkflowPaletteView palette(std::make_shared<WorkflowBloc>(), false);
    palette.resize(WorkflowPaletteView::idealWidth, 900);
    palette.show();
    QCoreApplication::processEvents();
    // Each sample is the keystroke that reaches the query from the other state.
    const QString query = queryFor(state);
    const QString other = query.isEmpty() ? QStringLiteral("c") : QString();
    std::vector<double> ms;
    for (auto _ : state) {
        state.PauseTiming();
        palette.setSearch(other);
        layOut(&palette);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        palette.setSearch(query);
        layOut(&palette);
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    bench::reportSamples(state, ms);
}
BENCHMARK(BM_PaletteKeystroke)->ArgName("one_letter")->Arg(1)->Arg(0)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_GuideFilter(benchmark::State& state) {
    const QString query = queryFor(state);
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(WorkflowNodeGuideSheet::sections(query));
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    bench::reportSamples(state, ms);
}
BENCHMARK(BM_GuideFilter)->ArgName("one_letter")->Arg(1)->Arg(0)->Iterations(1000)->Unit(benchmark::kMicrosecond);

// args: one letter (1) or empty (0); rows opened before (1: their details exist) or not (0).
void BM_GuideRelayout(benchmark::State& state) {
    const QString query = queryFor(state);
    const QString other = query.isEmpty() ? QStringLiteral("c") : QString();
    const bool warm = state.range(1) != 0;
    std::unique_ptr<WorkflowNodeGuideSheet> guide;
    auto fresh = [&] {
        guide = std::make_unique<WorkflowNodeGuideSheet>([] {});
        guide->show();
        QCoreApplication::processEvents();
        if (warm) {
            // A search for a common letter holds nearly every row open, which builds its details.
            guide->setQuery(QStringLiteral("e"));
            layOut(guide.get());
        }
        guide->setQuery(other);
        layOut(guide.get());
    };
    if (warm) fresh();
    std::vector<double> ms, filtered;
    for (auto _ : state) {
        state.PauseTiming();
        if (!warm) fresh();
        else {
            guide->setQuery(other);
            layOut(guide.get());
        }
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        guide->setQuery(query);
        filtered.push_back(timer.nsecsElapsed() / 1e6);
        layOut(guide.get());
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    bench::reportSamples(state, ms);
    // How much of it is the filter and the rows' show or hide, before any layout runs.
    state.counters["filter_and_show_p95_ms"] = bench::percentile(filtered, 0.95);
}
BENCHMARK(BM_GuideRelayout)
    ->ArgNames({"one_letter", "warm"})
    ->ArgsProduct({{1, 0}, {1, 0}})
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

} // namespace
