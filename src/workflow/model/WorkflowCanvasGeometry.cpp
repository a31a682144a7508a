/*
 * Works out where the cards, edges, arrows, branch labels, group frames and Retry scopes of a
 * workflow lie on a canvas whose y grows downwards. The free functions compute a single result
 * straight from nodes, edges and groups, while WorkflowCanvasGeometry applies the same rules to a
 * whole document once and keeps the results. Its constructor fills the card frames and the id
 * lookup first, because edges, group frames, Retry scopes and bounds are then built from them.
 * Given a previous geometry, it takes over what a comparison of the two documents shows to be
 * unchanged, so a rule changed in a free function must stay in step with both the reuse path and
 * the full path.
 */
#include "workflow/model/WorkflowCanvasGeometry.h"

#include "workflow/model/WorkflowStepFamily.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <deque>

namespace ostrel {

namespace {

// The growths apply to each of the four sides, so a group frame is 36 wider and 36 taller than the
// cards it encloses.
constexpr double groupFrameGrowth = 18;
constexpr double groupLabelRoom = 12;
constexpr double retryScopeGrowth = 12;
constexpr double retryAloneGrowth = 6;
constexpr double labelDistance = 44;

QRectF grown(const QRectF& r, double by) { return r.adjusted(-by, -by, by, by); }

// The smallest rectangle holding both; unlike QRectF::united, an empty (zero-sized) operand still
// counts with its position.
QRectF spanned(const QRectF& a, const QRectF& b) {
    // Comparing the sides one by one lets a bare point stretch the result: a box from x 0 to 100
    // and a point at x 300 give a box from 0 to 300.
    const double left = std::min(a.left(), b.left());
    const double top = std::min(a.top(), b.top());
    const double right = std::max(a.right(), b.right());
    const double bottom = std::max(a.bottom(), b.bottom());
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// A cubic curve never leaves the hull of its four control points, so this box holds the whole
// curve without solving for its extremes, though it can be larger than the curve. It starts from
// the first point, since a default rectangle would pull the origin in.
QRectF controlBox(const EdgeShape& shape) {
    const auto pts = shape.points();
    QRectF box(pts[0], QSizeF(0, 0));
    for (const QPointF& p : pts) box = spanned(box, QRectF(p, QSizeF(0, 0)));
    return box;
}

// Per node id, the targets of its outgoing edges in document order.
using Adjacency = QHash<QUuid, QList<QUuid>>;

// A node without outgoing edges gets no key at all. The order within each list matters: a Retry
// node takes its first target as the step it covers.
Adjacency outgoingTargets(const QList<WorkflowEdge>& edges) {
    Adjacency out;
    for (const WorkflowEdge& e : edges) out[e.fromNodeId].append(e.toNodeId);
    return out;
}

// The ids a Retry node covers, or none when it has no outgoing edge.
std::optional<QSet<QUuid>> coveredIds(const WorkflowNode& retry, const Adjacency& adjacency) {
    const auto it = adjacency.constFind(retry.id);
    if (it == adjacency.constEnd() || it->isEmpty()) return std::nullopt;
    // The first outgoing edge in document order picks the covered step, so reordering a Retry
    // node's edges can change its scope. Its other edges count only when the walk below comes back
    // to the Retry node.
    const QUuid attempt = it->first();
    QSet<QUuid> covered{attempt};
    if (retry.config->retryScope == WorkflowRetryScope::immediate) return covered;
    // Breadth first along every edge, whatever its handles: a path back to the Retry node puts
    // the Retry node itself into the set.
    std::deque<QUuid> queue{attempt};
    while (!queue.empty()) {
        const QUuid id = queue.front();
        queue.pop_front();
        const auto next = adjacency.constFind(id);
        if (next == adjacency.constEnd()) continue;
        for (const QUuid& to : *next) {
            // Ids are marked when queued, not when taken out, so each is queued at most once and a
            // loop such as A to B to A ends.
            if (covered.contains(to)) continue;
            covered.insert(to);
            queue.push_back(to);
        }
    }
    return covered;
}

// Walks the cards rather than the ids, so an id that no card has is passed over; the result is
// empty when no card matches.
std::optional<QRectF> framesOf(const QList<WorkflowNode>& nodes, const QSet<QUuid>& ids) {
    std::optional<QRectF> frame;
    for (const WorkflowNode& n : nodes) {
        if (!ids.contains(n.id)) continue;
        frame = frame ? spanned(*frame, nodeFrame(n)) : nodeFrame(n);
    }
    return frame;
}

// Has three outcomes: a Retry node without outgoing edges gets its own card grown by 6, one with
// covered cards gets their common frame grown by 12, and one whose covered ids match no card gets
// nothing.
std::optional<QRectF> retryScopeFrameWith(const WorkflowNode& retry, const QList<WorkflowNode>& nodes,
                                          const Adjacency& adjacency) {
    const auto covered = coveredIds(retry, adjacency);
    if (!covered) return grown(nodeFrame(retry), retryAloneGrowth);
    const auto frame = framesOf(nodes, *covered);
    if (!frame) return std::nullopt;
    return grown(*frame, retryScopeGrowth);
}

// The same cards, by id and kind, in the same order.
bool sameCardsInOrder(const QList<WorkflowNode>& before, const QList<WorkflowNode>& after) {
    // Equal sizes make the index into `before` valid. The kind is compared because branch labels
    // taken over from the previous geometry depend on the source card's kind.
    if (before.size() != after.size()) return false;
    for (qsizetype i = 0; i < after.size(); ++i)
        if (before[i].id != after[i].id || before[i].config->kind != after[i].config->kind) return false;
    return true;
}

// Whether the Retry scopes worked out for `before` take in the same cards in `after`: the edges,
// the cards' ids in order, which cards are Retry nodes and their scope settings decide that.
bool sameRetryCovers(const WorkflowDocument& before, const WorkflowDocument& after) {
    // The edge lists must match in order too, as the first edge of a Retry node decides which step
    // it covers.
    if (before.edges != after.edges || before.nodes.size() != after.nodes.size()) return false;
    for (qsizetype i = 0; i < after.nodes.size(); ++i) {
        const WorkflowNode& b = before.nodes[i];
        const WorkflowNode& a = after.nodes[i];
        // Covers are stored as card indices, so the same ids in another order would make them
        // point at the wrong cards.
        if (b.id != a.id) return false;
        const bool retry = a.config->kind == WorkflowStepKind::retry;
        if (retry != (b.config->kind == WorkflowStepKind::retry)) return false;
        if (retry && a.config->retryScope != b.config->retryScope) return false;
    }
    return true;
}

// Only a source's first two outgoing edges, index 0 and 1, can have a label; a third gets none,
// nor does any edge of a kind without branch labels.
std::optional<EdgeLabel> labelAt(WorkflowStepKind sourceKind, qsizetype index) {
    const auto& labels = stepKindEntry(sourceKind).branchLabels;
    if (!labels || index < 0 || index > 1) return std::nullopt;
    return (*labels)[static_cast<std::size_t>(index)];
}

// Adds room for the label above the frame only. With the topmost card at y 100, the group frame
// starts at 82 and this rectangle at 70.
QRectF groupBoundsContribution(const QRectF& frame) {
    return QRectF(QPointF(frame.left(), frame.top() - groupLabelRoom), frame.bottomRight());
}

} // namespace

double nodeHeight(WorkflowStepKind kind) {
    return stepKindEntry(kind).cardHeight;
}

// The node's position is the card's top left corner. The width is the same for all cards; only the
// height depends on the kind.
QRectF nodeFrame(const WorkflowNode& node) {
    return QRectF(node.position, QSizeF(nodeWidth, nodeHeight(node.config->kind)));
}

QPointF handlePoint(const WorkflowNode& node, HandlePosition handle) {
    const double x = node.position.x();
    const double y = node.position.y();
    const double h = nodeHeight(node.config->kind);
    switch (handle) {
    case HandlePosition::top: return {x + nodeWidth / 2, y};
    case HandlePosition::right: return {x + nodeWidth, y + h / 2};
    case HandlePosition::bottom: return {x + nodeWidth / 2, y + h};
    case HandlePosition::left: return {x, y + h / 2};
    }
    // Reached only by a value that matches none of the cases above.
    return {x, y};
}

// Unit vectors pointing out of the card, so an edge leaves its handle at a right angle to that
// side.
QPointF handleDirection(HandlePosition handle) {
    switch (handle) {
    case HandlePosition::top: return {0, -1};
    case HandlePosition::right: return {1, 0};
    case HandlePosition::bottom: return {0, 1};
    case HandlePosition::left: return {-1, 0};
    }
    return {0, 0};
}

// The distance of each control point from its end: 45% of the straight distance, but at least 40
// so that short edges still bend. Ends 300 across and 400 down are 500 apart and give 225; ends 50
// apart would give 22.5 and get 40.
double EdgeShape::pull() const {
    const QPointF d = end - start;
    return std::max(0.45 * std::hypot(d.x(), d.y()), 40.0);
}

QPointF EdgeShape::control1() const { return start + startDirection * pull(); }
QPointF EdgeShape::control2() const { return end + endDirection * pull(); }

// Must give the same middle points as control1 and control2, because the edge bounds are taken
// from here.
std::array<QPointF, 4> EdgeShape::points() const {
    const double k = pull();
    return {start, start + startDirection * k, end + endDirection * k, end};
}

// Lies straight out from the start handle, not on the curve, so moving only the target card leaves
// the label where it is.
QPointF EdgeShape::labelAnchor() const { return start + startDirection * labelDistance; }

// The tip comes first, then the two base corners. `direction` must have length 1 for the sizes to
// hold: a size of 10 puts the base 10 behind the tip and makes it 11 wide, 5.5 to each side.
std::array<QPointF, 3> EdgeArrow::corners() const {
    const QPointF base = tip - direction * size;
    const double w = 0.55 * size;
    const QPointF perpendicular(-direction.y(), direction.x());
    return {tip, base + perpendicular * w, base - perpendicular * w};
}

// The end direction points away from the target card, so it is negated to make the arrow point
// into the card: at a top handle, (0, -1) becomes (0, 1), downwards.
EdgeArrow EdgeArrow::at(const EdgeShape& edge) { return EdgeArrow{edge.end, -edge.endDirection, standardSize}; }

EdgeShape edgeShape(const WorkflowNode& source, HandlePosition fromHandle, const WorkflowNode& target,
                    HandlePosition toHandle) {
    return EdgeShape{handlePoint(source, fromHandle), handlePoint(target, toHandle), handleDirection(fromHandle),
                     handleDirection(toHandle)};
}

std::optional<QRectF> groupFrame(const WorkflowGroup& group, const QList<WorkflowNode>& nodes) {
    std::optional<QRectF> frame;
    int members = 0;
    for (const WorkflowNode& n : nodes) {
        if (!group.nodeIds.contains(n.id)) continue;
        ++members;
        frame = frame ? spanned(*frame, nodeFrame(n)) : nodeFrame(n);
    }
    // Counts cards found, not ids listed: a group naming three ids of which one exists has no
    // frame. The check also ensures that `frame` is set below.
    if (members < 2) return std::nullopt;
    return grown(*frame, groupFrameGrowth);
}

std::optional<QRectF> retryScopeFrame(const WorkflowNode& retry, const QList<WorkflowNode>& nodes,
                                      const QList<WorkflowEdge>& edges) {
    return retryScopeFrameWith(retry, nodes, outgoingTargets(edges));
}

// Counts the edges of the same source that come before this one in document order. The result is
// empty when the edge is not in the list or does not start at `source`.
std::optional<EdgeLabel> edgeLabel(const WorkflowEdge& edge, const WorkflowNode& source,
                                   const QList<WorkflowEdge>& edges) {
    qsizetype index = 0;
    for (const WorkflowEdge& e : edges) {
        if (e.fromNodeId != source.id) continue;
        if (e.id == edge.id) return labelAt(source.config->kind, index);
        ++index;
    }
    return std::nullopt;
}

std::optional<QRectF> canvasContentBounds(const QList<WorkflowNode>& nodes, const QList<WorkflowEdge>& edges,
                                          const QList<WorkflowGroup>& groups) {
    if (nodes.isEmpty()) return std::nullopt;
    QRectF bounds = nodeFrame(nodes.first());
    for (const WorkflowNode& n : nodes) bounds = spanned(bounds, nodeFrame(n));
    const WorkflowNodeLookup lookup(nodes);
    for (const WorkflowEdge& e : edges) {
        const qsizetype from = lookup.indexOf(e.fromNodeId);
        const qsizetype to = lookup.indexOf(e.toNodeId);
        // An edge with an end that matches no card has no shape and adds nothing.
        if (from < 0 || to < 0) continue;
        bounds = spanned(bounds, controlBox(edgeShape(nodes[from], e.fromHandle, nodes[to], e.toHandle)));
    }
    for (const WorkflowGroup& g : groups) {
        if (const auto frame = groupFrame(g, nodes)) bounds = spanned(bounds, groupBoundsContribution(*frame));
    }
    return bounds;
}

// Measured from the origin, not from the leftmost card, so cards at negative positions do not
// enlarge it. Edges and group frames are not counted.
QSizeF canvasContentSize(const QList<WorkflowNode>& nodes) {
    double width = minimumCanvasContentSize.width();
    double height = minimumCanvasContentSize.height();
    for (const WorkflowNode& n : nodes) {
        width = std::max(width, n.position.x() + nodeWidth + canvasContentMargin);
        height = std::max(height, n.position.y() + nodeHeight(n.config->kind) + canvasContentMargin);
    }
    return {width, height};
}

bool isAsynchronousTrigger(WorkflowStepKind kind) {
    return stepKindEntry(kind).asynchronousTrigger;
}

// The strip is centred on the card's top border, half above it and half inside, and stops short of
// both corners by `inset`.
QRectF AsyncTriggerTopEdge::stripFor(const QRectF& card) {
    return QRectF(card.left() + inset, card.top() - stripHeight / 2, card.width() - 2 * inset, stripHeight);
}

std::array<QPointF, 2> AsyncTriggerTopEdge::horizontalLine(const QRectF& strip) {
    const double y = strip.center().y();
    return {QPointF(strip.left(), y), QPointF(strip.right(), y)};
}

WorkflowNodeLookup::WorkflowNodeLookup(const QList<WorkflowNode>& nodes) {
    m_index.reserve(nodes.size());
    // When two cards share an id, the first one keeps it.
    for (qsizetype i = 0; i < nodes.size(); ++i)
        if (!m_index.contains(nodes[i].id)) m_index.insert(nodes[i].id, i);
}

WorkflowCanvasGeometry::WorkflowCanvasGeometry(WorkflowDocument document)
    : WorkflowCanvasGeometry(std::move(document), nullptr) {}

WorkflowCanvasGeometry::WorkflowCanvasGeometry(WorkflowDocument document, const WorkflowCanvasGeometry* previous)
    : m_document(std::move(document)) {
    const QList<WorkflowNode>& nodes = m_document.nodes;
    const QList<WorkflowEdge>& edges = m_document.edges;

    m_nodeFrames.reserve(nodes.size());
    // Must run before everything below: `stayed` compares these frames with the previous ones, and
    // the scopes and bounds read them.
    for (const WorkflowNode& n : nodes) m_nodeFrames.push_back(nodeFrame(n));

    // A drag moves cards and changes nothing else. With the same cards in the same order, of the
    // same kinds, ids resolve as they did; with the same edges too, every edge keeps its ends and
    // its label, and one whose two cards stayed where they were keeps its shape; a group none of
    // whose cards moved keeps its frame.
    const bool sameCards = previous && sameCardsInOrder(previous->m_document.nodes, nodes);
    m_lookup = sameCards ? previous->m_lookup : WorkflowNodeLookup(nodes);
    const bool sameEdges = sameCards && previous->m_document.edges == edges;
    // Call only when `sameCards` holds; otherwise index i may be another card in `previous`, or be
    // out of range.
    auto stayed = [&](qsizetype i) { return m_nodeFrames[std::size_t(i)] == previous->m_nodeFrames[std::size_t(i)]; };

    if (sameEdges) {
        m_edges = previous->m_edges;
        for (qsizetype i = 0; i < edges.size(); ++i) {
            Edge& item = m_edges[std::size_t(i)];
            // An edge without a shape may have a negative card index, so the shape is tested
            // before `stayed` uses the indices. It stays without one, since the same ids are still
            // missing.
            if (!item.shape || (stayed(item.sourceIndex) && stayed(item.targetIndex))) continue;
            const WorkflowEdge& e = edges[i];
            item.shape = edgeShape(nodes[item.sourceIndex], e.fromHandle, nodes[item.targetIndex], e.toHandle);
            // The bounds are derived from the shape and must be renewed with it; the indices and
            // the label carry over.
            item.bounds = controlBox(*item.shape);
        }
    } else {
        // Each edge's place among its source's outgoing edges numbers its branch label.
        QHash<QUuid, qsizetype> outgoingSeen;
        m_edges.reserve(edges.size());
        for (const WorkflowEdge& e : edges) {
            Edge item;
            // Counted before the ends are looked up, so an edge whose target is missing still uses
            // up a place, as in edgeLabel: if the first edge is such a one, the second still gets
            // label 1.
            const qsizetype place = outgoingSeen[e.fromNodeId]++;
            item.sourceIndex = m_lookup.indexOf(e.fromNodeId);
            item.targetIndex = m_lookup.indexOf(e.toNodeId);
            if (item.sourceIndex >= 0 && item.targetIndex >= 0) {
                const WorkflowNode& source = nodes[item.sourceIndex];
                item.shape = edgeShape(source, e.fromHandle, nodes[item.targetIndex], e.toHandle);
                item.bounds = controlBox(*item.shape);
                item.label = labelAt(source.config->kind, place);
            }
            // Added even without a shape, so that index i here is edge i of the document, which
            // the reuse path above relies on.
            m_edges.push_back(std::move(item));
        }
    }

    m_groupFrames.reserve(m_document.groups.size());
    // The edges need not match here, as a group frame depends on the cards alone.
    if (sameCards && previous->m_document.groups == m_document.groups) {
        // Finding a group's cards asks every card whether it is one of them.
        QSet<QUuid> moved;
        for (qsizetype i = 0; i < nodes.size(); ++i)
            if (!stayed(i)) moved.insert(nodes[i].id);
        for (qsizetype k = 0; k < m_document.groups.size(); ++k) {
            const WorkflowGroup& g = m_document.groups[k];
            const bool still = std::none_of(g.nodeIds.cbegin(), g.nodeIds.cend(),
                                            [&](const QUuid& id) { return moved.contains(id); });
            // The entry taken over may be empty: a group with fewer than two cards still has fewer
            // than two.
            m_groupFrames.push_back(still ? previous->m_groupFrames[std::size_t(k)] : groupFrame(g, nodes));
        }
    } else {
        for (const WorkflowGroup& g : m_document.groups) m_groupFrames.push_back(groupFrame(g, nodes));
    }

    // Tested apart from `sameCards`: a card changing between two kinds other than Retry leaves the
    // covers valid, as they hold indices and no positions.
    if (previous && previous->m_retryCovers && sameRetryCovers(previous->m_document, m_document)) {
        m_retryCovers = previous->m_retryCovers;
    } else {
        auto covers = std::make_shared<RetryCovers>();
        const Adjacency adjacency = outgoingTargets(edges);
        for (qsizetype i = 0; i < nodes.size(); ++i) {
            if (nodes[i].config->kind != WorkflowStepKind::retry) continue;
            RetryCover cover{i, false, {}};
            if (const auto ids = coveredIds(nodes[i], adjacency)) {
                for (qsizetype k = 0; k < nodes.size(); ++k)
                    if (ids->contains(nodes[k].id)) cover.covered.push_back(k);
            } else {
                // Kept apart from an empty `covered` list, which means that there is an outgoing
                // edge but no card at its end.
                cover.alone = true;
            }
            covers->push_back(std::move(cover));
        }
        // Later geometries may share this list, so it must not change once stored.
        m_retryCovers = std::move(covers);
    }
    // As retryScopeFrame frames them, from this version's card frames.
    for (const RetryCover& cover : *m_retryCovers) {
        if (cover.alone) {
            m_retryScopes.push_back(RetryScope{cover.nodeIndex, grown(m_nodeFrames[cover.nodeIndex], retryAloneGrowth)});
            continue;
        }
        // Such a Retry node gets no entry, so the scopes do not line up with the covers by index;
        // use `nodeIndex` to find the card.
        if (cover.covered.empty()) continue;
        QRectF frame = m_nodeFrames[cover.covered.front()];
        for (std::size_t k = 1; k < cover.covered.size(); ++k) frame = spanned(frame, m_nodeFrames[cover.covered[k]]);
        m_retryScopes.push_back(RetryScope{cover.nodeIndex, grown(frame, retryScopeGrowth)});
    }

    // Follows canvasContentBounds but uses the stored frames and edge boxes. Retry scopes are not
    // counted in either, and without cards the bounds stay unset.
    if (!nodes.isEmpty()) {
        QRectF bounds = m_nodeFrames.front();
        for (const QRectF& f : m_nodeFrames) bounds = spanned(bounds, f);
        for (const Edge& e : m_edges)
            if (e.shape) bounds = spanned(bounds, e.bounds);
        for (const auto& frame : m_groupFrames)
            if (frame) bounds = spanned(bounds, groupBoundsContribution(*frame));
        m_contentBounds = bounds;
    }
    m_contentSize = canvasContentSize(nodes);
}

// The pointer leads into this object's own document, so it must not outlive the geometry. It is
// null for an unknown id.
const WorkflowNode* WorkflowCanvasGeometry::node(const QUuid& id) const {
    const qsizetype i = m_lookup.indexOf(id);
    return i < 0 ? nullptr : &m_document.nodes[i];
}

} // namespace ostrel
