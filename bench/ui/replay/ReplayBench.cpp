// The replay export's speed and memory, on the real pieces: the frame plan of a run, ReplayFrame
// over the canvas snapshot painter, and the H.264 writer.
//
// - Painting, conversion and encoding of a 1280 × 720 run at 30 frames a second: at least 3 ×
//   real time (90 frames a second). Measured twice: one frame after another on the calling thread
//   (reported: frames a second, the multiple of real time, and the mean milliseconds of painting
//   and of conversion + encoding per frame), and through the export itself, whose workers paint
//   and convert on the pool while another task encodes (reported: frames a second, the multiple
//   of real time, the main thread's CPU time per frame).
// - Encoding alone beside it: libx264 fed a noisy 1280 × 720 source at 30 frames a second
//   (moving gradients under per-pixel noise, much harder to encode than canvas pictures).
// - The whole export as the sheet runs it (WorkflowReplayEncoder on the event loop, one frame per
//   turn) at the run's own pixel size.
// - Peak memory at the size cap (4096 × 2304): the process's peak resident set grows by the
//   same amount for a short and a four times longer run, and by less than 1 GB.
//
// The run: a 40-node workflow laid out in five rows, visited in order twice with a few parallel
// branches (about a hundred steps, so some 1 200 frames), every finished node showing a result.

#include "replay/CaptureFraming.h"
#include "replay/FreedMemory.h"
#include "replay/ReplayVideoWriter.h"
#include "replay/WorkflowReplayEncoder.h"
#include "ui/canvas/WorkflowCanvasSnapshot.h"
#include "ui/replay/ReplayFrame.h"

#include "BenchSamples.h"
#include "ProcessMemory.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTemporaryDir>

#include <random>
#include <time.h>

using namespace ostrel;

