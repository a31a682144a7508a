// The canvas as the user meets it: a shown 1920 × 1080 window on the GUI thread, each frame
// painted by the widget's own repaint into the window's backing store and flushed, as the event
// loop does after an input event. The document is the canvas benchmarks' seeded workflow of 1 000
// nodes and 1 500 edges.
//
// The anchor, in the same run and alternating frame by frame with the canvas so that a busy
// machine slows both alike: a plain QGraphicsView of the same size showing 1 000 cards of the
// same size and 1 500 bezier edges with arrow heads at the same places, at the same zoom and
// scroll position, written as a Qt developer would: one item per card painting a rounded rect with
// its border, the step's title and a line of text, afresh whenever the view asks (no item cache),
// selectable and movable, laying out again the edges at its own ends when it has moved;
// the edges as path and polygon items; the view's default update mode and flags, antialiased,
// everything on the GUI thread, the frame painted into the window's own backing store as the
// canvas's is. The anchor's edges and borders take the opaque colours the canvas's half-clear
// ones show over their background: Qt's raster engine hands the spans of a translucent fill to
// its thread pool and waits for them, dozens of times for each long edge, so translucent pens
// would time Qt's hand-offs rather than a scene's drawing.
//
// Run again with QT_SCALE_FACTOR=2 for a screen of two device pixels a point (the counter
// px_per_pt says how many device pixels each frame was painted with, canvas and anchor alike), and
// with OSTREL_RENDER_OFF naming a trick (ui/render/RenderTricks.h) to see what it saves;
// scripts/render-tricks-table.py runs every such case in alternated rounds.
//
// Reported, in milliseconds:
//   CanvasWindowFrame  p50_ms / p95_ms / mean_ms of the canvas, anchor_p95_ms / anchor_mean_ms
//                      of the anchor, ratio (canvas mean / anchor mean), at zoom 1 (the middle of
//                      the document) and at zoom 0.25 (all of it in view). Budget: p95 at most 16 ms
//                      and at most 0.5 × the anchor. "scrolled:0" repaints the frame shown (an
//                      exposure: the canvas keeps what it shows and copies it); "scrolled:1"
//                      scrolls both views a pixel before each frame, back and forth, so that the
//                      whole of it is painted, as while the user pans.
//   DragOnScreen       a selection of 50 cards dragged over 300 moves (or 100, for quicker
//                      rounds), each sample from the pointer event through the bloc's publish to
//                      the frame the window's event loop paints and flushes, beside the anchor
//                      making the same moves: the same 50 cards selected, the pointer pressed on
//                      one and moved on the view's viewport, so that the view's own drag moves
//                      them, to the frame its loop paints. Also the processor time of the whole
//                      process over each move, once the thread pool is done with what the move
//                      handed it: cpu_p95_ms / cpu_mean_ms, anchor_cpu_p95_ms / anchor_cpu_mean_ms,
//                      cpu_ratio. Budget 16 ms and at most 0.5 × the anchor, in wall and in
//                      processor time.
//   MinimapOnScreen    the shown minimap repainted as its viewport mark moves, with the part of
//                      the canvas under it (the map is translucent).
//   DrawerSlideOnScreen  a drawer sliding in below the canvas and out again, as the editor's debug
//                      drawer does (260 points over 180 ms at 60 frames a second): each sample
//                      from the drawer's new height to the frame the window's event loop paints,
//                      at zoom 1 and 0.25. Budget 16 ms.

#include "ui/canvas/MinimapView.h"
#include "ui/canvas/WorkflowCanvasView.h"
#include "ui/canvas/CanvasPainting.h"

#include "BenchSamples.h"
#include "BenchWidgetsMain.h"
#include "CanvasBenchDocument.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBackingStore>
#include <QElapsedTimer>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>
#include <memory>
#include <vector>

using namespace ostrel;
using namespace ostrel::bench;

