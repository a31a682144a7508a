#include "ui/canvas/CanvasFrame.h"
#include "ui/canvas/CanvasFrameParts.h"

#include "ui/canvas/CanvasBackground.h"
#include "ui/canvas/CanvasViewport.h"
#include "ui/canvas/WorkflowNodeCard.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/SymbolImage.h"
#include "ui/render/LookKey.h"

#include <QFontMetricsF>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace ostrel {

namespace {

constexpr double hintMaxWidth = 340;
// The narrowest canvas the editor leaves (its least width, less a scroll bar) shows canvas points
// 0 to about 460 at 100 %: the card, centred at x 360, wraps its lines to stay within it, so that
// it shows whole in the smallest window.
constexpr double hintVisibleRight = 460;
constexpr double hintPadding = 20;
constexpr double hintSpacing = 10;
const QPointF hintCentre(360, 220);

// Whether `p` lies inside `r` with corners rounded by `radius`.
bool roundedRectContains(const QRectF& r, double radius, QPointF p) {
    if (!r.contains(p)) return false;
    const double rad = std::min({radius, r.width() / 2, r.height() / 2});
    const double cx = std::clamp(p.x(), r.left() + rad, r.right() - rad);
    const double cy = std::clamp(p.y(), r.top() + rad, r.bottom() - rad);
    const double dx = p.x() - cx, dy = p.y() - cy;
    return dx * dx + dy * dy <= rad * rad;
}

QPointF bezierAt(const std::array<QPointF, 4>& c, double t) {
    const double u = 1 - t;
    return c[0] * (u * u * u) + c[1] * (3 * u * u * t) + c[2] * (3 * u * t * t) + c[3] * (t * t * t);
}

double length(QPointF v) { return std::hypot(v.x(), v.y()); }

} // namespace

namespace frameparts {

QFont hintHeadlineFont() { return canvasFont(14, QFont::DemiBold); }
QFont hintTextFont() { return canvasFont(11); }

HintLayout hintLayout() {
    const double symbolSide = SymbolImage::sideFor(36);
    const QFontMetricsF headline(hintHeadlineFont());
    const QFontMetricsF text(hintTextFont());
    const double inner = std::min(hintMaxWidth, 2 * (hintVisibleRight - hintCentre.x())) - 2 * hintPadding;
    const QRectF headlineBox =
        headline.boundingRect(QRectF(0, 0, inner, 1e6), Qt::AlignHCenter | Qt::TextWordWrap, CanvasFramePainter::hintHeadline);
    const QRectF textBox =
        text.boundingRect(QRectF(0, 0, inner, 1e6), Qt::AlignHCenter | Qt::TextWordWrap, CanvasFramePainter::hintText);
    const double contentWidth = std::min(inner, std::max({symbolSide, headlineBox.width(), textBox.width()}));
    const double width = contentWidth + 2 * hintPadding;
    const double height =
        2 * hintPadding + symbolSide + hintSpacing + headlineBox.height() + hintSpacing + textBox.height();
    HintLayout l;
    l.card = QRectF(0, 0, width, height);
    l.card.moveCenter(hintCentre);
    double y = l.card.top() + hintPadding;
    const double left = l.card.left() + hintPadding;
    l.symbol = QRectF(l.card.center().x() - symbolSide / 2, y, symbolSide, symbolSide);
    y += symbolSide + hintSpacing;
    l.headline = QRectF(left, y, contentWidth, headlineBox.height());
    y += headlineBox.height() + hintSpacing;
    l.text = QRectF(left, y, contentWidth, textBox.height());
    return l;
}

const HintLayout& cachedHintLayout() {
    static const HintLayout layout = hintLayout();
    return layout;
}

} // namespace frameparts

namespace {

double groupTextWidth(const QString& text) {
    // Snapshot painters build their drawing on worker threads while the canvas builds its own on
    // the GUI thread: the table is shared under a lock.
    static std::mutex lock;
    static QHash<QString, double> widths;
    const std::lock_guard<std::mutex> guard(lock);
    auto it = widths.constFind(text);
    if (it != widths.constEnd()) return *it;
    const double w = QFontMetricsF(groupChipFont()).horizontalAdvance(text);
    if (widths.size() < 4096) widths.insert(text, w);
    return w;
}

// The control points of the part of a cubic between t0 and t1.
std::array<QPointF, 4> subCurve(const std::array<QPointF, 4>& c, double t0, double t1) {
    auto derivative = [&](double t) {
        const double u = 1 - t;
        return (c[1] - c[0]) * (3 * u * u) + (c[2] - c[1]) * (6 * u * t) + (c[3] - c[2]) * (3 * t * t);
    };
    const QPointF p0 = bezierAt(c, t0), p3 = bezierAt(c, t1);
    const double h = (t1 - t0) / 3;
    return {p0, p0 + derivative(t0) * h, p3 - derivative(t1) * h, p3};
}

// The pieces a curve is cut into where only some of it is wanted.
constexpr int pieces = 48;

QRectF boxOf(const std::array<QPointF, 4>& c) {
    double left = c[0].x(), right = left, top = c[0].y(), bottom = top;
    for (const QPointF& p : c) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

} // namespace

namespace frameparts {

// The parts of an edge's curve that can show in `area`: the same curve, cut into pieces, keeping
// the runs of pieces that reach into it. Stroking only those costs what is seen, not the whole
// length of a curve that crosses the document; the cut ends lie outside `area`.
QPainterPath visiblePart(const EdgeShape& shape, const QRectF& area) {
    const auto c = shape.points();
    QPainterPath path;
    bool open = false;
    for (int i = 0; i < pieces; ++i) {
        const auto piece = subCurve(c, double(i) / pieces, double(i + 1) / pieces);
        if (!rectsMeet(boxOf(piece), area)) {
            open = false;
            continue;
        }
        if (!open) path.moveTo(piece[0]);
        path.cubicTo(piece[1], piece[2], piece[3]);
        open = true;
    }
    return path;
}

} // namespace frameparts

namespace {

// Whether an edge's curve runs back over itself within its own width: its end lies behind the
// way it leaves and behind the way it arrives (a card in line behind its source, on the same row
// or column, or nearly), and its control points lie within the widest edge's stroke of the line
// between its ends. Stroked whole, such a curve defeats the raster engine's stroker: the offset of
// a long run back flips from one side of the curve to the other, and what shows is a faint sliver
// that twists across the line, or nothing, for much of the edge. Stroked in the pieces the tiles
// of a long edge use, it is the band it is, and the same however it is painted.
bool runsBackOverItself(const EdgeShape& shape) {
    const QPointF chord = shape.end - shape.start;
    if (QPointF::dotProduct(chord, shape.startDirection) >= 0 || QPointF::dotProduct(chord, shape.endDirection) <= 0)
        return false;
    static const double widest = std::max({edgeStyle(EdgeStyleKind::plain, ColorScheme::light).width,
                                           edgeStyle(EdgeStyleKind::traversed, ColorScheme::light).width,
                                           edgeStyle(EdgeStyleKind::selected, ColorScheme::light).width});
    const double reach = widest * std::hypot(chord.x(), chord.y());
    const auto c = shape.points();
    for (const QPointF& p : {c[1], c[2]}) {
        const QPointF d = p - shape.start;
        if (std::abs(d.x() * chord.y() - d.y() * chord.x()) > reach) return false;
    }
    return true;
}

// The area a curve stroked in a style covers.
QPainterPath outlineOf(const QPainterPath& curve, EdgeStyleKind style) {
    QPainterPathStroker stroker;
    stroker.setWidth(edgeStyle(style, ColorScheme::light).width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::MiterJoin);
    stroker.setMiterLimit(10);
    return stroker.createStroke(curve);
}

// The boxes of the pieces visiblePart cuts a curve into.
std::vector<QRectF> pieceBoxesOf(const EdgeShape& shape) {
    std::vector<QRectF> boxes;
    boxes.reserve(pieces);
    const auto c = shape.points();
    for (int i = 0; i < pieces; ++i) boxes.push_back(boxOf(subCurve(c, double(i) / pieces, double(i + 1) / pieces)));
    return boxes;
}

// Beyond this a box of the whole edge would mostly cover what the edge leaves alone.
constexpr double longEdge = 600;

} // namespace

namespace frameparts {

// Where a long edge may show within `area`, as a few boxes: each piece of its curve (the pieces
// visiblePart keeps) and its head, grown by what a stroke and its antialiased rim reach beyond
// them at the smallest scale that tiles. `kept`: the pieces' boxes, when the drawing keeps them.
std::vector<QRectF> longEdgeCover(const EdgeShape& shape, const std::vector<QRectF>* kept, const QRectF& arrow,
                                  const QRectF& area) {
    constexpr double rim = 4;
    std::vector<QRectF> boxes;
    auto add = [&](const QRectF& box) {
        const QRectF grown = box.adjusted(-rim, -rim, rim, rim);
        if (rectsMeet(grown, area)) boxes.push_back(grown.intersected(area));
    };
    if (kept) {
        for (const QRectF& box : *kept) add(box);
    } else {
        for (const QRectF& box : pieceBoxesOf(shape)) add(box);
    }
    add(arrow);
    return boxes;
}

} // namespace frameparts

namespace {

// Where a shape drawn over a frame along its outline (a dashed border, a fill with rounded corners)
// paints otherwise once the frame is `b` instead of `a`: near either outline (`rim` points inside,
// 2 outside), and what only one of the two frames covers. Inside both and away from their outlines
// a fill blends the same pixels, and a border draws none: that is left out, however large.
void appendFrameChange(std::vector<QRectF>& areas, const QRectF& a, const QRectF& b, double rim) {
    constexpr double out = 2;
    const QRectF all = a.united(b).adjusted(-out, -out, out, out);
    const double left = std::max(a.left(), b.left()) + rim;
    const double right = std::min(a.right(), b.right()) - rim;
    const double top = std::max(a.top(), b.top()) + rim;
    const double bottom = std::min(a.bottom(), b.bottom()) - rim;
    if (left >= right || top >= bottom) {
        areas.push_back(all);
        return;
    }
    areas.emplace_back(all.topLeft(), QPointF(all.right(), top));
    areas.emplace_back(QPointF(all.left(), bottom), all.bottomRight());
    areas.emplace_back(QPointF(all.left(), top), QPointF(left, bottom));
    areas.emplace_back(QPointF(right, top), QPointF(all.right(), bottom));
}

// How far in from a frame a group's or a retry scope's drawing may change pixels when the frame
// changes: its rounded corners, its outline's width and antialiased rim, and the band along the
// outline where the retry washes (above) fill rather than copy, two device pixels more at the
// smallest zoom.
constexpr double washMargin = 2 / CanvasZoom::minimum + 1;
constexpr double groupRim = 16 + washMargin;
constexpr double retryRim = retryScopeCornerRadius + retryScopeOutlineWidth + 0.5 + washMargin;

// What names an edge's curve picture, as a look key: its ends and directions from its paint
// corner, and where that corner lies when the curve runs back over itself (the stroker's outline
// at its turns follows where they lie, so no other edge draws it alike).
struct EdgeCurveShape {
    QPointF start, end, startDirection, endDirection;
    std::optional<QPointF> placedAt;
};

} // namespace

// ---- CanvasDocumentDrawing ---------------------------------------------------------------------

CanvasDocumentDrawing::CanvasDocumentDrawing(WorkflowDocument document, const CanvasDocumentDrawing* previous)
    : m_geometry(std::move(document), previous ? &previous->m_geometry : nullptr) {
    const auto& edges = m_geometry.edges();
    // A handful of label texts recur on every branching node, and in every version: measuring one
    // asks the font system, so the sizes carry over from the previous drawing.
    if (previous) {
        m_chipSizes = previous->m_chipSizes;
        m_badgeSizes = previous->m_badgeSizes;
    }
    if (previous && previous->m_edges.size() != edges.size()) previous = nullptr;
    if (previous) {
        // A move changes a few edges of many: the others keep their curves, and what the previous
        // drawing made of them on first use. Copied whole, then the changed ones made anew.
        m_edges = previous->m_edges;
        m_polylines = previous->m_polylines;
        m_outlines = previous->m_outlines;
        m_cornerPaths = previous->m_cornerPaths;
    } else {
        m_edges.resize(edges.size());
        m_polylines.resize(edges.size());
    }
    QHash<QString, QSizeF>& chipSizes = m_chipSizes;
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const auto& g = edges[i];
        if (previous) {
            const auto& before = previous->m_geometry.edges()[i];
            if (g.shape && before.shape == g.shape && before.label == g.label) continue;
            m_edges[i] = Edge();
            m_polylines[i].clear();
            for (std::size_t style = 0; style < m_outlines.size(); ++style) {
                if (i < m_outlines[style].size()) m_outlines[style][i] = QPainterPath();
                if (i < m_cornerPaths[style].size()) m_cornerPaths[style][i] = CornerPaths();
            }
        }
        if (!g.shape) continue;
        Edge& e = m_edges[i];
        e.runsBack = runsBackOverItself(*g.shape);
        e.curve = e.runsBack ? visiblePart(*g.shape, boxOf(g.shape->points())) : edgePath(*g.shape);
        e.arrow = arrowPath(EdgeArrow::at(*g.shape));
        e.arrowBounds = e.arrow.boundingRect();
        e.paintBounds = g.bounds.adjusted(-10, -10, 10, 10);
        const EdgeShape moved = shapeFromCorner(*g.shape, e.paintBounds.topLeft());
        appendLookBytes(e.pictureKey,
                        EdgeCurveShape{moved.start, moved.end, moved.startDirection, moved.endDirection,
                                       e.runsBack ? std::optional(e.paintBounds.topLeft()) : std::nullopt});
        if (e.paintBounds.width() >= longEdge || e.paintBounds.height() >= longEdge)
            e.pieceBoxes = std::make_shared<const std::vector<QRectF>>(pieceBoxesOf(*g.shape));
        if (g.label) {
            auto size = chipSizes.constFind(g.label->text);
            if (size == chipSizes.constEnd())
                size = chipSizes.insert(g.label->text, edgeLabelChipRect(g.label->text, {0, 0}).size());
            e.labelChip = QRectF(QPointF(0, 0), *size);
            e.labelChip.moveCenter(g.shape->labelAnchor());
        }
    }
    const auto& nodes = m_geometry.document().nodes;
    for (const auto& scope : m_geometry.retryScopes()) {
        const QString text = retryBadgeText(nodes[scope.nodeIndex].config->retryTimes);
        // Measuring a badge's text asks the font system; its size carries over as chips' do.
        auto size = m_badgeSizes.constFind(text);
        if (size == m_badgeSizes.constEnd()) size = m_badgeSizes.insert(text, retryBadgeRect(QRectF(), text).size());
        m_retryBadges.push_back(RetryBadge{text, retryBadgeRect(scope.frame, *size)});
    }
    for (const WorkflowGroup& g : m_geometry.document().groups)
        m_groupLabelWidths.push_back(g.label.isEmpty() ? 0.0 : groupTextWidth(g.label));
}