namespace {

constexpr int columns = 8;
constexpr int rows = 5;
constexpr double columnStep = 225;
constexpr double rowStep = 205;
const QSize video720(1280, 720);
constexpr qint64 ticksAt30 = ReplayVideoWriter::ticksPerSecond / 30;

struct BenchRun {
    WorkflowDocument document;
    QList<WorkflowRunStep> steps;
    ReplayNodeResults results;
};

// Rows run left to right and right to left in turn, so each edge joins neighbours, as people lay
// out a long workflow.
BenchRun benchRun(int laps) {
    std::mt19937 random(20261214);
    BenchRun run;
    WorkflowDocument& doc = run.document;
    for (int i = 0; i < columns * rows; ++i) {
        const int row = i / columns;
        const int column = row % 2 ? columns - 1 - i % columns : i % columns;
        WorkflowNode node;
        node.id = QUuid::createUuid();
        node.position = QPointF(column * columnStep, row * rowStep);
        node.config = WorkflowStepConfig(static_cast<WorkflowStepKind>((i * 7) % 54));
        if (i % 3 == 0) node.config.edit().label = QStringLiteral("Step %1").arg(i + 1);
        if (i % 9 == 4) node.config.edit().comment = QStringLiteral("Checked by hand");
        doc.nodes.append(node);
    }
    for (int i = 1; i < doc.nodes.size(); ++i) {
        const bool turn = (i - 1) / columns != i / columns;
        const bool leftward = (i / columns) % 2 == 1;
        const HandlePosition out = turn ? HandlePosition::bottom : leftward ? HandlePosition::left : HandlePosition::right;
        const HandlePosition in = turn ? HandlePosition::top : leftward ? HandlePosition::right : HandlePosition::left;
        doc.edges.append(WorkflowEdge{QUuid::createUuid(), doc.nodes[i - 1].id, out, doc.nodes[i].id, in});
    }
    doc.groups.append(WorkflowGroup{QUuid::createUuid(), {doc.nodes[2].id, doc.nodes[3].id, doc.nodes[4].id},
                                    QStringLiteral("Setup")});

    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    std::uniform_int_distribution<int> duration(120, 900);
    qint64 t = 0;
    auto addStep = [&](int node, qint64 from, qint64 to, bool failed) {
        WorkflowRunStep step;
        step.id = QUuid::createUuid();
        step.nodeId = doc.nodes[node].id;
        step.kind = doc.nodes[node].config->kind;
        step.label = doc.nodes[node].config->label;
        step.startedAt = start.addMSecs(from);
        step.finishedAt = start.addMSecs(to);
        step.outcome = failed ? WorkflowRunStep::Outcome::error(QStringLiteral("Timed out after 5 s"))
                              : WorkflowRunStep::Outcome::success();
        run.steps.append(step);
        run.results.insert(step.nodeId,
                           WorkflowNodeResult{failed ? WorkflowNodeResult::Kind::error(QStringLiteral("Timed out after 5 s"))
                                                     : WorkflowNodeResult::Kind::text(QStringLiteral("sent 20 bytes")),
                                              step.finishedAt.value()});
    };
    for (int lap = 0; lap < laps; ++lap) {
        for (int i = 0; i < doc.nodes.size(); ++i) {
            if (i % 10 == 5 && i + 1 < doc.nodes.size()) {
                // A parallel branch: two nodes start together and finish apart.
                const qint64 a = duration(random), b = duration(random);
                addStep(i, t, t + a, false);
                addStep(i + 1, t, t + b, false);
                t += std::max(a, b);
                ++i;
                continue;
            }
            const qint64 d = duration(random);
            addStep(i, t, t + d, lap == laps - 1 && i == 33);
            t += d;
        }
    }
    return run;
}

ReplayCanvasPainter snapshotCanvas(const WorkflowDocument& document) {
    auto painter = std::make_shared<WorkflowCanvasSnapshotPainter>(document, ColorScheme::light);
    return [painter](QPainter& p, const QRectF& bounds, const ReplayNodeResults& results, const QSet<QUuid>& active) {
        painter->paint(p, bounds, results, active);
    };
}

ReplayExportRequest requestFor(const BenchRun& run, const QString& path, double secondsPerStep = 1.0) {
    return ReplayExportRequest{run.document, run.steps, run.results, secondsPerStep, path};
}

// As the application's export: a ReplayFrame per frame worker over one shared snapshot painter.
ReplayFramePainterFactory framePainters(const WorkflowDocument& document) {
    return [canvas = snapshotCanvas(document)] {
        auto frame = std::make_shared<ReplayFrame>(canvas);
        return [frame](const ReplayFrameContent& c, QSize s) { return frame->render(c, s); };
    };
}

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Timings {
    std::vector<double> paintMs, encodeMs;
    double wallMs = 0;
    double cpuMs = 0;
    int frames = 0;
};

// Paints, converts and encodes the first `limit` frames of `run`'s plan at `size`, 30 a second.
Timings exportFrames(const BenchRun& run, QSize size, int limit, const QString& path) {
    const ReplayFramePlan plan = WorkflowReplayEncoder::plan(requestFor(run, path));
    ReplayFrame frame(snapshotCanvas(run.document));
    auto writer = ReplayVideoWriter::open(path, size, ticksAt30);
    if (!writer.hasValue()) return {};
    Timings t;
    const int count = std::min(limit, plan.frameCount());
    QElapsedTimer wall;
    wall.start();
    const double cpuBefore = threadCpuMs();
    for (int n = 0; n < count; ++n) {
        QElapsedTimer step;
        step.start();
        const QImage image = frame.render(plan.frame(n), size);
        t.paintMs.push_back(step.nsecsElapsed() / 1e6);
        step.restart();
        if (!writer.value()->append(image, n * ticksAt30).hasValue()) return {};
        t.encodeMs.push_back(step.nsecsElapsed() / 1e6);
    }
    if (!writer.value()->finish(count * ticksAt30 + 5 * ReplayVideoWriter::ticksPerSecond).hasValue()) return {};
    t.wallMs = wall.nsecsElapsed() / 1e6;
    t.cpuMs = threadCpuMs() - cpuBefore;
    t.frames = count;
    return t;
}

double mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return v.empty() ? 0 : sum / double(v.size());
}

