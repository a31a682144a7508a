#pragma once

// The node-graph editing surface of one open workflow tab. It shows the document its
// WorkflowBloc holds on a canvas of at least 4000 × 3000 points that scrolls both ways and zooms
// between 0.25 and 2.5, accepts step kinds dropped on it, selects by click, Shift-click and
// rubber band, renames groups in place, and floats two overlays over the viewport: the control
// bar in the bottom-leading corner and, bottom-trailing, the simulator panel beside the minimap.
//
// Drawing: the view paints one `CanvasFrame` (draw and hit lists in layer and document order,
// CanvasFrame.h) translated by −scroll offset and scaled by the zoom, with the top-left corner of
// the content as anchor; every layer works in unscaled canvas points. A zoom change keeps the
// scroll bars' values (no scroll adjustment). The frame's document part is built once per
// document version; cards and chips are blitted from a byte-bounded image cache. What the
// viewport shows is kept as one picture of device pixels (dropped while hidden): a paint event
// paints into it only what differs from what it shows (the changed areas between its frame and
// the current one, the running cards) and copies the exposed part to the window.
//
// The view keeps zoom and scrolling (in its CanvasPlacement, which its parts read); the rest is in
// the parts it holds, each handed what it uses and none knowing the view: `scene()` (CanvasScene.h:
// the bloc's document and selection as published, the run and the lock, the drawing, the frames
// and what changed between them, the image cache, the run's clock, the painting), `painter()`
// (ViewPainter.h: the kept picture, pool painting, bands into the window), `tools()`
// (CanvasTools.h: one tool per gesture, handed the viewport's pointer, menu and drag-and-drop
// events, each seeing the canvas through a CanvasToolContext) and `overlayWidgets()`
// (CanvasOverlayWidgets.h: the control bar, the minimap, the simulator panel).
//
// State flows one way: every edit and selection change is a named operation of the bloc, and
// the view redraws from what the bloc publishes (through RxObservedValue, on the main thread, on
// the bloc's schedule: never assumed to arrive within the call that caused it). The view never
// writes a bloc's or an executor's relay.
//
// What the host (the editor frame) owns and hands in:
// - `zoom`, `manualLock` and `fullCanvas`: the host's values. The view reports changes it wants
//   (zoom steps, pinch end, the bar's lock and full-canvas buttons) with the matching signal and
//   takes the new value at once; the host keeps it across rebuilds of the view.
// - `setRunState`: the executor's active nodes, traversed edges, failed node and results, and
//   whether a run is in progress. `isLocked()` is true while a run is in progress or while the
//   manual lock is on; a locked canvas still scrolls, zooms, selects edges by click and clears
//   the selection on a click on empty canvas, and refuses drops, node and group clicks, group
//   renaming and the marquee.
// - How cards are painted: the scene's `setCardPainter` (the node card's painter unless one is
//   given); the simulator status panel beside the minimap: the overlay widgets'
//   `setSimulatorPanel` (the editor frame's panel, bound to `simulatorMinimized`).
//
// Node cards (WorkflowNodeCard.h) are painted by the view, one picture per card, not one widget
// per node. A press tries cards topmost first, within a card its handles before its body. A drag
// of 10 canvas points or more on a body moves the node (with the selection when it is selected)
// through the bloc's `beginNodeDrag` / `dragNodes`, the end emptying the move's origins; a drag
// out of a handle draws a dashed preview and, released over another node's handle, asks the bloc
// for the edge and shows its refusal or warning as a toast. Less than 10 points is a click. A
// move is held so that no moving node goes left of or above the canvas origin. A move or a
// connection whose release never comes (the window deactivated, a popup opened, the canvas hidden
// or locked) ends where it was last drawn: no edge, no toast, the move one undo step. A right
// click on a card opens its menu (group, ungroup, duplicate, delete); its picker fields open the
// pickers given through `setPickers`, its comment button the comment popover. One animation clock
// moves the running cards' rings and spinners and repaints only those cards; it stands still
// while the kit's animations are off.
//
// The keyboard: Tab reaches the canvas and the arrow keys move the focus and the selection over
// its cards (CanvasKeyboard.h); assistive technology reads the cards as the items of a list
// once whoever shows the canvas has installed CanvasAccessible.h's factory.
//
// Shift is read from a modifier source when a click or drag is handled (injectable for tests).
// Main thread only; lives as long as its tab's editor.

#include "state/RxObservedValue.h"
#include "ui/canvas/CanvasKeyboard.h"
#include "ui/canvas/CanvasOverlayWidgets.h"
#include "ui/canvas/CanvasPlacement.h"
#include "ui/canvas/CanvasScene.h"
#include "ui/canvas/CanvasTools.h"
#include "ui/canvas/NodeCardPickers.h"
#include "ui/render/ViewPainter.h"
#include "workflow/model/WorkflowBloc.h"

#include <QAbstractScrollArea>

#include <memory>

namespace ostrel {

class AppBloc;
class BLESimulator;
class ScrollViewObserver;
class WorkflowDeviceCatalog;

class WorkflowCanvasView : public QAbstractScrollArea {
    Q_OBJECT
public:
    struct Services {
        std::shared_ptr<WorkflowBloc> bloc;
        // Handed on to node cards (device pickers); the canvas itself calls nothing on them.
        std::shared_ptr<AppBloc> appBloc;
        std::shared_ptr<WorkflowDeviceCatalog> catalog;
        std::shared_ptr<BLESimulator> simulator;
    };

