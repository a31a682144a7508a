#include "ui/canvas/CanvasScene.h"

#include "ui/canvas/CanvasBackground.h"
#include "ui/canvas/CanvasPlacement.h"
#include "ui/canvas/CanvasViewport.h"
#include "ui/canvas/WorkflowNodeCard.h"
#include "ui/kit/BrandAnimation.h"
#include "ui/kit/BrandPalette.h"
#include "rx/ThreadHandOff.h"
#include "workflow/model/WorkflowBloc.h"

#include <QPainter>
#include <QPointer>
#include <QThreadPool>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

// A drawing of a large document takes a while to take apart (its copy of the document, its
// curves), and a drag lets one go on every move: whoever lets it go last hands that to a thread of
// the global pool. Nothing in a drawing changes once it is made, and what it shares with later
// drawings (curves, texts) is counted atomically.
CanvasDocumentDrawingPtr makeDrawing(const WorkflowDocument& document, const CanvasDocumentDrawing* previous) {
    return CanvasDocumentDrawingPtr(new CanvasDocumentDrawing(document, previous), [](const CanvasDocumentDrawing* d) {
        if (QThreadPool* pool = QThreadPool::globalInstance()) rx::startOnPool(*pool, [d] { delete d; });
        else delete d;
    });
}

} // namespace

CanvasScene::CanvasScene(WorkflowBloc& bloc, const CanvasPlacement& placement, Links links)
    : m_placement(placement), m_links(std::move(links)),
      m_doc(std::make_unique<RxObservedValue<WorkflowDocument>>(bloc.document)),
      m_selectedNodes(std::make_unique<RxObservedValue<QSet<QUuid>>>(bloc.selectedNodeIds)),
      m_selectedEdge(std::make_unique<RxObservedValue<std::optional<QUuid>>>(bloc.selectedEdgeId)),
      m_selectedEdges(std::make_unique<RxObservedValue<QSet<QUuid>>>(bloc.selectedEdgeIds)),
      m_cards(std::make_shared<WorkflowNodeCardPainter>()) {
    QWidget* widget = &m_placement.widget();
    for (RxObservedValueBase* o : {static_cast<RxObservedValueBase*>(m_selectedNodes.get()),
                                   static_cast<RxObservedValueBase*>(m_selectedEdge.get()),
                                   static_cast<RxObservedValueBase*>(m_selectedEdges.get())})
        QObject::connect(o, &RxObservedValueBase::changed, widget, [this] {
            invalidateFrame();
            repaintChanges();
        });
    m_runRepaint.setSingleShot(true);
    m_runRepaint.setInterval(clockIntervalMs);
    // A paint in between (the run's clock ticks) has already sent what changed.
    QObject::connect(&m_runRepaint, &QTimer::timeout, widget, [this] {
        if (m_shownFrame) repaintChanges();
    });
    m_clockTimer.setInterval(clockIntervalMs);
    QObject::connect(&m_clockTimer, &QTimer::timeout, widget, [this] { clockTick(); });
}

QWidget& CanvasScene::viewport() const { return m_placement.viewport(); }

QSizeF CanvasScene::contentSize() const {
    if (m_drawing) return m_drawing->geometry().contentSize();
    return canvasContentSize(m_doc->value().nodes);
}

QRectF CanvasScene::visibleCanvasRect() const {
    return ostrel::visibleCanvasRect(QSizeF(viewport().size()), m_placement.effectiveZoom(), contentSize(),
                                     m_placement.scrollOffset());
}

void CanvasScene::documentChanged() {
    invalidateFrame();
    // A move changes a few edges of many: the others keep their curves.
    const CanvasDocumentDrawingPtr previous = std::move(m_drawing);
    m_drawing = makeDrawing(m_doc->value(), previous.get());
}

void CanvasScene::setRunState(CanvasRunState state) {
    m_run = std::move(state);
    invalidateFrame();
    // Repainted at most once a frame: a loop of instant steps publishes far more often than that.
    if (!m_runRepaint.isActive()) m_runRepaint.start();
}

