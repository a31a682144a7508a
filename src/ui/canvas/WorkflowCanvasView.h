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
// document version; cards and chips are blitted from a byte-bounded image cache.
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
// Shift is read from a modifier source when a click or drag is handled (injectable for tests).
// Main thread only; lives as long as its tab's editor.

#include "state/RxObservedValue.h"
#include "ui/canvas/CanvasControlBar.h"
#include "ui/canvas/CanvasFrame.h"
#include "ui/canvas/CanvasImageCache.h"
#include "ui/canvas/MinimapView.h"
#include "workflow/executor/WorkflowRunRecords.h"
#include "workflow/model/WorkflowBloc.h"

#include <QAbstractScrollArea>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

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

    using ModifierSource = std::function<Qt::KeyboardModifiers()>;

    // A press that moves less than this (viewport points) before release is a click.
    static constexpr double marqueeMinimumDistance = 4;
    static constexpr int overlayInset = 12;
    static constexpr int overlaySpacing = 8;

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
    bool isDropTargeted() const { return m_dropTargeted; }
    const std::optional<MarqueeState>& marquee() const { return m_marquee; }
    bool minimapMinimized() const { return m_minimapMinimized; }
    void setMinimapMinimized(bool minimized);
    bool simulatorMinimized() const { return m_simulatorMinimized; }
    void setSimulatorMinimized(bool minimized);
    const std::optional<QUuid>& editingGroupId() const { return m_editingGroupId; }
    QString draftGroupLabel() const { return m_draftGroupLabel; }
    GroupLabelField* groupLabelField() const { return m_groupField; }

    // ---- Operations ----------------------------------------------------------------------------
    void zoomIn();
    void zoomOut();
    void pinchChanged(double magnification);
    void pinchEnded(double magnification);
    void backgroundTapped();
    void setScrollOffset(QPointF offset);
    void beginGroupRename(const QUuid& groupId);
    void commitGroupRename(const QUuid& groupId);

    // ---- Seams ---------------------------------------------------------------------------------
    // How cards look; the plain painter until the node card takes over.
    void setCardPainter(std::shared_ptr<const CanvasCardPainter> painter);
    // Placed before the minimap in the bottom-trailing overlay row; the view takes ownership. The
    // panel follows `simulatorMinimized` / `simulatorMinimizedChanged` and sets it through
    // `setSimulatorMinimized`.
    void setSimulatorPanel(QWidget* panel);
    QWidget* simulatorPanel() const { return m_simulatorPanel; }
    void setModifierSource(ModifierSource source);

    // ---- What is shown -------------------------------------------------------------------------
    // The frame for the current document and state, built when something changed.
    const CanvasFrame& frame();
    CanvasOverlayState overlays() const;
    // Paints what the viewport shows (background, frame) for a viewport of `size`, at the current
    // zoom and scroll offset.
    void paintContent(QPainter& painter, QSize size);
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
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Press {
        QPointF viewportPoint;
        QPointF canvasPoint;
        CanvasFrame::Hit hit;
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
    void click(const CanvasFrame::Hit& hit);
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
    // The kind a drop would add, if the canvas takes it.
    std::optional<WorkflowStepKind> droppableKind(const QMimeData* mime, Qt::DropActions actions) const;
    void setDropTargeted(bool targeted);
    const CanvasDocumentDrawingPtr& drawing();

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
    std::unique_ptr<CanvasFrame> m_frame;
    CanvasImageCache m_cache;
    std::shared_ptr<const CanvasCardPainter> m_cards;
    ModifierSource m_modifiers;

    CanvasControlBar* m_controlBar;
    MinimapArea* m_minimap;
    QPointer<QWidget> m_simulatorPanel;
    GroupLabelField* m_groupField;
    ScrollViewObserver* m_scrollObserver;
};

} // namespace ostrel
