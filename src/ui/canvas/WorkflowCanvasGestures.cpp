/*
 * Turns the canvas's mouse, context menu and drop events into calls on the bloc. A press hit-tests
 * the current frame and is kept in m_press; later moves make it a marquee, a node move or a
 * connection drag, depending on what was hit, and a release ends that gesture or, if none began,
 * goes through click(). m_marquee, m_dragOrigin and m_pendingConnection tell which gesture is
 * under way. Starting one installs an application-wide pointer watch, which has to be taken out
 * again however the gesture ends. Selection and document edits go to the bloc, while this view
 * keeps the passing pointer state and places the group name field and the popovers.
 */
#include "ui/canvas/WorkflowCanvasView.h"

#include "ui/canvas/CanvasViewport.h"
#include "ui/canvas/WorkflowNodeCard.h"
#include "ui/kit/ToastCenter.h"
#include "ble/BLEService.h"
#include "ble/Device.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>

// What the canvas does with the pointer and its cards' controls: clicks, group renaming, the
// marquee, moving nodes, dragging connections, the card menu and popovers, drops.

namespace ostrel {

namespace {

// Ends a marquee, a move or a connection drag when a popup opens or the application loses the
// pointer while it is under way: its release would never reach the canvas.
class PointerWatch : public QObject {
public:
    PointerWatch(std::function<void()> abandon, QObject* parent) : QObject(parent), m_abandon(std::move(abandon)) {}

protected:
    // Installed on the application, so it sees events meant for other objects; returning false
    // lets them go on to their receivers.
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Show: {
            auto* w = qobject_cast<QWidget*>(watched);
            // Child widgets send Show as well, hence the isWindow test. The type is compared for
            // equality because Qt::ToolTip contains the bits of Qt::Popup, and a tooltip must not
            // end the gesture.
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

// Lays the name field over the chip of the group being edited, or hides it when there is no edit
// or no chip. The geometry and font are worked out for the zoom of the moment, so they go stale
// once that changes.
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
    // The corner is mapped to the viewport while the size is only scaled: content of 60 by 12 at
    // zoom 1.5 covers 90 by 18 pixels.
    const QRectF inView(viewportPointOf(content.topLeft()), content.size() * z);
    QFont font = groupChipFont();
    // Qt wants a pixel size above zero. Zoom 0.5 gives 5, while zoom 0.04 gives 0.4, which rounds
    // to 0 and is raised to 1.
    font.setPixelSize(std::max(1, int(std::lround(10 * z))));
    m_groupField->setFont(font);
    m_groupField->setTextMargins(0, 0, 0, 0);
    // toAlignedRect grows the rectangle outwards to whole pixels, so the field covers the chip's
    // content entirely.
    m_groupField->setGeometry(inView.toAlignedRect());
    m_groupField->show();
    m_groupField->raise();
}

// ---- Clicks --------------------------------------------------------------------------------------

void WorkflowCanvasView::resignFocus() {
    // Takes the focus from whichever widget of the window has it, not just from the canvas's own
    // field.
    if (QWidget* focused = window()->focusWidget()) focused->clearFocus();
}

void WorkflowCanvasView::backgroundTapped() {
    // Ends any text editing in progress, such as a group name.
    resignFocus();
    // A shift click that misses its target keeps the selection built up so far. The lock is not
    // consulted here, so a plain click on the background clears the selection of a locked canvas
    // too.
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
    // The id comes from the drawn frame, while the groups are read from the document now; a group
    // that is not found is no longer there to select.
    if (it == groups.end()) return;
    QSet<QUuid> ids = it->nodeIds;
    // Members are added, not toggled: with members A and B and card C selected, a shift click
    // gives A, B and C, and a second one changes nothing.
    if (shiftHeld()) ids.unite(bloc().selectedNodeIds.value());
    bloc().selectNodes(ids);
}

// Runs on release, but hit and control are those recorded at the press. The control only matters
// for a node hit.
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
    // A press on a handle that did not travel far enough to start a connection counts as a click
    // on its card.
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
    // The id marks the edit as open: placeGroupField, commitGroupRename and the delayed focus call
    // below all test it.
    m_editingGroupId = groupId;
    m_groupField->setText(m_draftGroupLabel);
    // The cached frame is dropped first because placeGroupField calls frame() and needs one built
    // with the edit open.
    m_frame.reset();
    placeGroupField();
    viewport()->update();
    // The field exists from this turn on; the caret goes into it on the next one.
    QPointer<WorkflowCanvasView> self(this);
    QTimer::singleShot(0, this, [self, groupId] {
        // By the next turn the edit may have ended or passed to another group. Comparing the
        // optional with the id covers both, since an empty optional equals no id.
        if (!self || self->m_editingGroupId != groupId) return;
        self->m_groupLabelFieldFocused = true;
        self->m_groupField->setFocus(Qt::OtherFocusReason);
    });
}

// Does nothing unless this very group is being edited, so a late or repeated call cannot rename it
// again.
void WorkflowCanvasView::commitGroupRename(const QUuid& groupId) {
    if (m_editingGroupId != groupId) return;
    const QString text = m_draftGroupLabel;
    m_editingGroupId.reset();
    m_groupLabelFieldFocused = false;
    // Losing focus below finds no edit in progress, so the name is committed once.
    m_groupField->clearFocus();
    m_groupField->hide();
    // The edit is already closed here, so if the change of name leads to placeGroupField, that
    // finds nothing to place and keeps the field hidden.
    bloc().renameGroup(groupId, text);
    m_frame.reset();
    viewport()->update();
}

void WorkflowCanvasView::groupLabelFocusChanged(bool focused, const QUuid& groupId) {
    m_groupLabelFieldFocused = focused;
    // A focus loss reported for one group leaves an edit that has since begun on another group
    // alone.
    if (!focused && m_editingGroupId == groupId) commitGroupRename(groupId);
}

// ---- Marquee -------------------------------------------------------------------------------------

void WorkflowCanvasView::marqueeChanged(QPointF start, QPointF current) {
    // The first call fixes the origin, the shift state and the baseline. Later calls only move the
    // far corner, so pressing or letting go of shift midway has no effect.
    if (m_marquee) {
        m_marquee->current = current;
    } else {
        MarqueeState m;
        m.origin = start;
        m.current = current;
        m.extending = shiftHeld();
        // The band replaces the bloc's selection at each move, so the selection from before the
        // drag is kept aside. Reading it back from the bloc later would also keep cards that the
        // band has since left.
        if (m.extending) m.baselineNodes = bloc().selectedNodeIds.value();
        m_marquee = m;
        watchPointer();
    }
    applyMarqueeSelection();
    viewport()->update();
}

// The release point may differ from that of the last move, so the selection is worked out once
// more before the cleanup that an abandoned marquee shares.
void WorkflowCanvasView::marqueeEnded(QPointF end) {
    if (m_marquee) {
        m_marquee->current = end;
        applyMarqueeSelection();
    }
    abandonMarquee();
}

// Works out the selection afresh from the band. If A was selected and the band passes over B and
// leaves it again, extending gives A and B, then A; without shift it gives B, then nothing.
void WorkflowCanvasView::applyMarqueeSelection() {
    if (!m_marquee) return;
    QSet<QUuid> hits = drawing()->nodesIntersecting(m_marquee->band());
    if (m_marquee->extending) hits.unite(m_marquee->baselineNodes);
    bloc().selectNodes(hits);
}

void WorkflowCanvasView::watchPointer() {
    // Moves without the button reach the viewport now, so a release that went elsewhere shows.
    viewport()->setMouseTracking(true);
    // The installed watch is recognised by its object name, so a repeated start adds no second
    // filter.
    if (findChild<QObject*>(QStringLiteral("pointerWatch"), Qt::FindDirectChildrenOnly)) return;
    // The view is the parent of the watch, and Qt stops filtering through an object once it is
    // destroyed, so the captured this is not called after the view is gone.
    auto* watch = new PointerWatch([this] { abandonPointerGestures(); }, this);
    watch->setObjectName(QStringLiteral("pointerWatch"));
    qApp->installEventFilter(watch);
}

// Either call does nothing when its gesture is not under way, so this can run at any time. A press
// that has not yet become a gesture is left in m_press.
void WorkflowCanvasView::abandonPointerGestures() {
    abandonMarquee();
    abandonCardDrag();
}

void WorkflowCanvasView::stopWatchingPointer() {
    if (auto* watch = findChild<QObject*>(QStringLiteral("pointerWatch"), Qt::FindDirectChildrenOnly)) {
        qApp->removeEventFilter(watch);
        // This may be running inside the watch's own eventFilter, by way of m_abandon. Deleting
        // the watch at once would destroy the function object still being executed.
        watch->deleteLater();
        // The watch stays a child of the view until the deferred deletion. Without its name,
        // watchPointer cannot take it for an installed one if a new gesture starts before then.
        watch->setObjectName(QString());
    }
    viewport()->setMouseTracking(false);
}

// The selection stays as the band last left it. The press is dropped as well, since a button still
// held would otherwise start another marquee from the same press on the next move.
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
    // A connection given up this way is not passed to connect(), so unlike a move it leaves
    // nothing in the document.
    m_pendingConnection.reset();
    m_press.reset();
    stopWatchingPointer();
    viewport()->update();
}

// ---- Moving nodes and dragging connections -------------------------------------------------------

const WorkflowNode* WorkflowCanvasView::nodeById(const QUuid& id) { return drawing()->geometry().node(id); }

// Finds the node's index in the document by its id, then looks for the frame item that carries
// this index; the item's own place in nodes() is a different number. Null means the id is unknown
// or the frame has no item for it. The pointer leads into the current frame, so don't hold it
// across anything that drops the frame.
const CanvasFrame::NodeItem* WorkflowCanvasView::nodeItemById(const QUuid& id) {
    const CanvasFrame& f = frame();
    const qsizetype index = f.drawing().geometry().lookup().indexOf(id);
    if (index < 0) return nullptr;
    for (const auto& item : f.nodes())
        if (item.index == index) return &item;
    return nullptr;
}

// Needs m_press to be set, which mouseMoveEvent checks before calling.
void WorkflowCanvasView::moveChanged(QPointF canvasPoint) {
    const QUuid id = m_press->hit.id;
    if (!m_dragOrigin) {
        const WorkflowNode* node = nodeById(id);
        if (!node) return;
        // Each step is computed from this starting position and the press point, not added to the
        // step before, so clamping one step does not shift the following ones.
        m_dragOrigin = node->position;
        bloc().beginNodeDrag(id);
        watchPointer();
        // The pressed node is put in by hand and the nodes that move along with it come from the
        // bloc's origins, which are read only after beginNodeDrag has opened the drag. Being a
        // set, it takes a repeated id once.
        m_movingNodes = {id};
        for (auto it = bloc().groupMoveOrigins().keyBegin(); it != bloc().groupMoveOrigins().keyEnd(); ++it)
            m_movingNodes.insert(*it);
        invalidateFrame();
    }
    // A card at (100, 40), pressed at (110, 50) with the pointer now at (150, 45), is proposed at
    // (140, 35). The proposal is then clamped with the origins of the nodes moving along in view.
    const QPointF proposal = *m_dragOrigin + (canvasPoint - m_press->canvasPoint);
    bloc().dragNodes(id, clampedMoveProposal(bloc().groupMoveOrigins(), id, *m_dragOrigin, proposal));
}

// The release point is not used: the nodes stay where the last moveChanged call put them.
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

// The point is in canvas coordinates. While the drag lasts only the view's own state changes; the
// bloc first hears of the connection in handleDragEnded.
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
    // Cleared before anything else, so the early returns below, such as a release away from any
    // handle, leave no drag behind.
    m_pendingConnection.reset();
    stopWatchingPointer();
    viewport()->update();
    const auto hit = drawing()->handleHit(at, nodeId);
    if (!hit) return;
    const WorkflowConnectOutcome outcome = bloc().connect(nodeId, handle, hit->nodeId, hit->handle);
    using O = WorkflowConnectOutcome::Kind;
    // Only a rejected connection or one made with a warning raises a toast; other outcomes pass
    // silently.
    if (!outcome.message) return;
    if (outcome.kind == O::connectedWithWarning)
        ToastCenter::shared()->show(*outcome.message, QStringLiteral("exclamationmark.bubble"));
    else if (outcome.kind == O::rejected)
        ToastCenter::shared()->show(*outcome.message, QStringLiteral("exclamationmark.triangle.fill"));
}