void CanvasScene::beforePaint() {
    if (m_shownFrame) {
        // A change not yet sent as an update: this paint shows the new frame only where it paints,
        // so the rest of what changed follows.
        const auto pending = changedRegion();
        QPointer<QWidget> view(&viewport());
        QTimer::singleShot(0, &m_placement.widget(), [view, pending] {
            if (!view) return;
            if (!pending) view->update();
            else if (!pending->isEmpty()) view->update(*pending);
        });
    }
    // What this paint shows of the canvas's pictures is kept over what it does not.
    m_cache.beginFrame(visibleCanvasRect());
}

const CanvasDocumentDrawingPtr& CanvasScene::drawing() {
    if (!m_drawing) m_drawing = makeDrawing(m_doc->value(), nullptr);
    return m_drawing;
}

void CanvasScene::invalidateFrame() {
    if (m_frame && !m_shownFrame) m_shownFrame = std::move(m_frame);
    m_frame.reset();
}

void CanvasScene::repaintChanges() {
    const auto region = changedRegion();
    if (!region) viewport().update();
    else if (!region->isEmpty()) viewport().update(*region);
}

std::optional<QRegion> CanvasScene::changedRegion() {
    if (!m_shownFrame) return std::nullopt;
    frame();
    const auto region = regionChangedBetween(m_shownFrame, m_frame);
    m_shownFrame.reset();
    return region;
}

std::optional<QRegion> CanvasScene::regionChangedBetween(const std::shared_ptr<const CanvasFrame>& before,
                                                                const std::shared_ptr<const CanvasFrame>& after) {
    // The window's update and the kept picture ask for the same change, one after the other.
    const double reach = m_cards->overhang() + 1;
    ChangeKey key{before, after, m_placement.effectiveZoom(), m_placement.scrollOffset(), viewport().size(), reach};
    if (m_lastChange && m_lastChange->key == key) return m_lastChange->region;
    // What lies beyond the view changes nothing it shows: the view's part of the canvas, with a
    // margin wider than the device pixel its region adds on each side and the rounding out.
    const double z = key.zoom;
    const double margin = 3 / z;
    const QRectF view = QRectF(key.offset / z, QSizeF(key.size) / z).adjusted(-margin, -margin, margin, margin);
    const auto areas = CanvasFrame::changedAreas(*before, *after, reach, view);
    std::optional<QRegion> region;
    if (areas) region = viewportRegionOf(*areas);
    m_lastChange = LastChange{std::move(key), region};
    return region;
}

QRegion CanvasScene::viewportRegionOf(const std::vector<QRectF>& areas) const {
    const QRect view = viewport().rect();
    std::vector<QRegion> parts;
    parts.reserve(areas.size());
    for (const QRectF& area : areas) {
        // One device pixel more on each side: antialiasing reaches into the pixels an edge touches.
        const QRect r = QRectF(m_placement.viewportPointOf(area.topLeft()), m_placement.viewportPointOf(area.bottomRight()))
                            .toAlignedRect()
                            .adjusted(-1, -1, 1, 1)
                            .intersected(view);
        if (!r.isEmpty()) parts.emplace_back(r);
    }
    // United pairwise: adding hundreds of rectangles one by one to a growing region costs the
    // square of their number (a drag of many cards makes that many).
    for (std::size_t step = 1; step < parts.size(); step *= 2)
        for (std::size_t i = 0; i + step < parts.size(); i += 2 * step) parts[i] += parts[i + step];
    return parts.empty() ? QRegion() : parts.front();
}

