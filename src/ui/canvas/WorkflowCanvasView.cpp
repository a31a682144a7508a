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
#include "ui/render/PaintBands.h"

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

// Whether the rectangles of `region` (more than one) cover at least half of their bounding box.
bool coversMostOfItsBox(const QRegion& region) {
    if (region.rectCount() < 2) return false;
    qint64 area = 0;
    for (const QRect& r : region) area += qint64(r.width()) * r.height();
    const QRect box = region.boundingRect();
    return 2 * area >= qint64(box.width()) * box.height();
}

// Copies `region` (viewport points) of `picture` (device pixels of the whole viewport) to the same
// place in `painter`, in place of what is there. The raster engine hands a copy of more than about
// a hundred rows made on the GUI thread to its thread pool and waits for its threads to wake: each
// rectangle goes in bands of rows too few for that.
void copyPicture(QPainter& painter, const QImage& picture, const QRegion& region) {
    constexpr int bandRows = 64;
    const int ratio = int(picture.devicePixelRatio());
    const int step = std::max(1, bandRows / ratio);
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& r : region)
        for (int y = r.top(); y <= r.bottom(); y += step) {
            const QRect band(r.left(), y, r.width(), std::min(step, r.bottom() + 1 - y));
            painter.drawImage(band.topLeft(), picture, QRect(band.topLeft() * ratio, band.size() * ratio));
        }
    painter.restore();
}

// Follows a relay through its current value and its stream, so the view depends only on what any
// relay offers to outside readers.
template <class T>
std::unique_ptr<RxObservedValue<T>> follow(const rx::ReadOnlyRelay<T>& relay) {
    return std::make_unique<RxObservedValue<T>>(relay.value(), relay.asObservable());
}

// Ends a marquee, a move or a connection drag when a popup opens or the application loses the
// pointer while it is under way: its release would never reach the canvas.
class PointerWatch : public QObject {
public:
    PointerWatch(std::function<void()> abandon, QObject* parent) : QObject(parent), m_abandon(std::move(abandon)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Show: {
            auto* w = qobject_cast<QWidget*>(watched);
            if (w && w->isWindow() && w->windowType() == Qt::Popup) m_abandon();
            break;
        }
        case QEvent::ApplicationDeactivate: m_abandon(); break;
        default: break;
        }
        return false;
    }

private:
    std::function<void()> m_abandon;
};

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

void GroupLabelField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    emit focusChanged(true);
}

void GroupLabelField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    emit focusChanged(false);
}

WorkflowCanvasView::WorkflowCanvasView(Services services, QWidget* parent)
    : QAbstractScrollArea(parent), m_services(std::move(services)), m_cards(std::make_shared<WorkflowNodeCardPainter>()),
      m_modifiers([] { return QGuiApplication::queryKeyboardModifiers(); }) {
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

    m_groupField = new GroupLabelField(viewport());
    m_groupField->hide();
    m_groupField->setFrame(false);
    m_groupField->setPlaceholderText(groupPlaceholderText);
    m_groupField->setAttribute(Qt::WA_MacShowFocusRect, false);
    {
        QPalette palette = m_groupField->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        m_groupField->setPalette(palette);
    }
    connect(m_groupField, &QLineEdit::textEdited, this, [this](const QString& text) { m_draftGroupLabel = text; });
    connect(m_groupField, &QLineEdit::returnPressed, this, [this] {
        if (m_editingGroupId) commitGroupRename(*m_editingGroupId);
    });
    connect(m_groupField, &GroupLabelField::focusChanged, this, [this](bool focused) {
        groupLabelFocusChanged(focused, m_editingGroupId.value_or(QUuid()));
    });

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
    m_editingGroupId.reset();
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
    placeGroupField();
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
        abandonPointerGestures();
        setDropTargeted(false);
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
    placeGroupField();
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
    placeGroupField();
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
    placeGroupField();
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
        state.editingGroupId = m_editingGroupId;
        state.movingNodes = m_movingNodes;
        m_frame = std::make_shared<CanvasFrame>(drawing(), std::move(state));
        // Laying out a card's texts for its key costs more than comparing its settings.
        if (m_keysFrame) m_frame->takeAppearanceKeys(*m_keysFrame);
        m_keysFrame = m_frame;
    }
    return *m_frame;
}

