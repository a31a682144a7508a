#include "ui/canvas/WorkflowCanvasView.h"

#include "ui/canvas/CanvasViewport.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/ScrollViewObserver.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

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

// Ends a marquee when a popup opens or the application loses the pointer while it is drawn.
class MarqueeWatch : public QObject {
public:
    MarqueeWatch(std::function<void()> abandon, QObject* parent) : QObject(parent), m_abandon(std::move(abandon)) {}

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
    : QAbstractScrollArea(parent), m_services(std::move(services)), m_cards(std::make_shared<PlainCardPainter>()),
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

    updateScrollBars();
    updateControlBar();
    updateMinimap();
    layoutOverlays();
}

WorkflowCanvasView::~WorkflowCanvasView() = default;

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
    const bool wasLocked = isLocked();
    m_run = std::move(state);
    m_frame.reset();
    viewport()->update();
    lockChanged(wasLocked);
}

void WorkflowCanvasView::lockChanged(bool wasLocked) {
    if (!wasLocked && isLocked()) {
        abandonMarquee();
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
    if (!m_drawing) m_drawing = std::make_shared<const CanvasDocumentDrawing>(m_doc->value());
    return m_drawing;
}

void WorkflowCanvasView::documentChanged() {
    m_drawing.reset();
    m_frame.reset();
    drawing();
    updateScrollBars();
    updateMinimap();
    placeGroupField();
    viewport()->update();
}

void WorkflowCanvasView::stateChanged() {
    m_frame.reset();
    viewport()->update();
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
        m_frame = std::make_unique<CanvasFrame>(drawing(), std::move(state));
    }
    return *m_frame;
}

CanvasOverlayState WorkflowCanvasView::overlays() const {
    CanvasOverlayState o;
    if (m_marquee) o.marqueeBand = m_marquee->band();
    o.dropTargeted = m_dropTargeted;
    return o;
}

void WorkflowCanvasView::setCardPainter(std::shared_ptr<const CanvasCardPainter> painter) {
    m_cards = painter ? std::move(painter) : std::make_shared<PlainCardPainter>();
    m_cache.clear();
    viewport()->update();
}

void WorkflowCanvasView::setModifierSource(ModifierSource source) { m_modifiers = std::move(source); }

bool WorkflowCanvasView::shiftHeld() const { return m_modifiers && (m_modifiers() & Qt::ShiftModifier); }

// ---- Painting and layout -------------------------------------------------------------------------

void WorkflowCanvasView::paintContent(QPainter& painter, QSize size) {
    const ColorScheme scheme = colorSchemeOf(palette());
    const QRectF all(QPointF(0, 0), QSizeF(size));
    // The backdrop at 0.4 over the window colour, mixed once into one opaque fill.
    const QColor window = palette().color(QPalette::Window);
    const QColor backdrop = brandBackground().resolve(scheme);
    auto mix = [](double under, double over) { return under + (over - under) * 0.4; };
    painter.fillRect(all, QColor::fromRgbF(float(mix(window.redF(), backdrop.redF())),
                                           float(mix(window.greenF(), backdrop.greenF())),
                                           float(mix(window.blueF(), backdrop.blueF()))));
    const double z = effectiveZoom();
    painter.save();
    painter.translate(-m_scrollOffset);
    painter.scale(z, z);
    const QRectF visible(m_scrollOffset / z, QSizeF(size) / z);
    CanvasFramePainter::paint(painter, frame(), overlays(), visible, scheme, m_cache, *m_cards);
    painter.restore();
}

void WorkflowCanvasView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    paintContent(painter, viewport()->size());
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
    map->setDocument(drawing());
    map->setCanvasSize(contentSize());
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
        m_simulatorPanel->move(right - panel.width(), bottom - panel.height());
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

void WorkflowCanvasView::click(const CanvasFrame::Hit& hit) {
    switch (hit.kind) {
    case CanvasFrame::HitKind::background: backgroundTapped(); break;
    case CanvasFrame::HitKind::node: nodeTapped(hit.id); break;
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
        // Moves without the button reach the viewport now, so a release that went elsewhere shows.
        viewport()->setMouseTracking(true);
        auto* watch = new MarqueeWatch([this] { abandonMarquee(); }, this);
        watch->setObjectName(QStringLiteral("marqueeWatch"));
        qApp->installEventFilter(watch);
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

void WorkflowCanvasView::abandonMarquee() {
    if (auto* watch = findChild<QObject*>(QStringLiteral("marqueeWatch"), Qt::FindDirectChildrenOnly)) {
        qApp->removeEventFilter(watch);
        watch->deleteLater();
        watch->setObjectName(QString());
    }
    if (!m_marquee) return;
    m_marquee.reset();
    m_press.reset();
    viewport()->setMouseTracking(false);
    viewport()->update();
}

// ---- Pointer events ------------------------------------------------------------------------------

void WorkflowCanvasView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    abandonMarquee();
    const QPointF at = event->position();
    const QPointF canvas = canvasPointAt(at);
    m_press = Press{at, canvas, frame().hitTest(canvas)};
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
    if (!m_press || !(event->buttons() & Qt::LeftButton)) return;
    if (m_press->hit.kind != CanvasFrame::HitKind::background || isLocked()) return;
    const QPointF moved = at - m_press->viewportPoint;
    if (std::hypot(moved.x(), moved.y()) < marqueeMinimumDistance) return;
    marqueeChanged(m_press->canvasPoint, canvasPointAt(at));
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
    const QPointF moved = at - press.viewportPoint;
    if (std::hypot(moved.x(), moved.y()) >= marqueeMinimumDistance) return; // a drag, not a click
    click(press.hit);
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
        if (m_marquee && !(QGuiApplication::mouseButtons() & Qt::LeftButton)) abandonMarquee();
        break;
    default: break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void WorkflowCanvasView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) abandonMarquee();
    if (event->type() == QEvent::PaletteChange) viewport()->update();
}

void WorkflowCanvasView::hideEvent(QHideEvent* event) {
    abandonMarquee();
    setDropTargeted(false);
    QAbstractScrollArea::hideEvent(event);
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
