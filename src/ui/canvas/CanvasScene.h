#pragma once

// What a workflow canvas shows, apart from its zoom and scrolling: the bloc's document and
// selection as it publishes them, the run and the lock, the drawing of the document (made once per
// document version), the frame of it for the current selection and run (CanvasFrame.h), what
// changed from the frame the viewport shows to the current one, the pictures of cards and chips
// (CanvasImageCache), the running cards' animation clock, and the painting of it all for a
// ViewPainter, which asks through ViewPaintSource.
//
// It follows the bloc's document and selection itself (RxObservedValue, on the bloc's schedule); a
// new selection is repainted at once, a new document waits for `documentChanged` from whoever
// shows it (the view: it lays out its scroll bars and overlays around the new drawing first). It
// reads where it is shown from a CanvasPlacement, and what the gestures under way show, and tells
// of what the view keeps, through the links it is given: it knows no view and no tool.
// Main thread only, but for the painting it hands out.

#include "state/RxObservedValue.h"
#include "ui/canvas/CanvasFrame.h"
#include "ui/canvas/CanvasImageCache.h"
#include "ui/render/ViewPainter.h"
#include "workflow/executor/WorkflowRunRecords.h"

#include <QElapsedTimer>
#include <QHash>
#include <QRegion>
#include <QSet>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ostrel {

class CanvasPlacement;
class WorkflowBloc;

// The executor's run as the canvas shows it.
struct CanvasRunState {
    bool inProgress = false;
    QSet<QUuid> activeNodeIds;
    QSet<QUuid> traversedEdgeIds;
    // The node the run failed at, while its state is the failed one.
    std::optional<QUuid> failedNodeId;
    QHash<QUuid, WorkflowNodeResult> nodeResults;
};

// A connection being dragged out of a handle.
struct CanvasPendingConnection {
    QUuid fromNodeId;
    HandlePosition fromHandle = HandlePosition::top;
    QPointF currentPoint; // canvas points
};

// What the gestures under way show: in the frame, the group whose name is being edited and the
// nodes a move carries; over it, the marquee's band, the drop highlight and the connection being
// dragged.
struct CanvasGestures {
    std::optional<QUuid> editingGroupId;
    QSet<QUuid> movingNodes;
    std::optional<QRectF> marqueeBand;
    bool dropTargeted = false;
    std::optional<CanvasPendingConnection> connection;
};

class CanvasScene : public ViewPaintSource {
public:
    // What the scene asks of whoever shows it, and tells it.
    struct Links {
        // The gestures under way (CanvasTools::gestures).
        std::function<CanvasGestures()> gestures;
        // The cards look different: a picture kept of the viewport shows them as they were.
        std::function<void()> cardsRestyled;
        // Started on the pool beside a paint's bands (ViewPaintSource::Painting::alongside).
        std::function<void()> alongsidePaint;
    };

    // The animation clock's tick, while a node runs.
    static constexpr int clockIntervalMs = 16;

    // Follows `bloc`'s document and selection from now on; shown where `placement` says.
    CanvasScene(WorkflowBloc& bloc, const CanvasPlacement& placement, Links links);

    // ---- What it follows -----------------------------------------------------------------------
    // The document as the bloc last published it; `documentMirror()` tells of a new one.
    const WorkflowDocument& document() const { return m_doc->value(); }
    const RxObservedValueBase& documentMirror() const { return *m_doc; }
    const CanvasRunState& runState() const { return m_run; }
    // A new run state: repainted at most once a frame, the clock running while a node runs.
    void setRunState(CanvasRunState state);
    // The host's lock; stored only (whoever changes it rebuilds the frame: resetFrame).
    bool manualLock() const { return m_manualLock; }
    void setManualLock(bool locked) { m_manualLock = locked; }
    // Locked while a run is in progress or while the manual lock is on.
    bool isLocked() const { return m_run.inProgress || m_manualLock; }
    // The size of the canvas the document needs, in canvas points, and the part of it in view.
    QSizeF contentSize() const;
    QRectF visibleCanvasRect() const;

    // ---- What is shown -------------------------------------------------------------------------
    // The frame for the current document and state, built when something changed.
    const CanvasFrame& frame();
    const CanvasDocumentDrawingPtr& drawing();
    // The drawing if it is made (none before the view first needs it).
    const CanvasDocumentDrawingPtr& drawingIfMade() const { return m_drawing; }
    CanvasOverlayState overlays() const;
    // Paints what the viewport shows (background, frame) for a viewport of `size`, at the current
    // zoom and scroll offset; `exposed` (viewport points) limits what is painted.
    void paintContent(QPainter& painter, QSize size, std::optional<QRect> exposed = std::nullopt);
    CanvasImageCache& imageCache() { return m_cache; }
    // How cards look: the node card's painter (WorkflowNodeCard.h) unless another is given.
    void setCardPainter(std::shared_ptr<const CanvasCardPainter> painter);
    const CanvasCardPainter& cards() const { return *m_cards; }
    const WorkflowNode* nodeById(const QUuid& id);
    const CanvasFrame::NodeItem* nodeItemById(const QUuid& id);

