// The canvas under a large workflow: a seeded document of 1 000 nodes of every kind laid out on a
// grid, with 1 500 edges (mostly between neighbouring cards), 20 groups and 10 Retry nodes, painted into a 1920 × 1080 image at device pixel ratio 1
// and 2, at zoom 1 (the middle of the document) and at zoom 0.25 (all of it in view), on a new
// canvas (cold: nothing cached) and on one that has painted before (warm). Budget: p95 of a frame
// at most 16 ms, and the 0.25 frame at most twice the zoom-1 frame. Also: picking an edge under
// the pointer (at most 200 µs), one marquee update over the 1 000 nodes (at most 100 µs), a
// minimap repaint while scrolling (at most 0.5 ms), and the shown minimap's picture made again for
// each move of a drag of 50 cards (at the screen's pixel ratio: run it with QT_SCALE_FACTOR=2 too).
//
// The static snapshot: one 1920 × 1080-pixel replay frame (960 × 540 points at scale 2) of a
// 200-node part of the same document, from a painter kept across frames (warm), at most 15 ms, so
// drawing is never the replay's bottleneck; the whole 1 000-node document at scale 2, at most 1 s,
// with the process's peak memory growing by at most 1.5 × the picture's own bytes. And a comment
// popover loading six 2048-pixel JPEGs: the longest the event loop goes without turning, at most
// 50 ms.
//
// The whole-document picture covers the drawing's bounds, which hold every edge's control points.
// The document's fifty document-crossing edges reach 0.45 × their length beyond their cards, so
// they alone make the picture about 14 000 × 10 000 points (2.3 GB at scale 2) where its cards
// lie within 7 680 × 4 320 (about 0.55 GB). Both are measured: the document as it is, and the
// same cards, groups and neighbour edges without the crossing ones.
//
// Node cards on the same document: dragging a selection of 50 nodes over 300 moves, each move
// from the pointer event through the bloc's publish to the painted frame, at most 16 ms; the hit
// test of a connection's release over the 1 000 nodes, at most 20 µs; and the run engine's
// Start -> Counter -> Repeat loop watched by a shown canvas, keeping at least half the visits a
// second it makes unwatched.
//
// Each benchmark reports the p95 and the mean of its samples as counters, in milliseconds.

#include "ui/canvas/CommentImageThumb.h"
#include "ui/canvas/MinimapView.h"
#include "ui/canvas/WorkflowCanvasSnapshot.h"
#include "ui/canvas/WorkflowCanvasView.h"

#include "BenchSamples.h"
#include "CanvasBenchDocument.h"
#include "ProcessMemory.h"
#include "../../workflow/executor/LoopDocument.h"
#include "state/RxFramePacer.h"
#include "workflow/executor/WorkflowExecutor.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSemaphore>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <random>
#include <time.h>
#include <vector>

using namespace ostrel;

namespace {

using namespace ostrel::bench;

struct Canvas {
    std::shared_ptr<WorkflowBloc> bloc = std::make_shared<WorkflowBloc>();
    std::unique_ptr<WorkflowCanvasView> view;

    Canvas(double zoom) {
        bloc->load(document());
        view = std::make_unique<WorkflowCanvasView>(WorkflowCanvasView::Services{bloc, nullptr, nullptr, nullptr});
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->resize(screen);
        // Lays the viewport out without showing (and so painting) the canvas before it is measured.
        QResizeEvent resize(screen, QSize());
        QApplication::sendEvent(view.get(), &resize);
        placeAsDuringARun(*bloc, *view, zoom);
        QCoreApplication::processEvents();
    }

    void paint(QImage& image) {
        image.fill(Qt::transparent);
        QPainter p(&image);
        view->scene().paintContent(p, screen);
    }

    // The same, from a thread of the global pool: Qt's raster engine then fills its spans on that
    // thread instead of handing large span batches to the pool, so the time is the painting's
    // own, whatever else keeps the machine's cores busy.
    // Returns the painting thread's CPU time in milliseconds.
    double paintSerially(QImage& image) {
        QSemaphore done;
        double cpuMs = 0;
        QThreadPool::globalInstance()->start([&] {
            const double before = threadCpuMs();
            paint(image);
            cpuMs = threadCpuMs() - before;
            done.release();
        });
        done.acquire();
        return cpuMs;
    }

    static double threadCpuMs() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
    }
};

