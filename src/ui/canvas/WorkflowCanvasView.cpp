/*
 * Wires the parts of a scrolling, zooming canvas widget together and keeps them in step. Widget
 * events enter through the Qt overrides and go to the tools or the keyboard, while changes of
 * zoom, offset, lock, run state or document go to the placement or the scene first. Scroll bars,
 * control bar, minimap, rename field and focus ring are then refreshed, and because they read the
 * new values back from the placement and the scene, storing has to come before refreshing. Setters
 * that emit a signal return early on an unchanged value, so a host may echo the signal back
 * without starting a loop.
 */
#include "ui/canvas/WorkflowCanvasView.h"

#include "ui/canvas/CanvasControlBar.h"
#include "ui/canvas/CanvasViewport.h"
#include "ui/canvas/MinimapView.h"
#include "ui/kit/ScrollViewObserver.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace ostrel {

// The members are built in declaration order, so the callbacks given to the scene name tools,
// overlays and a painter that do not exist yet. They may run only after those members are built.
// The bloc is dereferenced here and must not be null.
WorkflowCanvasView::WorkflowCanvasView(Services services, QWidget* parent)
    : QAbstractScrollArea(parent), m_services(std::move(services)), m_placement(*this, *viewport()),
      m_scene(*m_services.bloc, m_placement,
              {[this] { return m_tools.gestures(); }, [this] { m_painter.invalidatePicture(); },
               [this] { m_overlays.minimapArea()->map()->startDocumentLayer(); }}),
      m_tools(*m_services.bloc, m_scene, m_placement), m_overlays(*viewport()),
      m_keyboard(*m_services.bloc, m_scene, m_placement,
                 {[this](const QRectF& rect) { revealCanvasRect(rect); },
                  [this](const QUuid& id, QPoint at) {
                      // popup() returns at once, so the menu has to outlive this callback.
                      // Deleting it on close keeps repeated requests from piling up menus. The
                      // point arrives in viewport coordinates, and popup() wants global ones.
                      QMenu* menu = m_tools.menu.makeNodeMenu(id, this);
                      menu->setAttribute(Qt::WA_DeleteOnClose);
                      menu->popup(viewport()->mapToGlobal(at));
                  }}),
      m_painter(viewport(), m_scene) {
    setFrameShape(QFrame::NoFrame);
    // Tab reaches the canvas, a click does not focus it: a click must leave a focused field alone
    // (edge and group clicks), and resigns focus itself where a click should end editing.
    // (The viewport passes its policy on to the view, its focus proxy: the view's own comes last.)
    viewport()->setFocusPolicy(Qt::NoFocus);
    setFocusPolicy(Qt::TabFocus);
    viewport()->setAcceptDrops(true);
    // Qt no longer clears the background before a paint event, so painting has to cover each
    // exposed pixel or old contents stay visible.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // The bars count scaled viewport pixels, so one step moves the picture by the same 20 pixels
    // at any zoom.
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);

    WorkflowBloc& b = *m_services.bloc;
    // Both observers must exist before the first updateControlBar() below, which reads their
    // values whatever caused the refresh.
    m_canUndo = std::make_unique<RxObservedValue<bool>>(b.canUndo);
    m_canRedo = std::make_unique<RxObservedValue<bool>>(b.canRedo);
    // The scene follows the selection itself; a new document lays out the scroll bars and
    // overlays around it too.
    connect(&m_scene.documentMirror(), &RxObservedValueBase::changed, this, [this] { documentChanged(); });
    // The casts give both pointers one type, without which the braced list could not deduce its
    // element type.
    for (RxObservedValueBase* o : {static_cast<RxObservedValueBase*>(m_canUndo.get()),
                                   static_cast<RxObservedValueBase*>(m_canRedo.get())})
        connect(o, &RxObservedValueBase::changed, this, [this] { updateControlBar(); });

    // The overlays are made before the connections and first refreshes below, which fetch the bar
    // and the minimap from them.
    m_overlays.make();
    CanvasControlBar* bar = m_overlays.controlBar();
    connect(bar, &CanvasControlBar::undoRequested, this, [this] { bloc().undo(); });
    connect(bar, &CanvasControlBar::redoRequested, this, [this] { bloc().redo(); });
    // Zoom, lock and full-canvas requests enter the same methods the host calls, so a button and a
    // host change take one path and emit the same signals.
    connect(bar, &CanvasControlBar::zoomInRequested, this, &WorkflowCanvasView::zoomIn);
    connect(bar, &CanvasControlBar::zoomOutRequested, this, &WorkflowCanvasView::zoomOut);
    connect(bar, &CanvasControlBar::manualLockRequested, this, &WorkflowCanvasView::setManualLock);
    connect(bar, &CanvasControlBar::fullCanvasRequested, this, &WorkflowCanvasView::setFullCanvas);

    connect(m_overlays.minimapArea(), &MinimapArea::minimizeRequested, this,
            [this](bool minimized) { m_overlays.setMinimapMinimized(minimized); });

    m_tools.groupRename.makeField();

    // The callback captures this view, which is why the destructor empties it before the members
    // go.
    m_scrollObserver = new ScrollViewObserver([this](QPointF offset) { setScrollOffset(offset); }, viewport());

    // Later refreshes are driven by changes, so the starting state has to be pushed to the bars
    // and overlays by hand.
    updateScrollBars();
    updateControlBar();
    updateMinimap();
    m_overlays.layoutOverlays();
}