const CanvasFrame& CanvasScene::frame() {
    if (!m_frame) {
        CanvasGestures gestures = m_links.gestures ? m_links.gestures() : CanvasGestures{};
        CanvasFrameState state;
        state.selectedNodes = m_selectedNodes->value();
        state.selectedEdges = m_selectedEdges->value();
        state.traversedEdges = m_run.traversedEdgeIds;
        state.activeNodes = m_run.activeNodeIds;
        state.failedNodeId = m_run.failedNodeId;
        state.nodeResults = m_run.nodeResults;
        state.locked = isLocked();
        state.editingGroupId = gestures.editingGroupId;
        state.movingNodes = std::move(gestures.movingNodes);
        m_frame = std::make_shared<CanvasFrame>(drawing(), std::move(state));
        // Laying out a card's texts for its key costs more than comparing its settings.
        if (m_keysFrame) m_frame->takeAppearanceKeys(*m_keysFrame);
        m_keysFrame = m_frame;
    }
    return *m_frame;
}

CanvasOverlayState CanvasScene::overlays() const {
    CanvasOverlayState o;
    const CanvasGestures gestures = m_links.gestures ? m_links.gestures() : CanvasGestures{};
    o.marqueeBand = gestures.marqueeBand;
    o.dropTargeted = gestures.dropTargeted;
    if (const auto& pending = gestures.connection) {
        const auto& nodes = m_doc->value().nodes;
        const auto source = std::find_if(nodes.begin(), nodes.end(),
                                         [&](const WorkflowNode& n) { return n.id == pending->fromNodeId; });
        // Drawn only while its source node is still in the document.
        if (source != nodes.end()) {
            const HandlePosition h = pending->fromHandle;
            const QPointF d = handleDirection(h);
            o.connectionPreview = EdgeShape{handlePoint(*source, h), pending->currentPoint, d, -d};
        }
    }
    o.clock = clockSeconds();
    return o;
}

void CanvasScene::setCardPainter(std::shared_ptr<const CanvasCardPainter> painter) {
    m_cards = painter ? std::move(painter) : std::make_shared<WorkflowNodeCardPainter>();
    m_cache.clear();
    m_frame.reset(); // its cards' appearance keys are the old painter's
    m_keysFrame.reset();
    if (m_links.cardsRestyled) m_links.cardsRestyled();
    viewport().update();
}

CanvasScene::PaintInputs CanvasScene::paintInputs() {
    frame();
    return PaintInputs{m_frame,
                       overlays(),
                       colorSchemeOf(m_placement.widget().palette()),
                       m_placement.backdropColor(),
                       m_placement.effectiveZoom(),
                       m_placement.scrollOffset()};
}

void CanvasScene::prepareRun() {
    const CanvasFrame& f = frame();
    const WorkflowDocument& doc = f.drawing().document();
    const double resolution =
        CanvasImageCache::resolutionFor(m_placement.effectiveZoom() * viewport().devicePixelRatioF());
    const QRectF view = visibleCanvasRect();
    const double overhang = m_cards->overhang();
    const ColorScheme scheme = colorSchemeOf(m_placement.widget().palette());
    QImage scratch;
    int count = 0;
    for (const auto& n : f.nodes()) {
        const QRectF target = n.frame.adjusted(-overhang, -overhang, overhang, overhang);
        if (!rectsMeet(target, view)) continue;
        if (++count > prepareRunMaximumCards) break;
        // As a run shows a card it has not reached yet, and as it shows the card it runs.
        CanvasCardState state = n.state;
        state.locked = true;
        state.running = true;
        state.failed = false;
        state.result = nullptr;
        const QSize pixels(int(std::ceil(target.width() * resolution)), int(std::ceil(target.height() * resolution)));
        if (scratch.width() < pixels.width() || scratch.height() < pixels.height())
            scratch = QImage(pixels.expandedTo(scratch.size()), QImage::Format_ARGB32_Premultiplied);
        scratch.fill(Qt::transparent);
        // As the image cache draws a card's picture, and in turn with it.
        m_cache.runExclusively([&] {
            QPainter p(&scratch);
            p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
            p.scale(resolution, resolution);
            p.translate(overhang, overhang);
            const WorkflowNode& node = doc.nodes[n.index];
            m_cards->paint(p, node, state, scheme);
            m_cards->paintLive(p, node, state, scheme, std::nullopt);
        });
    }
}