// ---- The card menu -------------------------------------------------------------------------------

QMenu* WorkflowCanvasView::makeNodeMenu(const QUuid& id, QWidget* parent) {
    const QSet<QUuid> selected = bloc().selectedNodeIds.value();
    // The items are enabled for the cards they would act on: the selection if it holds this card,
    // otherwise the card alone. With A and B selected, a menu on C judges C by itself, so grouping
    // is off because it takes two cards. The real selection changes only when an item is chosen.
    const QSet<QUuid> s = selected.contains(id) ? selected : QSet<QUuid>{id};
    const auto& groups = bloc().document.value().groups;
    // One shared node is enough. A set that reaches only partly into a group can be ungrouped but
    // not grouped again.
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
    // popup() returns at once and the menu stays open after this call, so it has to delete itself
    // when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

// Applies the rule by which makeNodeMenu enabled its items, this time for real, because the bloc's
// commands act on whatever is selected.
void WorkflowCanvasView::selectForMenuAction(const QUuid& id) {
    if (!bloc().selectedNodeIds.value().contains(id)) bloc().selectNode(id);
}

// Duplicating is a copy followed by a paste, so it goes through the pasteboard and can end in any
// of the paste outcomes.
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
    // For a node or a handle hit, item is an index into the frame's nodes, so the handle's own
    // card can be tested for containing the point.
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
    // Which controls a card has, and where, depends on its result and running state, so the layout
    // is computed from those of the frame's item.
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
    // If the card lacks the control, local is still empty, and the result is an empty rectangle at
    // the card's top left corner. Only a card without a frame item gives a null one.
    const QRectF canvasRect = local.translated(item->frame.topLeft());
    // Mapping both corners makes the size follow the zoom: a field 80 units wide at zoom 1.5
    // becomes 120 pixels wide.
    const QRectF inView(viewportPointOf(canvasRect.topLeft()), viewportPointOf(canvasRect.bottomRight()));
    return QRect(viewport()->mapToGlobal(inView.topLeft().toPoint()), inView.size().toSize());
}

