#pragma once

// The canvas's gestures, one tool each: the view hands them its pointer, menu and drag-and-drop
// events, and the scene draws what they hold (`gestures()`, CanvasGestures). CanvasPointer routes
// a press to the click, the marquee, the node move or the connection drag it becomes; the others
// answer their own events. Each lives as long as its view and sees the canvas through its
// CanvasToolContext (the bloc, the scene's frame and lock, the point mapping, the other tools).
//
// A gesture whose release never comes (the window deactivated, a popup opened, the canvas hidden
// or locked) ends where it was last drawn: CanvasPointer::abandonGestures.

#include "ui/canvas/CanvasFrame.h"
#include "ui/canvas/CanvasScene.h"
#include "ui/canvas/CanvasToolContext.h"
#include "ui/canvas/DropTargetTool.h"
#include "ui/canvas/NodeCardPickers.h"
#include "ui/canvas/NodeCardPopover.h"
#include "workflow/model/WorkflowBloc.h"

#include <QHash>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QContextMenuEvent;
class QHelpEvent;
class QMouseEvent;

namespace ostrel {

// The group name editor: reports focus changes, so losing focus can commit.
class GroupLabelField : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

signals:
    void focusChanged(bool focused);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

// Presses, moves and releases of the left button: a click, or the gesture a drag becomes.
class CanvasPointer {
public:
    using ModifierSource = std::function<Qt::KeyboardModifiers()>;

    // A press on the background that moves less than this (viewport points) before release is a
    // click.
    static constexpr double marqueeMinimumDistance = 4;
    // A press on a card or a handle that moves less than this (canvas points) is a click.
    static constexpr double cardDragMinimumDistance = 10;

    explicit CanvasPointer(const CanvasToolContext& canvas);

    // Where Shift is read from when a click or drag is handled (injectable for tests).
    void setModifierSource(ModifierSource source) { m_modifiers = std::move(source); }
    bool shiftHeld() const { return m_modifiers && (m_modifiers() & Qt::ShiftModifier); }

    // A press, move, release or double click of the viewport.
    void mouseEvent(QMouseEvent* event);
    void press(QMouseEvent* event);
    void move(QMouseEvent* event);
    void release(QMouseEvent* event);
    void doubleClick(QMouseEvent* event);
    // A click on empty canvas: ends text editing, clears the selection unless Shift is held.
    void backgroundTapped();
    // Ends every gesture under way whose release will not come.
    void abandonGestures();
    // Ends a node move or a connection drag whose release will not come: the move stays where it
    // was last drawn (one undo step), the connection adds nothing and shows nothing.
    void abandonCardDrag();
    // While a gesture is under way: moves without the button and popups reach the tools.
    void watch();
    void stopWatching();
    void forgetPress() { m_press.reset(); }

private:
    struct Press {
        QPointF viewportPoint;
        QPointF canvasPoint;
        CanvasFrame::Hit hit;
        NodeCardControl control = NodeCardControl::none; // the card part under a press on a body
    };

    void click(const CanvasFrame::Hit& hit, NodeCardControl control);
    void nodeTapped(const QUuid& id);
    void edgeTapped(const QUuid& id);
    void groupTapped(const QUuid& id);
    void resignFocus();

    CanvasToolContext m_canvas;
    ModifierSource m_modifiers;
    std::optional<Press> m_press;
};

// A rubber band from the background selecting the nodes it meets (with the selection it began
// with, when Shift was held).
class MarqueeTool {
public:
    struct MarqueeState {
        QPointF origin;  // canvas points
        QPointF current; // canvas points
        QSet<QUuid> baselineNodes; // the selection when the drag began, if extending
        bool extending = false;    // Shift was held when the drag began

        QRectF band() const { return QRectF(origin, current).normalized(); }
    };

    explicit MarqueeTool(const CanvasToolContext& canvas) : m_canvas(canvas) {}

    const std::optional<MarqueeState>& marquee() const { return m_marquee; }
    void changed(QPointF start, QPointF current);
    void ended(QPointF end);
    // Ends a marquee whose release will not come, keeping the selection it last applied.
    void abandon();

private:
    void applySelection();

    CanvasToolContext m_canvas;
    std::optional<MarqueeState> m_marquee;
};

// The top-left corner to move node `id` to while a move proposes `proposal` for it. `origins`:
// where each moving node was when the move began (the dragged node among them; when it is
// missing, it moves alone from `origin`). The whole selection stops as one, keeping its shape, as
// soon as one of its nodes would go left of x = 0 or above y = 0: a card past the canvas's top or
// left edge could no longer be scrolled to or caught by a marquee. A node that lies beyond an edge
// already (from a file) may come back, but goes no further.
QPointF clampedMoveProposal(const QHash<QUuid, QPointF>& origins, const QUuid& id, QPointF origin, QPointF proposal);

// A drag of a card's body: moves the node, with the selection when it is selected.
class NodeMoveTool {
public:
    explicit NodeMoveTool(const CanvasToolContext& canvas) : m_canvas(canvas) {}

    // Whether a node move is under way (between its first move and its end).
    bool isMovingNode() const { return m_dragOrigin.has_value(); }
    const QSet<QUuid>& movingNodes() const { return m_movingNodes; }
    // The pointer at `canvasPoint`, of a press on node `id` at `pressPoint`.
    void changed(const QUuid& id, QPointF pressPoint, QPointF canvasPoint);
    void ended();
    // Ends the move where it was last drawn; nothing when none is under way.
    void abandon();

private:
    void stopMovingNodes();

