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
// - Seams for later pieces: `setCardPainter` (the node card), `setSimulatorPanel` (the editor
//   frame's simulator status panel, bound to `simulatorMinimized`).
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
// Shift is read from a modifier source when a click or drag is handled (injectable for tests).
// Main thread only; lives as long as its tab's editor.

#include "state/RxObservedValue.h"
#include "ui/canvas/CanvasControlBar.h"
#include "ui/canvas/CanvasFrame.h"
#include "ui/canvas/CanvasImageCache.h"
#include "ui/render/RenderTricks.h"
#include "ui/render/WindowPixels.h"
#include "ui/canvas/MinimapView.h"
#include "ui/canvas/NodeCardPickers.h"
#include "ui/canvas/NodeCardPopover.h"
#include "workflow/executor/WorkflowRunRecords.h"
#include "workflow/model/WorkflowBloc.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QImage>
#include <QRegion>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QHelpEvent;

namespace ostrel {

class AppBloc;
class BLESimulator;
class ScrollViewObserver;
class WorkflowDeviceCatalog;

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

    struct RunState {
        bool inProgress = false;
        QSet<QUuid> activeNodeIds;
        QSet<QUuid> traversedEdgeIds;
        // The node the run failed at, while its state is the failed one.
        std::optional<QUuid> failedNodeId;
        QHash<QUuid, WorkflowNodeResult> nodeResults;
    };

    struct MarqueeState {
        QPointF origin;  // canvas points
        QPointF current; // canvas points
        QSet<QUuid> baselineNodes; // the selection when the drag began, if extending
        bool extending = false;    // Shift was held when the drag began

        QRectF band() const { return QRectF(origin, current).normalized(); }
    };

    // A connection being dragged out of a handle.
    struct PendingConnection {
        QUuid fromNodeId;
        HandlePosition fromHandle = HandlePosition::top;
        QPointF currentPoint; // canvas points
    };

    using ModifierSource = std::function<Qt::KeyboardModifiers()>;

    // A press on the background that moves less than this (viewport points) before release is a
    // click.
    static constexpr double marqueeMinimumDistance = 4;
    // A press on a card or a handle that moves less than this (canvas points) is a click.
    static constexpr double cardDragMinimumDistance = 10;
    // The animation clock's tick, while a node runs.
    static constexpr int clockIntervalMs = 16;
    static constexpr int overlayInset = 12;
    static constexpr int overlaySpacing = 8;
    // Below these a paint event paints in place rather than on a pool thread (device pixel rows
    // of the exposed part; cards and edges in the frame).
    static constexpr int poolPaintMinimumRows = 128;
    static constexpr std::size_t poolPaintMinimumItems = 40;
    // At most this many threads of the pool paint one region (and no more than the pool has),
    // each a band of at least poolPaintMinimumRows device pixel rows. Eight rather than four
    // since each band's thread copies its rows into the window: the frame's work is then all in
    // the bands. Measured with bench_ui_canvas_screen, three alternated rounds, medians of
    // p50 / p95 in ms, 8 cores, load 2.2-3.2:
    //
    //                          4 bands        8 bands
    //   2x frame, zoom 1       20.9 / 25.6    15.5 / 19.9
    //   2x frame, zoom 0.25    28.6 / 45.4    20.7 / 27.9
    //   2x drag of 50 cards    26.9 / 36.4    22.9 / 29.6
    //   1x frame, zoom 1        6.6 /  8.5     5.4 /  7.1
    //   1x frame, zoom 0.25    10.7 / 14.0     9.3 / 15.7
    //   1x drag of 50 cards    10.3 / 14.3    10.5 / 13.7
    static constexpr int poolPaintMaximumThreads = 8;
    // When no pool thread has begun this long after the bands were handed out, the GUI thread
    // paints them.
    static constexpr std::chrono::microseconds poolPaintJoinAfter{1000};
    // Above this many rectangles a region is painted as its bounding rectangle.
    static constexpr int regionPaintMaximumRects = 32;

    explicit WorkflowCanvasView(Services services, QWidget* parent = nullptr);
    ~WorkflowCanvasView() override;

    const Services& services() const { return m_services; }
    WorkflowBloc& bloc() const { return *m_services.bloc; }

    // ---- The host's values ---------------------------------------------------------------------
    double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    bool manualLock() const { return m_manualLock; }
    void setManualLock(bool locked);
    bool fullCanvas() const { return m_fullCanvas; }
    void setFullCanvas(bool on);
    void setRunState(RunState state);
    const RunState& runState() const { return m_run; }
    bool isLocked() const { return m_run.inProgress || m_manualLock; }

    // ---- View state ----------------------------------------------------------------------------
    double liveMagnify() const { return m_liveMagnify; }
    double effectiveZoom() const;
    QPointF scrollOffset() const { return m_scrollOffset; }
    QSizeF contentSize() const;
    QRectF visibleCanvasRect() const;
    // The opaque fill under the canvas: the backdrop at 0.4 over the window colour.
    QColor backdropColor() const;
    bool isDropTargeted() const { return m_dropTargeted; }
    const std::optional<MarqueeState>& marquee() const { return m_marquee; }
    bool minimapMinimized() const { return m_minimapMinimized; }
    void setMinimapMinimized(bool minimized);
    bool simulatorMinimized() const { return m_simulatorMinimized; }
    void setSimulatorMinimized(bool minimized);
    const std::optional<QUuid>& editingGroupId() const { return m_editingGroupId; }
    QString draftGroupLabel() const { return m_draftGroupLabel; }
    GroupLabelField* groupLabelField() const { return m_groupField; }
    const std::optional<PendingConnection>& pendingConnection() const { return m_pendingConnection; }
    // Whether a node move is under way (between its first move and its end).
    bool isMovingNode() const { return m_dragOrigin.has_value(); }
    // The card popover that is open (picker or comment), or null.
    NodeCardPopover* openPopover() const { return m_popover; }
    bool isAnimationClockRunning() const { return m_clockTimer.isActive(); }
    // Whether a repaint for a new run state is still to come.
    bool hasPendingRunRepaint() const { return m_runRepaint.isActive(); }

    // ---- Operations ----------------------------------------------------------------------------
    void zoomIn();
    void zoomOut();
    void pinchChanged(double magnification);
    void pinchEnded(double magnification);
    void backgroundTapped();
    void setScrollOffset(QPointF offset);
    void beginGroupRename(const QUuid& groupId);
    void commitGroupRename(const QUuid& groupId);
    // The context menu of node `id`'s card, built from the bloc's selection and document as they
    // are now; the caller shows it.
    QMenu* makeNodeMenu(const QUuid& id, QWidget* parent = nullptr);
    // The card's controls, as a click on them does.
    void deviceFieldClicked(const QUuid& id);
    void characteristicFieldClicked(const QUuid& id);
    void commentButtonClicked(const QUuid& id);

    // ---- Seams ---------------------------------------------------------------------------------
    // How cards look; the plain painter until the node card takes over.
    void setCardPainter(std::shared_ptr<const CanvasCardPainter> painter);
    // Placed before the minimap in the bottom-trailing overlay row; the view takes ownership. The
    // panel follows `simulatorMinimized` / `simulatorMinimizedChanged` and sets it through
    // `setSimulatorMinimized`.
    void setSimulatorPanel(QWidget* panel);
    QWidget* simulatorPanel() const { return m_simulatorPanel; }
    void setModifierSource(ModifierSource source);
    // Whether paint events draw on a thread of the global pool (on unless turned off); off, the
    // viewport paints in place on the GUI thread, pixel for pixel the same.
    void setPaintsOnPoolThread(bool on) { m_paintsOnPoolThread = on; }
    // Whether the threads that paint the bands of a picture copy them into the window's pixels
    // (on unless the benchmarks turn the trick off); off, the GUI thread copies the picture whole.
    void setBandsCopyToWindow(bool on) { m_bandsCopyToWindow = on; }
    // Whether the viewport keeps what it shows as a picture of device pixels (on unless turned
    // off): a paint event then paints into it only what changed since, and copies the exposed part
    // to the window. Off, every paint event paints all it exposes, pixel for pixel the same.
    void setKeepsViewPicture(bool on);
    // The bytes the pictures of the viewport hold: the kept one (as large as the largest view it
    // showed since the canvas was shown, at most twice the view's pixels) and the pool thread's
    // (0 while there are none).
    qint64 viewPictureBytes() const { return m_pictureStore.sizeInBytes() + m_poolPicture.sizeInBytes(); }
    // The pickers the cards' device and characteristic fields open; none: the fields open nothing.
    void setPickers(std::shared_ptr<NodeCardPickers> pickers);

    // Draws once, into a picture it throws away, what a run's first frames draw for the first time
    // for the cards in view (at most `prepareRunMaximumCards`): the blurred ring and shadow of a
    // running card of their heights at the view's resolution, and their texts' glyphs and symbols.
    // For a frame that is idle before a run; the cards' pictures in the image cache stay as they are.
    void prepareRun();
    static constexpr int prepareRunMaximumCards = 16;

    // ---- What is shown -------------------------------------------------------------------------
    // The frame for the current document and state, built when something changed.
    const CanvasFrame& frame();
    CanvasOverlayState overlays() const;
    // Paints what the viewport shows (background, frame) for a viewport of `size`, at the current
    // zoom and scroll offset; `exposed` (viewport points) limits what is painted.
    void paintContent(QPainter& painter, QSize size, std::optional<QRect> exposed = std::nullopt);
    CanvasImageCache& imageCache() { return m_cache; }
    CanvasControlBar* controlBar() const { return m_controlBar; }
    MinimapArea* minimapArea() const { return m_minimap; }
    // Canvas point -> viewport point, at the current zoom and offset.
    QPointF viewportPointOf(QPointF canvasPoint) const;
    QPointF canvasPointAt(QPointF viewportPoint) const;

signals:
    void zoomChanged(double zoom);
    void manualLockChanged(bool locked);
    void fullCanvasChanged(bool on);
    void simulatorMinimizedChanged(bool minimized);

protected:
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Press {
        QPointF viewportPoint;
        QPointF canvasPoint;
        CanvasFrame::Hit hit;
        NodeCardControl control = NodeCardControl::none; // the card part under a press on a body
    };

    bool shiftHeld() const;
    void documentChanged();
    void stateChanged();
    void lockChanged(bool wasLocked);
    void updateScrollBars();
    void updateControlBar();
    void updateMinimap();
    void layoutOverlays();
    void placeGroupField();
    void click(const CanvasFrame::Hit& hit, NodeCardControl control);
    void nodeTapped(const QUuid& id);
    void edgeTapped(const QUuid& id);
    void groupTapped(const QUuid& id);
    void resignFocus();
    void groupLabelFocusChanged(bool focused, const QUuid& groupId);
    void marqueeChanged(QPointF start, QPointF current);
    void marqueeEnded(QPointF end);
    void applyMarqueeSelection();
    // Ends a marquee whose release will not come, keeping the selection it last applied.
    void abandonMarquee();
    // Ends a node move or a connection drag whose release will not come: the move stays where it
    // was last drawn (one undo step), the connection adds nothing and shows nothing.
    void abandonCardDrag();
    void abandonPointerGestures();
    void watchPointer();
    void stopWatchingPointer();
    void moveChanged(QPointF canvasPoint);
    void moveEnded();
    void stopMovingNodes();
    void handleDragChanged(const QUuid& nodeId, HandlePosition handle, QPointF at);
    void handleDragEnded(const QUuid& nodeId, HandlePosition handle, QPointF at);
    void openNodeMenu(const QUuid& id, QPoint globalPos);
    void selectForMenuAction(const QUuid& id);
    void duplicateFromMenu(const QUuid& id);
    // Opens `content` in a popover anchored at a card part, or closes the one open there.
    void togglePopover(const QUuid& nodeId, NodeCardControl control, const std::function<QWidget*()>& content,
                       NodeCardPopover::Placement placement);
    void closePopover();
    // The card part's rectangle in global coordinates.
    QRect globalRectOf(const QUuid& nodeId, NodeCardControl control);
    const WorkflowNode* nodeById(const QUuid& id);
    const CanvasFrame::NodeItem* nodeItemById(const QUuid& id);
    void updateClock();
    void clockTick();
    void updateRunningCards();
    std::optional<double> clockSeconds() const;
    bool helpEvent(QHelpEvent* event);
    // The kind a drop would add, if the canvas takes it.
    std::optional<WorkflowStepKind> droppableKind(const QMimeData* mime, Qt::DropActions actions) const;
    void setDropTargeted(bool targeted);
    const CanvasDocumentDrawingPtr& drawing();
    // The frame is to be built again: the one the viewport shows is kept until what changed from
    // it to the new one is sent as an update (repaintChanges), so that only that is painted.
    void invalidateFrame();
    void repaintChanges();
    // What changed from the shown frame to the current one, in viewport points (none: all of it);
    // the current frame is the shown one from then on.
    std::optional<QRegion> changedRegion();
    // What painting reads of the view, gathered on the GUI thread: threads of the pool paint
    // from it.
    struct PaintInputs {
        std::shared_ptr<const CanvasFrame> frame;
        CanvasOverlayState overlays;
        ColorScheme scheme = ColorScheme::light;
        QColor backdrop;
        double zoom = 1;
        QPointF offset;
    };
    PaintInputs paintInputs();
    void paintContent(QPainter& painter, QSize size, std::optional<QRect> exposed, const PaintInputs& in);
    // Paints `region` (viewport points) rectangle by rectangle when it is made of a few, as the
    // bounding rectangle under the region's clip otherwise.
    void paintRegion(QPainter& painter, QSize size, const QRegion& region, const PaintInputs& in);
    // Paints the exposed part of the viewport on a thread of the global pool while the GUI thread
    // waits, then copies it into `painter`; false when no pool thread is free at once, the
    // screen's scale is fractional, or the part is small or holds few items (the caller then
    // paints in place).
    bool paintOnPoolThread(QPainter& painter, const QRegion& region, const QRect& exposed);
    // Whether painting `area` (viewport points) on a pool thread saves more than the wake-up costs.
    bool poolPaintPays(const QRect& area, double ratio);
    // Paints `region` (viewport points) on threads of the global pool into `picture` (of the
    // whole viewport), a large region in bands side by side; the GUI thread paints the bands that
    // no pool thread takes in time. With `window`, each band's thread copies the rows it painted
    // into the window as it ends; which pixels of the picture were copied so.
    QRegion paintOnPool(QImage& picture, const QRegion& region, const WindowPixels* window = nullptr);
    // Where this paint's bands copy what they painted: the window's pixels under `painter` at
    // `region` (viewport points) of `picture`, when the trick is on and a plain copy shows there
    // what drawing the picture shows.
    std::optional<WindowPixels> windowPixels(QPainter& painter, const QImage& picture, const QRegion& region) const;
    // Shows `region` (viewport points) of `picture` through `painter`: into `window`'s pixels but
    // those the bands copied already, or drawn.
    static void showPicture(QPainter& painter, const QImage& picture, const QRegion& region,
                            const std::optional<WindowPixels>& window, const QRegion& copied);
    // Paints the exposed `region` from the kept picture after painting into it what changed since
    // it was painted; false, with nothing painted, when the picture cannot serve this paint (it is
    // off, the pointer draws over the canvas, the screen's scale is fractional, or the picture shows
    // another view and the paint is not of the whole viewport).
    bool paintFromPicture(QPainter& painter, const QRegion& region);
    // The region (viewport points, one device pixel more on each side) of canvas areas.
    QRegion viewportRegionOf(const std::vector<QRectF>& areas) const;
    // Where `after` shows something else than `before` in the viewport as it is now (none: all
    // of it); the last answer is kept.
    std::optional<QRegion> regionChangedBetween(const std::shared_ptr<const CanvasFrame>& before,
                                                const std::shared_ptr<const CanvasFrame>& after);
    // Where the running cards and their rings lie, in viewport points.
    QRegion runningCardsRegion();
    // Where the kept picture, painted for a view of `before` (viewport points), shows other pixels
    // than a paint of the view at its size now, over the part the two sizes share (none: all of
    // it); the view's zoom, offset and colours are the same.
    std::optional<QRegion> regionTiedToViewSize(QSize before);
    // Makes the kept picture `pixels` large, over the store's memory; false when the store had to
    // be made again (the picture's pixels are then gone).
    bool placePicture(QSize pixels, double ratio);

    Services m_services;
    std::unique_ptr<RxObservedValue<WorkflowDocument>> m_doc;
    std::unique_ptr<RxObservedValue<QSet<QUuid>>> m_selectedNodes;
    std::unique_ptr<RxObservedValue<std::optional<QUuid>>> m_selectedEdge;
    std::unique_ptr<RxObservedValue<QSet<QUuid>>> m_selectedEdges;
    std::unique_ptr<RxObservedValue<bool>> m_canUndo;
    std::unique_ptr<RxObservedValue<bool>> m_canRedo;