    // Draws once, into a picture it throws away, what a run's first frames draw for the first time
    // for the cards in view (at most `prepareRunMaximumCards`): the blurred ring and shadow of a
    // running card of their heights at the view's resolution, and their texts' glyphs and symbols.
    // For a frame that is idle before a run; the cards' pictures in the image cache stay as they are.
    void prepareRun();
    static constexpr int prepareRunMaximumCards = 16;

    // ---- Changes -------------------------------------------------------------------------------
    // A new version of the document: a new drawing, keeping the curves of edges that did not move.
    void documentChanged();
    // The frame is to be built again: the one the viewport shows is kept until what changed from
    // it to the new one is sent as an update (repaintChanges), so that only that is painted.
    void invalidateFrame();
    // The frame is to be built again, and the viewport painted whole.
    void resetFrame() { m_frame.reset(); }
    void repaintChanges();
    // Before a paint event: what changed and was not sent yet follows this paint, and the image
    // cache keeps what this paint shows over what it does not.
    void beforePaint();

    // ---- The run's clock -----------------------------------------------------------------------
    // Runs while a node runs and the canvas is shown, with the kit's animations on.
    void updateClock();
    bool isAnimationClockRunning() const { return m_clockTimer.isActive(); }
    // Whether a repaint for a new run state is still to come.
    bool hasPendingRunRepaint() const { return m_runRepaint.isActive(); }

    // ---- What the view's painter asks (ViewPainter.h) -----------------------------------------
    Painting painting() override;
    Look look() override;
    std::shared_ptr<const void> content() override;
    std::size_t itemCount() override;
    std::optional<QRegion> changedBetween(const std::shared_ptr<const void>& before,
                                          const std::shared_ptr<const void>& after) override;
    bool drawsOverContent() override;
    QRegion animatedRegion() override;
    // Where the kept picture, painted for a view of `before` (viewport points), shows other pixels
    // than a paint of the view at its size now, over the part the two sizes share (none: all of
    // it); the view's zoom, offset and colours are the same.
    std::optional<QRegion> regionTiedToViewSize(QSize before) override;

private:
    // What changed from the shown frame to the current one, in viewport points (none: all of it);
    // the current frame is the shown one from then on.
    std::optional<QRegion> changedRegion();
    // What painting reads of the scene and its placement, gathered on the GUI thread: threads of the pool paint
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
    // The region (viewport points, one device pixel more on each side) of canvas areas.
    QRegion viewportRegionOf(const std::vector<QRectF>& areas) const;
    // Where `after` shows something else than `before` in the viewport as it is now (none: all
    // of it); the last answer is kept.
    std::optional<QRegion> regionChangedBetween(const std::shared_ptr<const CanvasFrame>& before,
                                                const std::shared_ptr<const CanvasFrame>& after);
    // Where the running cards and their rings lie, in viewport points.
    QRegion runningCardsRegion();
    void clockTick();
    void updateRunningCards();
    std::optional<double> clockSeconds() const;
    QWidget& viewport() const;

    const CanvasPlacement& m_placement;
    Links m_links;
    std::unique_ptr<RxObservedValue<WorkflowDocument>> m_doc;
    std::unique_ptr<RxObservedValue<QSet<QUuid>>> m_selectedNodes;
    std::unique_ptr<RxObservedValue<std::optional<QUuid>>> m_selectedEdge;
    std::unique_ptr<RxObservedValue<QSet<QUuid>>> m_selectedEdges;
    CanvasRunState m_run;
    bool m_manualLock = false;
    CanvasDocumentDrawingPtr m_drawing;
    std::shared_ptr<CanvasFrame> m_frame;
    // The frame the viewport shows, while the changes from it to `m_frame` are not yet updated.
    std::shared_ptr<CanvasFrame> m_shownFrame;
    // The frame built last, whose cards' appearance keys the next one takes where they hold.
    std::shared_ptr<const CanvasFrame> m_keysFrame;
    CanvasImageCache m_cache;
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
    std::shared_ptr<const CanvasCardPainter> m_cards;
    QTimer m_clockTimer;
    QTimer m_runRepaint;
    QElapsedTimer m_clockStart;
};

} // namespace ostrel