    CanvasToolContext m_canvas;
    // The node's position when the move under way began.
    std::optional<QPointF> m_dragOrigin;
    // The nodes the move under way carries.
    QSet<QUuid> m_movingNodes;
};

// A drag out of a handle: a dashed preview, and released over another node's handle, the edge.
class HandleDragTool {
public:
    using PendingConnection = CanvasPendingConnection;

    explicit HandleDragTool(const CanvasToolContext& canvas) : m_canvas(canvas) {}

    const std::optional<PendingConnection>& pendingConnection() const { return m_pendingConnection; }
    void changed(const QUuid& nodeId, HandlePosition handle, QPointF at);
    void ended(const QUuid& nodeId, HandlePosition handle, QPointF at);
    void abandon() { m_pendingConnection.reset(); }

private:
    CanvasToolContext m_canvas;
    std::optional<PendingConnection> m_pendingConnection;
};

// A group's name edited in place, in a field over its chip.
class GroupRenameTool {
public:
    explicit GroupRenameTool(const CanvasToolContext& canvas) : m_canvas(canvas) {}

    // Makes the name field, hidden, over the viewport.
    void makeField();
    const std::optional<QUuid>& editingGroupId() const { return m_editingGroupId; }
    QString draftGroupLabel() const { return m_draftGroupLabel; }
    GroupLabelField* groupLabelField() const { return m_groupField; }
    void beginGroupRename(const QUuid& groupId);
    void commitGroupRename(const QUuid& groupId);
    // Puts the field over the chip of the group being renamed, at the view's zoom and offset.
    void placeGroupField();
    // Ends the edit uncommitted (the view is going).
    void cancel() { m_editingGroupId.reset(); }

private:
    void groupLabelFocusChanged(bool focused, const QUuid& groupId);

    CanvasToolContext m_canvas;
    std::optional<QUuid> m_editingGroupId;
    QString m_draftGroupLabel;
    GroupLabelField* m_groupField = nullptr;
};

// A card's context menu: group, ungroup, duplicate, delete.
class CardMenuTool {
public:
    explicit CardMenuTool(const CanvasToolContext& canvas) : m_canvas(canvas) {}

    // The context menu of node `id`'s card, built from the bloc's selection and document as they
    // are now; the caller shows it.
    QMenu* makeNodeMenu(const QUuid& id, QWidget* parent = nullptr);
    void contextMenu(QContextMenuEvent* event);

private:
    void openNodeMenu(const QUuid& id, QPoint globalPos);
    void selectForMenuAction(const QUuid& id);
    void duplicateFromMenu(const QUuid& id);

    CanvasToolContext m_canvas;
};

// The popovers a card's device and characteristic fields and its comment button open, and the
// help its badges show.
class CardPopoverTool {
public:
    explicit CardPopoverTool(const CanvasToolContext& canvas) : m_canvas(canvas) {}

    // The card popover that is open (picker or comment), or null.
    NodeCardPopover* openPopover() const { return m_popover; }
    // The pickers the cards' device and characteristic fields open; none: the fields open nothing.
    void setPickers(std::shared_ptr<NodeCardPickers> pickers) { m_pickers = std::move(pickers); }
    // The card's controls, as a click on them does.
    void deviceFieldClicked(const QUuid& id);
    void characteristicFieldClicked(const QUuid& id);
    void commentButtonClicked(const QUuid& id);
    // Shows the help of the card part under a tooltip event (its comment button, its trigger
    // badge); false, with the event ignored, where there is none.
    bool showHelp(QHelpEvent* event);

private:
    // Opens `content` in a popover anchored at a card part, or closes the one open there.
    void togglePopover(const QUuid& nodeId, NodeCardControl control, const std::function<QWidget*()>& content,
                       NodeCardPopover::Placement placement);
    void closePopover();
    // The card part's rectangle in global coordinates.
    QRect globalRectOf(const QUuid& nodeId, NodeCardControl control);

    CanvasToolContext m_canvas;
    std::shared_ptr<NodeCardPickers> m_pickers;
    QPointer<NodeCardPopover> m_popover;
    QUuid m_popoverNode;
    NodeCardControl m_popoverControl = NodeCardControl::none;
};

// The view's tools, each seeing the canvas through the same context.
struct CanvasTools {
    CanvasTools(WorkflowBloc& bloc, CanvasScene& scene, const CanvasPlacement& placement)
        : CanvasTools(CanvasToolContext{bloc, scene, placement, *this}) {}
    CanvasTools(const CanvasTools&) = delete;
    CanvasTools& operator=(const CanvasTools&) = delete;

    // What the gestures under way show, for the scene to draw (CanvasScene::Links::gestures).
    CanvasGestures gestures() const;

    CanvasPointer pointer;
    MarqueeTool marquee;
    NodeMoveTool move;
    HandleDragTool connection;
    GroupRenameTool groupRename;
    CardMenuTool menu;
    CardPopoverTool popovers;
    DropTargetTool drop;

private:
    explicit CanvasTools(const CanvasToolContext& canvas)
        : pointer(canvas), marquee(canvas), move(canvas), connection(canvas), groupRename(canvas), menu(canvas),
          popovers(canvas), drop(canvas) {}
};

} // namespace ostrel
