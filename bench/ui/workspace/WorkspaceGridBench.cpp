// The workspace grid over 500 saved workflows of 200 nodes each: the first paint of the grid
// (budget 150 ms) and every frame of a scroll through the whole grid (16 ms), with how many
// cards and cached thumbnails exist at most, which follow what is visible, not the file count.
//
// Each benchmark reports the p95 and the mean of its samples as counters, in milliseconds.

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

#include <vector>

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

std::unique_ptr<WorkspaceGrid> makeGrid(std::shared_ptr<WorkflowThumbnailCache> cache) {
    auto grid = std::make_unique<WorkspaceGrid>(WorkspaceGridActions{}, std::move(cache));
    grid->resize(1200, 800);
    grid->show();
    return grid;
}

// One frame as the window system would ask for it: pending layout, then the viewport painted.
void paintFrame(WorkspaceGrid& grid, QImage& target) {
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
        auto cache = std::make_shared<WorkflowThumbnailCache>();
        auto grid = makeGrid(cache);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        grid->setData({{}, files, {}, WorkflowTemplate::all(), 0});
        paintFrame(*grid, target);
        ms.push_back(timer.nsecsElapsed() / 1e6);
        state.counters["cards"] = double(grid->fileCards().size());
    }
    bench::reportSamples(state, ms);
}
BENCHMARK(BM_GridFirstPaint)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_GridScrollFrames(benchmark::State& state) {
    const auto& files = savedFiles();
    QImage target(1200, 800, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> ms;
    double mostCards = 0, mostThumbnails = 0, worst = 0;
    for (auto _ : state) {
        auto cache = std::make_shared<WorkflowThumbnailCache>();
        auto grid = makeGrid(cache);
        grid->setData({{}, files, {}, WorkflowTemplate::all(), 0});
        paintFrame(*grid, target);
        QScrollBar* bar = grid->verticalScrollBar();
        // A wheel notch at a time, through the whole grid.
        for (int y = 0; y <= bar->maximum(); y += 60) {
            QElapsedTimer timer;
            timer.start();
            bar->setValue(y);
            paintFrame(*grid, target);
            const double frame = timer.nsecsElapsed() / 1e6;
            ms.push_back(frame);
            worst = std::max(worst, frame);
            mostCards = std::max(mostCards, double(grid->fileCards().size()));
            mostThumbnails = std::max(mostThumbnails, double(cache->count()));
        }
    }
    bench::reportSamples(state, ms);
    state.counters["max_ms"] = worst;
    state.counters["frames"] = double(ms.size());
    state.counters["max_cards"] = mostCards;
    state.counters["max_thumbnails"] = mostThumbnails;
    state.counters["files"] = fileCount;
}
BENCHMARK(BM_GridScrollFrames)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace
