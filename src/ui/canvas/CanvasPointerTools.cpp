/*
 * Turns mouse events into clicks, marquee selections, node moves and connection drags. A press
 * records where it fell and what it hit; the moves after it start a gesture from that record once
 * the pointer has gone far enough, and the release ends the gesture or, if none began, may count
 * as a click. Each gesture switches on a watch when it starts, and the watch abandons it when its
 * release cannot be expected. Changes to the selection, the positions and the connections go
 * through the bloc, while the tools hold only the state of the gesture under way.
 */
#include "ui/canvas/CanvasTools.h"

#include "ui/canvas/CanvasPlacement.h"
#include "ui/kit/ToastCenter.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

// Ends a marquee, a move or a connection drag when a popup opens or the application loses the
// pointer while it is under way: its release would never reach the canvas.
class PointerWatch : public QObject {
public:
    PointerWatch(std::function<void()> abandon, QObject* parent) : QObject(parent), m_abandon(std::move(abandon)) {}

protected:
    // Installed on the application, so it sees the events of other widgets too and must stay
    // cheap.
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Show: {
            auto* w = qobject_cast<QWidget*>(watched);
            // Child widgets get Show events as well, so only top-level popups count. A tooltip has
            // another window type and does not end a drag.
            if (w && w->isWindow() && w->windowType() == Qt::Popup) m_abandon();
            break;
        }
        case QEvent::ApplicationDeactivate: m_abandon(); break;
        default: break;
        }
        // The filter only listens; returning true would keep the popup or the application from
        // getting its event.
        return false;
    }

private:
    std::function<void()> m_abandon;
};

} // namespace

// ---- Pointer events ------------------------------------------------------------------------------

CanvasPointer::CanvasPointer(const CanvasToolContext& canvas)
    : m_canvas(canvas), m_modifiers([] { return QGuiApplication::queryKeyboardModifiers(); }) {}

void CanvasPointer::mouseEvent(QMouseEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress: press(event); break;
    case QEvent::MouseMove: move(event); break;
    case QEvent::MouseButtonRelease: release(event); break;
    case QEvent::MouseButtonDblClick: doubleClick(event); break;
    default: break;
    }
}

void CanvasPointer::press(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // A gesture left over from a lost release must end first, since the new press replaces the
    // record it was built on.
    abandonGestures();
    const QPointF at = event->position();
    const QPointF canvas = m_canvas.placement.canvasPointAt(at);
    // Both points are kept because card drags are measured in canvas points and the marquee in
    // viewport points.
    Press press{at, canvas, m_canvas.scene.frame().hitTest(canvas)};
    if (press.hit.kind == CanvasFrame::HitKind::node) {
        // Two indices are in play: the hit's item counts the frame's nodes, while the node's own
        // index counts those of the document.
        const auto& item = m_canvas.scene.frame().nodes()[size_t(press.hit.item)];
        // The control is looked up at the press in the card's own coordinates, and the release
        // uses this answer even if the pointer has since slid off the control.
        press.control = m_canvas.scene.cards().controlAt(m_canvas.scene.frame().drawing().document().nodes[item.index], item.state,
                                                  canvas - item.frame.topLeft());
    }
    // Recorded on a locked canvas too, where edges and the background still answer clicks.
    m_press = press;
}

void CanvasPointer::move(QMouseEvent* event) {
    CanvasTools& tools = m_canvas.tools;
    const QPointF at = event->position();
    // A running marquee comes first, so the tests below, the lock among them, do not apply to it.
    if (const auto& marquee = tools.marquee.marquee()) {
        // A move without the button means the release went elsewhere.
        if (!(event->buttons() & Qt::LeftButton)) {
            tools.marquee.abandon();
            return;
        }
        tools.marquee.changed(marquee->origin, m_canvas.placement.canvasPointAt(at));
        return;
    }
    if (!(event->buttons() & Qt::LeftButton)) {
        // The release went elsewhere.
        if (tools.move.isMovingNode() || tools.connection.pendingConnection()) abandonCardDrag();
        return;
    }
    if (!m_press || m_canvas.scene.isLocked()) return;
    const QPointF canvas = m_canvas.placement.canvasPointAt(at);
    const QPointF travelled = canvas - m_press->canvasPoint;
    // Measured in canvas points, so at zoom 2 the pointer travels twice as far on screen before a
    // drag starts.
    const bool farEnough = std::hypot(travelled.x(), travelled.y()) >= cardDragMinimumDistance;
    switch (m_press->hit.kind) {
    case CanvasFrame::HitKind::node:
        // Once a move runs the distance no longer counts, so a node can be brought back to where
        // it started.
        if (tools.move.isMovingNode() || farEnough) tools.move.changed(m_press->hit.id, m_press->canvasPoint, canvas);
        return;
    case CanvasFrame::HitKind::handle:
        if (tools.connection.pendingConnection() || farEnough)
            tools.connection.changed(m_press->hit.id, m_press->hit.handle, canvas);
        return;
    case CanvasFrame::HitKind::background: break;
    // Edges, group frames and group chips start no drag.
    default: return;
    }
    const QPointF moved = at - m_press->viewportPoint;
    // Measured on screen, so the same hand movement starts a marquee at every zoom.
    if (std::hypot(moved.x(), moved.y()) < marqueeMinimumDistance) return;
    tools.marquee.changed(m_press->canvasPoint, canvas);
}

void CanvasPointer::release(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    CanvasTools& tools = m_canvas.tools;
    const QPointF at = event->position();
    if (tools.marquee.marquee()) {
        tools.marquee.ended(m_canvas.placement.canvasPointAt(at));
        m_press.reset();
        return;
    }
    // The press was dropped with an abandoned gesture or used up by a double click, so this
    // release means nothing.
    if (!m_press) return;
    // Copied before the reset, because the steps below still need the hit.
    const Press press = *m_press;
    m_press.reset();
    if (tools.move.isMovingNode()) {
        tools.move.ended();
        return;
    }
    if (tools.connection.pendingConnection()) {
        tools.connection.ended(press.hit.id, press.hit.handle, m_canvas.placement.canvasPointAt(at));
        return;
    }
    const bool onCard = press.hit.kind == CanvasFrame::HitKind::node || press.hit.kind == CanvasFrame::HitKind::handle;
    if (onCard) {
        // Shorter than a drag: a click, wherever the pointer went meanwhile.
        click(press.hit, press.control);
        return;
    }
    const QPointF moved = at - press.viewportPoint;
    // Reached, for example, after a long pull that began on an edge, or on the background of a
    // locked canvas.
    if (std::hypot(moved.x(), moved.y()) >= marqueeMinimumDistance) return; // a drag, not a click
    click(press.hit, press.control);
}

void CanvasPointer::doubleClick(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const CanvasFrame::Hit hit = m_canvas.scene.frame().hitTest(m_canvas.placement.canvasPointAt(event->position()));
    if (hit.kind == CanvasFrame::HitKind::groupChip) {
        // Qt sends another release after a double click; with no press on record it does nothing.
        m_press.reset();
        if (!m_canvas.scene.isLocked()) m_canvas.tools.groupRename.beginGroupRename(hit.id);
        return;
    }
    // Anywhere else the second click of a pair is an ordinary press.
    press(event);
}

// ---- Clicks --------------------------------------------------------------------------------------

void CanvasPointer::resignFocus() {
    // Looks in the whole window, since the field being edited need not be a child of the canvas.
    if (QWidget* focused = m_canvas.placement.widget().window()->focusWidget()) focused->clearFocus();
}

void CanvasPointer::backgroundTapped() {
    // Ends any text editing in progress, such as a group name.
    resignFocus();
    // Shift means adding to the selection, so a shifted click that misses the cards keeps it.
    if (shiftHeld()) return;
    m_canvas.bloc.clearSelection();
}

void CanvasPointer::nodeTapped(const QUuid& id) {
    if (m_canvas.scene.isLocked()) return;
    resignFocus();
    if (shiftHeld()) m_canvas.bloc.toggleNodeSelection(id);
    else m_canvas.bloc.selectNode(id);
}