const QPainterPath& CanvasDocumentDrawing::strokeOutline(qsizetype index, EdgeStyleKind style) const {
    auto& outlines = m_outlines[std::size_t(style)];
    if (outlines.empty()) outlines.resize(m_edges.size());
    QPainterPath& outline = outlines[index];
    if (outline.isEmpty() && !m_edges[index].curve.isEmpty()) outline = outlineOf(m_edges[index].curve, style);
    return outline;
}

EdgeShape CanvasDocumentDrawing::shapeFromCorner(const EdgeShape& shape, QPointF corner) {
    return EdgeShape{shape.start - corner, shape.end - corner, shape.startDirection, shape.endDirection};
}

const CanvasDocumentDrawing::CornerPaths& CanvasDocumentDrawing::cornerPaths(qsizetype index, EdgeStyleKind style) const {
    auto& all = m_cornerPaths[std::size_t(style)];
    if (all.empty()) all.resize(m_edges.size());
    CornerPaths& paths = all[std::size_t(index)];
    const auto& shape = m_geometry.edges()[std::size_t(index)].shape;
    if (paths.outline.isEmpty() && shape) {
        const Edge& e = m_edges[std::size_t(index)];
        const QPointF corner = e.paintBounds.topLeft();
        const EdgeShape moved = shapeFromCorner(*shape, corner);
        paths.outline = e.runsBack ? outlineOf(e.curve, style).translated(-corner) : outlineOf(edgePath(moved), style);
        paths.arrow = arrowPath(EdgeArrow::at(moved));
    }
    return paths;
}

QPainterPath CanvasDocumentDrawing::visibleCurve(qsizetype index, const QRectF& area) const {
    const auto& shape = m_geometry.edges()[size_t(index)].shape;
    return shape ? visiblePart(*shape, area) : QPainterPath();
}

void CanvasDocumentDrawing::appendCover(qsizetype index, std::vector<QRectF>& boxes) const {
    const Edge& e = m_edges[std::size_t(index)];
    const auto& shape = m_geometry.edges()[std::size_t(index)].shape;
    if (!e.labelChip.isEmpty()) boxes.push_back(e.labelChip.adjusted(-2, -2, 2, 2));
    if (!shape) return;
    if (!e.pieceBoxes) {
        boxes.push_back(e.paintBounds);
        return;
    }
    // The round caps, the stroke's half width and its antialiased rim reach 3 points beyond the
    // curve; the head is covered on its own.
    for (const QRectF& box : *e.pieceBoxes) boxes.push_back(box.adjusted(-3, -3, 3, 3));
    boxes.push_back(e.arrowBounds.adjusted(-2, -2, 2, 2));
}

bool CanvasDocumentDrawing::coverMeets(qsizetype index, const QRectF& area) const {
    // What appendCover gives, tried box by box.
    const Edge& e = m_edges[std::size_t(index)];
    if (!e.labelChip.isEmpty() && rectsMeet(e.labelChip.adjusted(-2, -2, 2, 2), area)) return true;
    if (!m_geometry.edges()[std::size_t(index)].shape) return false;
    if (!e.pieceBoxes) return rectsMeet(e.paintBounds, area);
    for (const QRectF& box : *e.pieceBoxes)
        if (rectsMeet(box.adjusted(-3, -3, 3, 3), area)) return true;
    return rectsMeet(e.arrowBounds.adjusted(-2, -2, 2, 2), area);
}

const std::vector<QPointF>& CanvasDocumentDrawing::polyline(qsizetype index) const {
    std::vector<QPointF>& line = m_polylines[index];
    if (!line.empty()) return line;
    const auto& shape = m_geometry.edges()[index].shape;
    const auto c = shape->points();
    const double span = length(c[1] - c[0]) + length(c[2] - c[1]) + length(c[3] - c[2]);
    const int segments = std::clamp(int(std::ceil(span / 4)), 8, 512);
    line.reserve(segments + 1);
    for (int i = 0; i <= segments; ++i) line.push_back(bezierAt(c, double(i) / segments));
    return line;
}

bool CanvasDocumentDrawing::edgeBandContains(qsizetype index, QPointF point) const {
    if (index < 0 || std::size_t(index) >= m_edges.size()) return false;
    const auto& g = m_geometry.edges()[index];
    if (!g.shape) return false;
    const double r = edgeBandHalfWidth;
    if (!g.bounds.adjusted(-r, -r, r, r).contains(point)) return false;
    const std::vector<QPointF>& line = polyline(index);
    // The nearest point of the curve, and whether it is one of the two ends.
    double best = std::numeric_limits<double>::infinity();
    enum class End { none, start, finish } nearestEnd = End::none;
    const std::size_t last = line.size() - 2;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const QPointF a = line[i], b = line[i + 1];
        const QPointF ab = b - a;
        const double len2 = QPointF::dotProduct(ab, ab);
        const double t = len2 > 0 ? std::clamp(QPointF::dotProduct(point - a, ab) / len2, 0.0, 1.0) : 0.0;
        const QPointF d = point - (a + ab * t);
        const double dist2 = QPointF::dotProduct(d, d);
        if (dist2 >= best) continue;
        best = dist2;
        nearestEnd = (i == 0 && t <= 0) ? End::start : (i == last && t >= 1) ? End::finish : End::none;
    }
    if (best > r * r) return false;
    // The band ends flat: nothing behind the start handle or past the end handle belongs to it.
    const EdgeShape& shape = *g.shape;
    if (nearestEnd == End::start && QPointF::dotProduct(point - shape.start, shape.startDirection) < 0) return false;
    if (nearestEnd == End::finish && QPointF::dotProduct(point - shape.end, shape.endDirection) < 0) return false;
    return true;
}

// ---- CanvasFrame -------------------------------------------------------------------------------

QRectF CanvasFrame::hintRect() { return cachedHintLayout().card; }

CanvasFrame::CanvasFrame(CanvasDocumentDrawingPtr drawing, CanvasFrameState state)
    : m_drawing(std::move(drawing)), m_state(std::move(state)) {
    const WorkflowCanvasGeometry& geometry = m_drawing->geometry();
    const WorkflowDocument& doc = geometry.document();
    const bool locked = m_state.locked;

    const auto& groupFrames = geometry.groupFrames();
    for (qsizetype i = 0; i < doc.groups.size(); ++i) {
        if (!groupFrames[i]) continue;
        const WorkflowGroup& g = doc.groups[i];
        GroupItem item{i, g.id, *groupFrames[i], std::nullopt, {}};
        double width = 0;
        if (m_state.editingGroupId == g.id) {
            item.chip = GroupChipLook::editing;
            width = groupFieldWidth;
        } else if (!g.label.isEmpty()) {
            item.chip = GroupChipLook::label;
            width = m_drawing->groupLabelWidths()[i];
        } else if (!locked) {
            item.chip = GroupChipLook::placeholder;
            width = groupTextWidth(groupPlaceholderText);
        }
        if (item.chip) item.chipRect = groupChipRect(item.frame, width);
        m_groups.push_back(item);
    }

    for (qsizetype i = 0; i < qsizetype(geometry.retryScopes().size()); ++i)
        m_retryScopes.push_back(RetryItem{i, geometry.retryScopes()[i].frame});

    for (qsizetype i = 0; i < doc.edges.size(); ++i) {
        if (!geometry.edges()[i].shape) continue;
        const QUuid& id = doc.edges[i].id;
        EdgeStyleKind style = EdgeStyleKind::plain;
        if (m_state.selectedEdges.contains(id)) style = EdgeStyleKind::selected;
        else if (m_state.traversedEdges.contains(id)) style = EdgeStyleKind::traversed;
        const WorkflowEdge& edge = doc.edges[i];
        const bool moving = !m_state.movingNodes.isEmpty() && (m_state.movingNodes.contains(edge.fromNodeId) ||
                                                                m_state.movingNodes.contains(edge.toNodeId));
        m_edges.push_back(EdgeItem{i, id, style, moving});
    }

    m_nodes.reserve(doc.nodes.size());
    for (qsizetype i = 0; i < doc.nodes.size(); ++i) {
        const WorkflowNode& n = doc.nodes[i];
        NodeItem item{i, n.id, geometry.nodeFrames()[i], {}, {}};
        item.state.selected = m_state.selectedNodes.contains(n.id);
        item.state.running = m_state.activeNodes.contains(n.id);
        item.state.locked = locked;
        const auto result = m_state.nodeResults.constFind(n.id);
        if (result != m_state.nodeResults.constEnd()) item.state.result = &result.value();
        item.state.failed = m_state.failedNodeId == n.id ||
                            (item.state.result && item.state.result->kind.is(WorkflowNodeResult::Kind::Case::error));
        m_nodes.push_back(item);
    }

    // Hits, topmost first: cards, then edge bands, then each group's chip above its frame.
    m_hits.reserve(m_nodes.size() + m_edges.size() + 2 * m_groups.size());
    // An unlocked card reaches half a handle beyond its frame.
    const double reach = locked ? 0 : WorkflowNodeCardLayout::handleHitRadius;
    for (qsizetype i = qsizetype(m_nodes.size()) - 1; i >= 0; --i)
        m_hits.push_back(HitEntry{HitKind::node, i, m_nodes[i].frame.adjusted(-reach, -reach, reach, reach)});
    const double r = CanvasDocumentDrawing::edgeBandHalfWidth;
    for (qsizetype i = qsizetype(m_edges.size()) - 1; i >= 0; --i)
        m_hits.push_back(
            HitEntry{HitKind::edge, i, geometry.edges()[m_edges[i].index].bounds.adjusted(-r, -r, r, r)});
    for (qsizetype i = qsizetype(m_groups.size()) - 1; i >= 0; --i) {
        const GroupItem& g = m_groups[i];
        const bool editing = g.chip == GroupChipLook::editing;
        if (g.chip && (!locked || editing)) m_hits.push_back(HitEntry{HitKind::groupChip, i, g.chipRect});
        m_hits.push_back(HitEntry{HitKind::groupFrame, i, g.frame});
    }
}

void CanvasFrame::takeAppearanceKeys(const CanvasFrame& previous) {
    if (previous.m_nodes.size() != m_nodes.size()) return;
    const WorkflowDocument& before = previous.drawing().document();
    const WorkflowDocument& now = drawing().document();
    const bool sameDocument = &before == &now;
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        const NodeItem& x = previous.m_nodes[i];
        NodeItem& y = m_nodes[i];
        // Only the cards painted have keys: a few of many.
        if (x.appearanceKey.isEmpty() || x.id != y.id) continue;
        const CanvasCardState& s = x.state;
        const CanvasCardState& t = y.state;
        const bool sameResult = s.result == t.result || (s.result && t.result && *s.result == *t.result);
        if (s.selected == t.selected && s.running == t.running && s.failed == t.failed && s.locked == t.locked &&
            sameResult && (sameDocument || before.nodes[x.index].config == now.nodes[y.index].config))
            y.appearanceKey = x.appearanceKey;
    }
}

void CanvasFrame::makeAppearanceKeys(const QRectF& area, const CanvasCardPainter& cards) const {
    const double overhang = cards.overhang();
    const WorkflowDocument& doc = m_drawing->document();
    for (const NodeItem& n : m_nodes)
        if (n.appearanceKey.isEmpty() && rectsMeet(n.frame.adjusted(-overhang, -overhang, overhang, overhang), area))
            n.appearanceKey = cards.appearanceKey(doc.nodes[n.index], n.state);
}

CanvasFrame::Hit CanvasFrame::hitTest(QPointF point) const {
    for (const HitEntry& h : m_hits) {
        if (!h.bounds.contains(point)) continue;
        switch (h.kind) {
        case HitKind::node: {
            const NodeItem& n = m_nodes[h.item];
            if (!m_state.locked) {
                constexpr double r = WorkflowNodeCardLayout::handleHitRadius;
                const auto centres = WorkflowNodeCardLayout::handleCentres(n.frame);
                for (std::size_t k = 0; k < centres.size(); ++k) {
                    const QPointF d = point - centres[k];
                    if (QPointF::dotProduct(d, d) <= r * r)
                        return Hit{HitKind::handle, n.id, h.item, HandlePosition(k)};
                }
            }
            if (roundedRectContains(n.frame, cardCornerRadius, point)) return Hit{HitKind::node, n.id, h.item};
            break;
        }
        case HitKind::edge:
            if (m_drawing->edgeBandContains(m_edges[h.item].index, point))
                return Hit{HitKind::edge, m_edges[h.item].id, h.item};
            break;
        case HitKind::groupFrame:
            if (roundedRectContains(m_groups[h.item].frame, groupCornerRadius, point))
                return Hit{HitKind::groupFrame, m_groups[h.item].id, h.item};
            break;
        case HitKind::groupChip: return Hit{HitKind::groupChip, m_groups[h.item].id, h.item};
        case HitKind::handle:
        case HitKind::background: break;
        }
    }
    return Hit{};
}