void CanvasScene::paintContent(QPainter& painter, QSize size, std::optional<QRect> exposed) {
    paintContent(painter, size, exposed, paintInputs());
}

void CanvasScene::paintContent(QPainter& painter, QSize size, std::optional<QRect> exposed,
                                      const PaintInputs& in) {
    const ColorScheme scheme = in.scheme;
    const QRectF all(QPointF(0, 0), QSizeF(size));
    const QColor backdrop = in.backdrop;
    const double z = in.zoom;
    const QRectF view(in.offset / z, QSizeF(size) / z);
    QRectF visible = view;
    if (exposed) visible = visible.intersected(QRectF((QPointF(exposed->topLeft()) + in.offset) / z,
                                                      QSizeF(exposed->size()) / z));
    painter.save();
    painter.translate(-in.offset);
    painter.scale(z, z);
    const auto gridCovers = CanvasBackground::opaqueDevicePixels(painter.deviceTransform(), in.frame->contentSize(), visible);
    painter.restore();
    // The grid copies opaque pixels over the backdrop: where it surely does, the fill would be
    // painted over. The fill goes on whole device pixels, as the fill of the whole area does.
    const QRectF devicePixels = painter.deviceTransform().mapRect(all);
    if (gridCovers && painter.deviceTransform().type() <= QTransform::TxScale && devicePixels == QRectF(devicePixels.toRect())) {
        painter.save();
        painter.resetTransform();
        painter.setTransform(painter.deviceTransform().inverted());
        for (const QRect& r : QRegion(devicePixels.toRect()) - QRegion(*gridCovers)) painter.fillRect(r, backdrop);
        painter.restore();
    } else {
        painter.fillRect(all, backdrop);
    }
    painter.save();
    painter.translate(-in.offset);
    painter.scale(z, z);
    CanvasFramePainter::paint(painter, *in.frame, in.overlays, visible, scheme, m_cache, *m_cards, view, backdrop);
    painter.restore();
}

ViewPaintSource::Painting CanvasScene::painting() {
    PaintInputs in = paintInputs();
    // Cards' keys made before the bands paint side by side, each reading them.
    auto beforeBands = [this, frame = in.frame, view = QRectF(in.offset / in.zoom, QSizeF(viewport().size()) / in.zoom)] {
        frame->makeAppearanceKeys(view, *m_cards);
    };
    // The minimap over the canvas makes its picture of a new document (every move of a drag) on
    // the pool too, once the bands have their threads. Started when the document was handed in,
    // it took the one thread they have on a pool of two, and they went to the GUI thread, whose
    // large fills then waited for the pool. A drag of 50 cards on two cores, wall and processor
    // time a move over the plain QGraphicsView's (bench_ui_canvas_screen DragOnScreen/moves:300,
    // three alternated rounds, median and range, load 1.2-1.9):
    //
    //               started when handed in       started once the bands have their threads
    //   1x  wall    0.59 (0.51-0.61)             0.39 (0.38-0.46)
    //       cpu     0.68 (0.59-0.69)             0.47 (0.46-0.54)
    //   2x  wall    0.50 (0.47-0.51)             0.37 (0.37-0.38)
    //       cpu     0.60 (0.58-0.61)             0.46 (0.45-0.47)
    //
    // On eight cores the two are alike (1x 7.4-8.2 against 8.2-8.3 ms a move, 2x 16.0-17.5 against
    // 17.8-18.1).
    auto alongside = m_links.alongsidePaint;
    return Painting{[this, in = std::move(in)](QPainter& painter, QSize size, std::optional<QRect> exposed) {
                        paintContent(painter, size, exposed, in);
                    },
                    std::move(beforeBands), std::move(alongside)};
}

ViewPaintSource::Look CanvasScene::look() {
    return Look{m_placement.effectiveZoom(), m_placement.scrollOffset(), m_placement.backdropColor().rgba(),
                int(colorSchemeOf(m_placement.widget().palette()))};
}

std::shared_ptr<const void> CanvasScene::content() {
    frame();
    return m_frame;
}

