#include "ui/canvas/WorkflowCanvasView.h"

#include "ui/canvas/CanvasBackground.h"
#include "ui/canvas/CanvasViewport.h"
#include "ui/canvas/WorkflowNodeCard.h"
#include "ui/kit/BrandAnimation.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/ScrollViewObserver.h"
#include "ui/kit/ToastCenter.h"
#include "ble/BLEService.h"
#include "ble/Device.h"
#include "rx/ThreadHandOff.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QScrollBar>
#include <QThreadPool>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

// Follows a relay through its current value and its stream, so the view depends only on what any
// relay offers to outside readers.
template <class T>
std::unique_ptr<RxObservedValue<T>> follow(const rx::ReadOnlyRelay<T>& relay) {
    return std::make_unique<RxObservedValue<T>>(relay.value(), relay.asObservable());
}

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

WorkflowCanvasView::WorkflowCanvasView(Services services, QWidget* parent)
    : QAbstractScrollArea(parent), m_services(std::move(services)), m_cards(std::make_shared<WorkflowNodeCardPainter>()),
      m_modifiers([] { return QGuiApplication::queryKeyboardModifiers(); }), m_painter(viewport(), *this) {
    setFrameShape(QFrame::NoFrame);
    // The canvas takes no keyboard focus: a click on it must leave a focused field alone (edge
    // and group clicks), and resigns focus itself where a click should end editing.
    setFocusPolicy(Qt::NoFocus);
    viewport()->setFocusPolicy(Qt::NoFocus);
    viewport()->setAcceptDrops(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);

    WorkflowBloc& b = *m_services.bloc;
    m_doc = follow(b.document);
    m_selectedNodes = follow(b.selectedNodeIds);
    m_selectedEdge = follow(b.selectedEdgeId);
    m_selectedEdges = follow(b.selectedEdgeIds);
    m_canUndo = follow(b.canUndo);
    m_canRedo = follow(b.canRedo);
    connect(m_doc.get(), &RxObservedValueBase::changed, this, [this] { documentChanged(); });
    for (RxObservedValueBase* o : {static_cast<RxObservedValueBase*>(m_selectedNodes.get()),
                                   static_cast<RxObservedValueBase*>(m_selectedEdge.get()),
                                   static_cast<RxObservedValueBase*>(m_selectedEdges.get())})
        connect(o, &RxObservedValueBase::changed, this, [this] { stateChanged(); });
    for (RxObservedValueBase* o : {static_cast<RxObservedValueBase*>(m_canUndo.get()),
                                   static_cast<RxObservedValueBase*>(m_canRedo.get())})
        connect(o, &RxObservedValueBase::changed, this, [this] { updateControlBar(); });

    m_controlBar = new CanvasControlBar(viewport());
    connect(m_controlBar, &CanvasControlBar::undoRequested, this, [this] { bloc().undo(); });
    connect(m_controlBar, &CanvasControlBar::redoRequested, this, [this] { bloc().redo(); });
    connect(m_controlBar, &CanvasControlBar::zoomInRequested, this, &WorkflowCanvasView::zoomIn);
    connect(m_controlBar, &CanvasControlBar::zoomOutRequested, this, &WorkflowCanvasView::zoomOut);
    connect(m_controlBar, &CanvasControlBar::manualLockRequested, this, &WorkflowCanvasView::setManualLock);
    connect(m_controlBar, &CanvasControlBar::fullCanvasRequested, this, &WorkflowCanvasView::setFullCanvas);

    m_minimap = new MinimapArea(viewport());
    connect(m_minimap, &MinimapArea::minimizeRequested, this, &WorkflowCanvasView::setMinimapMinimized);

    m_tools.groupRename.makeField();

    m_scrollObserver = new ScrollViewObserver([this](QPointF offset) { setScrollOffset(offset); }, viewport());

    m_runRepaint.setSingleShot(true);
    m_runRepaint.setInterval(clockIntervalMs);
    // A paint in between (the run's clock ticks) has already sent what changed.
    connect(&m_runRepaint, &QTimer::timeout, this, [this] {
        if (m_shownFrame) repaintChanges();
    });
    m_clockTimer.setInterval(clockIntervalMs);
    connect(&m_clockTimer, &QTimer::timeout, this, &WorkflowCanvasView::clockTick);

    updateScrollBars();
    updateControlBar();
    updateMinimap();
    layoutOverlays();
}