    double m_zoom = 1.0;
    bool m_manualLock = false;
    bool m_fullCanvas = false;
    RunState m_run;

    bool m_dropTargeted = false;
    double m_liveMagnify = 1.0;
    QPointF m_scrollOffset;
    std::optional<MarqueeState> m_marquee;
    bool m_minimapMinimized = false;
    bool m_simulatorMinimized = false;
    std::optional<QUuid> m_editingGroupId;
    QString m_draftGroupLabel;
    bool m_groupLabelFieldFocused = false;

    // The pinch under way: its magnification so far, and whether it has passed the minimum delta.
    double m_pinchMagnification = 1.0;
    bool m_pinching = false;
    std::optional<Press> m_press;

    CanvasDocumentDrawingPtr m_drawing;
    std::shared_ptr<CanvasFrame> m_frame;
    // The frame the viewport shows, while the changes from it to `m_frame` are not yet updated.
    std::shared_ptr<CanvasFrame> m_shownFrame;
    // The frame built last, whose cards' appearance keys the next one takes where they hold.
    std::shared_ptr<const CanvasFrame> m_keysFrame;
    CanvasImageCache m_cache;
    // The picture a pool thread paints the exposed part of the viewport into, kept between frames.
    QImage m_poolPicture;
    // poolPaint, bandsToWindow off (docs/render-tricks.md): at 2x a frame at zoom 1 26.8 -> 37.9, 34.7 ms,
    // at zoom 0.25 0.53 -> 0.61, 0.58x; no bar met with them is missed without them.
    bool m_paintsOnPoolThread = renderTrickOn(RenderTrick::poolPaint);
    bool m_bandsCopyToWindow = renderTrickOn(RenderTrick::bandsToWindow);
    // What the viewport shows, as device pixels: the whole of it painted for `look` from `frame`
    // (with the running cards at some moment of the clock). Dropped while the canvas is hidden.
    struct PictureLook {
        double zoom = 0;
        QPointF offset;
        QSize size;
        double ratio = 0;
        QRgb backdrop = 0;
        ColorScheme scheme = ColorScheme::light;
        friend bool operator==(const PictureLook&, const PictureLook&) = default;
    };
    struct ViewPicture {
        QImage image;
        PictureLook look;
        std::shared_ptr<const CanvasFrame> frame; // none: the picture shows nothing yet
    };
    ViewPicture m_picture;
    // The memory the kept picture's pixels live in, rows as long as the widest view's: a view
    // whose size changes (a banner shown above it, a drawer sliding in below it) keeps the pixels
    // it shows where they are, and takes no fresh memory, whose first touch costs many times a
    // copy of it.
    QImage m_pictureStore;
    struct ChangeKey {
        std::shared_ptr<const CanvasFrame> before;
        std::shared_ptr<const CanvasFrame> after;
        double zoom = 1;
        QPointF offset;
        QSize size;
        double reach = 0;
        friend bool operator==(const ChangeKey&, const ChangeKey&) = default;
    };
    struct LastChange {
        ChangeKey key;
        std::optional<QRegion> region;
    };
    std::optional<LastChange> m_lastChange;
    // Off (docs/render-tricks.md): a frame repainted unscrolled 2.1 -> 11.3 ms at 1x; at 2x 5.9 -> 33.0 ms, a
    // timer 13.5 -> 21 ms late.
    bool m_keepsPicture = renderTrickOn(RenderTrick::viewPicture);
    std::shared_ptr<const CanvasCardPainter> m_cards;
    ModifierSource m_modifiers;
    std::shared_ptr<NodeCardPickers> m_pickers;

    // The node's position when the move under way began.
    std::optional<QPointF> m_dragOrigin;
    // The nodes the move under way carries.
    QSet<QUuid> m_movingNodes;
    std::optional<PendingConnection> m_pendingConnection;
    QPointer<NodeCardPopover> m_popover;
    QUuid m_popoverNode;
    NodeCardControl m_popoverControl = NodeCardControl::none;
    QTimer m_clockTimer;
    QTimer m_runRepaint;
    QElapsedTimer m_clockStart;

    CanvasControlBar* m_controlBar;
    MinimapArea* m_minimap;
    QPointer<QWidget> m_simulatorPanel;
    GroupLabelField* m_groupField;
    ScrollViewObserver* m_scrollObserver;
};

} // namespace ostrel