void WorkflowCanvasView::closePopover() {
    if (m_popover) m_popover->close();
}

void WorkflowCanvasView::togglePopover(const QUuid& nodeId, NodeCardControl control,
                                       const std::function<QWidget*()>& content,
                                       NodeCardPopover::Placement placement) {
    // Must be read before closePopover, whose closed signal resets the three fields compared here.
    // A second click on the same control thus closes its popover, and a click on another control
    // swaps them.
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
        // Only the popover still on record may clear the record, so a closed signal from an older
        // one cannot wipe out its successor.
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
    // The factory is called, if at all, before togglePopover returns, so it may capture locals by
    // reference. The pick callback outlives this method and therefore captures by value and checks
    // the view first.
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

// The characteristics on offer belong to the device found upstream of the node. Without such a
// device no catalogue is loaded, but the picker still opens and is handed the empty result.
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
    // Copied, so the popover is built from the step as it was at the click and does not depend on
    // the node staying in the document.
    const WorkflowStepConfig config = *node->config;
    const auto bundle = bloc().currentFileURL.value();
    togglePopover(
        id, NodeCardControl::commentButton, [&] { return new NodeCommentView(config, bundle); },
        NodeCardPopover::Placement::trailing);
}

// ---- Pointer events ------------------------------------------------------------------------------

void WorkflowCanvasView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Ends a gesture whose release did not arrive. It can also clear m_press, so it has to come
    // before the new press is stored.
    abandonPointerGestures();
    const QPointF at = event->position();
    const QPointF canvas = canvasPointAt(at);
    // Both points are kept: the viewport one measures marquee and click travel, the canvas one
    // serves card drags and the marquee's origin. The hit is decided here once, so the gesture
    // stays with what lay under the pointer at the press.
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
    // Placed after the marquee branch: if the canvas becomes locked midway, a move or a connection
    // drag stops following the pointer, while a marquee carries on.
    if (!m_press || isLocked()) return;
    const QPointF canvas = canvasPointAt(at);
    const QPointF travelled = canvas - m_press->canvasPoint;
    // Measured in canvas units, unlike the marquee's threshold further down, which is in viewport
    // pixels. At zoom 2, ten pixels of travel count as five here.
    const bool farEnough = std::hypot(travelled.x(), travelled.y()) >= cardDragMinimumDistance;
    switch (m_press->hit.kind) {
    case CanvasFrame::HitKind::node:
        // Once the move has begun the distance no longer matters, so the card can be brought back
        // to where it started.
        if (m_dragOrigin || farEnough) moveChanged(canvas);
        return;
    case CanvasFrame::HitKind::handle:
        if (m_pendingConnection || farEnough) handleDragChanged(m_press->hit.id, m_press->hit.handle, canvas);
        return;
    case CanvasFrame::HitKind::background: break;
    // Edges, group frames and group chips start no drag.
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
    // Cleared before the branches, each of which works on the copy, so none of them can leave a
    // press behind.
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
    // What remains is the background, edges, group frames and chips, where travel cancels the
    // click. A background drag on a locked canvas also ends here, since it started no marquee.
    const QPointF moved = at - press.viewportPoint;
    if (std::hypot(moved.x(), moved.y()) >= marqueeMinimumDistance) return; // a drag, not a click
    click(press.hit, press.control);
}