WorkflowCanvasView::~WorkflowCanvasView() {
    // The child widgets go after this view's members, in QWidget's destructor, and still signal
    // on the way: the name field loses its focus and would commit to a view half gone. A name
    // being edited ends here uncommitted, and nothing of the children reaches the view any more.
    m_tools.groupRename.drop();
    m_scrollObserver->setOnScroll({});
    for (QObject* child : findChildren<QObject*>()) QObject::disconnect(child, nullptr, this, nullptr);
}

// ---- The host's values ---------------------------------------------------------------------------

void WorkflowCanvasView::setZoom(double zoom) {
    if (zoom == m_zoom) return;
    m_zoom = zoom;
    // The scale is anchored at the top-left corner: the scroll bars keep their values.
    updateScrollBars();
    updateControlBar();
    updateMinimap();
    m_tools.groupRename.placeGroupField();
    viewport()->update();
    emit zoomChanged(zoom);
}

void WorkflowCanvasView::setManualLock(bool locked) {
    if (locked == m_manualLock) return;
    const bool wasLocked = isLocked();
    m_manualLock = locked;
    emit manualLockChanged(locked);
    lockChanged(wasLocked);
}

void WorkflowCanvasView::setFullCanvas(bool on) {
    if (on == m_fullCanvas) return;
    m_fullCanvas = on;
    // Turning it on collapses both corner overlays; turning it off restores nothing.
    if (on) {
        setMinimapMinimized(true);
        setSimulatorMinimized(true);
    }
    updateControlBar();
    emit fullCanvasChanged(on);
}

void WorkflowCanvasView::setRunState(RunState state) {
    // A run publishes on every node visit: only a change of the lock or of the run's progress
    // touches more than the frame.
    const bool wasLocked = isLocked();
    const bool wasInProgress = m_run.inProgress;
    m_run = std::move(state);
    invalidateFrame();
    // Repainted at most once a frame: a loop of instant steps publishes far more often than that.
    if (!m_runRepaint.isActive()) m_runRepaint.start();
    if (wasLocked != isLocked()) lockChanged(wasLocked);
    else if (wasInProgress != m_run.inProgress) updateControlBar();
    updateClock();
}

void WorkflowCanvasView::lockChanged(bool wasLocked) {
    if (!wasLocked && isLocked()) {
        m_tools.pointer.abandonGestures();
        m_tools.drop.setDropTargeted(false);
    }
    m_frame.reset();
    updateControlBar();
    viewport()->update();
}

// ---- View state ----------------------------------------------------------------------------------

double WorkflowCanvasView::effectiveZoom() const { return CanvasZoom::effective(m_zoom, m_liveMagnify); }

QSizeF WorkflowCanvasView::contentSize() const {
    if (m_drawing) return m_drawing->geometry().contentSize();
    return canvasContentSize(m_doc->value().nodes);
}

QRectF WorkflowCanvasView::visibleCanvasRect() const {
    return ostrel::visibleCanvasRect(QSizeF(viewport()->size()), effectiveZoom(), contentSize(), m_scrollOffset);
}

void WorkflowCanvasView::setMinimapMinimized(bool minimized) {
    m_minimapMinimized = minimized;
    m_minimap->setMinimized(minimized);
    layoutOverlays();
}

void WorkflowCanvasView::setSimulatorMinimized(bool minimized) {
    if (minimized == m_simulatorMinimized) return;
    m_simulatorMinimized = minimized;
    emit simulatorMinimizedChanged(minimized);
    layoutOverlays();
}

QPointF WorkflowCanvasView::viewportPointOf(QPointF canvasPoint) const {
    return ostrel::viewportPointOf(canvasPoint, effectiveZoom(), m_scrollOffset);
}

QPointF WorkflowCanvasView::canvasPointAt(QPointF viewportPoint) const {
    return ostrel::canvasPointAt(viewportPoint, effectiveZoom(), m_scrollOffset);
}

// ---- Zoom ----------------------------------------------------------------------------------------

void WorkflowCanvasView::zoomIn() { setZoom(CanvasZoom::zoomedIn(m_zoom)); }

void WorkflowCanvasView::zoomOut() { setZoom(CanvasZoom::zoomedOut(m_zoom)); }