CanvasOverlayState WorkflowCanvasView::overlays() const {
    CanvasOverlayState o;
    if (m_marquee) o.marqueeBand = m_marquee->band();
    o.dropTargeted = m_dropTargeted;
    if (m_pendingConnection) {
        const auto& nodes = m_doc->value().nodes;
        const auto source = std::find_if(nodes.begin(), nodes.end(),
                                         [&](const WorkflowNode& n) { return n.id == m_pendingConnection->fromNodeId; });
        // Drawn only while its source node is still in the document.
        if (source != nodes.end()) {
            const HandlePosition h = m_pendingConnection->fromHandle;
            const QPointF d = handleDirection(h);
            o.connectionPreview = EdgeShape{handlePoint(*source, h), m_pendingConnection->currentPoint, d, -d};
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
    m_picture.frame.reset();
    viewport()->update();
}

void WorkflowCanvasView::setModifierSource(ModifierSource source) { m_modifiers = std::move(source); }

void WorkflowCanvasView::setPickers(std::shared_ptr<NodeCardPickers> pickers) { m_pickers = std::move(pickers); }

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
    if (paintFromPicture(painter, event->region())) return;
    const QRect exposed = event->rect().adjusted(-1, -1, 1, 1);
    if (!paintOnPoolThread(painter, event->region(), exposed))
        paintRegion(painter, viewport()->size(), event->region(), paintInputs());
}

void WorkflowCanvasView::paintRegion(QPainter& painter, QSize size, const QRegion& region, const PaintInputs& in) {
    if (region.rectCount() > regionPaintMaximumRects) {
        paintContent(painter, size, region.boundingRect().adjusted(-1, -1, 1, 1), in);
        return;
    }
    // Each rectangle paints only the items that reach into it: a thin band along a moved edge
    // does not make the whole box around it painted again.
    for (const QRect& r : region) {
        painter.save();
        painter.setClipRect(r, Qt::IntersectClip);
        paintContent(painter, size, r.adjusted(-1, -1, 1, 1), in);
        painter.restore();
    }
}

bool WorkflowCanvasView::paintOnPoolThread(QPainter& painter, const QRegion& region, const QRect& exposed) {
    // Qt's raster engine hands every fill of more than about a hundred spans from the GUI thread
    // to the global thread pool and waits for it: a frame of the canvas makes hundreds of such
    // fills, and each wait costs a wake-up of the pool's threads (many milliseconds a frame on a
    // busy machine). Painted by a thread of that pool, the same fills run where they are made;
    // the GUI thread waits once, then copies the picture. The picture's pixels are the window's
    // own: same device pixels, same drawing, over the same opaque backdrop.
    if (!m_paintsOnPoolThread) return false;
    const QRect area = exposed.intersected(viewport()->rect());
    const double ratio = viewport()->devicePixelRatioF();
    if (area.isEmpty() || ratio != std::round(ratio) || !poolPaintPays(area, ratio)) return false;
    // The picture covers the whole viewport, whatever part is painted: the raster engine lays out
    // a dashed stroke (a group's frame) within its device, so a picture of only the part painted
    // would put the dashes a little apart from where a paint of the whole viewport puts them.
    const QSize pixels = viewport()->size() * int(ratio);
    if (m_poolPicture.size() != pixels) m_poolPicture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    m_poolPicture.setDevicePixelRatio(ratio);
    const QRegion shown = region & area;
    const auto window = windowPixels(painter, m_poolPicture, shown);
    const QRegion copied = paintOnPool(m_poolPicture, region, window ? &*window : nullptr);
    showPicture(painter, m_poolPicture, shown, window, copied);
    return true;
}

bool WorkflowCanvasView::poolPaintPays(const QRect& area, double ratio) {
    // A fill is handed over only when it has more spans than about a hundred rows give, and a
    // few items make few fills: there one wake-up of a pool thread costs more than it saves (a
    // shown canvas following a fast run repaints sixty times a second).
    // The whole view pays whatever it holds: its backdrop alone is one fill the height of the view.
    const CanvasFrame& f = frame();
    return area.height() * ratio >= poolPaintMinimumRows &&
           (area == viewport()->rect() || f.nodes().size() + f.edges().size() >= poolPaintMinimumItems);
}

std::optional<WindowPixels> WorkflowCanvasView::windowPixels(QPainter& painter, const QImage& picture,
                                                             const QRegion& region) const {
    if (!m_bandsCopyToWindow) return std::nullopt;
    return WindowPixels::under(painter, picture, region);
}

void WorkflowCanvasView::showPicture(QPainter& painter, const QImage& picture, const QRegion& region,
                                     const std::optional<WindowPixels>& window, const QRegion& copied) {
    if (window) window->copy(window->pixels() - copied);
    else copyPicture(painter, picture, region);
}

QRegion WorkflowCanvasView::paintOnPool(QImage& picture, const QRegion& region, const WindowPixels* window) {
    // Everything the painting reads that the GUI thread owns is made before it starts (the frame,
    // by the caller); the pool's runs are handed it, and their painting is ordered before the copy.
    // What the bands read of the view is gathered here: its palette is not to be read from
    // several threads at once.
    const PaintInputs in = paintInputs();
    const CanvasFrame& f = *in.frame;
    const QSize size = viewport()->size();
    const double ratio = picture.devicePixelRatio();
    // A large region is cut into bands of rows, painted side by side: a part of the view painted
    // on its own shows what a paint of the whole view shows there. Rows of equal height, though a
    // drag's moving edges gather in the middle bands and each band that meets one strokes all of
    // it: bands cut where the rows cost alike (by the thread time each band's rows took on the
    // frame before) with the moving edges stroked on a device of only the band's rows evened the
    // bands out (the dearest of a move of 50 cards at two device pixels a point from 14.8 to
    // 12.5 ms of thread time) yet saved no time a move shows (p50 22.8 ms against 21.5 without,
    // alternated rounds, load 2.4-5.8).
    const QRect bounds = region.boundingRect();
    const int threads = std::min(poolPaintMaximumThreads, QThreadPool::globalInstance()->maxThreadCount());
    const int bandCount = std::clamp(int(bounds.height() * ratio) / poolPaintMinimumRows, 1, std::max(1, threads));
    std::vector<QRegion> bands;
    for (int i = 0; i < bandCount; ++i) {
        const int top = bounds.top() + bounds.height() * i / bandCount;
        const int bottom = bounds.top() + bounds.height() * (i + 1) / bandCount;
        const QRegion band = region & QRect(bounds.left(), top, bounds.width(), bottom - top);
        if (!band.isEmpty()) bands.push_back(band);
    }
    if (bands.size() > 1) f.makeAppearanceKeys(QRectF(in.offset / in.zoom, QSizeF(size) / in.zoom), *m_cards);
    // Each band's painter has a device of its own over the picture's pixels, of the picture's
    // size: the raster engine lays out a dashed stroke within its device. The bands' clips keep
    // each to its own pixels.
    uchar* const bits = picture.bits();
    // The rows of the picture a band paints, whole: no other band paints in them.
    auto bandRows = [&](int i) {
        const QRect b = bands[std::size_t(i)].boundingRect();
        return QRect(0, b.top() * int(ratio), picture.width(), b.height() * int(ratio));
    };
    auto paintBand = [&](int i) {
        {
            QImage device(bits, picture.width(), picture.height(), picture.bytesPerLine(), picture.format());
            device.setDevicePixelRatio(ratio);
            QPainter p(&device);
            // Clipped as the window's painter is: the raster engine takes other (equal-looking but
            // not always bit-equal) paths for scaled pictures under a clip.
            p.setClipRegion(bands[i]);
            paintRegion(p, size, bands[i], in);
        }
        // Its rows are done: copied into the window while they are at hand.
        if (window) window->copy(bandRows(i));
    };
    // The GUI thread paints the bands only when no pool thread has begun once they are late (a
    // busy machine runs them many milliseconds after they are woken): its own large fills go to
    // the same pool and wait there, behind the bands of a drag full of moving edges.
    PaintBands::paint(int(bands.size()), int(bands.size()), paintBand, poolPaintJoinAfter);
    QRegion copied;
    if (window)
        for (int i = 0; i < int(bands.size()); ++i) copied += bandRows(i);
    return copied;
}

void WorkflowCanvasView::setKeepsViewPicture(bool on) {
    // Kept while off: it still shows what it showed, and what changed since is found when it is
    // used again.
    m_keepsPicture = on;
}

bool WorkflowCanvasView::paintFromPicture(QPainter& painter, const QRegion& region) {
    // A frame that changes nothing (an exposure, the translucent minimap over the canvas, a run
    // publishing what is shown already) costs a copy, and one that changes a few cards paints
    // those: the picture is painted where it differs from what is to be shown, exactly as a paint
    // event of that region paints the window, then the exposed part is copied to the window.
    if (!m_keepsPicture) return false;
    const double ratio = viewport()->devicePixelRatioF();
    if (ratio != std::round(ratio)) return false;
    const CanvasOverlayState over = overlays();
    // What the pointer draws moves on every event and lies between the canvas's layers.
    if (over.marqueeBand || over.dropTargeted || over.connectionPreview) return false;
    const QRect all = viewport()->rect();
    const PictureLook look{effectiveZoom(), m_scrollOffset, all.size(), ratio, backdropColor().rgba(),
                           colorSchemeOf(palette())};
    frame();
    QRegion stale;
    bool kept = m_picture.frame && m_picture.look == look;
    PictureLook sized = m_picture.look;
    sized.size = look.size;
    const QSize pixels = all.size() * int(ratio);
    if (!kept && m_picture.frame && sized == look) {
        // The same view at another size (a banner above it, a drawer below it, the split moved):
        // what the view shows does not move, since the canvas hangs from the view's top-left
        // corner. Only what the new size shows anew, or shows otherwise, is painted.
        if (const auto tied = regionTiedToViewSize(m_picture.look.size)) {
            kept = placePicture(pixels, ratio);
            if (kept) stale = *tied;
            else m_picture.frame.reset();
        }
    }
    if (!kept) {
        // Another view (scroll, zoom, colours) is painted whole or not kept.
        if (!(QRegion(all) - region).isEmpty()) return false;
        stale = all;
        placePicture(pixels, ratio);
    } else {
        if (m_picture.frame != m_frame) {
            const auto changed = regionChangedBetween(m_picture.frame, m_frame);
            stale += changed ? *changed : QRegion(all);
        }
        // The running cards' rings and spinners move with the clock: where they are exposed, they
        // show the clock's time (elsewhere the clock's own updates follow).
        if (over.clock) stale += runningCardsRegion() & region;
        // Painted rectangle by rectangle, each under a rectangular clip, as a paint of the whole
        // view is: under a clip of many rectangles the raster engine scales pictures along other
        // paths, whose pixels differ by a shade. Each rectangle goes over every item of the frame
        // and fills again the large ones it meets (retry scopes, moving edges): where the
        // rectangles cover most of their box, the box alone costs less, and shows the same.
        if (stale.rectCount() > regionPaintMaximumRects || coversMostOfItsBox(stale)) stale = stale.boundingRect();
    }
    const auto window = windowPixels(painter, m_picture.image, region & all);
    QRegion copied;
    if (!stale.isEmpty()) {
        const QRect bounds = stale.boundingRect();
        if (m_paintsOnPoolThread && poolPaintPays(bounds, ratio)) {
            copied = paintOnPool(m_picture.image, stale, window ? &*window : nullptr);
        } else {
            QPainter p(&m_picture.image);
            p.setClipRegion(stale);
            paintRegion(p, all.size(), stale, paintInputs());
        }
    }
    m_picture.look = look;
    m_picture.frame = m_frame;
    // The pool's own picture serves only paints the kept one cannot (a marquee, a drop, a
    // connection being drawn): once they are over, one picture of the view is enough.
    m_poolPicture = QImage();
    showPicture(painter, m_picture.image, region & all, window, copied);
    return true;
}

bool WorkflowCanvasView::placePicture(QSize pixels, double ratio) {
    const qint64 wanted = qint64(pixels.width()) * pixels.height();
    const QSize store = m_pictureStore.size();
    const bool fits = store.width() >= pixels.width() && store.height() >= pixels.height() &&
                      qint64(store.width()) * store.height() <= 2 * wanted;
    if (!fits) m_pictureStore = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    // The rows keep the store's length: a pixel stays where it was whatever the view's size.
    m_picture.image = QImage(m_pictureStore.bits(), pixels.width(), pixels.height(), m_pictureStore.bytesPerLine(),
                             m_pictureStore.format());
    m_picture.image.setDevicePixelRatio(ratio);
    return fits;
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
    placeGroupField();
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

void WorkflowCanvasView::placeGroupField() {
    if (!m_editingGroupId) {
        m_groupField->hide();
        return;
    }
    const CanvasFrame& f = frame();
    const auto it = std::find_if(f.groups().begin(), f.groups().end(),
                                 [&](const CanvasFrame::GroupItem& g) { return g.id == *m_editingGroupId; });
    if (it == f.groups().end() || !it->chip) {
        // The group lost its frame (its members are gone): the edit ends with the field's focus.
        m_groupField->hide();
        return;
    }
    const double z = effectiveZoom();
    const QRectF content = groupChipContentRect(it->chipRect);
    const QRectF inView(viewportPointOf(content.topLeft()), content.size() * z);
    QFont font = groupChipFont();
    font.setPixelSize(std::max(1, int(std::lround(10 * z))));
    m_groupField->setFont(font);
    m_groupField->setTextMargins(0, 0, 0, 0);
    m_groupField->setGeometry(inView.toAlignedRect());
    m_groupField->show();
    m_groupField->raise();
}

// ---- Clicks --------------------------------------------------------------------------------------

void WorkflowCanvasView::resignFocus() {
    if (QWidget* focused = window()->focusWidget()) focused->clearFocus();
}

void WorkflowCanvasView::backgroundTapped() {
    // Ends any text editing in progress, such as a group name.
    resignFocus();
    if (shiftHeld()) return;
    bloc().clearSelection();
}

void WorkflowCanvasView::nodeTapped(const QUuid& id) {
    if (isLocked()) return;
    resignFocus();
    if (shiftHeld()) bloc().toggleNodeSelection(id);
    else bloc().selectNode(id);
}

void WorkflowCanvasView::edgeTapped(const QUuid& id) {
    // Honoured while locked too; focus stays where it is.
    if (shiftHeld()) bloc().toggleEdgeSelection(id);
    else bloc().selectEdge(id);
}

void WorkflowCanvasView::groupTapped(const QUuid& id) {
    if (isLocked()) return;
    const auto& groups = m_doc->value().groups;
    const auto it = std::find_if(groups.begin(), groups.end(), [&](const WorkflowGroup& g) { return g.id == id; });
    if (it == groups.end()) return;
    QSet<QUuid> ids = it->nodeIds;
    if (shiftHeld()) ids.unite(bloc().selectedNodeIds.value());
    bloc().selectNodes(ids);
}

void WorkflowCanvasView::click(const CanvasFrame::Hit& hit, NodeCardControl control) {
    switch (hit.kind) {
    case CanvasFrame::HitKind::background: backgroundTapped(); break;
    case CanvasFrame::HitKind::node:
        switch (control) {
        case NodeCardControl::commentButton: commentButtonClicked(hit.id); break;
        // A disabled field (the canvas is locked) leaves the click to the card.
        case NodeCardControl::deviceField:
            if (isLocked()) nodeTapped(hit.id);
            else deviceFieldClicked(hit.id);
            break;
        case NodeCardControl::characteristicField:
            if (isLocked()) nodeTapped(hit.id);
            else characteristicFieldClicked(hit.id);
            break;
        case NodeCardControl::none: nodeTapped(hit.id); break;
        }
        break;
    case CanvasFrame::HitKind::handle: nodeTapped(hit.id); break;
    case CanvasFrame::HitKind::edge: edgeTapped(hit.id); break;
    case CanvasFrame::HitKind::groupFrame: groupTapped(hit.id); break;
    case CanvasFrame::HitKind::groupChip: break; // the chip answers double clicks only
    }
}

// ---- Group renaming ------------------------------------------------------------------------------

void WorkflowCanvasView::beginGroupRename(const QUuid& groupId) {
    if (isLocked()) return;
    // Another group's name being edited is committed first, so its text is never lost.
    if (m_editingGroupId && *m_editingGroupId != groupId) commitGroupRename(*m_editingGroupId);
    const auto& groups = m_doc->value().groups;
    const auto it =
        std::find_if(groups.begin(), groups.end(), [&](const WorkflowGroup& g) { return g.id == groupId; });
    if (it == groups.end()) return;
    m_draftGroupLabel = it->label;
    m_editingGroupId = groupId;
    m_groupField->setText(m_draftGroupLabel);
    m_frame.reset();
    placeGroupField();
    viewport()->update();
    // The field exists from this turn on; the caret goes into it on the next one.
    QPointer<WorkflowCanvasView> self(this);
    QTimer::singleShot(0, this, [self, groupId] {
        if (!self || self->m_editingGroupId != groupId) return;
        self->m_groupLabelFieldFocused = true;
        self->m_groupField->setFocus(Qt::OtherFocusReason);
    });
}

void WorkflowCanvasView::commitGroupRename(const QUuid& groupId) {
    if (m_editingGroupId != groupId) return;
    const QString text = m_draftGroupLabel;
    m_editingGroupId.reset();
    m_groupLabelFieldFocused = false;
    // Losing focus below finds no edit in progress, so the name is committed once.
    m_groupField->clearFocus();
    m_groupField->hide();
    bloc().renameGroup(groupId, text);
    m_frame.reset();
    viewport()->update();
}

void WorkflowCanvasView::groupLabelFocusChanged(bool focused, const QUuid& groupId) {
    m_groupLabelFieldFocused = focused;
    if (!focused && m_editingGroupId == groupId) commitGroupRename(groupId);
}

// ---- Marquee -------------------------------------------------------------------------------------

void WorkflowCanvasView::marqueeChanged(QPointF start, QPointF current) {
    if (m_marquee) {
        m_marquee->current = current;
    } else {
        MarqueeState m;
        m.origin = start;
        m.current = current;
        m.extending = shiftHeld();
        if (m.extending) m.baselineNodes = bloc().selectedNodeIds.value();
        m_marquee = m;
        watchPointer();
    }
    applyMarqueeSelection();
    viewport()->update();
}

void WorkflowCanvasView::marqueeEnded(QPointF end) {
    if (m_marquee) {
        m_marquee->current = end;
        applyMarqueeSelection();
    }
    abandonMarquee();
}

void WorkflowCanvasView::applyMarqueeSelection() {
    if (!m_marquee) return;
    QSet<QUuid> hits = drawing()->nodesIntersecting(m_marquee->band());
    if (m_marquee->extending) hits.unite(m_marquee->baselineNodes);
    bloc().selectNodes(hits);
}

void WorkflowCanvasView::watchPointer() {
    // Moves without the button reach the viewport now, so a release that went elsewhere shows.
    viewport()->setMouseTracking(true);
    if (findChild<QObject*>(QStringLiteral("pointerWatch"), Qt::FindDirectChildrenOnly)) return;
    auto* watch = new PointerWatch([this] { abandonPointerGestures(); }, this);
    watch->setObjectName(QStringLiteral("pointerWatch"));
    qApp->installEventFilter(watch);
}

void WorkflowCanvasView::abandonPointerGestures() {
    abandonMarquee();
    abandonCardDrag();
}

void WorkflowCanvasView::stopWatchingPointer() {
    if (auto* watch = findChild<QObject*>(QStringLiteral("pointerWatch"), Qt::FindDirectChildrenOnly)) {
        qApp->removeEventFilter(watch);
        watch->deleteLater();
        watch->setObjectName(QString());
    }
    viewport()->setMouseTracking(false);
}

void WorkflowCanvasView::abandonMarquee() {
    if (!m_marquee) return;
    m_marquee.reset();
    m_press.reset();
    stopWatchingPointer();
    viewport()->update();
}

void WorkflowCanvasView::abandonCardDrag() {
    if (!m_dragOrigin && !m_pendingConnection) return;
    if (m_dragOrigin) {
        // The nodes stay where they were last drawn: the move is its one undo step.
        m_dragOrigin.reset();
        bloc().endNodeDrag();
        stopMovingNodes();
    }
    m_pendingConnection.reset();
    m_press.reset();
    stopWatchingPointer();
    viewport()->update();
}

// ---- Moving nodes and dragging connections -------------------------------------------------------

const WorkflowNode* WorkflowCanvasView::nodeById(const QUuid& id) { return drawing()->geometry().node(id); }

const CanvasFrame::NodeItem* WorkflowCanvasView::nodeItemById(const QUuid& id) {
    const CanvasFrame& f = frame();
    const qsizetype index = f.drawing().geometry().lookup().indexOf(id);
    if (index < 0) return nullptr;
    for (const auto& item : f.nodes())
        if (item.index == index) return &item;
    return nullptr;
}

void WorkflowCanvasView::moveChanged(QPointF canvasPoint) {
    const QUuid id = m_press->hit.id;
    if (!m_dragOrigin) {
        const WorkflowNode* node = nodeById(id);
        if (!node) return;
        m_dragOrigin = node->position;
        bloc().beginNodeDrag(id);
        watchPointer();
        m_movingNodes = {id};
        for (auto it = bloc().groupMoveOrigins().keyBegin(); it != bloc().groupMoveOrigins().keyEnd(); ++it)
            m_movingNodes.insert(*it);
        invalidateFrame();
    }
    const QPointF proposal = *m_dragOrigin + (canvasPoint - m_press->canvasPoint);
    bloc().dragNodes(id, clampedMoveProposal(bloc().groupMoveOrigins(), id, *m_dragOrigin, proposal));
}

void WorkflowCanvasView::moveEnded() {
    m_dragOrigin.reset();
    bloc().endNodeDrag();
    stopWatchingPointer();
    stopMovingNodes();
}

void WorkflowCanvasView::stopMovingNodes() {
    if (m_movingNodes.isEmpty()) return;
    // Their edges are drawn from pictures again.
    m_movingNodes.clear();
    invalidateFrame();
    repaintChanges();
}

void WorkflowCanvasView::handleDragChanged(const QUuid& nodeId, HandlePosition handle, QPointF at) {
    if (!m_pendingConnection) {
        m_pendingConnection = PendingConnection{nodeId, handle, at};
        watchPointer();
    } else {
        m_pendingConnection->currentPoint = at;
    }
    viewport()->update();
}

void WorkflowCanvasView::handleDragEnded(const QUuid& nodeId, HandlePosition handle, QPointF at) {
    m_pendingConnection.reset();
    stopWatchingPointer();
    viewport()->update();
    const auto hit = drawing()->handleHit(at, nodeId);
    if (!hit) return;
    const WorkflowConnectOutcome outcome = bloc().connect(nodeId, handle, hit->nodeId, hit->handle);
    using O = WorkflowConnectOutcome::Kind;
    if (!outcome.message) return;
    if (outcome.kind == O::connectedWithWarning)
        ToastCenter::shared()->show(*outcome.message, QStringLiteral("exclamationmark.bubble"));
    else if (outcome.kind == O::rejected)
        ToastCenter::shared()->show(*outcome.message, QStringLiteral("exclamationmark.triangle.fill"));
}

// ---- The card menu -------------------------------------------------------------------------------

QMenu* WorkflowCanvasView::makeNodeMenu(const QUuid& id, QWidget* parent) {
    const QSet<QUuid> selected = bloc().selectedNodeIds.value();
    const QSet<QUuid> s = selected.contains(id) ? selected : QSet<QUuid>{id};
    const auto& groups = bloc().document.value().groups;
    const bool touched = std::any_of(groups.begin(), groups.end(),
                                     [&](const WorkflowGroup& g) { return g.nodeIds.intersects(s); });
    const bool locked = isLocked();
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("nodeMenu"));
    QPointer<WorkflowCanvasView> self(this);
    QAction* group = menu->addAction(QStringLiteral("Group Selection"), this, [self, id] {
        if (!self) return;
        self->selectForMenuAction(id);
        self->bloc().groupSelection();
    });
    group->setEnabled(!locked && s.size() >= 2 && !touched);
    QAction* ungroup = menu->addAction(QStringLiteral("Ungroup"), this, [self, id] {
        if (!self) return;
        self->selectForMenuAction(id);
        self->bloc().ungroupSelection();
    });
    ungroup->setEnabled(!locked && touched);
    menu->addSeparator();
    QAction* duplicate = menu->addAction(QStringLiteral("Duplicate"), this, [self, id] {
        if (self) self->duplicateFromMenu(id);
    });
    duplicate->setEnabled(!locked);
    QAction* remove = menu->addAction(QStringLiteral("Delete"), this, [self, id] {
        if (!self) return;
        self->selectForMenuAction(id);
        self->bloc().deleteSelection();
    });
    remove->setEnabled(!locked);
    remove->setObjectName(QStringLiteral("destructive"));
    return menu;
}

void WorkflowCanvasView::openNodeMenu(const QUuid& id, QPoint globalPos) {
    QMenu* menu = makeNodeMenu(id, this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

void WorkflowCanvasView::selectForMenuAction(const QUuid& id) {
    if (!bloc().selectedNodeIds.value().contains(id)) bloc().selectNode(id);
}

void WorkflowCanvasView::duplicateFromMenu(const QUuid& id) {
    selectForMenuAction(id);
    bloc().copySelection();
    const WorkflowPasteOutcome outcome = bloc().pasteFromPasteboard();
    switch (outcome.kind) {
    case WorkflowPasteOutcome::Kind::nothingToPaste:
        ToastCenter::shared()->show(QStringLiteral("Nothing to duplicate."), QStringLiteral("doc.on.clipboard"));
        break;
    case WorkflowPasteOutcome::Kind::onlyStartNodes:
        ToastCenter::shared()->show(
            QStringLiteral("Start nodes can't be duplicated — each workflow has exactly one."),
            QStringLiteral("exclamationmark.triangle.fill"));
        break;
    case WorkflowPasteOutcome::Kind::pasted: break;
    }
}

void WorkflowCanvasView::contextMenuEvent(QContextMenuEvent* event) {
    const QPointF canvas = canvasPointAt(event->pos());
    const CanvasFrame& f = frame();
    // The menu belongs to the card's rounded shape; a handle's circle beyond it has none.
    const CanvasFrame::Hit hit = f.hitTest(canvas);
    if (hit.kind == CanvasFrame::HitKind::node ||
        (hit.kind == CanvasFrame::HitKind::handle && f.nodes()[size_t(hit.item)].frame.contains(canvas))) {
        event->accept();
        openNodeMenu(hit.id, event->globalPos());
        return;
    }
    event->ignore();
}

// ---- Card controls and popovers ------------------------------------------------------------------

QRect WorkflowCanvasView::globalRectOf(const QUuid& nodeId, NodeCardControl control) {
    const CanvasFrame::NodeItem* item = nodeItemById(nodeId);
    if (!item) return {};
    const WorkflowNode& node = frame().drawing().document().nodes[item->index];
    const WorkflowNodeCardLayout l = WorkflowNodeCardLayout::of(node, item->state.result, item->state.running);
    QRectF local;
    switch (control) {
    case NodeCardControl::deviceField:
        if (l.deviceField) local = l.deviceField->rect;
        break;
    case NodeCardControl::characteristicField:
        if (l.characteristicField) local = l.characteristicField->rect;
        break;
    case NodeCardControl::commentButton:
        if (l.commentButton) local = *l.commentButton;
        break;
    case NodeCardControl::none: break;
    }
    const QRectF canvasRect = local.translated(item->frame.topLeft());
    const QRectF inView(viewportPointOf(canvasRect.topLeft()), viewportPointOf(canvasRect.bottomRight()));
    return QRect(viewport()->mapToGlobal(inView.topLeft().toPoint()), inView.size().toSize());
}

void WorkflowCanvasView::closePopover() {
    if (m_popover) m_popover->close();
}

void WorkflowCanvasView::togglePopover(const QUuid& nodeId, NodeCardControl control,
                                       const std::function<QWidget*()>& content,
                                       NodeCardPopover::Placement placement) {
    const bool wasOpenHere = m_popover && m_popoverNode == nodeId && m_popoverControl == control;
    closePopover();
    if (wasOpenHere) return;
    QWidget* widget = content();
    if (!widget) return;
    auto* popover = new NodeCardPopover(widget, globalRectOf(nodeId, control), placement, this);
    m_popover = popover;
    m_popoverNode = nodeId;
    m_popoverControl = control;
    QPointer<WorkflowCanvasView> self(this);
    connect(popover, &NodeCardPopover::closed, this, [self, popover] {
        if (self && self->m_popover == popover) {
            self->m_popover = nullptr;
            self->m_popoverNode = QUuid();
            self->m_popoverControl = NodeCardControl::none;
        }
    });
    popover->present();
}

void WorkflowCanvasView::deviceFieldClicked(const QUuid& id) {
    if (isLocked() || !m_pickers) return;
    const WorkflowNode* node = nodeById(id);
    if (!node) return;
    const QString selectedMac = node->config->deviceMac;
    QPointer<WorkflowCanvasView> self(this);
    togglePopover(
        id, NodeCardControl::deviceField,
        [&] {
            return m_pickers->makeDevicePicker(selectedMac, [self, id](const Device& device) {
                if (!self) return;
                WorkflowNodeCard::deviceSelected(self->bloc(), id, device.mac(), device.name());
                self->closePopover();
            });
        },
        NodeCardPopover::Placement::below);
}

void WorkflowCanvasView::characteristicFieldClicked(const QUuid& id) {
    if (isLocked() || !m_pickers) return;
    const WorkflowNode* node = nodeById(id);
    if (!node) return;
    // Loaded on every click, opening or closing; the catalogue skips what it has or is loading.
    if (const auto mac = WorkflowNodeCard::upstreamDeviceMac(bloc(), id)) m_pickers->loadCatalog(*mac);
    const QString selectedUuid = node->config->characteristicUuid;
    QPointer<WorkflowCanvasView> self(this);
    togglePopover(
        id, NodeCardControl::characteristicField,
        [&] {
            return m_pickers->makeCharacteristicPicker(
                WorkflowNodeCard::upstreamDeviceMac(bloc(), id), selectedUuid,
                [self, id](const BLECharacteristic& characteristic) {
                    if (!self) return;
                    WorkflowNodeCard::characteristicSelected(self->bloc(), id, characteristic.uuid());
                    self->closePopover();
                });
        },
        NodeCardPopover::Placement::below);
}

void WorkflowCanvasView::commentButtonClicked(const QUuid& id) {
    // Works on a locked canvas too: reading a comment edits nothing.
    const WorkflowNode* node = nodeById(id);
    if (!node || !WorkflowNodeCard::hasComment(*node->config)) return;
    const WorkflowStepConfig config = *node->config;
    const auto bundle = bloc().currentFileURL.value();
    togglePopover(
        id, NodeCardControl::commentButton, [&] { return new NodeCommentView(config, bundle); },
        NodeCardPopover::Placement::trailing);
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

// ---- Pointer events ------------------------------------------------------------------------------

void WorkflowCanvasView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    abandonPointerGestures();
    const QPointF at = event->position();
    const QPointF canvas = canvasPointAt(at);
    Press press{at, canvas, frame().hitTest(canvas)};
    if (press.hit.kind == CanvasFrame::HitKind::node) {
        const auto& item = frame().nodes()[size_t(press.hit.item)];
        press.control = m_cards->controlAt(frame().drawing().document().nodes[item.index], item.state,
                                           canvas - item.frame.topLeft());
    }
    m_press = press;
}

void WorkflowCanvasView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    if (m_marquee) {
        // A move without the button means the release went elsewhere.
        if (!(event->buttons() & Qt::LeftButton)) {
            abandonMarquee();
            return;
        }
        marqueeChanged(m_marquee->origin, canvasPointAt(at));
        return;
    }
    if (!(event->buttons() & Qt::LeftButton)) {
        // The release went elsewhere.
        if (m_dragOrigin || m_pendingConnection) abandonCardDrag();
        return;
    }
    if (!m_press || isLocked()) return;
    const QPointF canvas = canvasPointAt(at);
    const QPointF travelled = canvas - m_press->canvasPoint;
    const bool farEnough = std::hypot(travelled.x(), travelled.y()) >= cardDragMinimumDistance;
    switch (m_press->hit.kind) {
    case CanvasFrame::HitKind::node:
        if (m_dragOrigin || farEnough) moveChanged(canvas);
        return;
    case CanvasFrame::HitKind::handle:
        if (m_pendingConnection || farEnough) handleDragChanged(m_press->hit.id, m_press->hit.handle, canvas);
        return;
    case CanvasFrame::HitKind::background: break;
    default: return;
    }
    const QPointF moved = at - m_press->viewportPoint;
    if (std::hypot(moved.x(), moved.y()) < marqueeMinimumDistance) return;
    marqueeChanged(m_press->canvasPoint, canvas);
}

void WorkflowCanvasView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPointF at = event->position();
    if (m_marquee) {
        marqueeEnded(canvasPointAt(at));
        m_press.reset();
        return;
    }
    if (!m_press) return;
    const Press press = *m_press;
    m_press.reset();
    if (m_dragOrigin) {
        moveEnded();
        return;
    }
    if (m_pendingConnection) {
        handleDragEnded(press.hit.id, press.hit.handle, canvasPointAt(at));
        return;
    }
    const bool onCard = press.hit.kind == CanvasFrame::HitKind::node || press.hit.kind == CanvasFrame::HitKind::handle;
    if (onCard) {
        // Shorter than a drag: a click, wherever the pointer went meanwhile.
        click(press.hit, press.control);
        return;
    }
    const QPointF moved = at - press.viewportPoint;
    if (std::hypot(moved.x(), moved.y()) >= marqueeMinimumDistance) return; // a drag, not a click
    click(press.hit, press.control);
}

void WorkflowCanvasView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const CanvasFrame::Hit hit = frame().hitTest(canvasPointAt(event->position()));
    if (hit.kind == CanvasFrame::HitKind::groupChip) {
        m_press.reset();
        if (!isLocked()) beginGroupRename(hit.id);
        return;
    }
    // Anywhere else the second click of a pair is an ordinary press.
    mousePressEvent(event);
}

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
        if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) abandonPointerGestures();
        break;
    case QEvent::ToolTip: return helpEvent(static_cast<QHelpEvent*>(event));
    default: break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void WorkflowCanvasView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) abandonPointerGestures();
    // Colours, fonts and styles change what is drawn without changing the frame.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange ||
        event->type() == QEvent::StyleChange) {
        m_picture.frame.reset();
        viewport()->update();
    }
}

void WorkflowCanvasView::hideEvent(QHideEvent* event) {
    // A hidden canvas (another tab) keeps no picture of what it showed.
    m_picture = {};
    m_pictureStore = QImage();
    m_poolPicture = QImage();
    abandonPointerGestures();
    setDropTargeted(false);
    QAbstractScrollArea::hideEvent(event);
    updateClock();
}

void WorkflowCanvasView::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    updateClock();
}

// ---- Drops ---------------------------------------------------------------------------------------

std::optional<WorkflowStepKind> WorkflowCanvasView::droppableKind(const QMimeData* mime,
                                                                  Qt::DropActions actions) const {
    // Only a copy is taken, so a mover never deletes text that added nothing.
    if (isLocked() || !mime || !(actions & Qt::CopyAction) || !mime->hasText()) return std::nullopt;
    return fromRaw<WorkflowStepKind>(mime->text());
}

void WorkflowCanvasView::setDropTargeted(bool targeted) {
    if (targeted == m_dropTargeted) return;
    m_dropTargeted = targeted;
    viewport()->update();
}

void WorkflowCanvasView::dragEnterEvent(QDragEnterEvent* event) {
    if (droppableKind(event->mimeData(), event->possibleActions())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        setDropTargeted(true);
    } else {
        event->ignore();
    }
}

void WorkflowCanvasView::dragMoveEvent(QDragMoveEvent* event) {
    const bool takes = droppableKind(event->mimeData(), event->possibleActions()).has_value();
    if (takes) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
    setDropTargeted(takes);
}

void WorkflowCanvasView::dragLeaveEvent(QDragLeaveEvent* event) {
    setDropTargeted(false);
    event->accept();
}

void WorkflowCanvasView::dropEvent(QDropEvent* event) {
    setDropTargeted(false);
    const auto kind = droppableKind(event->mimeData(), event->possibleActions());
    if (!kind) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    bloc().addNode(*kind, droppedCardOrigin(*kind, canvasPointAt(event->position())));
}

} // namespace ostrel