    using RunState = CanvasRunState;
    using ModifierSource = CanvasPointer::ModifierSource;

    // A press on the background that moves less than this (viewport points) before release is a
    // click.
    static constexpr double marqueeMinimumDistance = CanvasPointer::marqueeMinimumDistance;
    // A press on a card or a handle that moves less than this (canvas points) is a click.
    static constexpr double cardDragMinimumDistance = CanvasPointer::cardDragMinimumDistance;
    // The animation clock's tick, while a node runs.
    static constexpr int clockIntervalMs = CanvasScene::clockIntervalMs;
    // Below this many cards and edges a paint event paints in place (ViewPainter.h).
    static constexpr std::size_t poolPaintMinimumItems = ViewPainter::poolPaintMinimumItems;

    explicit WorkflowCanvasView(Services services, QWidget* parent = nullptr);
    ~WorkflowCanvasView() override;

    const Services& services() const { return m_services; }
    WorkflowBloc& bloc() const { return *m_services.bloc; }

    // ---- The host's values ---------------------------------------------------------------------
    double zoom() const { return m_placement.zoom(); }
    void setZoom(double zoom);
    bool manualLock() const { return m_scene.manualLock(); }
    void setManualLock(bool locked);
    bool fullCanvas() const { return m_fullCanvas; }
    void setFullCanvas(bool on);
    void setRunState(RunState state);
    const RunState& runState() const { return m_scene.runState(); }
    bool isLocked() const { return m_scene.isLocked(); }

    // ---- View state ----------------------------------------------------------------------------
    double liveMagnify() const { return m_placement.liveMagnify(); }
    double effectiveZoom() const { return m_placement.effectiveZoom(); }
    QPointF scrollOffset() const { return m_placement.scrollOffset(); }
    QSizeF contentSize() const { return m_scene.contentSize(); }
    QRectF visibleCanvasRect() const { return m_scene.visibleCanvasRect(); }
    // The opaque fill under the canvas: the backdrop at 0.4 over the window colour.
    QColor backdropColor() const { return m_placement.backdropColor(); }
    bool simulatorMinimized() const { return m_simulatorMinimized; }
    void setSimulatorMinimized(bool minimized);
    // What the view shows: frames, pictures, the run's clock, the painting (CanvasScene.h).
    CanvasScene& scene() { return m_scene; }
    // The gestures' tools: what each holds, and the operations of each (CanvasTools.h).
    CanvasTools& tools() { return m_tools; }
    // The control bar, the minimap and the simulator panel over the viewport.
    CanvasOverlayWidgets& overlayWidgets() { return m_overlays; }
    // The focus and the selection moved by keys, and the focused card's ring.
    CanvasKeyboard& keyboard() { return m_keyboard; }

    // ---- Operations ----------------------------------------------------------------------------
    void zoomIn();
    void zoomOut();
    void pinchChanged(double magnification);
    void pinchEnded(double magnification);
    void setScrollOffset(QPointF offset);
    // Adds a card of `kind` in the middle of what the view shows, as a drop there does; false
    // while locked.
    bool addStepInView(WorkflowStepKind kind);
    // Scrolls as little as brings `rect` (canvas points) into view, with a margin.
    void revealCanvasRect(const QRectF& rect);

    // ---- Painting and pickers ------------------------------------------------------------------
    // How paint events reach the viewport (ViewPainter.h): with the view picture kept (a paint
    // event paints into it only what changed since, and copies the exposed part to the window),
    // on threads of the global pool, their bands copied into the window's pixels; each switch on
    // unless turned off, and off pixel for pixel the same.
    ViewPainter& painter() { return m_painter; }
    // The pickers the cards' device and characteristic fields open; none: the fields open nothing.
    void setPickers(std::shared_ptr<NodeCardPickers> pickers);

    // Canvas point -> viewport point, and back, at the current zoom and offset.
    QPointF viewportPointOf(QPointF canvasPoint) const { return m_placement.viewportPointOf(canvasPoint); }
    QPointF canvasPointAt(QPointF viewportPoint) const { return m_placement.canvasPointAt(viewportPoint); }

signals:
    void zoomChanged(double zoom);
    void manualLockChanged(bool locked);
    void fullCanvasChanged(bool on);
    void simulatorMinimizedChanged(bool minimized);

protected:
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void documentChanged();
    void lockChanged(bool wasLocked);
    void updateScrollBars();
    // The control bar and the minimap, after a change of what they show.
    void updateControlBar();
    void updateMinimap();

    Services m_services;
    std::unique_ptr<RxObservedValue<bool>> m_canUndo;
    std::unique_ptr<RxObservedValue<bool>> m_canRedo;

    bool m_fullCanvas = false;
    bool m_simulatorMinimized = false;

    // The pinch under way: its magnification so far, and whether it has passed the minimum delta.
    double m_pinchMagnification = 1.0;
    bool m_pinching = false;

    // The zoom and the scroll offset, and the widgets the parts below read them with.
    CanvasPlacement m_placement;
    CanvasScene m_scene;
    CanvasTools m_tools;
    CanvasOverlayWidgets m_overlays;
    CanvasKeyboard m_keyboard;
    ScrollViewObserver* m_scrollObserver;
    // Declared last: it asks the scene for what it paints.
    ViewPainter m_painter;
};

} // namespace ostrel