void WorkflowCanvasView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const CanvasFrame::Hit hit = frame().hitTest(canvasPointAt(event->position()));
    if (hit.kind == CanvasFrame::HitKind::groupChip) {
        // With no press on record, the release that follows the double click does nothing.
        m_press.reset();
        if (!isLocked()) beginGroupRename(hit.id);
        return;
    }
    // Anywhere else the second click of a pair is an ordinary press.
    mousePressEvent(event);
}

// ---- Drops ---------------------------------------------------------------------------------------

std::optional<WorkflowStepKind> WorkflowCanvasView::droppableKind(const QMimeData* mime,
                                                                  Qt::DropActions actions) const {
    // Only a copy is taken, so a mover never deletes text that added nothing.
    if (isLocked() || !mime || !(actions & Qt::CopyAction) || !mime->hasText()) return std::nullopt;
    // The text has to be the raw value of a step kind; other text gives no kind, and the drag is
    // refused.
    return fromRaw<WorkflowStepKind>(mime->text());
}

void WorkflowCanvasView::setDropTargeted(bool targeted) {
    // dragMoveEvent calls this for each move, so the repaint is limited to real changes.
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
    // Asked again on each move, because the canvas can become locked while the drag hovers over
    // it.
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
    // Done before the drop is judged, so a refused drop clears the highlight too.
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