std::size_t CanvasScene::itemCount() {
    const CanvasFrame& f = frame();
    return f.nodes().size() + f.edges().size();
}

std::optional<QRegion> CanvasScene::changedBetween(const std::shared_ptr<const void>& before,
                                                          const std::shared_ptr<const void>& after) {
    return regionChangedBetween(std::static_pointer_cast<const CanvasFrame>(before),
                                std::static_pointer_cast<const CanvasFrame>(after));
}

bool CanvasScene::drawsOverContent() {
    const CanvasOverlayState over = overlays();
    return over.marqueeBand || over.dropTargeted || over.connectionPreview;
}

QRegion CanvasScene::animatedRegion() {
    // The running cards' rings and spinners move with the clock.
    if (!clockSeconds()) return {};
    return runningCardsRegion();
}

std::optional<QRegion> CanvasScene::regionTiedToViewSize(QSize before) {
    // Pixels that depend on the view's size are those of what crosses the far edges of the part
    // the two sizes share: the raster engine clips lines at the device's edges and lays dashes
    // out within them, and an edge wholly in view is drawn from its own picture while one
    // leaving it is drawn in tiles, or cut at the view where there are none. Fills, blits and
    // tiles are the same pixels whatever the device's size.
    const QRect view = viewport().rect();
    const QRect kept(QPoint(0, 0), before.boundedTo(view.size()));
    const QRect larger(QPoint(0, 0), before.expandedTo(view.size()));
    const double z = m_placement.effectiveZoom();
    const double ratio = viewport().devicePixelRatioF();
    const QPointF offset = m_placement.scrollOffset();
    QTransform device;
    device.scale(ratio, ratio);
    device.translate(-offset.x(), -offset.y());
    device.scale(z, z);
    // A grid stroked line by line crosses every edge.
    if (!CanvasBackground::isTiled(device)) return std::nullopt;
    const CanvasFrame& f = frame();
    auto canvasArea = [&](const QRect& r) {
        return QRectF(m_placement.canvasPointAt(r.topLeft()), m_placement.canvasPointAt(QPointF(r.topLeft() + QPoint(r.width(), r.height()))));
    };
    std::vector<QRectF> areas;
    auto addIfCrossing = [&](const QRectF& area, bool crossingOrNot = false) {
        // Two more pixels: the raster engine clips lines a pixel or two beyond the device.
        const QRect r = QRectF(m_placement.viewportPointOf(area.topLeft()), m_placement.viewportPointOf(area.bottomRight()))
                            .toAlignedRect()
                            .adjusted(-2, -2, 2, 2);
        if (r.intersects(view) && (crossingOrNot || r.right() > kept.right() || r.bottom() > kept.bottom()))
            areas.push_back(area);
    };
    // A dashed frame's dashes follow from the device wherever its outline runs on from where it
    // crosses: all of its outline, not what it encloses.
    auto addOutlineIfCrossing = [&](const QRectF& frame, double radius) {
        const QRectF outer = frame.adjusted(-2, -2, 2, 2);
        const std::size_t before = areas.size();
        addIfCrossing(outer);
        if (areas.size() == before) return;
        areas.pop_back();
        // The corners' arcs lie within their radius of both sides.
        const double band = radius + 2;
        if (outer.width() <= 2 * band || outer.height() <= 2 * band) {
            areas.push_back(outer);
            return;
        }
        areas.emplace_back(outer.left(), outer.top(), outer.width(), band);
        areas.emplace_back(outer.left(), outer.bottom() - band, outer.width(), band);
        areas.emplace_back(outer.left(), outer.top() + band, band, outer.height() - 2 * band);
        areas.emplace_back(outer.right() - band, outer.top() + band, band, outer.height() - 2 * band);
    };
    for (const auto& g : f.groups()) addOutlineIfCrossing(g.frame, CanvasFrame::groupCornerRadius);
    for (const auto& r : f.retryScopes()) addOutlineIfCrossing(r.frame, retryScopeCornerRadius);
    const double reach = m_cards->overhang() + 1;
    for (const auto& n : f.nodes())
        if (n.state.running) addIfCrossing(n.frame.adjusted(-reach, -reach, reach, reach));
    if (f.showsHint()) addIfCrossing(CanvasFrame::hintRect().adjusted(-2, -2, 2, 2));
    // How the painting draws an edge follows from whether the view holds its box.
    const QRectF keptPictures = canvasArea(kept).adjusted(-4, -4, 4, 4);
    const QRectF largerPictures = canvasArea(larger).adjusted(-4, -4, 4, 4);
    const QPointF origin = device.map(QPointF(0, 0));
    const bool tiles = ratio * z >= CanvasImageCache::tileMinimumScale &&
                       std::abs(origin.x() - std::round(origin.x())) < 1e-6 &&
                       std::abs(origin.y() - std::round(origin.y())) < 1e-6;
    const CanvasDocumentDrawing& drawing = f.drawing();
    std::vector<QRectF> cover;
    for (const auto& e : f.edges()) {
        const QRectF& bounds = drawing.edges()[e.index].paintBounds;
        if (keptPictures.contains(bounds)) continue; // its picture, at both sizes
        // Its picture at the larger size only: drawn another way at the other, all along it.
        const bool pictureAtOne = largerPictures.contains(bounds);
        if (tiles && !e.moving && !pictureAtOne) continue; // its tiles, at both
        cover.clear();
        drawing.appendCover(e.index, cover);
        for (const QRectF& box : cover) addIfCrossing(box, pictureAtOne);
    }
    // Pictures of cards, at their own scale or scaled to their place, show the same pixels
    // whichever part of them a part painted again cuts.
    return (QRegion(view) - QRegion(kept)) + viewportRegionOf(areas);
}