void BM_ReplayPaintConvertEncode720p30(benchmark::State& state) {
    const BenchRun run = benchRun(2);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("replay.mp4"));
    Timings last;
    std::vector<double> fps;
    for (auto _ : state) {
        last = exportFrames(run, video720, 1 << 30, path);
        if (last.frames == 0) {
            state.SkipWithError("the export failed");
            return;
        }
        fps.push_back(last.frames / (last.wallMs / 1e3));
        state.SetIterationTime(last.wallMs / 1e3);
    }
    state.counters["frames"] = last.frames;
    state.counters["fps"] = mean(fps);
    state.counters["x_realtime"] = mean(fps) / 30;
    state.counters["paint_mean_ms"] = mean(last.paintMs);
    state.counters["paint_p95_ms"] = bench::percentile(last.paintMs, 0.95);
    state.counters["encode_mean_ms"] = mean(last.encodeMs);
    state.counters["main_thread_cpu_ms_per_frame"] = last.cpuMs / last.frames;
}
BENCHMARK(BM_ReplayPaintConvertEncode720p30)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same frames through the export itself: painted by the frame workers on the pool, converted
// beside them and encoded in order by another task, while the main thread runs its event loop
// and only hands out work (30 frames a second: 0.8 s per step). Also reported: the main thread's
// CPU time per frame, and the longest time between two progress reports.
void BM_ReplayExport720p30(benchmark::State& state) {
    const BenchRun run = benchRun(2);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("replay.mp4"));
    const ReplayFramePlan plan = WorkflowReplayEncoder::plan(requestFor(run, path, 0.8));
    std::vector<double> fps;
    double cpuPerFrame = 0, longestGap = 0;
    for (auto _ : state) {
        QEventLoop loop;
        bool failed = false;
        QElapsedTimer wall, sinceReport;
        wall.start();
        const double cpuBefore = threadCpuMs();
        sinceReport.start();
        rx::Disposable running =
            WorkflowReplayEncoder::encodeFrames(plan, video720, path, framePainters(run.document),
                                                [&](double) {
                                                    longestGap = std::max(longestGap, sinceReport.nsecsElapsed() / 1e6);
                                                    sinceReport.restart();
                                                })
                .subscribe([&](const rx::Result<rx::Unit>& result) {
                    failed = !result.hasValue();
                    loop.quit();
                });
        loop.exec();
        const double seconds = wall.nsecsElapsed() / 1e9;
        if (failed) {
            state.SkipWithError("the export failed");
            return;
        }
        cpuPerFrame = (threadCpuMs() - cpuBefore) / plan.frameCount();
        fps.push_back(plan.frameCount() / seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["frames"] = plan.frameCount();
    state.counters["frame_workers"] = WorkflowReplayEncoder::frameWorkerCount();
    state.counters["fps"] = mean(fps);
    state.counters["x_realtime"] = mean(fps) / 30;
    state.counters["main_thread_cpu_ms_per_frame"] = cpuPerFrame;
    state.counters["longest_between_reports_ms"] = longestGap;
}
BENCHMARK(BM_ReplayExport720p30)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// Frames of moving gradients under per-pixel noise: about the hardest a screen picture gets.
std::vector<QImage> noisyFrames(QSize size, int count) {
    std::mt19937 random(3);
    std::vector<QImage> frames;
    for (int f = 0; f < count; ++f) {
        QImage image(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < size.width(); ++x) {
                const int n = int(random() % 48);
                line[x] = qRgb((x + 7 * f) % 208 + n, (y + 5 * f) % 208 + n, (x + y + 3 * f) % 208 + n);
            }
        }
        frames.push_back(image);
    }
    return frames;
}