void CanvasPointer::edgeTapped(const QUuid& id) {
    // Honoured while locked too; focus stays where it is.
    if (shiftHeld()) m_canvas.bloc.toggleEdgeSelection(id);
    else m_canvas.bloc.selectEdge(id);
}

void CanvasPointer::groupTapped(const QUuid& id) {
    if (m_canvas.scene.isLocked()) return;
    const auto& groups = m_canvas.scene.document().groups;
    const auto it = std::find_if(groups.begin(), groups.end(), [&](const WorkflowGroup& g) { return g.id == id; });
    // The group can have left the document between the press and the release.
    if (it == groups.end()) return;
    QSet<QUuid> ids = it->nodeIds;
    // Shift only adds here, where on a single node it toggles. A group of A and B clicked while B
    // and C are selected leaves A, B and C selected.
    if (shiftHeld()) ids.unite(m_canvas.bloc.selectedNodeIds.value());
    m_canvas.bloc.selectNodes(ids);
}

void CanvasPointer::click(const CanvasFrame::Hit& hit, NodeCardControl control) {
    CardPopoverTool& popovers = m_canvas.tools.popovers;
    switch (hit.kind) {
    case CanvasFrame::HitKind::background: backgroundTapped(); break;
    case CanvasFrame::HitKind::node:
        switch (control) {
        case NodeCardControl::commentButton: popovers.commentButtonClicked(hit.id); break;
        // A disabled field (the canvas is locked) leaves the click to the card.
        case NodeCardControl::deviceField:
            if (m_canvas.scene.isLocked()) nodeTapped(hit.id);
            else popovers.deviceFieldClicked(hit.id);
            break;
        case NodeCardControl::characteristicField:
            if (m_canvas.scene.isLocked()) nodeTapped(hit.id);
            else popovers.characteristicFieldClicked(hit.id);
            break;
        case NodeCardControl::none: nodeTapped(hit.id); break;
        }
        break;
    // A handle that was pressed but not dragged counts as its card.
    case CanvasFrame::HitKind::handle: nodeTapped(hit.id); break;
    case CanvasFrame::HitKind::edge: edgeTapped(hit.id); break;
    case CanvasFrame::HitKind::groupFrame: groupTapped(hit.id); break;
    case CanvasFrame::HitKind::groupChip: break; // the chip answers double clicks only
    }
}

// ---- Gestures whose release will not come --------------------------------------------------------

void CanvasPointer::watch() {
    // Moves without the button reach the viewport now, so a release that went elsewhere shows.
    m_canvas.placement.viewport().setMouseTracking(true);
    // The object name marks the one watch the widget may have, so repeated calls do not install a
    // second filter.
    if (m_canvas.placement.widget().findChild<QObject*>(QStringLiteral("pointerWatch"), Qt::FindDirectChildrenOnly)) return;
    // The widget owns the watch, but its callback holds this pointer tool, which must live as long
    // as the watch does.
    auto* watch = new PointerWatch([this] { abandonGestures(); }, &m_canvas.placement.widget());
    watch->setObjectName(QStringLiteral("pointerWatch"));
    qApp->installEventFilter(watch);
}

// Can be called at any time: both steps return at once when their gesture is not running.
void CanvasPointer::abandonGestures() {
    m_canvas.tools.marquee.abandon();
    abandonCardDrag();
}

void CanvasPointer::stopWatching() {
    if (auto* watch = m_canvas.placement.widget().findChild<QObject*>(QStringLiteral("pointerWatch"), Qt::FindDirectChildrenOnly)) {
        qApp->removeEventFilter(watch);
        // Deleted later because this may run inside the watch's own event filter, when a popup
        // ends the gesture.
        watch->deleteLater();
        // The old watch lives until the event loop deletes it. Without its name, a gesture started
        // before then does not mistake it for an active one.
        watch->setObjectName(QString());
    }
    m_canvas.placement.viewport().setMouseTracking(false);
}