void WorkflowCanvasView::pinchChanged(double magnification) {
    m_liveMagnify = magnification;
    updateScrollBars();
    updateMinimap();
    m_tools.groupRename.placeGroupField();
    viewport()->update();
}

void WorkflowCanvasView::pinchEnded(double magnification) {
    const double committed = CanvasZoom::clamped(m_zoom * magnification);
    m_liveMagnify = 1.0;
    if (committed != m_zoom) {
        setZoom(committed);
    } else {
        pinchChanged(1.0);
    }
}

// ---- Scrolling -----------------------------------------------------------------------------------

void WorkflowCanvasView::setScrollOffset(QPointF offset) {
    if (offset == m_scrollOffset) return;
    m_scrollOffset = offset;
    updateMinimap();
    m_tools.groupRename.placeGroupField();
    viewport()->update();
}

void WorkflowCanvasView::updateScrollBars() {
    const double z = effectiveZoom();
    const QSizeF scaled = contentSize() * z;
    const QSize view = viewport()->size();
    horizontalScrollBar()->setPageStep(view.width());
    verticalScrollBar()->setPageStep(view.height());
    horizontalScrollBar()->setRange(0, std::max(0, int(std::ceil(scaled.width())) - view.width()));
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(scaled.height())) - view.height()));
}

void WorkflowCanvasView::scrollContentsBy(int, int) {
    setScrollOffset(QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value()));
}

// ---- Model changes -------------------------------------------------------------------------------

const CanvasDocumentDrawingPtr& WorkflowCanvasView::drawing() {
    if (!m_drawing) m_drawing = makeDrawing(m_doc->value(), nullptr);
    return m_drawing;
}

void WorkflowCanvasView::documentChanged() {
    invalidateFrame();
    // A move changes a few edges of many: the others keep their curves.
    const CanvasDocumentDrawingPtr previous = std::move(m_drawing);
    m_drawing = makeDrawing(m_doc->value(), previous.get());
    updateScrollBars();
    updateMinimap();
    m_tools.groupRename.placeGroupField();
    repaintChanges();
}

void WorkflowCanvasView::stateChanged() {
    invalidateFrame();
    repaintChanges();
}

void WorkflowCanvasView::invalidateFrame() {
    if (m_frame && !m_shownFrame) m_shownFrame = std::move(m_frame);
    m_frame.reset();
}

void WorkflowCanvasView::repaintChanges() {
    const auto region = changedRegion();
    if (!region) viewport()->update();
    else if (!region->isEmpty()) viewport()->update(*region);
}

std::optional<QRegion> WorkflowCanvasView::changedRegion() {
    if (!m_shownFrame) return std::nullopt;
    frame();
    const auto region = regionChangedBetween(m_shownFrame, m_frame);
    m_shownFrame.reset();
    return region;
}

std::optional<QRegion> WorkflowCanvasView::regionChangedBetween(const std::shared_ptr<const CanvasFrame>& before,
                                                                const std::shared_ptr<const CanvasFrame>& after) {
    // The window's update and the kept picture ask for the same change, one after the other.
    const double reach = m_cards->overhang() + 1;
    ChangeKey key{before, after, effectiveZoom(), m_scrollOffset, viewport()->size(), reach};
    if (m_lastChange && m_lastChange->key == key) return m_lastChange->region;
    // What lies beyond the view changes nothing it shows: the view's part of the canvas, with a
    // margin wider than the device pixel its region adds on each side and the rounding out.
    const double z = key.zoom;
    const double margin = 3 / z;
    const QRectF view = QRectF(m_scrollOffset / z, QSizeF(key.size) / z).adjusted(-margin, -margin, margin, margin);
    const auto areas = CanvasFrame::changedAreas(*before, *after, reach, view);
    std::optional<QRegion> region;
    if (areas) region = viewportRegionOf(*areas);
    m_lastChange = LastChange{std::move(key), region};
    return region;
}