namespace {

constexpr double cardWidth = 200;
constexpr double cardHeight = 88;

class AnchorEdge;

// A card as a plain scene draws one: painted afresh whenever the view asks, moved by the view's
// own drag (selectable and movable), and laying out again the edges at its ends when it has moved.
class AnchorCard : public QGraphicsItem {
public:
    explicit AnchorCard(const WorkflowNode& node) : m_title(displayName(node.config->kind)) {
        setFlags(ItemIsMovable | ItemIsSelectable | ItemSendsGeometryChanges);
        setPos(node.position);
    }
    void addEdge(AnchorEdge* edge) { m_edges.push_back(edge); }
    QRectF boundingRect() const override { return QRectF(-1, -1, cardWidth + 2, cardHeight + 2); }
    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override {
        static const QFont title = [] {
            QFont f;
            f.setPointSizeF(10);
            f.setWeight(QFont::DemiBold);
            return f;
        }();
        static const QFont summary = [] {
            QFont f;
            f.setPointSizeF(8.5);
            return f;
        }();
        p->setPen(QPen(QColor(215, 215, 215), 1));
        p->setBrush(Qt::white);
        p->drawRoundedRect(QRectF(0, 0, cardWidth, cardHeight), 10, 10);
        p->setPen(Qt::black);
        p->setFont(title);
        p->drawText(QRectF(16, 12, 168, 18), Qt::AlignLeft | Qt::AlignVCenter, m_title);
        p->setPen(Qt::gray);
        p->setFont(summary);
        p->drawText(QRectF(16, 30, 168, 16), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Configured step"));
    }

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    QString m_title;
    std::vector<AnchorEdge*> m_edges;
};

QPointF anchorHandle(const AnchorCard& card, HandlePosition h) {
    const QPointF p = card.pos();
    switch (h) {
    case HandlePosition::top: return p + QPointF(cardWidth / 2, 0);
    case HandlePosition::right: return p + QPointF(cardWidth, cardHeight / 2);
    case HandlePosition::bottom: return p + QPointF(cardWidth / 2, cardHeight);
    case HandlePosition::left: return p + QPointF(0, cardHeight / 2);
    }
    return p;
}

// An edge as path and polygon items between two cards, laid out again when either card moves.
class AnchorEdge {
public:
    AnchorEdge(QGraphicsScene& scene, AnchorCard* from, HandlePosition fromHandle, AnchorCard* to,
               HandlePosition toHandle, const QPen& pen, const QColor& head)
        : m_curve(scene.addPath(QPainterPath(), pen)), m_arrow(scene.addPolygon(QPolygonF(), Qt::NoPen, head)),
          m_from(from), m_to(to), m_fromHandle(fromHandle), m_toHandle(toHandle) {
        from->addEdge(this);
        to->addEdge(this);
        adjust();
    }

    // Lays the curve and head out between where the cards are now.
    void adjust() {
        const QPointF a = anchorHandle(*m_from, m_fromHandle);
        const QPointF b = anchorHandle(*m_to, m_toHandle);
        const double reach = std::max(40.0, std::hypot(b.x() - a.x(), b.y() - a.y()) * 0.45);
        QPainterPath path(a);
        path.cubicTo(a + handleDirection(m_fromHandle) * reach, b + handleDirection(m_toHandle) * reach, b);
        m_curve->setPath(path);
        const QPointF d = -handleDirection(m_toHandle);
        const QPointF n(-d.y(), d.x());
        m_arrow->setPolygon(QPolygonF({b, b - d * 8 + n * 4, b - d * 8 - n * 4}));
    }

private:
    QGraphicsPathItem* m_curve;
    QGraphicsPolygonItem* m_arrow;
    AnchorCard* m_from;
    AnchorCard* m_to;
    HandlePosition m_fromHandle, m_toHandle;
};

QVariant AnchorCard::itemChange(GraphicsItemChange change, const QVariant& value) {
    if (change == ItemPositionHasChanged)
        for (AnchorEdge* edge : m_edges) edge->adjust();
    return QGraphicsItem::itemChange(change, value);
}

struct Anchor {
    QGraphicsScene scene;
    QGraphicsView view{&scene};
    std::vector<AnchorCard*> cards; // document order
    std::vector<std::unique_ptr<AnchorEdge>> edges;

    // The pointer on the view's viewport at `scenePoint`, as the window system sends it.
    void send(QEvent::Type type, QPointF scenePoint, Qt::MouseButton button, Qt::MouseButtons held) {
        QWidget* viewport = view.viewport();
        const QPointF at = view.viewportTransform().map(scenePoint);
        QMouseEvent event(type, at, viewport->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    }

    // Selects the 50 cards the canvas drags and presses the pointer where the canvas's drag
    // begins: the view's own drag then moves them.
    void beginDrag() {
        for (int i = 0; i < 50; ++i) cards[std::size_t(draggedIndex(i))]->setSelected(true);
        send(QEvent::MouseButtonPress, dragStart(), Qt::LeftButton, Qt::LeftButton);
    }
    // The pointer `by` from where it was pressed, the button held.
    void dragBy(QPointF by) { send(QEvent::MouseMove, dragStart() + by, Qt::NoButton, Qt::LeftButton); }
    // Releases the pointer and puts the cards back; false when the view's drag did not move them.
    bool endDrag() {
        send(QEvent::MouseButtonRelease, dragStart(), Qt::LeftButton, Qt::NoButton);
        bool moved = false;
        for (int i = 0; i < 50; ++i) {
            AnchorCard* card = cards[std::size_t(draggedIndex(i))];
            const QPointF home = document().nodes[draggedIndex(i)].position;
            moved = moved || card->pos() != home;
            card->setPos(home);
            card->setSelected(false);
        }
        QCoreApplication::processEvents();
        return moved;
    }

    explicit Anchor(double zoom) {
        const WorkflowDocument& doc = document();
        scene.setSceneRect(0, 0, columns * columnStep + 400, (nodeCount / columns + 1) * rowStep + 400);
        QHash<QUuid, AnchorCard*> byId;
        for (const WorkflowNode& n : doc.nodes) {
            cards.push_back(new AnchorCard(n));
            byId.insert(n.id, cards.back());
        }
        const QColor edgeColor(128, 128, 128);
        const QPen edgePen(edgeColor, 1.8, Qt::SolidLine, Qt::RoundCap);
        for (const WorkflowEdge& e : doc.edges)
            edges.push_back(std::make_unique<AnchorEdge>(scene, byId.value(e.fromNodeId), e.fromHandle,
                                                         byId.value(e.toNodeId), e.toHandle, edgePen, edgeColor));
        // Above the edges, as the canvas stacks them.
        for (AnchorCard* card : cards) scene.addItem(card);
        view.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        view.setFrameShape(QFrame::NoFrame);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setTransformationAnchor(QGraphicsView::NoAnchor);
        view.resize(screen);
        view.scale(zoom, zoom);
        showExposed(view);
        if (zoom == 1.0) {
            view.horizontalScrollBar()->setValue(2880);
            view.verticalScrollBar()->setValue(1620);
        } else {
            view.horizontalScrollBar()->setValue(0);
            view.verticalScrollBar()->setValue(0);
        }
        QCoreApplication::processEvents();
    }
};

struct ShownCanvas {
    std::shared_ptr<WorkflowBloc> bloc = std::make_shared<WorkflowBloc>();
    std::unique_ptr<WorkflowCanvasView> view;