// args: zoom × 100, device pixel ratio, cold (1) or warm (0), painted from a pool thread (1) or not
void BM_CanvasFrame(benchmark::State& state) {
    const double zoom = state.range(0) / 100.0;
    const double ratio = double(state.range(1));
    const bool cold = state.range(2) != 0;
    const bool serial = state.range(3) != 0;
    QImage image(screen * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    std::unique_ptr<Canvas> canvas = std::make_unique<Canvas>(zoom);
    if (!cold) canvas->paint(image);
    std::vector<double> ms, cpu;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            canvas = std::make_unique<Canvas>(zoom);
            state.ResumeTiming();
        }
        QElapsedTimer timer;
        timer.start();
        if (serial) cpu.push_back(canvas->paintSerially(image));
        else canvas->paint(image);
        const double elapsed = timer.nsecsElapsed() / 1e6;
        ms.push_back(elapsed);
        state.SetIterationTime(elapsed / 1e3);
    }
    bench::reportSamples(state, ms);
    if (!cpu.empty()) state.counters["cpu_p95_ms"] = bench::percentile(cpu, 0.95);
    state.counters["cached_MiB"] = canvas->view->scene().imageCache().bytes() / 1048576.0;
}
BENCHMARK(BM_CanvasFrame)
    ->ArgNames({"zoom%", "dpr", "cold", "serial"})
    ->ArgsProduct({{100, 25}, {1, 2}, {0, 1}, {1, 0}})
    ->Iterations(40)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_EdgePick(benchmark::State& state) {
    Canvas canvas(1.0);
    const CanvasFrame& frame = canvas.view->scene().frame();
    std::mt19937 random(7);
    std::uniform_real_distribution<double> x(0, columns * columnStep), y(0, 30 * rowStep);
    std::vector<QPointF> points(4096);
    for (auto& p : points) p = QPointF(x(random), y(random));
    std::vector<double> ms;
    std::size_t i = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(frame.hitTest(points[i++ % points.size()]));
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    bench::reportSamples(state, ms);
}
BENCHMARK(BM_EdgePick)->Iterations(4096)->Unit(benchmark::kMicrosecond);

void BM_MarqueeUpdate(benchmark::State& state) {
    Canvas canvas(0.25);
    canvas.view->show(); // pointer events reach a shown viewport
    QCoreApplication::processEvents();
    QWidget* viewport = canvas.view->viewport();
    auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, at, viewport->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(viewport, &e);
    };
    // A band from bare canvas below the document, swept across it.
    const QPointF origin(1916, 1079); // canvas (7664, 4316): past the last column and row
    send(QEvent::MouseButtonPress, origin, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, origin - QPointF(10, 10), Qt::NoButton, Qt::LeftButton);
    std::vector<double> ms;
    int step = 0;
    for (auto _ : state) {
        const QPointF to(1900 - (step * 37) % 1900, 1075 - (step * 23) % 1075);
        ++step;
        QElapsedTimer timer;
        timer.start();
        send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    send(QEvent::MouseButtonRelease, origin, Qt::LeftButton, Qt::NoButton);
    bench::reportSamples(state, ms);
    state.counters["selected"] = double(canvas.bloc->selectedNodeIds.value().size());
}
BENCHMARK(BM_MarqueeUpdate)->Iterations(500)->Unit(benchmark::kMicrosecond);