WorkflowCanvasView::~WorkflowCanvasView() {
    // The child widgets go after this view's members, in QWidget's destructor, and still signal
    // on the way: the name field loses its focus and would commit to a view half gone. A name
    // being edited ends here uncommitted, and nothing of the children reaches the view any more.
    m_tools.groupRename.cancel();
    // A late scroll report would otherwise reach the placement, the minimap and the keyboard
    // through setScrollOffset().
    m_scrollObserver->setOnScroll({});
    // findChildren() searches the whole tree, so grandchildren are covered too. Only connections
    // that end in this view are cut, and those between the children stay.
    for (QObject* child : findChildren<QObject*>()) QObject::disconnect(child, nullptr, this, nullptr);
}

// ---- The host's values ---------------------------------------------------------------------------

void WorkflowCanvasView::setZoom(double zoom) {
    // An exact comparison is enough, since it only has to stop repeats: a host that sets the zoom
    // again from zoomChanged ends the exchange at its second call.
    if (zoom == m_placement.zoom()) return;
    m_placement.setZoom(zoom);
    // The scale is anchored at the top-left corner: the scroll bars keep their values.
    updateScrollBars();
    updateControlBar();
    updateMinimap();
    m_tools.groupRename.placeGroupField();
    m_keyboard.placeRing();
    viewport()->update();
    // Emitted last, so a slot that reads the view back finds zoom, scroll bars and overlays
    // already in agreement.
    emit zoomChanged(zoom);
}

void WorkflowCanvasView::setManualLock(bool locked) {
    if (locked == m_scene.manualLock()) return;
    // The lock depends on the run as well as on this switch. Switched on during a run, the canvas
    // was locked before and after, and lockChanged() must not take that for a new lock.
    const bool wasLocked = isLocked();
    m_scene.setManualLock(locked);
    emit manualLockChanged(locked);
    lockChanged(wasLocked);
}

void WorkflowCanvasView::setFullCanvas(bool on) {
    if (on == m_fullCanvas) return;
    // Stored before the overlays collapse, so a slot of simulatorMinimizedChanged already reads
    // the new value.
    m_fullCanvas = on;
    // Turning it on collapses both corner overlays; turning it off restores nothing.
    if (on) {
        m_overlays.setMinimapMinimized(true);
        setSimulatorMinimized(true);
    }
    updateControlBar();
    emit fullCanvasChanged(on);
}