const WorkflowNode* CanvasScene::nodeById(const QUuid& id) { return drawing()->geometry().node(id); }

const CanvasFrame::NodeItem* CanvasScene::nodeItemById(const QUuid& id) {
    const CanvasFrame& f = frame();
    const qsizetype index = f.drawing().geometry().lookup().indexOf(id);
    if (index < 0) return nullptr;
    for (const auto& item : f.nodes())
        if (item.index == index) return &item;
    return nullptr;
}

std::optional<double> CanvasScene::clockSeconds() const {
    if (!BrandAnimation::enabled() || !m_clockStart.isValid()) return std::nullopt;
    return double(m_clockStart.nsecsElapsed()) / 1e9;
}

void CanvasScene::updateClock() {
    const bool wanted = BrandAnimation::enabled() && !m_run.activeNodeIds.isEmpty() && m_placement.widget().isVisible();
    if (wanted && !m_clockTimer.isActive()) {
        if (!m_clockStart.isValid()) m_clockStart.start();
        m_clockTimer.start();
    } else if (!wanted && m_clockTimer.isActive()) {
        m_clockTimer.stop();
    }
    if (m_run.activeNodeIds.isEmpty()) m_clockStart.invalidate();
}

void CanvasScene::clockTick() {
    if (!BrandAnimation::enabled() || m_run.activeNodeIds.isEmpty()) {
        updateClock();
        return;
    }
    updateRunningCards();
}

void CanvasScene::updateRunningCards() {
    // Only the running cards move: only their rectangles are painted again.
    const QRegion region = runningCardsRegion();
    if (!region.isEmpty()) viewport().update(region);
}

QRegion CanvasScene::runningCardsRegion() {
    const CanvasFrame& f = frame();
    const double reach = m_cards->overhang();
    const QRect view = viewport().rect();
    QRegion region;
    for (const auto& item : f.nodes()) {
        if (!item.state.running) continue;
        const QRectF r = item.frame.adjusted(-reach, -reach, reach, reach);
        const QRect inView = QRectF(m_placement.viewportPointOf(r.topLeft()), m_placement.viewportPointOf(r.bottomRight())).toAlignedRect();
        region += inView.intersected(view);
    }
    return region;
}

} // namespace ostrel