void CanvasPointer::abandonCardDrag() {
    CanvasTools& tools = m_canvas.tools;
    // Keeps a plain press on record when no card drag is running.
    if (!tools.move.isMovingNode() && !tools.connection.pendingConnection()) return;
    tools.move.abandon();
    tools.connection.abandon();
    // Without this the release, if it came after all, would count as a click on the card.
    m_press.reset();
    stopWatching();
    m_canvas.placement.viewport().update();
}

// ---- What the scene draws of the gestures --------------------------------------------------------

CanvasGestures CanvasTools::gestures() const {
    CanvasGestures g;
    g.editingGroupId = groupRename.editingGroupId();
    g.movingNodes = move.movingNodes();
    // With no marquee under way the band keeps its default value.
    if (const auto& m = marquee.marquee()) g.marqueeBand = m->band();
    g.dropTargeted = drop.isDropTargeted();
    g.connection = connection.pendingConnection();
    return g;
}

// ---- Marquee -------------------------------------------------------------------------------------

void MarqueeTool::changed(QPointF start, QPointF current) {
    if (m_marquee) {
        m_marquee->current = current;
    } else {
        MarqueeState m;
        m.origin = start;
        m.current = current;
        // Shift is read once at the start, so pressing or letting go of it during the drag changes
        // nothing.
        m.extending = m_canvas.tools.pointer.shiftHeld();
        if (m.extending) m.baselineNodes = m_canvas.bloc.selectedNodeIds.value();
        m_marquee = m;
        m_canvas.tools.pointer.watch();
    }
    applySelection();
    m_canvas.placement.viewport().update();
}

void MarqueeTool::ended(QPointF end) {
    if (m_marquee) {
        m_marquee->current = end;
        applySelection();
    }
    // Cleaning up is the same whether the marquee ended or was dropped; only the last update of
    // the selection differs.
    abandon();
}

void MarqueeTool::applySelection() {
    if (!m_marquee) return;
    QSet<QUuid> hits = m_canvas.scene.drawing()->nodesIntersecting(m_marquee->band());
    // The selection is rebuilt from the band at each move, so nodes the band leaves drop out
    // again. If A was selected at the start and the band covers B, both are selected; once the
    // band shrinks away from B, only A remains.
    if (m_marquee->extending) hits.unite(m_marquee->baselineNodes);
    m_canvas.bloc.selectNodes(hits);
}

void MarqueeTool::abandon() {
    // The selection stays as the last move left it.
    if (!m_marquee) return;
    m_marquee.reset();
    CanvasPointer& pointer = m_canvas.tools.pointer;
    // Otherwise a later release could count as a background click and clear the new selection.
    pointer.forgetPress();
    pointer.stopWatching();
    m_canvas.placement.viewport().update();
}

// ---- Moving nodes --------------------------------------------------------------------------------

QPointF clampedMoveProposal(const QHash<QUuid, QPointF>& origins, const QUuid& id, QPointF origin,
                            QPointF proposal) {
    const auto own = origins.constFind(id);
    // The recorded origin wins over the one passed in; a node without a record uses the argument.
    if (own != origins.constEnd()) origin = *own;
    QPointF delta = proposal - origin;
    // Each node may go down to 0, or stay where it is when it started beyond the edge.
    auto limit = [](QPointF o) { return QPointF(-std::max(o.x(), 0.0), -std::max(o.y(), 0.0)); };
    // The furthest the move may go left and up, as negative numbers. A node at x 30 allows -30;
    // one that started at -5 allows 0, so it is not pushed further out.
    QPointF least = limit(origin);
    for (auto it = origins.constBegin(); it != origins.constEnd(); ++it) {
        const QPointF l = limit(*it);
        least.setX(std::max(least.x(), l.x()));
        least.setY(std::max(least.y(), l.y()));
    }
    // One shared delta keeps the spacing of the nodes. With origins (30, 50) and (100, 10) the
    // limits are -30 and -10; dragging the first to (-20, 20) asks for (-50, -30), gets (-30,
    // -10), and the nodes land at (0, 40) and (70, 0).
    delta.setX(std::max(delta.x(), least.x()));
    delta.setY(std::max(delta.y(), least.y()));
    return origin + delta;
}