void WorkflowCanvasView::setRunState(RunState state) {
    // A run publishes on every node visit: only a change of the lock or of the run's progress
    // touches more than the frame.
    const bool wasLocked = isLocked();
    // Both old values are taken before the scene gets the new state, because runState() refers to
    // what the scene holds and would show the new one afterwards.
    const bool wasInProgress = runState().inProgress;
    m_scene.setRunState(std::move(state));
    // With the manual lock on, a run starts and ends without changing isLocked(). The second
    // branch is then what tells the control bar about the run.
    if (wasLocked != isLocked()) lockChanged(wasLocked);
    else if (wasInProgress != runState().inProgress) updateControlBar();
    // Asked on each call, because the running nodes can change while neither the lock nor the
    // progress flag does.
    m_scene.updateClock();
}

void WorkflowCanvasView::lockChanged(bool wasLocked) {
    // Only the step from unlocked to locked ends gestures and the drop highlight. Unlocking has
    // nothing of the kind to end.
    if (!wasLocked && isLocked()) {
        m_tools.pointer.abandonGestures();
        m_tools.drop.setDropTargeted(false);
    }
    // The lock shows on the cards themselves, in their handles and dimmed picker fields, so the
    // whole viewport is repainted rather than single areas.
    m_scene.resetFrame();
    updateControlBar();
    viewport()->update();
}

// ---- The overlays' values ------------------------------------------------------------------------

void WorkflowCanvasView::setSimulatorMinimized(bool minimized) {
    if (minimized == m_simulatorMinimized) return;
    m_simulatorMinimized = minimized;
    // The signal goes out before the layout, so the overlays are placed as directly connected
    // slots have left them.
    emit simulatorMinimizedChanged(minimized);
    m_overlays.layoutOverlays();
}

void WorkflowCanvasView::updateControlBar() {
    CanvasControlBar::State s;
    s.zoom = zoom();
    s.manualLock = manualLock();
    s.fullCanvas = m_fullCanvas;
    s.minZoom = CanvasZoom::minimum;
    s.maxZoom = CanvasZoom::maximum;
    // True for a lock that comes from the run alone. With the manual lock on as well it is false,
    // and the bar shows the manual lock and the run through their own fields.
    s.isExecutionLocked = isLocked() && !manualLock();
    s.runInProgress = runState().inProgress;
    s.canUndo = m_canUndo->value();
    s.canRedo = m_canRedo->value();
    m_overlays.controlBar()->setState(s);
}

// Sizes and rectangles are passed in unscaled canvas points: at an effective zoom of 2, a viewport
// 800 wide shows a rectangle 400 wide.
void WorkflowCanvasView::updateMinimap() {
    MinimapView* map = m_overlays.minimapArea()->map();
    map->setDocument(m_scene.drawing(), contentSize());
    map->setViewportRect(visibleCanvasRect());
}

// ---- Zoom ----------------------------------------------------------------------------------------

void WorkflowCanvasView::zoomIn() { setZoom(CanvasZoom::zoomedIn(zoom())); }

void WorkflowCanvasView::zoomOut() { setZoom(CanvasZoom::zoomedOut(zoom())); }

// The magnification is the whole factor since the pinch began, not a step. zoom() keeps its
// committed value meanwhile, so no zoomChanged goes out and the control bar is left alone.
void WorkflowCanvasView::pinchChanged(double magnification) {
    m_placement.setLiveMagnify(magnification);
    updateScrollBars();
    updateMinimap();
    m_tools.groupRename.placeGroupField();
    m_keyboard.placeRing();
    viewport()->update();
}

void WorkflowCanvasView::pinchEnded(double magnification) {
    // The limits apply at the commit: a pinch of 1.5 at zoom 2.0 asks for 3.0 and ends at the
    // maximum of 2.5.
    const double committed = CanvasZoom::clamped(zoom() * magnification);
    // The live factor is cleared first, or setZoom() would lay everything out at the committed
    // zoom times the pinch.
    m_placement.setLiveMagnify(1.0);
    if (committed != zoom()) {
        setZoom(committed);
    } else {
        // When the commit lands on the old zoom, as on a pinch outwards at the maximum, setZoom()
        // would return early and leave the bars and overlays at the pinched scale. This lays them
        // out again at factor 1.
        pinchChanged(1.0);
    }
}