void BM_MinimapScroll(benchmark::State& state) {
    const double ratio = double(state.range(0));
    MinimapView map;
    map.setDocument(std::make_shared<const CanvasDocumentDrawing>(document()), canvasContentSize(document().nodes));
    QImage image(QSize(MinimapView::mapWidth, MinimapView::mapHeight) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    std::vector<double> ms;
    int step = 0;
    for (auto _ : state) {
        map.setViewportRect(QRectF(step % 3000, (step * 7) % 2000, 1920, 1080));
        ++step;
        QElapsedTimer timer;
        timer.start();
        QPainter p(&image);
        map.paintMap(p);
        p.end();
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    bench::reportSamples(state, ms);
}
BENCHMARK(BM_MinimapScroll)->ArgName("dpr")->Arg(1)->Arg(2)->Iterations(500)->Unit(benchmark::kMicrosecond);

// The shown map handed the document of each move of a drag of 50 neighbouring cards, and painted:
// what the map spends on a move beside the canvas's own frame (its picture made on a pool thread,
// as a shown map makes it).
void BM_MinimapDrag(benchmark::State& state) {
    const QSizeF canvas = canvasContentSize(document().nodes);
    std::vector<CanvasDocumentDrawingPtr> moves;
    CanvasDocumentDrawingPtr before = std::make_shared<const CanvasDocumentDrawing>(document());
    for (int move = 1; move <= 60; ++move) {
        WorkflowDocument doc = document();
        for (int i = 0; i < 50; ++i)
            doc.nodes[bench::draggedIndex(i)].position += QPointF(move * 0.5, std::sin(move / 20.0) * 40);
        before = std::make_shared<const CanvasDocumentDrawing>(std::move(doc), before.get());
        moves.push_back(before);
    }
    MinimapView map;
    map.show();
    map.setViewportRect(QRectF(2880, 1620, 1920, 1080));
    // At the screen's pixel ratio (QT_SCALE_FACTOR), as the map makes its pictures.
    const double ratio = map.devicePixelRatioF();
    QImage image((QSizeF(MinimapView::mapWidth, MinimapView::mapHeight) * ratio).toSize(),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    std::vector<double> ms;
    std::size_t move = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        map.setDocument(moves[move++ % moves.size()], canvas);
        QPainter p(&image);
        map.paintMap(p);
        p.end();
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    bench::reportSamples(state, ms);
    state.counters["dpr"] = ratio;
}
BENCHMARK(BM_MinimapDrag)->Iterations(120)->Unit(benchmark::kMicrosecond);

// The first 200 nodes (six rows of the grid) with the edges and groups among them.
WorkflowDocument replayDocument() {
    WorkflowDocument doc;
    QSet<QUuid> kept;
    for (int i = 0; i < 200; ++i) {
        doc.nodes.append(document().nodes[i]);
        kept.insert(document().nodes[i].id);
    }
    for (const WorkflowEdge& edge : document().edges)
        if (kept.contains(edge.fromNodeId) && kept.contains(edge.toNodeId)) doc.edges.append(edge);
    for (const WorkflowGroup& group : document().groups)
        if (kept.contains(*group.nodeIds.begin())) doc.groups.append(group);
    return doc;
}

// The frames of a replay: the camera moves over the document while results pile up and the
// active node moves on.
void BM_SnapshotReplayFrame(benchmark::State& state) {
    const WorkflowDocument doc = replayDocument();
    const WorkflowCanvasSnapshotPainter painter(doc, ColorScheme::light);
    QImage image = WorkflowCanvasSnapshot::makeImage(QSizeF(960, 540));
    WorkflowNodeResults results;
    auto paint = [&](int frame) {
        const QRectF bounds(QPointF(40 + frame % 60 * 37.5, 20 + frame % 40 * 9.25), QSizeF(960, 540));
        const WorkflowNode& node = doc.nodes[frame % doc.nodes.size()];
        results.insert(node.id, WorkflowNodeResult{frame % 7 ? WorkflowNodeResult::Kind::text(QStringLiteral("sent 20 bytes"))
                                                             : WorkflowNodeResult::Kind::error(QStringLiteral("Timed out")),
                                                   QDateTime()});
        QPainter p(&image);
        painter.paint(p, bounds, results, {node.id});
    };
    paint(0);
    std::vector<double> ms, cpu;
    int frame = 1;
    for (auto _ : state) {
        // The encoder paints on a worker thread, as Canvas::paintSerially does.
        QSemaphore done;
        double elapsed = 0;
        QThreadPool::globalInstance()->start([&] {
            const double before = Canvas::threadCpuMs();
            QElapsedTimer timer;
            timer.start();
            paint(frame++);
            elapsed = timer.nsecsElapsed() / 1e6;
            cpu.push_back(Canvas::threadCpuMs() - before);
            done.release();
        });
        done.acquire();
        ms.push_back(elapsed);
        state.SetIterationTime(elapsed / 1e3);
    }
    bench::reportSamples(state, ms);
    state.counters["cpu_p95_ms"] = bench::percentile(cpu, 0.95);
}
BENCHMARK(BM_SnapshotReplayFrame)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

// Kilobytes of the process's resident set: now, or at its peak since the peak was last reset.
// The document without its document-crossing edges: only those between cards at most two
// columns and one row apart.
WorkflowDocument neighbourDocument() {
    WorkflowDocument doc = document();
    QHash<QUuid, int> index;
    for (int i = 0; i < doc.nodes.size(); ++i) index.insert(doc.nodes[i].id, i);
    doc.edges.removeIf([&](const WorkflowEdge& edge) {
        const int a = index.value(edge.fromNodeId), b = index.value(edge.toNodeId);
        return std::abs(a % columns - b % columns) > 2 || std::abs(a / columns - b / columns) > 1;
    });
    return doc;
}

// The PNG export of the whole document: a new image each time, so its pages are counted.
// arg: the document's crossing edges kept (1) or left out (0).
void BM_SnapshotWholeDocument(benchmark::State& state) {
    const WorkflowDocument doc = state.range(0) ? document() : neighbourDocument();
    const QRectF bounds = canvasContentBounds(doc.nodes, doc.edges, doc.groups)->adjusted(-60, -60, 60, 60);
    WorkflowNodeResults results;
    for (int i = 0; i < doc.nodes.size(); i += 3)
        results.insert(doc.nodes[i].id, WorkflowNodeResult{WorkflowNodeResult::Kind::text(QStringLiteral("ok")), QDateTime()});
    const WorkflowCanvasSnapshot snapshot{doc, bounds, results, {}, ColorScheme::light};
    const QSize pixels = WorkflowCanvasSnapshot::pixelSize(bounds.size());
    const double imageKiB = double(pixels.width()) * pixels.height() * 4 / 1024;
    std::vector<double> ms;
    double worstRatio = 0;
    for (auto _ : state) {
        bench::resetPeakResident();
        const double before = bench::processStatusKiB("VmRSS");
        QSemaphore done;
        double elapsed = 0;
        QThreadPool::globalInstance()->start([&] {
            QElapsedTimer timer;
            timer.start();
            const QImage image = snapshot.render();
            benchmark::DoNotOptimize(image.constBits());
            elapsed = timer.nsecsElapsed() / 1e6;
            done.release();
        });
        done.acquire();
        ms.push_back(elapsed);
        state.SetIterationTime(elapsed / 1e3);
        worstRatio = std::max(worstRatio, (bench::processStatusKiB("VmHWM") - before) / imageKiB);
    }
    bench::reportSamples(state, ms);
    state.counters["image_MiB"] = imageKiB / 1024;
    state.counters["width_px"] = pixels.width();
    state.counters["height_px"] = pixels.height();
    state.counters["edges"] = doc.edges.size();
    state.counters["peak_growth_per_image"] = worstRatio;
}
BENCHMARK(BM_SnapshotWholeDocument)
    ->ArgName("crossing")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Six thumbnails of 2048-pixel JPEGs appear at once; a 5 ms timer measures how long the event
// loop goes without turning until all six are loaded.
void BM_CommentPopoverLoad(benchmark::State& state) {
    QTemporaryDir root;
    const QString bundle = root.filePath(QStringLiteral("b.ostrel"));
    QDir().mkpath(bundle + QStringLiteral("/assets"));
    QImage photo(2048, 1536, QImage::Format_RGB32);
    std::mt19937 random(7);
    for (int y = 0; y < photo.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x) line[x] = qRgb(x / 8, y / 6, int(random() % 64) + (x ^ y) % 128);
    }
    for (int i = 0; i < 6; ++i) photo.save(bundle + QStringLiteral("/assets/%1.jpg").arg(i), "JPEG", 85);
    std::vector<double> gaps;
    double longestCpu = 0;
    for (auto _ : state) {
        QWidget popover;
        auto* row = new QHBoxLayout(&popover);
        std::vector<CommentImageThumb*> thumbs;
        for (int i = 0; i < 6; ++i) {
            thumbs.push_back(new CommentImageThumb(QStringLiteral("%1.jpg").arg(i), bundle, {}, &popover));
            row->addWidget(thumbs.back());
        }
        QElapsedTimer sinceTick;
        double longest = 0;
        // The GUI thread's own processor time in each gap: on a loaded machine a gap may be the
        // thread waiting for a processor rather than working.
        double cpuAtTick = Canvas::threadCpuMs();
        QTimer tick;
        tick.setInterval(5);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longest = std::max(longest, sinceTick.nsecsElapsed() / 1e6);
            const double cpu = Canvas::threadCpuMs();
            longestCpu = std::max(longestCpu, cpu - cpuAtTick);
            cpuAtTick = cpu;
            sinceTick.restart();
        });
        QElapsedTimer timer;
        timer.start();
        sinceTick.start();
        tick.start();
        popover.show();
        auto loading = [&] {
            return std::any_of(thumbs.begin(), thumbs.end(), [](auto* t) { return t->isLoading() || t->image().isNull(); });
        };
        while (loading() && timer.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        longest = std::max(longest, sinceTick.nsecsElapsed() / 1e6);
        gaps.push_back(longest);
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
    state.counters["longest_stall_ms"] = *std::max_element(gaps.begin(), gaps.end());
    state.counters["longest_stall_cpu_ms"] = longestCpu;
}
BENCHMARK(BM_CommentPopoverLoad)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// A selection of 50 neighbouring cards in the middle of the view, dragged by the pointer over 300
// moves; each sample is one move: the mouse event, the bloc's move and publish, the canvas taking
// the new document, and the frame painted.
void BM_DragSelection(benchmark::State& state) {
    Canvas canvas(1.0);
    QImage image(screen, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> ms;
    for (auto _ : state) {
        for (const MoveCost& cost : dragFiftyCards(*canvas.bloc, *canvas.view, [&] { canvas.paintSerially(image); }))
            ms.push_back(cost.ms);
    }
    bench::reportSamples(state, ms);
}
BENCHMARK(BM_DragSelection)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ConnectionReleaseHit(benchmark::State& state) {
    const CanvasDocumentDrawing drawing(document());
    std::mt19937 random(11);
    std::uniform_real_distribution<double> x(0, columns * columnStep), y(0, 30 * rowStep);
    std::vector<QPointF> points(4096);
    for (auto& p : points) p = QPointF(x(random), y(random));
    const QUuid source = document().nodes[0].id;
    std::vector<double> ms;
    std::size_t i = 0;
    int hits = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const auto hit = drawing.handleHit(points[i++ % points.size()], source);
        ms.push_back(timer.nsecsElapsed() / 1e6);
        hits += hit ? 1 : 0;
        benchmark::DoNotOptimize(hit);
    }
    bench::reportSamples(state, ms);
    state.counters["p95_us"] = bench::percentile(ms, 0.95) * 1000;
    state.counters["hit_share"] = double(hits) / double(ms.size());
}
BENCHMARK(BM_ConnectionReleaseHit)->Iterations(4096)->Unit(benchmark::kMicrosecond);

// The loop run twice: alone, then with a shown canvas following the executor's relays as the
// editor frame does (mirrors taken at the pace of frames, each sample becoming the canvas's run
// state; the running card's ring and spinner on the animation clock). Reports both rates and
// their ratio.
void BM_LoopWatchedByCanvas(benchmark::State& state) {
    constexpr qint64 visits = 100001;
    const WorkflowDocument loop = bench::loopDocumentOfVisits(visits);
    auto executor = WorkflowExecutor::create(nullptr, [loop] { return loop; });
    auto bloc = std::make_shared<WorkflowBloc>();
    bloc->load(loop);
    auto runOnce = [&]() {
        executor->reset();
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        executor->run();
        while (!executor->terminated()) QCoreApplication::processEvents(QEventLoop::AllEvents);
        return double(visits) / (timer.nsecsElapsed() / 1e9);
    };
    double alone = 0, watched = 0;
    for (auto _ : state) {
        alone = runOnce();
        WorkflowCanvasView view(WorkflowCanvasView::Services{bloc, nullptr, nullptr, nullptr});
        view.resize(1200, 800);
        view.show();
        QCoreApplication::processEvents();
        RxFramePacer pacer;
        auto execState = pacer.mirror(executor->state);
        auto active = pacer.mirror(executor->activeNodeIds);
        auto traversed = pacer.mirror(executor->traversedEdgeIds);
        auto results = pacer.mirror(executor->nodeResults);
        int samples = 0;
        auto refresh = [&] {
            ++samples;
            WorkflowCanvasView::RunState run;
            run.inProgress = execState->value().is(WorkflowExecutionState::Case::running);
            run.activeNodeIds = active->value();
            run.traversedEdgeIds = traversed->value();
            run.nodeResults = results->value();
            view.setRunState(run);
        };
        for (RxObservedValueBase* mirror : std::initializer_list<RxObservedValueBase*>{execState.get(), active.get(),
                                                                                      traversed.get(), results.get()})
            QObject::connect(mirror, &RxObservedValueBase::changed, &view, refresh);
        watched = runOnce();
        state.counters["run_states"] = samples;
    }
    state.counters["alone_visits_per_s"] = alone;
    state.counters["watched_visits_per_s"] = watched;
    state.counters["kept_share"] = watched / alone;
}
BENCHMARK(BM_LoopWatchedByCanvas)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
