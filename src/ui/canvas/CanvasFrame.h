#pragma once

// One picture of the canvas as data: what each layer draws, bottom to top and in document order
// within a layer, and what takes clicks, top to bottom. The canvas view builds a frame whenever
// the document or what it shows of the run and the selection changes, paints it, and asks it what
// lies under the pointer; the benchmark and the tests do the same without a window.
//
// Two parts with two lifetimes:
// - `CanvasDocumentDrawing`: everything that follows from the document alone (the model's
//   geometry, each edge's curve and arrow head as paths, branch label chips, retry badges, group
//   label sizes), built once per document version and shared by every frame of that version.
// - `CanvasFrame`: that drawing together with the selection, the run state, the lock, the group
//   label being edited and the marquee band; cheap to build.
//
// Layers, bottom to top: grid background, group frames (each followed by its label chip), retry
// scope highlights, edges (curve, arrow head, label chip), pending connection, node cards,
// marquee band, empty-canvas hint. Only cards and their handles (circles 44 points across, half
// outside the card, gone while the canvas is locked), edge bands (14 points wide, flat at the
// ends), group frames (whole interior) and group label chips take clicks; arrow heads, label
// chips, retry highlights and badges, the connection preview, the band and the hint let them
// through.

#include "ui/canvas/CanvasCardPainter.h"
#include "ui/canvas/CanvasPainting.h"
#include "workflow/executor/WorkflowRunRecords.h"
#include "workflow/model/WorkflowCanvasGeometry.h"

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QUuid>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace ostrel {

class CanvasImageCache;

class CanvasDocumentDrawing {
public:
    // Half the width of an edge's hit band.
    static constexpr double edgeBandHalfWidth = 7;

    struct Edge {
        QPainterPath curve; // empty: the edge has no geometry and draws nothing
        QPainterPath arrow;
        QRectF labelChip;   // empty without a label
        QRectF paintBounds; // what curve and head may cover, for culling
        // The head's bounds, worked out once: a path works its bounds out when first asked, in
        // data its copies share, and threads painting parts of one frame ask at once.
        QRectF arrowBounds;
        // A long edge's curve cut into the pieces that show where only some of it is wanted,
        // as the pieces' boxes: asked of every long edge by each part painted and each change
        // found, so worked out once. None for a short edge.
        std::shared_ptr<const std::vector<QRectF>> pieceBoxes;
        // What names the curve's picture, a look key's bytes (its ends and directions from its paint
        // corner, and the corner too where the curve runs back over itself), worked out once: every
        // part painted asks for it.
        QByteArray pictureKey;
        // The curve runs back over itself and is stroked in pieces: the stroker's outline at its
        // turns follows the last bits of where they lie, so no other edge draws it alike.
        bool runsBack = false;
    };
    struct RetryBadge {
        QString text;
        QRectF rect;
    };

    // `previous`, a drawing of an earlier version, lends the curves of the edges whose shape and
    // label are unchanged.
    explicit CanvasDocumentDrawing(WorkflowDocument document, const CanvasDocumentDrawing* previous = nullptr);

    const WorkflowCanvasGeometry& geometry() const { return m_geometry; }
    const WorkflowDocument& document() const { return m_geometry.document(); }
    const std::vector<Edge>& edges() const { return m_edges; }
    // One per entry of the geometry's retry scopes.
    const std::vector<RetryBadge>& retryBadges() const { return m_retryBadges; }
    // Width of each group's label text (0 for an empty label), in document order.
    const std::vector<double>& groupLabelWidths() const { return m_groupLabelWidths; }

    // Distance from `point` to edge `index`'s curve when the point lies in the edge's band:
    // within 7 points of the curve and not beyond either end (the band's ends are flat).
    bool edgeBandContains(qsizetype index, QPointF point) const;
    // Ids of the nodes whose card meets `band`, touching included.
    QSet<QUuid> nodesIntersecting(const QRectF& band) const;

    // Where a connection dragged out of node `excluding` lands when released at `point`: the
    // first handle, in document order and then top, right, bottom, left, within 44 points of the
    // point (exactly 44 included). Start nodes take no incoming edges and are never a target;
    // there is no nearest-handle contest.
    struct HandleHit {
        QUuid nodeId;
        HandlePosition handle = HandlePosition::top;
        friend bool operator==(const HandleHit&, const HandleHit&) = default;
    };
    static constexpr double connectionHitRadius = 44;
    std::optional<HandleHit> handleHit(QPointF point, const QUuid& excluding) const;
    // The area the stroked curve of edge `index` covers in a style, made on first use: filling it
    // is what stroking the curve does, without stroking again on every repaint.
    const QPainterPath& strokeOutline(qsizetype index, EdgeStyleKind style) const;
    // What edge `index` fills in a style, drawn from the top-left corner of its paint bounds (where
    // its picture is drawn from): that area and its head, made on first use out of the edge's
    // shape moved to the corner. Edges alike but for their place get the very same paths, to the
    // last bit, so the picture one of them makes shows what each of them would. An edge that runs
    // back over itself has its outline made where it lies, then moved: its picture is its own.
    struct CornerPaths {
        QPainterPath outline;
        QPainterPath arrow;
    };
    const CornerPaths& cornerPaths(qsizetype index, EdgeStyleKind style) const;
    // An edge's shape moved to the corner its picture is drawn from: what the picture's key names.
    static EdgeShape shapeFromCorner(const EdgeShape& shape, QPointF corner);
    // The parts of edge `index`'s curve that can show in `area` (the cut ends lie outside it), for
    // stroking only what is seen of a curve that crosses the document.
    QPainterPath visibleCurve(qsizetype index, const QRectF& area) const;
    // What edge `index` may cover when painted (curve, head and label chip), as a few boxes: its
    // paint bounds for a short edge, the pieces of its curve for a long one.
    void appendCover(qsizetype index, std::vector<QRectF>& boxes) const;
    // Whether what edge `index` may cover (those boxes) meets `area`.
    bool coverMeets(qsizetype index, const QRectF& area) const;

private:
    const std::vector<QPointF>& polyline(qsizetype index) const;

    WorkflowCanvasGeometry m_geometry;
    std::vector<Edge> m_edges;
    std::vector<RetryBadge> m_retryBadges;
    std::vector<double> m_groupLabelWidths;
    // Each label text's chip size, and each Retry badge text's size, shared with later drawings.
    QHash<QString, QSizeF> m_chipSizes;
    QHash<QString, QSizeF> m_badgeSizes;
    // Flattened curves for hit testing, and stroke outlines per style, made on first use.
    mutable std::vector<std::vector<QPointF>> m_polylines;
    mutable std::array<std::vector<QPainterPath>, 3> m_outlines;
    mutable std::array<std::vector<CornerPaths>, 3> m_cornerPaths;
};

using CanvasDocumentDrawingPtr = std::shared_ptr<const CanvasDocumentDrawing>;

// What a frame shows besides the document.
struct CanvasFrameState {
    QSet<QUuid> selectedNodes;
    QSet<QUuid> selectedEdges;
    QSet<QUuid> traversedEdges;
    QSet<QUuid> activeNodes;
    std::optional<QUuid> failedNodeId;
    QHash<QUuid, WorkflowNodeResult> nodeResults;
    bool locked = false;
    std::optional<QUuid> editingGroupId;
    // The nodes the pointer is moving: the edges that reach them change on every move.
    QSet<QUuid> movingNodes;
};

// What is drawn over the frame while the pointer works: it changes on every mouse move, so it is
// kept apart from the frame and costs no rebuild.
struct CanvasOverlayState {
    std::optional<QRectF> marqueeBand;
    bool dropTargeted = false;
    // The curve of a connection being dragged out of a handle, drawn dashed below the cards.
    std::optional<EdgeShape> connectionPreview;
    // Seconds on the animation clock that moves running cards' rings and spinners; none while
    // animations are off.
    std::optional<double> clock;
};

class CanvasFrame {
public:
    struct GroupItem {
        qsizetype index = -1; // into the document's groups
        QUuid id;
        QRectF frame;
        std::optional<GroupChipLook> chip; // none: no chip is drawn
        QRectF chipRect;
    };
    struct RetryItem {
        qsizetype scope = -1; // into the geometry's retry scopes
        QRectF frame;
    };
    struct EdgeItem {
        qsizetype index = -1; // into the document's edges
        QUuid id;
        EdgeStyleKind style = EdgeStyleKind::plain;
        // One of its ends is moving: drawn in place, since a picture of it would serve one frame.
        bool moving = false;
    };
    struct NodeItem {
        qsizetype index = -1; // into the document's nodes
        QUuid id;
        QRectF frame;
        CanvasCardState state;
        // The card painter's appearance key, made when the card is first painted from this frame:
        // a frame is painted many times (scrolls, exposures, the animation clock) and the key
        // lays the card's texts out.
        mutable QByteArray appearanceKey;
    };

    enum class HitKind { background, node, handle, edge, groupFrame, groupChip };
    struct Hit {
        HitKind kind = HitKind::background;
        QUuid id;           // of the node, edge or group
        qsizetype item = -1; // into the matching item list
        HandlePosition handle = HandlePosition::top; // for a handle
        friend bool operator==(const Hit&, const Hit&) = default;
    };

    // The empty-canvas hint's card, in canvas points: at most 340 wide, centred at (360, 220).
    static QRectF hintRect();
    static constexpr double cardCornerRadius = 10;
    static constexpr double groupCornerRadius = 14;

    CanvasFrame(CanvasDocumentDrawingPtr drawing, CanvasFrameState state);
    // Items point into the frame's own state: a frame is built in place and never copied.
    CanvasFrame(const CanvasFrame&) = delete;
    CanvasFrame& operator=(const CanvasFrame&) = delete;

    const CanvasDocumentDrawing& drawing() const { return *m_drawing; }
    const CanvasDocumentDrawingPtr& drawingPtr() const { return m_drawing; }
    const CanvasFrameState& state() const { return m_state; }
    QSizeF contentSize() const { return m_drawing->geometry().contentSize(); }

    const std::vector<GroupItem>& groups() const { return m_groups; }
    const std::vector<RetryItem>& retryScopes() const { return m_retryScopes; }
    const std::vector<EdgeItem>& edges() const { return m_edges; }
    const std::vector<NodeItem>& nodes() const { return m_nodes; }
    bool showsHint() const { return m_drawing->document().nodes.isEmpty(); }

    // Takes the appearance keys of the cards that `previous` (a frame painted with the same card
    // painter) has made and that look the same here: same node, same state, same step settings.
    void takeAppearanceKeys(const CanvasFrame& previous);
    // Makes the appearance keys of the cards that reach into `area` (canvas points) and have
    // none yet. Painting makes a card's key when it first paints it: threads that paint parts of
    // one frame at once find them made, and write nothing the others read.
    void makeAppearanceKeys(const QRectF& area, const CanvasCardPainter& cards) const;

    // The topmost item that takes a click at `point` (canvas points), or the background. Cards
    // are tried topmost first, and within a card its handles before its body.
    Hit hitTest(QPointF point) const;
    // The dashed preview of a connection being dragged.
    static void paintConnectionPreview(QPainter& painter, const EdgeShape& shape);

    // Where `after` paints differently from `before` (canvas points): the places of the cards,
    // edges, groups and retry scopes that changed, where they were and where they are. A long
    // edge counts by the boxes of the pieces of its curve, not by its whole box. None when the two
    // differ in more than that (other nodes, edges or groups, another content size), and all of
    // it is to be painted again. `cardReach` is how far cards paint beyond their frames.
    // `within`: only the areas that meet it are wanted (what a view shows, with a margin); a card
    // that lies outside it before and after is not compared at all.
    static std::optional<std::vector<QRectF>> changedAreas(const CanvasFrame& before, const CanvasFrame& after,
                                                           double cardReach,
                                                           std::optional<QRectF> within = std::nullopt);

private:
    struct HitEntry {
        HitKind kind;
        qsizetype item;
        QRectF bounds;
    };

    CanvasDocumentDrawingPtr m_drawing;
    CanvasFrameState m_state;
    std::vector<GroupItem> m_groups;
    std::vector<RetryItem> m_retryScopes;
    std::vector<EdgeItem> m_edges;
    std::vector<NodeItem> m_nodes;
    std::vector<HitEntry> m_hits; // topmost first
};

// Paints frames. The background behind the grid is the caller's.
class CanvasFramePainter {
public:
    // Paints the part of `frame` that meets `visible` (canvas points) into `painter`, whose
    // coordinates are canvas points (the caller scales and translates). Items wholly outside
    // `visible` are skipped; what is drawn is the same at every zoom. `view`, when `visible` is a
    // part of a larger picture (canvas points), is that picture's area: how an item is drawn
    // follows from it alone, so that a part painted again matches the pixels around it.
    // `backdrop`: the opaque colour the caller filled the painted part with, if it did. Threads
    // may paint parts of one frame with one cache at once, once the frame's appearance keys for
    // those parts are made.
    static void paint(QPainter& painter, const CanvasFrame& frame, const CanvasOverlayState& overlays,
                      const QRectF& visible, ColorScheme scheme, CanvasImageCache& cache,
                      const CanvasCardPainter& cards, std::optional<QRectF> view = std::nullopt,
                      std::optional<QColor> backdrop = std::nullopt);

    // The hint card's content.
    static inline const QString hintSymbol = QStringLiteral("rectangle.dashed.and.paperclip");
    static inline const QString hintHeadline = QStringLiteral("Drag a step from the palette to start");
    static inline const QString hintText =
        QStringLiteral("Click a palette item to see its description and examples first.");
};

} // namespace ostrel
