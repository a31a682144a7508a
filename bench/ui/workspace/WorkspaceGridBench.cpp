// The workspace grid over 500 saved workflows of 200 nodes each: the first paint of the grid
// (budget 150 ms) and every frame of a scroll through the whole grid (16 ms), with how many
// cards and cached thumbnails exist at most, which follow what is visible, not the file count.
//
// Each benchmark reports the p95 and the mean of its samples as counters, in milliseconds; the
// scroll also reports the GUI thread's own CPU time per frame, which a loaded machine does not
// stretch the way it stretches wall time. Arg `ahead` 1 paints thumbnails ahead on the cache's
// workers, as the application does; 0 paints each when its card is first shown.

#include "ui/workspace/WorkflowCards.h"
#include "ui/workspace/WorkflowThumbnail.h"
#include "ui/workspace/WorkspaceGrid.h"
#include "workflow/model/WorkflowBundle.h"
#include "workspace/WorkflowWorkspace.h"

#include "BenchSamples.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

#include <time.h>

using namespace ostrel;

namespace {

constexpr int fileCount = 500;
constexpr int nodesPerFile = 200;

// The saved files, written once per run into a temporary workspace and read back as the
// workspace lists them.
const QList<WorkflowFile>& savedFiles() {
    static QTemporaryDir dir;
    static const QList<WorkflowFile> files = [] {
        const QString folder = dir.path() + QStringLiteral("/Workflows");
        for (int f = 0; f < fileCount; ++f) {
            WorkflowDocument doc;
            for (int i = 0; i < nodesPerFile; ++i) {
                const auto kind = static_cast<WorkflowStepKind>(i % 54);
                doc.nodes.append(WorkflowNode{QUuid::createUuid(), QPointF(240.0 * (i % 20), 160.0 * (i / 20)),
                                              WorkflowStepConfig(kind)});
                if (i > 0)
                    doc.edges.append(WorkflowEdge{QUuid::createUuid(), doc.nodes[i - 1].id, HandlePosition::right,
                                                  doc.nodes[i].id, HandlePosition::left});
            }
            (void)writeBundle(WorkflowBundleContents{doc, WorkflowBundleMetadata::fresh(), {}},
                              folder + QStringLiteral("/Flow %1.ostrel").arg(f, 3, 10, QLatin1Char('0')));
        }
        auto workspace = WorkflowWorkspace::create({nullptr, nullptr, nullptr, folder, rx::mainScheduler()});
        return workspace->savedFiles.value();
    }();
    return files;
}

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

std::shared_ptr<WorkflowThumbnailCache> makeCache(const benchmark::State& state) {
    return std::make_shared<WorkflowThumbnailCache>(
        8 * 1024 * 1024, state.range(0) ? WorkflowThumbnailCache::Painting::ahead : WorkflowThumbnailCache::Painting::whenShown);
}

std::unique_ptr<WorkspaceGrid> makeGrid(std::shared_ptr<WorkflowThumbnailCache> cache) {
    auto grid = std::make_unique<WorkspaceGrid>(WorkspaceGridActions{}, std::move(cache));
    grid->resize(1200, 800);
    grid->show();
    return grid;
}

// One frame as the event loop would run it: cards dropped by the scroll deleted, pending layout,
// then the viewport painted.
void paintFrame(WorkspaceGrid& grid, QImage& target) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QPainter painter(&target);
    grid.render(&painter);
}

void BM_GridFirstPaint(benchmark::State& state) {
    const auto& files = savedFiles();
    QImage target(1200, 800, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> ms;
    for (auto _ : state) {
        state.PauseTiming();
        auto cache = makeCache(state);
        auto grid = makeGrid(cache);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        grid->setData({{}, files, {}, WorkflowTemplate::all(), 0});
        paintFrame(*grid, target);
        ms.push_back(timer.nsecsElapsed() / 1e6);
        state.counters["cards"] = double(grid->fileCards().size());
        state.PauseTiming();
        grid.reset();
        cache.reset(); // waits for the workers
        state.ResumeTiming();
    }
    bench::reportSamples(state, ms);
}
BENCHMARK(BM_GridFirstPaint)->ArgName("ahead")->Arg(1)->Arg(0)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_GridScrollFrames(benchmark::State& state) {
    const auto& files = savedFiles();
    QImage target(1200, 800, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> ms, cpu;
    double mostCards = 0, mostThumbnails = 0, worst = 0, cacheBound = 0;
    for (auto _ : state) {
        auto cache = makeCache(state);
        auto grid = makeGrid(cache);
        grid->setData({{}, files, {}, WorkflowTemplate::all(), 0});
        paintFrame(*grid, target);
        QScrollBar* bar = grid->verticalScrollBar();
        // A wheel notch at a time, through the whole grid.
        for (int y = 0; y <= bar->maximum(); y += 60) {
            QElapsedTimer timer;
            timer.start();
            const double cpuStart = threadCpuMs();
            bar->setValue(y);
            paintFrame(*grid, target);
            const double frame = timer.nsecsElapsed() / 1e6;
            ms.push_back(frame);
            cpu.push_back(threadCpuMs() - cpuStart);
            worst = std::max(worst, frame);
            mostCards = std::max(mostCards, double(grid->fileCards().size()));
            mostThumbnails = std::max(mostThumbnails, double(cache->count()));
        }
        cacheBound = double(cache->maxBytes()) / (1024 * 1024);
    }
    bench::reportSamples(state, ms);
    state.counters["max_ms"] = worst;
    state.counters["cpu_p95_ms"] = bench::percentile(cpu, 0.95);
    state.counters["cpu_max_ms"] = *std::max_element(cpu.begin(), cpu.end());
    state.counters["frames"] = double(ms.size());
    state.counters["max_cards"] = mostCards;
    state.counters["max_thumbnails"] = mostThumbnails;
    state.counters["cache_bound_mb"] = cacheBound;
    state.counters["files"] = fileCount;
}
BENCHMARK(BM_GridScrollFrames)->ArgName("ahead")->Arg(1)->Arg(0)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace
