#pragma once

// Where every part of a drawn workflow lies, in canvas points: node cards, their four handles,
// edge curves with their arrow heads and branch labels, group frames, the frame around what a
// Retry node covers, and the bounds of a whole drawing. The live canvas, its minimap, the PNG
// snapshot and the replay video all place things with these functions, so the four pictures of
// one document agree to the point.
//
// Canvas coordinates: the origin is the top-left corner of the canvas content, y grows downwards,
// and a node's `position` is the top-left corner of its card. Nothing here is scaled by a zoom.
//
// Pure functions of document values, Qt Core only: no drawing library, no state, no failure.
// A document may name nodes that are gone (edges, groups) and may even hold two nodes with one id
// (a hand-edited file); an id always resolves to the first node that carries it, in document
// order, and nothing here stops on such input.
//
// `WorkflowCanvasGeometry` computes everything once for one document value: a drawing that is
// repainted many times per edit builds it once per document version and reads it from then on.

#include "workflow/model/WorkflowDocument.h"
#include "workflow/model/WorkflowStepFamily.h"
#include "workflow/model/WorkflowStepKind.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace ostrel {

// Every card is this wide.
inline constexpr double nodeWidth = 200;
// The card height of a kind: 74, 94, 112, 124 or 134.
double nodeHeight(WorkflowStepKind kind);
// The card: position and size.
QRectF nodeFrame(const WorkflowNode& node);

QPointF handlePoint(const WorkflowNode& node, HandlePosition handle);
// The handle's outward unit vector: top (0, -1), right (1, 0), bottom (0, 1), left (-1, 0).
QPointF handleDirection(HandlePosition handle);

// One edge's curve: a cubic Bézier that leaves `start` along `startDirection` and enters `end`
// against `endDirection`, pulled out by 0.45 of the straight distance (at least 40 points).
struct EdgeShape {
    QPointF start;
    QPointF end;
    QPointF startDirection;
    QPointF endDirection;

    double pull() const;
    QPointF control1() const;
    QPointF control2() const;
    // start, control1, control2, end: the curve lies inside their bounding box.
    std::array<QPointF, 4> points() const;
    // Where a branch label chip is centred: 44 points out from the start along its direction.
    QPointF labelAnchor() const;

    friend bool operator==(const EdgeShape&, const EdgeShape&) = default;
};

// The triangular head at an edge's end: `direction` is the unit vector the tip points along.
struct EdgeArrow {
    static constexpr double standardSize = 9;

    QPointF tip;
    QPointF direction;
    double size = standardSize;

    // tip, then the two base corners (the head is `size` long and 1.1 × `size` wide).
    std::array<QPointF, 3> corners() const;
    // The head drawn at the end of `edge`, pointing into the target handle.
    static EdgeArrow at(const EdgeShape& edge);
};

// The shape of an edge from the source node's `fromHandle` to the target node's `toHandle`.
EdgeShape edgeShape(const WorkflowNode& source, HandlePosition fromHandle, const WorkflowNode& target,
                    HandlePosition toHandle);

// The union of the members' cards grown by 18 on every side; none with fewer than two members
// in `nodes` (ids that name no node are ignored).
std::optional<QRectF> groupFrame(const WorkflowGroup& group, const QList<WorkflowNode>& nodes);

// The frame around the nodes a Retry node covers: its attempt branch (the target of its first
// outgoing edge) alone when its scope is immediate, or everything reachable from there when it
// is downstream, grown by 12; the Retry node's own card grown by 6 when it has no outgoing edge;
// none when the covered nodes are all gone.
std::optional<QRectF> retryScopeFrame(const WorkflowNode& retry, const QList<WorkflowNode>& nodes,
                                      const QList<WorkflowEdge>& edges);

// The label of the `edge`'s place among `source`'s outgoing edges: "loop"/"exit" (Repeat),
// "try"/"catch" (Try / Catch), "true"/"false" (If), "try"/"give up" (Retry) for the first two;
// none for any other kind or place, or for an edge not leaving `source`.
std::optional<EdgeLabel> edgeLabel(const WorkflowEdge& edge, const WorkflowNode& source,
                                   const QList<WorkflowEdge>& edges);

// The bounds of everything a drawing of the document shows: cards, edge curves (their control
// boxes) and group frames with the 12 points above each that its label chip needs. None without
// nodes. Callers add their own margin.
std::optional<QRectF> canvasContentBounds(const QList<WorkflowNode>& nodes, const QList<WorkflowEdge>& edges,
                                          const QList<WorkflowGroup>& groups);

// The scrollable size of the live canvas: at least 4000 × 3000, and 600 beyond the right and the
// bottom edge of the furthest card.
inline constexpr QSizeF minimumCanvasContentSize{4000, 3000};
inline constexpr double canvasContentMargin = 600;
QSizeF canvasContentSize(const QList<WorkflowNode>& nodes);

// The kinds that wait for an outside event; their live cards carry a dashed top edge.
bool isAsynchronousTrigger(WorkflowStepKind kind);

// The dashed top edge of an asynchronous trigger's card: a horizontal line through the middle of
// a strip 2 points high, inset 8 on the left and right of the card's top edge, stroked in the
// kind's tint at 0.85 opacity, 1.6 wide, butt caps, dashes [3.5, 3] from phase 0.
struct AsyncTriggerTopEdge {
    static constexpr double stripHeight = 2;
    static constexpr double inset = 8;
    static constexpr double lineWidth = 1.6;
    static constexpr double opacity = 0.85;
    static constexpr std::array<double, 2> dashes{3.5, 3};

    // The strip over `card`'s top edge, centred on it.
    static QRectF stripFor(const QRectF& card);
    // The line in a strip: from (minX, midY) to (maxX, midY).
    static std::array<QPointF, 2> horizontalLine(const QRectF& strip);
};

// Resolves node ids to the first node with that id, in document order. Built once per document.
class WorkflowNodeLookup {
public:
    WorkflowNodeLookup() = default;
    explicit WorkflowNodeLookup(const QList<WorkflowNode>& nodes);

    // Index into the node list the lookup was built from; -1 when no node has the id.
    qsizetype indexOf(const QUuid& id) const { return m_index.value(id, -1); }
    bool contains(const QUuid& id) const { return m_index.contains(id); }

private:
    QHash<QUuid, qsizetype> m_index;
};

// Everything above, computed once for one document, in document order.
class WorkflowCanvasGeometry {
public:
    struct Edge {
        qsizetype sourceIndex = -1; // into the document's nodes
        qsizetype targetIndex = -1;
        std::optional<EdgeShape> shape; // none: an end names no node, and nothing is drawn
        std::optional<EdgeLabel> label;
        // The curve's control box (start, controls, end); empty without a shape.
        QRectF bounds;
    };
    struct RetryScope {
        qsizetype nodeIndex = -1;
        QRectF frame;
    };

    WorkflowCanvasGeometry() = default;
    explicit WorkflowCanvasGeometry(WorkflowDocument document);
    // `previous`, the geometry of an earlier version, lends which cards each Retry node's scope
    // takes in when the edges, the cards' ids and the Retry nodes' settings are as they were: a
    // drag moves cards only, and following every edge from each Retry node again on every move
    // costs more than the rest of the geometry. With the same cards (ids and kinds) in the same
    // order it lends the lookup too, and the edges and group frames of cards that did not move.
    WorkflowCanvasGeometry(WorkflowDocument document, const WorkflowCanvasGeometry* previous);

    const WorkflowDocument& document() const { return m_document; }
    const WorkflowNodeLookup& lookup() const { return m_lookup; }
    // The first node with `id`, or null.
    const WorkflowNode* node(const QUuid& id) const;

    // One entry per node, edge and group of the document, in its order.
    const std::vector<QRectF>& nodeFrames() const { return m_nodeFrames; }
    const std::vector<Edge>& edges() const { return m_edges; }
    const std::vector<std::optional<QRectF>>& groupFrames() const { return m_groupFrames; }
    // One entry per Retry node that has a scope frame, in document order.
    const std::vector<RetryScope>& retryScopes() const { return m_retryScopes; }

    const std::optional<QRectF>& contentBounds() const { return m_contentBounds; }
    QSizeF contentSize() const { return m_contentSize; }

private:
    // The cards a Retry node's scope takes in, by index in document order; `alone` when the node
    // has no outgoing edge and frames only itself.
    struct RetryCover {
        qsizetype nodeIndex = -1;
        bool alone = false;
        std::vector<qsizetype> covered;
    };
    using RetryCovers = std::vector<RetryCover>;

    WorkflowDocument m_document;
    WorkflowNodeLookup m_lookup;
    // Shared with later geometries whose covers are unchanged; never changed once made.
    std::shared_ptr<const RetryCovers> m_retryCovers;
    std::vector<QRectF> m_nodeFrames;
    std::vector<Edge> m_edges;
    std::vector<std::optional<QRectF>> m_groupFrames;
    std::vector<RetryScope> m_retryScopes;
    std::optional<QRectF> m_contentBounds;
    QSizeF m_contentSize;
};

} // namespace ostrel