std::optional<std::vector<QRectF>> CanvasFrame::changedAreas(const CanvasFrame& before, const CanvasFrame& after,
                                                             double cardReach, std::optional<QRectF> within) {
    const CanvasDocumentDrawing& a = before.drawing();
    const CanvasDocumentDrawing& b = after.drawing();
    const bool sameDrawing = &a == &b;
    const WorkflowDocument& docA = a.document();
    const WorkflowDocument& docB = b.document();
    if (!sameDrawing) {
        if (before.showsHint() != after.showsHint() ||
            docA.nodes.size() != docB.nodes.size() || docA.edges.size() != docB.edges.size() ||
            docA.groups.size() != docB.groups.size() || before.m_edges.size() != after.m_edges.size() ||
            before.m_groups.size() != after.m_groups.size() ||
            before.m_retryScopes.size() != after.m_retryScopes.size())
            return std::nullopt;
    }
    std::vector<QRectF> areas;
    const QSizeF sizeA = before.contentSize(), sizeB = after.contentSize();
    if (sizeA != sizeB) {
        // The grid covers the content: what lies between the two sizes' last lines changes.
        const double far = std::max(sizeA.width(), sizeB.width()) + 2;
        const double low = std::max(sizeA.height(), sizeB.height()) + 2;
        const double s = CanvasBackground::spacing;
        if (sizeA.width() != sizeB.width()) {
            const double from = std::min(sizeA.width(), sizeB.width()) - s;
            areas.emplace_back(QPointF(from, -2), QPointF(far, low));
        }
        if (sizeA.height() != sizeB.height()) {
            const double from = std::min(sizeA.height(), sizeB.height()) - s;
            areas.emplace_back(QPointF(-2, from), QPointF(far, low));
        }
    }

    for (std::size_t i = 0; i < after.m_nodes.size(); ++i) {
        const NodeItem& x = before.m_nodes[i];
        const NodeItem& y = after.m_nodes[i];
        if (x.id != y.id) return std::nullopt;
        const QRectF was = x.frame.adjusted(-cardReach, -cardReach, cardReach, cardReach);
        const QRectF is = y.frame.adjusted(-cardReach, -cardReach, cardReach, cardReach);
        // Comparing a card's settings costs more than all the rest: a drag of a few cards of a
        // large document compares every card's on every move.
        if (within && !rectsMeet(was, *within) && !rectsMeet(is, *within)) continue;
        const CanvasCardState& s = x.state;
        const CanvasCardState& t = y.state;
        const bool sameResult = s.result == t.result || (s.result && t.result && *s.result == *t.result);
        const bool sameLook = s.selected == t.selected && s.running == t.running && s.failed == t.failed &&
                              s.locked == t.locked && sameResult &&
                              (sameDrawing || docA.nodes[x.index].config == docB.nodes[y.index].config);
        if (sameLook && x.frame == y.frame) continue;
        areas.push_back(was);
        areas.push_back(is);
    }

    const auto& edgesA = a.geometry().edges();
    const auto& edgesB = b.geometry().edges();
    for (std::size_t i = 0; i < after.m_edges.size(); ++i) {
        const EdgeItem& x = before.m_edges[i];
        const EdgeItem& y = after.m_edges[i];
        if (x.id != y.id) return std::nullopt;
        if (x.style == y.style && x.moving == y.moving &&
            (sameDrawing || (edgesA[x.index].shape == edgesB[y.index].shape && edgesA[x.index].label == edgesB[y.index].label)))
            continue;
        a.appendCover(x.index, areas);
        b.appendCover(y.index, areas);
    }

    for (std::size_t i = 0; i < after.m_groups.size(); ++i) {
        const GroupItem& x = before.m_groups[i];
        const GroupItem& y = after.m_groups[i];
        if (x.id != y.id) return std::nullopt;
        const bool sameText = docA.groups[x.index].label == docB.groups[y.index].label;
        if (x.frame == y.frame && x.chip == y.chip && x.chipRect == y.chipRect && sameText) continue;
        // A group draws its dashed outline and its chip: a card moved within it changes no more.
        if (x.frame != y.frame) appendFrameChange(areas, x.frame, y.frame, groupRim);
        for (const GroupItem* g : {&x, &y})
            if (g->chip) areas.push_back(g->chipRect.adjusted(-2, -2, 2, 2));
    }

    for (std::size_t i = 0; i < after.m_retryScopes.size(); ++i) {
        const RetryItem& x = before.m_retryScopes[i];
        const RetryItem& y = after.m_retryScopes[i];
        const auto& badgeA = a.retryBadges()[std::size_t(x.scope)];
        const auto& badgeB = b.retryBadges()[std::size_t(y.scope)];
        if (x.frame == y.frame && badgeA.text == badgeB.text && badgeA.rect == badgeB.rect) continue;
        if (x.frame != y.frame) appendFrameChange(areas, x.frame, y.frame, retryRim);
        for (const QRectF& r : {badgeA.rect, badgeB.rect}) areas.push_back(r.adjusted(-2, -2, 2, 2));
    }
    if (within) std::erase_if(areas, [&](const QRectF& r) { return !rectsMeet(r, *within); });
    return areas;
}

std::optional<CanvasDocumentDrawing::HandleHit> CanvasDocumentDrawing::handleHit(QPointF point,
                                                                                 const QUuid& excluding) const {
    constexpr double r = connectionHitRadius;
    const auto& frames = m_geometry.nodeFrames();
    const auto& nodes = m_geometry.document().nodes;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const QRectF& f = frames[i];
        // Every handle lies on the frame's edge: a point farther than r from the frame hits none.
        if (point.x() < f.left() - r || point.x() > f.right() + r || point.y() < f.top() - r ||
            point.y() > f.bottom() + r)
            continue;
        const WorkflowNode& node = nodes[qsizetype(i)];
        if (node.id == excluding || node.config->kind == WorkflowStepKind::start) continue;
        const auto centres = WorkflowNodeCardLayout::handleCentres(f);
        for (std::size_t k = 0; k < centres.size(); ++k) {
            const QPointF d = point - centres[k];
            if (QPointF::dotProduct(d, d) <= r * r) return HandleHit{node.id, HandlePosition(k)};
        }
    }
    return std::nullopt;
}

QSet<QUuid> CanvasDocumentDrawing::nodesIntersecting(const QRectF& band) const {
    QSet<QUuid> hits;
    const auto& frames = m_geometry.nodeFrames();
    const auto& nodes = m_geometry.document().nodes;
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (rectsMeet(frames[i], band)) hits.insert(nodes[qsizetype(i)].id);
    return hits;
}

} // namespace ostrel