void BM_ReplayEncodeOnlyNoisy720p30(benchmark::State& state) {
    const std::vector<QImage> source = noisyFrames(video720, 30);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("noise.mp4"));
    constexpr int frames = 300;
    std::vector<double> fps;
    for (auto _ : state) {
        auto writer = ReplayVideoWriter::open(path, video720, ticksAt30);
        if (!writer.hasValue()) {
            state.SkipWithError("the writer did not open");
            return;
        }
        QElapsedTimer wall;
        wall.start();
        for (int n = 0; n < frames; ++n) writer.value()->append(source[size_t(n) % source.size()], n * ticksAt30);
        writer.value()->finish(frames * ticksAt30);
        const double seconds = wall.nsecsElapsed() / 1e9;
        fps.push_back(frames / seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["fps"] = mean(fps);
    state.counters["x_realtime"] = mean(fps) / 30;
}
BENCHMARK(BM_ReplayEncodeOnlyNoisy720p30)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// What the export sheet runs: the encoder on the event loop, one frame per turn, at the pixel
// size of the run's full view.
void BM_ReplayEncoderOnTheEventLoop(benchmark::State& state) {
    const BenchRun run = benchRun(1);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("replay.mp4"));
    const ReplayExportRequest request = requestFor(run, path);
    const ReplayFramePlan plan = WorkflowReplayEncoder::plan(request);
    const QSize pixels = replayPixelSize(plan.outputRect());
    std::vector<double> fps;
    for (auto _ : state) {
        QEventLoop loop;
        bool failed = false;
        QElapsedTimer wall;
        wall.start();
        rx::Disposable running = WorkflowReplayEncoder::encode(request, framePainters(run.document), {})
                                     .subscribe([&](const rx::Result<rx::Unit>& result) {
                                         failed = !result.hasValue();
                                         loop.quit();
                                     });
        loop.exec();
        const double seconds = wall.nsecsElapsed() / 1e9;
        if (failed) {
            state.SkipWithError("the export failed");
            return;
        }
        fps.push_back(plan.frameCount() / seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["frames"] = plan.frameCount();
    state.counters["width"] = pixels.width();
    state.counters["height"] = pixels.height();
    state.counters["fps"] = mean(fps);
}
BENCHMARK(BM_ReplayEncoderOnTheEventLoop)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// arg: frames. The peak resident set's growth over the export, at the size cap.
void BM_ReplayPeakMemoryAtTheCap(benchmark::State& state) {
    const BenchRun run = benchRun(2);
    const QSize cap(replayMaxPixelSide, int(replayMaxPixelArea / replayMaxPixelSide));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cap.mp4"));
    double worstMiB = 0;
    for (auto _ : state) {
        bench::resetPeakResident();
        const double before = bench::processStatusKiB("VmRSS");
        const Timings t = exportFrames(run, cap, int(state.range(0)), path);
        if (t.frames == 0) {
            state.SkipWithError("the export failed");
            return;
        }
        worstMiB = std::max(worstMiB, (bench::processStatusKiB("VmHWM") - before) / 1024);
        state.SetIterationTime(t.wallMs / 1e3);
        state.counters["fps"] = t.frames / (t.wallMs / 1e3);
    }
    state.counters["peak_growth_MiB"] = worstMiB;
}
BENCHMARK(BM_ReplayPeakMemoryAtTheCap)
    ->ArgName("frames")
    ->Arg(60)
    ->Arg(240)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// arg: laps of the run (about 500 frames each). The same through the export itself, whose frame
// workers each hold a picture and whose converted frames wait for the encoder; and what the
// process still holds over what it held before, once the export is over and freed memory given
// back as the export sheet gives it back when it closes.
void BM_ReplayExportPeakMemoryAtTheCap(benchmark::State& state) {
    const BenchRun run = benchRun(int(state.range(0)));
    const QSize cap(replayMaxPixelSide, int(replayMaxPixelArea / replayMaxPixelSide));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cap.mp4"));
    const ReplayFramePlan plan = WorkflowReplayEncoder::plan(requestFor(run, path, 0.8));
    double worstMiB = 0;
    double retainedMiB = 0;
    for (auto _ : state) {
        bench::resetPeakResident();
        const double before = bench::processStatusKiB("VmRSS");
        QEventLoop loop;
        bool failed = false;
        QElapsedTimer wall;
        wall.start();
        rx::Disposable running = WorkflowReplayEncoder::encodeFrames(plan, cap, path, framePainters(run.document), {})
                                     .subscribe([&](const rx::Result<rx::Unit>& result) {
                                         failed = !result.hasValue();
                                         loop.quit();
                                     });
        loop.exec();
        if (failed) {
            state.SkipWithError("the export failed");
            return;
        }
        const double seconds = wall.nsecsElapsed() / 1e9;
        worstMiB = std::max(worstMiB, (bench::processStatusKiB("VmHWM") - before) / 1024);
        // What stays once the export is over and its sheet has given back what was freed.
        running = rx::Disposable();
        QCoreApplication::sendPostedEvents();
        returnFreedMemory();
        retainedMiB = std::max(retainedMiB, (bench::processStatusKiB("VmRSS") - before) / 1024);
        state.SetIterationTime(seconds);
        state.counters["fps"] = plan.frameCount() / seconds;
    }
    state.counters["frames"] = plan.frameCount();
    state.counters["peak_growth_MiB"] = worstMiB;
    state.counters["retained_MiB"] = retainedMiB;
}
BENCHMARK(BM_ReplayExportPeakMemoryAtTheCap)
    ->ArgName("laps")
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