QRegion WorkflowCanvasView::viewportRegionOf(const std::vector<QRectF>& areas) const {
    const QRect view = viewport()->rect();
    std::vector<QRegion> parts;
    parts.reserve(areas.size());
    for (const QRectF& area : areas) {
        // One device pixel more on each side: antialiasing reaches into the pixels an edge touches.
        const QRect r = QRectF(viewportPointOf(area.topLeft()), viewportPointOf(area.bottomRight()))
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

const CanvasFrame& WorkflowCanvasView::frame() {
    if (!m_frame) {
        CanvasFrameState state;
        state.selectedNodes = m_selectedNodes->value();
        state.selectedEdges = m_selectedEdges->value();
        state.traversedEdges = m_run.traversedEdgeIds;
        state.activeNodes = m_run.activeNodeIds;
        state.failedNodeId = m_run.failedNodeId;
        state.nodeResults = m_run.nodeResults;
        state.locked = isLocked();
        state.editingGroupId = m_tools.groupRename.editingGroupId();
        state.movingNodes = m_tools.move.movingNodes();
        m_frame = std::make_shared<CanvasFrame>(drawing(), std::move(state));
        // Laying out a card's texts for its key costs more than comparing its settings.
        if (m_keysFrame) m_frame->takeAppearanceKeys(*m_keysFrame);
        m_keysFrame = m_frame;
    }
    return *m_frame;
}

CanvasOverlayState WorkflowCanvasView::overlays() const {
    CanvasOverlayState o;
    if (const auto& marquee = m_tools.marquee.marquee()) o.marqueeBand = marquee->band();
    o.dropTargeted = m_tools.drop.isDropTargeted();
    if (const auto& pending = m_tools.connection.pendingConnection()) {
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

void WorkflowCanvasView::setCardPainter(std::shared_ptr<const CanvasCardPainter> painter) {
    m_cards = painter ? std::move(painter) : std::make_shared<WorkflowNodeCardPainter>();
    m_cache.clear();
    m_frame.reset(); // its cards' appearance keys are the old painter's
    m_keysFrame.reset();
    m_painter.invalidatePicture();
    viewport()->update();
}

void WorkflowCanvasView::setModifierSource(ModifierSource source) { m_modifiers = std::move(source); }

void WorkflowCanvasView::setPickers(std::shared_ptr<NodeCardPickers> pickers) {
    m_tools.popovers.setPickers(std::move(pickers));
}

bool WorkflowCanvasView::shiftHeld() const { return m_modifiers && (m_modifiers() & Qt::ShiftModifier); }

// ---- Painting and layout -------------------------------------------------------------------------

QColor WorkflowCanvasView::backdropColor() const {
    // Mixed once into one opaque fill.
    const QColor window = palette().color(QPalette::Window);
    const QColor backdrop = brandBackground().resolve(colorSchemeOf(palette()));
    auto mix = [](double under, double over) { return under + (over - under) * 0.4; };
    return QColor::fromRgbF(float(mix(window.redF(), backdrop.redF())), float(mix(window.greenF(), backdrop.greenF())),
                            float(mix(window.blueF(), backdrop.blueF())));
}

WorkflowCanvasView::PaintInputs WorkflowCanvasView::paintInputs() {
    frame();
    return PaintInputs{m_frame, overlays(), colorSchemeOf(palette()), backdropColor(), effectiveZoom(), m_scrollOffset};
}

void WorkflowCanvasView::prepareRun() {
    const CanvasFrame& f = frame();
    const WorkflowDocument& doc = f.drawing().document();
    const double resolution = CanvasImageCache::resolutionFor(effectiveZoom() * viewport()->devicePixelRatioF());
    const QRectF view = visibleCanvasRect();
    const double overhang = m_cards->overhang();
    const ColorScheme scheme = colorSchemeOf(palette());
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

void WorkflowCanvasView::paintContent(QPainter& painter, QSize size, std::optional<QRect> exposed) {
    paintContent(painter, size, exposed, paintInputs());
}

void WorkflowCanvasView::paintContent(QPainter& painter, QSize size, std::optional<QRect> exposed,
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

void WorkflowCanvasView::paintEvent(QPaintEvent* event) {
    if (m_shownFrame) {
        // A change not yet sent as an update: this paint shows the new frame only where it paints,
        // so the rest of what changed follows.
        const auto pending = changedRegion();
        QPointer<QWidget> view(viewport());
        QTimer::singleShot(0, this, [view, pending] {
            if (!view) return;
            if (!pending) view->update();
            else if (!pending->isEmpty()) view->update(*pending);
        });
    }
    // What this paint shows of the canvas's pictures is kept over what it does not.
    m_cache.beginFrame(visibleCanvasRect());
    QPainter painter(viewport());
    painter.setClipRegion(event->region());
    m_painter.paint(painter, event->region(), event->rect());
}

// ---- What the painter asks -----------------------------------------------------------------------

ViewPaintSource::Painting WorkflowCanvasView::painting() {
    PaintInputs in = paintInputs();
    // Cards' keys made before the bands paint side by side, each reading them.
    auto beforeBands = [this, frame = in.frame, view = QRectF(in.offset / in.zoom, QSizeF(viewport()->size()) / in.zoom)] {
        frame->makeAppearanceKeys(view, *m_cards);
    };
    return Painting{[this, in = std::move(in)](QPainter& painter, QSize size, std::optional<QRect> exposed) {
                        paintContent(painter, size, exposed, in);
                    },
                    std::move(beforeBands)};
}

ViewPaintSource::Look WorkflowCanvasView::look() {
    return Look{effectiveZoom(), m_scrollOffset, backdropColor().rgba(), int(colorSchemeOf(palette()))};
}

std::shared_ptr<const void> WorkflowCanvasView::content() {
    frame();
    return m_frame;
}

std::size_t WorkflowCanvasView::itemCount() {
    const CanvasFrame& f = frame();
    return f.nodes().size() + f.edges().size();
}

std::optional<QRegion> WorkflowCanvasView::changedBetween(const std::shared_ptr<const void>& before,
                                                          const std::shared_ptr<const void>& after) {
    return regionChangedBetween(std::static_pointer_cast<const CanvasFrame>(before),
                                std::static_pointer_cast<const CanvasFrame>(after));
}

bool WorkflowCanvasView::drawsOverContent() {
    const CanvasOverlayState over = overlays();
    return over.marqueeBand || over.dropTargeted || over.connectionPreview;
}

QRegion WorkflowCanvasView::animatedRegion() {
    // The running cards' rings and spinners move with the clock.
    if (!clockSeconds()) return {};
    return runningCardsRegion();
}

std::optional<QRegion> WorkflowCanvasView::regionTiedToViewSize(QSize before) {
    // Pixels that depend on the view's size are those of what crosses the far edges of the part
    // the two sizes share: the raster engine clips lines at the device's edges and lays dashes
    // out within them, and an edge wholly in view is drawn from its own picture while one
    // leaving it is drawn in tiles, or cut at the view where there are none. Fills, blits and
    // tiles are the same pixels whatever the device's size.
    const QRect view = viewport()->rect();
    const QRect kept(QPoint(0, 0), before.boundedTo(view.size()));
    const QRect larger(QPoint(0, 0), before.expandedTo(view.size()));
    const double z = effectiveZoom();
    const double ratio = viewport()->devicePixelRatioF();
    QTransform device;
    device.scale(ratio, ratio);
    device.translate(-m_scrollOffset.x(), -m_scrollOffset.y());
    device.scale(z, z);
    // A grid stroked line by line crosses every edge.
    if (!CanvasBackground::isTiled(device)) return std::nullopt;
    const CanvasFrame& f = frame();
    auto canvasArea = [&](const QRect& r) {
        return QRectF(canvasPointAt(r.topLeft()), canvasPointAt(QPointF(r.topLeft() + QPoint(r.width(), r.height()))));
    };
    std::vector<QRectF> areas;
    auto addIfCrossing = [&](const QRectF& area, bool crossingOrNot = false) {
        // Two more pixels: the raster engine clips lines a pixel or two beyond the device.
        const QRect r = QRectF(viewportPointOf(area.topLeft()), viewportPointOf(area.bottomRight()))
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

void WorkflowCanvasView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
    layoutOverlays();
    updateMinimap();
    m_tools.groupRename.placeGroupField();
}

void WorkflowCanvasView::updateControlBar() {
    CanvasControlBar::State s;
    s.zoom = m_zoom;
    s.manualLock = m_manualLock;
    s.fullCanvas = m_fullCanvas;
    s.minZoom = CanvasZoom::minimum;
    s.maxZoom = CanvasZoom::maximum;
    s.isExecutionLocked = isLocked() && !m_manualLock;
    s.runInProgress = m_run.inProgress;
    s.canUndo = m_canUndo->value();
    s.canRedo = m_canRedo->value();
    m_controlBar->setState(s);
}

void WorkflowCanvasView::updateMinimap() {
    MinimapView* map = m_minimap->map();
    map->setDocument(drawing(), contentSize());
    map->setViewportRect(visibleCanvasRect());
}

void WorkflowCanvasView::setSimulatorPanel(QWidget* panel) {
    if (m_simulatorPanel == panel) return;
    delete m_simulatorPanel.data();
    m_simulatorPanel = panel;
    if (panel) {
        panel->setParent(viewport());
        panel->installEventFilter(this);
        panel->show();
    }
    layoutOverlays();
}

bool WorkflowCanvasView::eventFilter(QObject* watched, QEvent* event) {
    // The panel changes size when it is minimised or expanded: the row is laid out again.
    if (watched == m_simulatorPanel && event->type() == QEvent::LayoutRequest) layoutOverlays();
    return QAbstractScrollArea::eventFilter(watched, event);
}

void WorkflowCanvasView::layoutOverlays() {
    const QSize view = viewport()->size();
    const QRectF strip = m_controlBar->stripRect();
    m_controlBar->resize(m_controlBar->sizeHint());
    m_controlBar->move(int(overlayInset - strip.left()), int(view.height() - overlayInset - strip.bottom()));
    m_controlBar->raise();

    const QSize map = m_minimap->sizeHint();
    m_minimap->resize(map);
    int right = view.width() - overlayInset;
    const int bottom = view.height() - overlayInset;
    m_minimap->move(right - map.width(), bottom - map.height());
    m_minimap->raise();
    right -= map.width() + overlaySpacing;
    if (m_simulatorPanel) {
        QSize panel = m_simulatorPanel->sizeHint();
        if (!panel.isValid()) panel = m_simulatorPanel->size();
        panel = panel.expandedTo(m_simulatorPanel->minimumSize()).boundedTo(m_simulatorPanel->maximumSize());
        m_simulatorPanel->resize(panel);
        // Beside the minimap where the row fits between it and the control bar; on a canvas too
        // narrow for that (the smallest window leaves little room between the side panes) the
        // panel goes above the minimap instead of running off the canvas over the control bar.
        const int barRight = overlayInset + int(std::ceil(strip.width()));
        if (right - panel.width() >= barRight + overlaySpacing)
            m_simulatorPanel->move(right - panel.width(), bottom - panel.height());
        else
            m_simulatorPanel->move(view.width() - overlayInset - panel.width(),
                                   bottom - map.height() - overlaySpacing - panel.height());
        m_simulatorPanel->raise();
    }
}

// ---- Nodes ---------------------------------------------------------------------------------------

const WorkflowNode* WorkflowCanvasView::nodeById(const QUuid& id) { return drawing()->geometry().node(id); }

const CanvasFrame::NodeItem* WorkflowCanvasView::nodeItemById(const QUuid& id) {
    const CanvasFrame& f = frame();
    const qsizetype index = f.drawing().geometry().lookup().indexOf(id);
    if (index < 0) return nullptr;
    for (const auto& item : f.nodes())
        if (item.index == index) return &item;
    return nullptr;
}

// ---- Animation clock -----------------------------------------------------------------------------

std::optional<double> WorkflowCanvasView::clockSeconds() const {
    if (!BrandAnimation::enabled() || !m_clockStart.isValid()) return std::nullopt;
    return double(m_clockStart.nsecsElapsed()) / 1e9;
}

void WorkflowCanvasView::updateClock() {
    const bool wanted = BrandAnimation::enabled() && !m_run.activeNodeIds.isEmpty() && isVisible();
    if (wanted && !m_clockTimer.isActive()) {
        if (!m_clockStart.isValid()) m_clockStart.start();
        m_clockTimer.start();
    } else if (!wanted && m_clockTimer.isActive()) {
        m_clockTimer.stop();
    }
    if (m_run.activeNodeIds.isEmpty()) m_clockStart.invalidate();
}

void WorkflowCanvasView::clockTick() {
    if (!BrandAnimation::enabled() || m_run.activeNodeIds.isEmpty()) {
        updateClock();
        return;
    }
    updateRunningCards();
}

void WorkflowCanvasView::updateRunningCards() {
    // Only the running cards move: only their rectangles are painted again.
    const QRegion region = runningCardsRegion();
    if (!region.isEmpty()) viewport()->update(region);
}

QRegion WorkflowCanvasView::runningCardsRegion() {
    const CanvasFrame& f = frame();
    const double reach = m_cards->overhang();
    const QRect view = viewport()->rect();
    QRegion region;
    for (const auto& item : f.nodes()) {
        if (!item.state.running) continue;
        const QRectF r = item.frame.adjusted(-reach, -reach, reach, reach);
        const QRect inView = QRectF(viewportPointOf(r.topLeft()), viewportPointOf(r.bottomRight())).toAlignedRect();
        region += inView.intersected(view);
    }
    return region;
}

bool WorkflowCanvasView::helpEvent(QHelpEvent* event) {
    const QPointF canvas = canvasPointAt(event->pos());
    const CanvasFrame::Hit hit = frame().hitTest(canvas);
    QString text;
    if (hit.kind == CanvasFrame::HitKind::node) {
        const auto& item = frame().nodes()[size_t(hit.item)];
        const WorkflowNode& node = frame().drawing().document().nodes[item.index];
        const auto l = WorkflowNodeCardLayout::of(node, item.state.result, item.state.running);
        const QPointF local = canvas - item.frame.topLeft();
        if (l.commentButton && l.commentButton->contains(local)) text = WorkflowNodeCard::commentHelp;
        else if (l.triggerBadge && l.triggerBadge->contains(local)) text = WorkflowNodeCard::asyncTriggerHelp;
    }
    if (text.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return false;
    }
    QToolTip::showText(event->globalPos(), text, viewport());
    return true;
}

// ---- Pointer, menu and drag-and-drop events: handed to the tools ---------------------------------

void WorkflowCanvasView::mousePressEvent(QMouseEvent* event) { m_tools.pointer.press(event); }

void WorkflowCanvasView::mouseMoveEvent(QMouseEvent* event) { m_tools.pointer.move(event); }

void WorkflowCanvasView::mouseReleaseEvent(QMouseEvent* event) { m_tools.pointer.release(event); }

void WorkflowCanvasView::mouseDoubleClickEvent(QMouseEvent* event) { m_tools.pointer.doubleClick(event); }

void WorkflowCanvasView::contextMenuEvent(QContextMenuEvent* event) { m_tools.menu.contextMenu(event); }

void WorkflowCanvasView::dragEnterEvent(QDragEnterEvent* event) { m_tools.drop.dragEnter(event); }

void WorkflowCanvasView::dragMoveEvent(QDragMoveEvent* event) { m_tools.drop.dragMove(event); }

void WorkflowCanvasView::dragLeaveEvent(QDragLeaveEvent* event) { m_tools.drop.dragLeave(event); }

void WorkflowCanvasView::dropEvent(QDropEvent* event) { m_tools.drop.drop(event); }

bool WorkflowCanvasView::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::NativeGesture: {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
            m_pinchMagnification = 1.0;
            m_pinching = false;
            return true;
        case Qt::ZoomNativeGesture:
            // Each event carries the change of scale since the previous one.
            m_pinchMagnification *= 1.0 + gesture->value();
            if (!m_pinching && std::abs(m_pinchMagnification - 1.0) >= CanvasZoom::pinchMinimumDelta)
                m_pinching = true;
            if (m_pinching) pinchChanged(m_pinchMagnification);
            return true;
        case Qt::EndNativeGesture:
            if (m_pinching) pinchEnded(m_pinchMagnification);
            m_pinchMagnification = 1.0;
            m_pinching = false;
            return true;
        default: break;
        }
        break;
    }
    case QEvent::Leave:
        if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) m_tools.pointer.abandonGestures();
        break;
    case QEvent::ToolTip: return helpEvent(static_cast<QHelpEvent*>(event));
    default: break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void WorkflowCanvasView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) m_tools.pointer.abandonGestures();
    // Colours, fonts and styles change what is drawn without changing the frame.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange ||
        event->type() == QEvent::StyleChange) {
        m_painter.invalidatePicture();
        viewport()->update();
    }
}

void WorkflowCanvasView::hideEvent(QHideEvent* event) {
    // A hidden canvas (another tab) keeps no picture of what it showed.
    m_painter.dropPictures();
    m_tools.pointer.abandonGestures();
    m_tools.drop.setDropTargeted(false);
    QAbstractScrollArea::hideEvent(event);
    updateClock();
}

void WorkflowCanvasView::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    updateClock();
}

} // namespace ostrel