void NodeMoveTool::changed(const QUuid& id, QPointF pressPoint, QPointF canvasPoint) {
    WorkflowBloc& bloc = m_canvas.bloc;
    if (!m_dragOrigin) {
        const WorkflowNode* node = m_canvas.scene.nodeById(id);
        // The node may be gone since the press. Nothing has been started yet, so leaving here
        // needs no clean-up.
        if (!node) return;
        m_dragOrigin = node->position;
        bloc.beginNodeDrag(id);
        m_canvas.tools.pointer.watch();
        // The dragged node is put in by itself, so the set is right even when no group origins are
        // recorded.
        m_movingNodes = {id};
        for (auto it = bloc.groupMoveOrigins().keyBegin(); it != bloc.groupMoveOrigins().keyEnd(); ++it)
            m_movingNodes.insert(*it);
        m_canvas.scene.invalidateFrame();
    }
    // Counted from the origin and the whole travel, not step by step, so clamped moves add no
    // error and the node meets the pointer again where it was grabbed.
    const QPointF proposal = *m_dragOrigin + (canvasPoint - pressPoint);
    bloc.dragNodes(id, clampedMoveProposal(bloc.groupMoveOrigins(), id, *m_dragOrigin, proposal));
}

void NodeMoveTool::ended() {
    m_dragOrigin.reset();
    m_canvas.bloc.endNodeDrag();
    m_canvas.tools.pointer.stopWatching();
    stopMovingNodes();
}

void NodeMoveTool::abandon() {
    // Without a drag under way there is nothing to end in the bloc. The watch is left to
    // abandonCardDrag, which stops it for both kinds of card drag.
    if (!m_dragOrigin) return;
    // The nodes stay where they were last drawn: the move is its one undo step.
    m_dragOrigin.reset();
    m_canvas.bloc.endNodeDrag();
    stopMovingNodes();
}

void NodeMoveTool::stopMovingNodes() {
    if (m_movingNodes.isEmpty()) return;
    // Their edges are drawn from pictures again.
    m_movingNodes.clear();
    // The set is emptied first, so the frame built next no longer counts these nodes as moving.
    m_canvas.scene.invalidateFrame();
    m_canvas.scene.repaintChanges();
}

// ---- Dragging connections ------------------------------------------------------------------------

void HandleDragTool::changed(const QUuid& nodeId, HandlePosition handle, QPointF at) {
    if (!m_pendingConnection) {
        // The first call fixes the node and handle the connection starts from; later calls move
        // only its free end.
        m_pendingConnection = PendingConnection{nodeId, handle, at};
        m_canvas.tools.pointer.watch();
    } else {
        m_pendingConnection->currentPoint = at;
    }
    m_canvas.placement.viewport().update();
}

void HandleDragTool::ended(const QUuid& nodeId, HandlePosition handle, QPointF at) {
    // Cleared before the drop is judged, so the preview line goes away whatever the outcome.
    m_pendingConnection.reset();
    m_canvas.tools.pointer.stopWatching();
    m_canvas.placement.viewport().update();
    const auto hit = m_canvas.scene.drawing()->handleHit(at, nodeId);
    // Letting go away from a handle cancels the connection without a message.
    if (!hit) return;
    const WorkflowConnectOutcome outcome = m_canvas.bloc.connect(nodeId, handle, hit->nodeId, hit->handle);
    using O = WorkflowConnectOutcome::Kind;
    // An outcome without a message passes silently; a warning and a rejection differ in their
    // symbol.
    if (!outcome.message) return;
    if (outcome.kind == O::connectedWithWarning)
        ToastCenter::shared()->show(*outcome.message, QStringLiteral("exclamationmark.bubble"));
    else if (outcome.kind == O::rejected)
        ToastCenter::shared()->show(*outcome.message, QStringLiteral("exclamationmark.triangle.fill"));
}

} // namespace ostrel