// ---- Scrolling -----------------------------------------------------------------------------------

void WorkflowCanvasView::setScrollOffset(QPointF offset) {
    // Offsets arrive from the scroll bars and from the scroll observer. The comparison drops one
    // that both report.
    if (offset == scrollOffset()) return;
    m_placement.setScrollOffset(offset);
    updateMinimap();
    m_tools.groupRename.placeGroupField();
    m_keyboard.placeRing();
    viewport()->update();
}

bool WorkflowCanvasView::addStepInView(WorkflowStepKind kind) {
    // The centre is taken from a QRectF because QRect::center() rounds to whole pixels.
    return m_tools.drop.addStep(kind, canvasPointAt(QRectF(viewport()->rect()).center()));
}

void WorkflowCanvasView::revealCanvasRect(const QRectF& rect) {
    // A rectangle without width or height counts as empty too and scrolls nothing.
    if (rect.isEmpty()) return;
    constexpr double margin = 24;
    const double z = effectiveZoom();
    const QRectF scaled(rect.topLeft() * z, rect.size() * z);
    const QSize view = viewport()->size();
    // Works in scaled pixels along one axis. What does not fit with its margins, or starts before
    // the view, is aligned at its low edge. With an extent of 800 and the bar at 0, a span from
    // 900 to 1100 ends too far on, and the bar goes to 1100 + 24 - 800 = 324. Floor and ceil round
    // away from the span so the margin is not cut, and setValue() keeps the result within the
    // bar's range.
    const auto bring = [margin](QScrollBar* bar, double low, double high, int extent) {
        if (high - low + 2 * margin > extent || low - margin < bar->value()) bar->setValue(int(std::floor(low - margin)));
        else if (high + margin > bar->value() + extent) bar->setValue(int(std::ceil(high + margin - extent)));
    };
    bring(horizontalScrollBar(), scaled.left(), scaled.right(), view.width());
    bring(verticalScrollBar(), scaled.top(), scaled.bottom(), view.height());
}

void WorkflowCanvasView::updateScrollBars() {
    const double z = effectiveZoom();
    const QSizeF scaled = contentSize() * z;
    const QSize view = viewport()->size();
    horizontalScrollBar()->setPageStep(view.width());
    verticalScrollBar()->setPageStep(view.height());
    // Rounding up keeps the last fraction of a pixel reachable, and the max() stops a negative
    // range: content of 4000 at zoom 0.25 is 1000 wide and fits a viewport of 1200, so the range
    // is 0 to 0. If a shrinking range moves the bar's value, the offset follows through
    // scrollContentsBy().
    horizontalScrollBar()->setRange(0, std::max(0, int(std::ceil(scaled.width())) - view.width()));
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(scaled.height())) - view.height()));
}

// The deltas are ignored and the bars' absolute values read instead, so the offset cannot drift
// away from them.
void WorkflowCanvasView::scrollContentsBy(int, int) {
    setScrollOffset(QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value()));
}

// ---- A new document ------------------------------------------------------------------------------

void WorkflowCanvasView::documentChanged() {
    // The scene takes the document first, since the content size and the drawing used below come
    // from it. Repainting comes last, when smaller content may already have moved the offset.
    m_scene.documentChanged();
    updateScrollBars();
    updateMinimap();
    m_tools.groupRename.placeGroupField();
    m_keyboard.placeRing();
    m_scene.repaintChanges();
}

// ---- Pickers -------------------------------------------------------------------------------------

void WorkflowCanvasView::setPickers(std::shared_ptr<NodeCardPickers> pickers) {
    m_tools.popovers.setPickers(std::move(pickers));
}

// ---- Painting and layout -------------------------------------------------------------------------

void WorkflowCanvasView::paintEvent(QPaintEvent* event) {
    m_scene.beforePaint();
    QPainter painter(viewport());
    painter.setClipRegion(event->region());
    m_painter.paint(painter, event->region(), event->rect());
}