    explicit ShownCanvas(double zoom) {
        bloc->load(document());
        view = std::make_unique<WorkflowCanvasView>(WorkflowCanvasView::Services{bloc, nullptr, nullptr, nullptr});
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->resize(screen);
        showExposed(*view);
        placeAsDuringARun(*bloc, *view, zoom);
        QCoreApplication::processEvents();
    }
};

// Device pixels a point in the frames `widget`'s window paints: the width of the backing store's
// picture over the window's width.
double paintedPixelsPerPoint(QWidget& widget) {
    QWidget* window = widget.window();
    return double(window->backingStore()->paintDevice()->width()) / window->width();
}

// The anchor's samples beside the canvas's: its p95 and mean, the ratio of the means, and the
// device pixels a point both painted with.
void reportAgainstAnchor(benchmark::State& state, const std::vector<double>& ms, const std::vector<double>& anchorMs,
                         QWidget& canvas, QWidget& anchor) {
    state.counters["px_per_pt"] = paintedPixelsPerPoint(canvas);
    state.counters["anchor_px_per_pt"] = paintedPixelsPerPoint(anchor);
    double sum = 0, anchorSum = 0;
    for (double m : ms) sum += m;
    for (double m : anchorMs) anchorSum += m;
    state.counters["anchor_p95_ms"] = percentile(anchorMs, 0.95);
    state.counters["anchor_mean_ms"] = anchorSum / double(anchorMs.size());
    state.counters["ratio"] = sum / anchorSum;
}

// The processor time of the moves beside the anchor's: "cpu_p95_ms" and "cpu_mean_ms" of the
// canvas, "anchor_cpu_p95_ms" and "anchor_cpu_mean_ms", and "cpu_ratio" (canvas mean / anchor
// mean).
void reportCpuAgainstAnchor(benchmark::State& state, const std::vector<MoveCost>& costs,
                            const std::vector<MoveCost>& anchorCosts) {
    auto cpu = [](const std::vector<MoveCost>& of) {
        std::vector<double> ms;
        for (const MoveCost& c : of) ms.push_back(c.cpuMs);
        return ms;
    };
    const std::vector<double> own = cpu(costs), anchorOwn = cpu(anchorCosts);
    if (own.empty() || anchorOwn.empty()) return;
    double sum = 0, anchorSum = 0;
    for (double m : own) sum += m;
    for (double m : anchorOwn) anchorSum += m;
    state.counters["cpu_p95_ms"] = percentile(own, 0.95);
    state.counters["cpu_mean_ms"] = sum / double(own.size());
    state.counters["anchor_cpu_p95_ms"] = percentile(anchorOwn, 0.95);
    state.counters["anchor_cpu_mean_ms"] = anchorSum / double(anchorOwn.size());
    state.counters["cpu_ratio"] = sum / anchorSum;
}

double repaintMs(QWidget* widget) {
    QElapsedTimer timer;
    timer.start();
    widget->repaint();
    return timer.nsecsElapsed() / 1e6;
}

// One pixel to the side and back, on alternate frames: the scroll and the paint it asks for.
double scrolledRepaintMs(QAbstractScrollArea& view, int frame) {
    QElapsedTimer timer;
    timer.start();
    QScrollBar* bar = view.horizontalScrollBar();
    bar->setValue(bar->value() + (frame % 2 ? -1 : 1));
    view.viewport()->repaint();
    return timer.nsecsElapsed() / 1e6;
}

// args: zoom × 100, scrolled
void CanvasWindowFrame(benchmark::State& state) {
    const double zoom = state.range(0) / 100.0;
    const bool scrolled = state.range(1);
    ShownCanvas canvas(zoom);
    Anchor anchor(zoom);
    repaintMs(canvas.view->viewport());
    repaintMs(anchor.view.viewport());
    std::vector<double> ms, anchorMs;
    int frame = 0;
    for (auto _ : state) {
        const double own = scrolled ? scrolledRepaintMs(*canvas.view, frame) : repaintMs(canvas.view->viewport());
        ms.push_back(own);
        anchorMs.push_back(scrolled ? scrolledRepaintMs(anchor.view, frame) : repaintMs(anchor.view.viewport()));
        ++frame;
        state.SetIterationTime(own / 1e3);
    }
    reportSamples(state, ms);
    reportAgainstAnchor(state, ms, anchorMs, *canvas.view, anchor.view);
}
BENCHMARK(CanvasWindowFrame)
    ->ArgNames({"zoom%", "scrolled"})
    ->ArgsProduct({{100, 25}, {0, 1}})
    ->Iterations(60)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Counts the paint events a widget receives, and the area (points²) they ask to be painted.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;
    double area = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        ++paints;
        for (const QRect& r : static_cast<QPaintEvent*>(event)->region()) area += double(r.width()) * r.height();
        return false;
    }
};

// args: moves
void DragOnScreen(benchmark::State& state) {
    ShownCanvas canvas(1.0);
    Anchor anchor(1.0);
    QWidget* viewport = canvas.view->viewport();
    PaintCounter counter(viewport), anchorCounter(anchor.view.viewport());
    std::vector<MoveCost> costs, anchorCosts;
    int moves = 0;
    for (auto _ : state) {
        // The frame the move shows, painted by the window as its event loop paints it: what the
        // move changed, flushed to the screen. (The first moves, shorter than a drag, change
        // nothing and paint nothing.) The anchor makes each move just before the canvas does.
        QCoreApplication::processEvents();
        int seen = counter.paints;
        anchor.beginDrag();
        QCoreApplication::processEvents();
        const auto samples = dragFiftyCards(
            *canvas.bloc, *canvas.view,
            [&] {
                for (int turn = 0; turn < 8 && counter.paints == seen; ++turn) QCoreApplication::processEvents();
                seen = counter.paints;
            },
            [&](QPointF by) {
                const int anchorSeen = anchorCounter.paints;
                const double cpu = settledProcessCpuMs();
                QElapsedTimer timer;
                timer.start();
                anchor.dragBy(by);
                for (int turn = 0; turn < 8 && anchorCounter.paints == anchorSeen; ++turn) QCoreApplication::processEvents();
                const double ms = timer.nsecsElapsed() / 1e6;
                anchorCosts.push_back({ms, settledProcessCpuMs() - cpu});
            },
            int(state.range(0)));
        if (!anchor.endDrag()) state.SkipWithError("the anchor's view did not drag its cards");
        moves += int(samples.size());
        costs.insert(costs.end(), samples.begin(), samples.end());
    }
    std::vector<double> ms, anchorMs;
    for (const MoveCost& c : costs) ms.push_back(c.ms);
    for (const MoveCost& c : anchorCosts) anchorMs.push_back(c.ms);
    reportSamples(state, ms);
    state.counters["paints_per_move"] = double(counter.paints) / moves;
    state.counters["anchor_paints_per_move"] = double(anchorCounter.paints) / moves;
    // The share of the view each side's paint events asked for, a move on average.
    const double viewArea = double(screen.width()) * screen.height() * moves;
    state.counters["painted_share"] = counter.area / viewArea;
    state.counters["anchor_painted_share"] = anchorCounter.area / viewArea;
    reportAgainstAnchor(state, ms, anchorMs, *canvas.view, anchor.view);
    reportCpuAgainstAnchor(state, costs, anchorCosts);
}
BENCHMARK(DragOnScreen)->ArgName("moves")->Arg(300)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

void MinimapOnScreen(benchmark::State& state) {
    ShownCanvas canvas(1.0);
    MinimapView* map = canvas.view->overlayWidgets().minimapArea()->map();
    std::vector<double> ms;
    int step = 0;
    for (auto _ : state) {
        // The mark moves as a scroll moves it; the map is translucent, so the canvas under it is
        // painted again too.
        map->setViewportRect(QRectF(step % 3000, (step * 7) % 2000, 1920, 1080));
        ++step;
        ms.push_back(repaintMs(map));
    }
    reportSamples(state, ms);
}
BENCHMARK(MinimapOnScreen)->Iterations(500)->Unit(benchmark::kMicrosecond);

// args: zoom × 100
void DrawerSlideOnScreen(benchmark::State& state) {
    const double zoom = state.range(0) / 100.0;
    auto bloc = std::make_shared<WorkflowBloc>();
    bloc->load(document());
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* view = new WorkflowCanvasView(WorkflowCanvasView::Services{bloc, nullptr, nullptr, nullptr}, &window);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* drawer = new QWidget(&window);
    drawer->setFixedHeight(0);
    column->addWidget(view, 1);
    column->addWidget(drawer);
    window.resize(screen);
    showExposed(window);
    placeAsDuringARun(*bloc, *view, zoom);
    QCoreApplication::processEvents();
    // The heights of an ease-out slide of 180 ms, one a frame, in and then out.
    std::vector<int> heights;
    for (int frame = 1; frame <= 11; ++frame) {
        const double t = 1 - frame / 11.0;
        heights.push_back(int(std::round(260 * (1 - t * t * t))));
    }
    for (int frame = 0; frame < 11; ++frame) heights.push_back(260 - heights[std::size_t(frame)]);
    PaintCounter counter(view->viewport());
    std::vector<double> ms;
    for (auto _ : state) {
        for (const int height : heights) {
            QElapsedTimer timer;
            timer.start();
            const int seen = counter.paints;
            drawer->setFixedHeight(height);
            for (int turn = 0; turn < 8 && counter.paints == seen; ++turn) QCoreApplication::processEvents();
            ms.push_back(timer.nsecsElapsed() / 1e6);
        }
    }
    reportSamples(state, ms);
}
BENCHMARK(DrawerSlideOnScreen)->ArgName("zoom%")->Arg(100)->Arg(25)->Iterations(6)->Unit(benchmark::kMillisecond);

} // namespace