void WorkflowCanvasView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The bars come first because new ranges can move the offset, which the minimap, the name
    // field and the ring are then placed by.
    updateScrollBars();
    m_overlays.layoutOverlays();
    updateMinimap();
    m_tools.groupRename.placeGroupField();
    m_keyboard.placeRing();
}

// ---- Events: input to the tools, pinches, showing and hiding -------------------------------------

bool WorkflowCanvasView::viewportEvent(QEvent* event) {
    // The pointer's, the menu's and drag-and-drop's events go to the tools, as a widget's own
    // handlers take them: pointer and menu events only while the canvas is enabled.
    const bool takesInput = isEnabled();
    // Returning true ends an event here. One that leaves the switch goes to the base class, and
    // the viewport's paint and resize events reach their handlers through that call.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        if (!takesInput) return false;
        m_tools.pointer.mouseEvent(static_cast<QMouseEvent*>(event));
        return true;
    case QEvent::ContextMenu:
        // With another menu policy set on the view, the event is left to Qt's own handling.
        if (!takesInput || contextMenuPolicy() != Qt::DefaultContextMenu) break;
        m_tools.menu.contextMenu(static_cast<QContextMenuEvent*>(event));
        return true;
    case QEvent::DragEnter: m_tools.drop.dragEnter(static_cast<QDragEnterEvent*>(event)); return true;
    case QEvent::DragMove: m_tools.drop.dragMove(static_cast<QDragMoveEvent*>(event)); return true;
    case QEvent::DragLeave: m_tools.drop.dragLeave(static_cast<QDragLeaveEvent*>(event)); return true;
    case QEvent::Drop: m_tools.drop.drop(static_cast<QDropEvent*>(event)); return true;
    case QEvent::NativeGesture: {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        switch (gesture->gestureType()) {
        // The state is cleared at the start as well as at the end, in case the end of an earlier
        // gesture did not arrive.
        case Qt::BeginNativeGesture:
            m_pinchMagnification = 1.0;
            m_pinching = false;
            return true;
        case Qt::ZoomNativeGesture:
            // Each event carries the change of scale since the previous one.
            m_pinchMagnification *= 1.0 + gesture->value();
            // The steps multiply up, so two of 0.1 give 1.21. Until the product is far enough from
            // 1 nothing moves, but once under way the pinch follows the fingers even back through
            // 1.
            if (!m_pinching && std::abs(m_pinchMagnification - 1.0) >= CanvasZoom::pinchMinimumDelta)
                m_pinching = true;
            if (m_pinching) pinchChanged(m_pinchMagnification);
            return true;
        case Qt::EndNativeGesture:
            // A gesture that stayed below the minimum leaves the zoom as it was.
            if (m_pinching) pinchEnded(m_pinchMagnification);
            m_pinchMagnification = 1.0;
            m_pinching = false;
            return true;
        default: break;
        }
        break;
    }
    case QEvent::Leave:
        // While the left button is held, Qt keeps sending moves to the widget that was pressed, so
        // a drag may leave the viewport and come back.
        if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) m_tools.pointer.abandonGestures();
        break;
    case QEvent::ToolTip: return m_tools.popovers.showHelp(static_cast<QHelpEvent*>(event));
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
    // Showing and hiding both have the clock reconsidered, since animation that nobody sees need
    // not run.
    m_scene.updateClock();
}

void WorkflowCanvasView::keyPressEvent(QKeyEvent* event) {
    // A key the keyboard part does not take goes to the base class, which may scroll with it or
    // let it travel on to the parent.
    if (isEnabled() && m_keyboard.keyPress(event)) {
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void WorkflowCanvasView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // The reason is passed along because Tab, a click elsewhere and window activation all arrive
    // through this one handler.
    m_keyboard.focusIn(event->reason());
}

void WorkflowCanvasView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    m_keyboard.focusOut();
}

void WorkflowCanvasView::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    m_scene.updateClock();
}

} // namespace ostrel
