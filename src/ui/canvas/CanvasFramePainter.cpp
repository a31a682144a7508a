#include "ui/canvas/CanvasFrame.h"
#include "ui/canvas/CanvasFrameParts.h"

#include "ui/canvas/CanvasBackground.h"
#include "ui/canvas/CanvasImageCache.h"
#include "ui/canvas/CanvasViewport.h"
#include "ui/canvas/WorkflowNodeCard.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/SymbolImage.h"

#include <QFontMetricsF>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace ostrel {

namespace {

// The device pixels wholly inside `r` (canvas points) under `device`, `margin` pixels in from its
// edges.
QRect pixelsInside(const QTransform& device, const QRectF& r, int margin) {
    const QRectF d = device.mapRect(r);
    return QRect(QPoint(int(std::ceil(d.left())) + margin, int(std::ceil(d.top())) + margin),
                 QPoint(int(std::floor(d.right())) - 1 - margin, int(std::floor(d.bottom())) - 1 - margin));
}

// The device pixels that anything drawn within `r` (canvas points) may touch, `margin` more on
// each side.
QRect pixelsReached(const QTransform& device, const QRectF& r, int margin) {
    return device.mapRect(r).toAlignedRect().adjusted(-margin, -margin, margin, margin);
}

// Where a retry scope's fill covers device pixels wholly and nothing of the scope is drawn over
// it: inside its rounded corners and its outline, with room for their antialiased rims.
QRegion retryScopeInterior(const QTransform& device, const QRectF& frame) {
    const double outline = retryScopeOutlineWidth + 0.5;
    const double corner = retryScopeCornerRadius + outline;
    return QRegion(pixelsInside(device, frame.adjusted(outline, corner, -outline, -corner), 2)) +
           QRegion(pixelsInside(device, frame.adjusted(corner, outline, -corner, -outline), 2));
}

// The retry scopes' fills over the copied grid. The view holds many large scopes, one over
// another, and each fill blends every pixel of its part of the view again. Where the fills lie
// over the grid with nothing drawn between (no group's frame or chip, no scope's outline, badge
// or rim), each pixel gets the grid's pixel with one fill blended over it per scope that covers
// it: the grid is copied with those fills already in (once per tile, not per frame), and the
// fills leave those pixels alone.
struct RetryWashes {
    std::vector<CanvasBackground::Wash> washes;
    // Per retry item: the device pixels its fill leaves to the washed grid.
    std::vector<QRegion> left;
};

RetryWashes retryWashes(const QTransform& device, const CanvasFrame& frame, const QRectF& visible,
                        std::optional<QColor> backdrop) {
    RetryWashes out;
    // Off (docs/render-tricks.md): a drag's move 0.46 -> 0.53x the plain view at 1x, 0.43 -> 0.59x at 2x;
    // at 2x a frame at zoom 1 39.6 -> 68.4 ms and a timer 15 -> 21 ms late.
    if (!renderTrickOn(RenderTrick::retryWashes) || !backdrop || backdrop->alpha() != 255 ||
        frame.retryScopes().empty() || device.type() > QTransform::TxScale || device.m11() <= 0 || device.m22() <= 0)
        return out;
    const auto grid = CanvasBackground::opaqueDevicePixels(device, frame.contentSize(), visible);
    if (!grid) return out;
    QRegion free(*grid);
    for (const auto& g : frame.groups()) {
        const QRegion ring = QRegion(pixelsReached(device, g.frame, 2)) -
                             QRegion(pixelsInside(device, g.frame.adjusted(16, 16, -16, -16), 2));
        free -= ring;
        if (g.chip) free -= QRegion(pixelsReached(device, g.chipRect, 2));
    }
    const auto& scopes = frame.retryScopes();
    std::vector<QRegion> interiors(scopes.size());
    for (std::size_t i = 0; i < scopes.size(); ++i) {
        const QRectF& f = scopes[i].frame;
        if (!rectsMeet(f.adjusted(-1, -1, 1, 1), visible)) continue;
        interiors[i] = retryScopeInterior(device, f);
        free -= QRegion(pixelsReached(device, f, 2)) - interiors[i];
        free -= QRegion(pixelsReached(device, frame.drawing().retryBadges()[scopes[i].scope].rect, 2));
    }
    // Cut into many pieces (many scopes' rims, groups and badges in view, from afar), the
    // copies and the fills around them cost more than the fills they spare.
    constexpr int mostPieces = 32;
    if (free.isEmpty() || free.rectCount() > mostPieces) return out;
    // By how many fills cover them.
    std::vector<QRegion> layers{free};
    for (const QRegion& interior : interiors) {
        if (interior.isEmpty()) continue;
        for (std::size_t k = layers.size(); k-- > 0;) {
            const QRegion moved = layers[k] & interior;
            if (moved.isEmpty()) continue;
            layers[k] -= moved;
            if (k + 1 == layers.size()) layers.emplace_back();
            layers[k + 1] += moved;
        }
    }
    for (std::size_t k = 1; k < layers.size(); ++k)
        if (!layers[k].isEmpty()) out.washes.push_back({layers[k], retryScopeFillColor(), int(k)});
    if (out.washes.empty()) return out;
    out.left.resize(scopes.size());
    for (std::size_t i = 0; i < scopes.size(); ++i)
        if (!interiors[i].isEmpty()) out.left[i] = free & interiors[i];
    return out;
}

// A retry scope's fill, leaving out `left` (device pixels). `painted`: the device pixels the
// painter may change.
void fillRetryScopeLeavingOut(QPainter& painter, const QRectF& frame, const QRegion& left, const QRect& painted) {
    if (left.isEmpty()) return paintRetryScopeFill(painter, frame);
    const QTransform device = painter.deviceTransform();
    const QRegion rest = QRegion(pixelsReached(device, frame, 2).intersected(painted)) - left;
    if (rest.isEmpty()) return;
    // Pixels the fill covers wholly are filled as rectangles, with the same blending; only its
    // rim needs the shape, which is rasterised over its whole height, however little is shown.
    const QRegion interior = retryScopeInterior(device, frame);
    const QRegion rim = rest - interior;
    painter.save();
    const QTransform world = painter.worldTransform();
    painter.setWorldTransform(device.inverted() * world);
    const QColor color = retryScopeFillColor();
    for (const QRect& r : rest & interior) painter.fillRect(r, color);
    if (!rim.isEmpty()) {
        // The clip is given in device pixels; what is filled keeps its transform.
        painter.setClipRegion(rim, painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
        painter.setWorldTransform(world);
        paintRetryScopeFill(painter, frame);
    }
    painter.restore();
}

} // namespace

// ---- CanvasFramePainter ------------------------------------------------------------------------

void CanvasFrame::paintConnectionPreview(QPainter& painter, const EdgeShape& shape) {
    QPen pen = dashedPen(withOpacity(brandCyan(), 0.7), 2, {4, 4}, Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.save();
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(edgePath(shape));
    painter.restore();
}

namespace {

// The look keys of the canvas's pictures, one type for each kind: everything each picture shows
// besides what the cache adds (its resolution and size, or its place on device pixels or tile).
struct GroupChipPicture {
    ColorScheme scheme;
    GroupChipLook look;
    QString text;
};
struct RetryBadgePicture {
    QString text;
};
struct EdgeLabelPicture {
    ColorScheme scheme;
    EdgeLabelColor color;
    QString text;
};
// A curve drawn from its paint corner; `curve` is its drawing's name for it
// (CanvasDocumentDrawing::Edge::pictureKey).
struct EdgeCurvePicture {
    ColorScheme scheme;
    EdgeStyleKind style;
    QByteArrayView curve;
};
// A long edge's tiles, of the curve where it lies on the canvas.
struct LongEdgePicture {
    ColorScheme scheme;
    EdgeStyleKind style;
    QPointF start, end, startDirection, endDirection;
};
// `appearance`: its card painter's appearance key, made once per card and frame.
struct CardPicture {
    ColorScheme scheme;
    QByteArrayView appearance;
};

// The keys of one layer's pictures, written one after another into a buffer kept per thread (a
// frame asks for hundreds) and viewed where they lie once all are written.
struct LayerKeys {
    QByteArray bytes;
    std::vector<qsizetype> ends;

    static LayerKeys& ofThisThread() {
        thread_local LayerKeys keys;
        keys.bytes.resize(0);
        keys.ends.clear();
        return keys;
    }
    template <LookKey Key>
    void add(const Key& key) {
        RenderLook::append(bytes, key);
        ends.push_back(bytes.size());
    }
    QByteArrayView operator[](std::size_t r) const {
        const qsizetype begin = r ? ends[r - 1] : 0;
        return QByteArrayView(bytes.constData() + begin, ends[r] - begin);
    }
};

// One paint of a frame, layer by layer from the bottom: background and grid, groups (with retry
// scopes), edges (long ones from tiles), cards, overlays. Each layer looks its pictures up in one
// turn of the cache's lock before it draws any: a lock taken once per item by several threads
// painting at once makes them wait on each other, and a thread that sleeps on it wakes late on a
// busy machine.
class FrameLayers {
public:
    FrameLayers(QPainter& painter, const CanvasFrame& frame, const CanvasOverlayState& overlays, const QRectF& visible,
                ColorScheme scheme, CanvasImageCache& cache, const CanvasCardPainter& cards, std::optional<QRectF> view,
                std::optional<QColor> backdrop)
        : m_painter(painter), m_frame(frame), m_drawing(frame.drawing()), m_doc(m_drawing.document()),
          m_geometryEdges(m_drawing.geometry().edges()), m_overlays(overlays), m_visible(visible), m_scheme(scheme),
          m_cache(cache), m_cards(cards), m_backdrop(backdrop),
          // Cards and chips are blitted on whole pixels where the clip allows it.
          m_plainClip(!painter.hasClipping() || painter.clipRegion().rectCount() <= 1),
          m_device(painter.deviceTransform()),
          // What a stroke may cover beyond its curve, in canvas points.
          m_strokeArea(visible.adjusted(-4, -4, 4, 4)),
          // An edge wholly in the picture comes from its own picture, whatever part is painted.
          m_pictureArea(view.value_or(visible).adjusted(-4, -4, 4, 4)) {}

    void paint() {
        m_painter.setRenderHint(QPainter::Antialiasing, true);
        m_painter.setRenderHint(QPainter::TextAntialiasing, true);
        lookUpChips();
        paintBackgroundAndGrid();
        paintGroups();
        paintEdges();
        if (m_overlays.connectionPreview) CanvasFrame::paintConnectionPreview(m_painter, *m_overlays.connectionPreview);
        paintCards();
        paintOverlays();
    }

private:
    enum class ChipKind : quint8 { group, retry, label };
    struct ChipItem {
        ChipKind kind;
        std::size_t item;
    };
    // How each edge is drawn, worked out before any is.
    enum class EdgeWay : quint8 { none, moving, picture, tiles };
    // What of a long edge a tile (or an area) shows: the pieces of its curve that reach into it,
    // and its head if that does.
    struct Cut {
        QPainterPath part;
        bool arrow = false;
    };

    bool groupChipShown(const CanvasFrame::GroupItem& g) const { return g.chip && rectsMeet(g.chipRect, m_visible); }
    QString groupChipText(const CanvasFrame::GroupItem& g) const {
        return *g.chip == GroupChipLook::label ? m_doc.groups[g.index].label : QString();
    }
    bool badgeShown(const CanvasFrame::RetryItem& r) const {
        return rectsMeet(m_drawing.retryBadges()[r.scope].rect, m_visible);
    }
    bool labelShown(const CanvasDocumentDrawing::Edge& d) const {
        return !d.labelChip.isEmpty() && rectsMeet(d.labelChip, m_visible);
    }
    void blitNextChip() { CanvasImageCache::blit(m_painter, m_chips[m_nextChip++], m_plainClip); }

    // The chips' and badges' pictures (groups', retry scopes', edge labels'), looked up together;
    // each is blitted in its layer where it was drawn before.
    void lookUpChips() {
        LayerKeys& keys = LayerKeys::ofThisThread();
        std::vector<ChipItem> items;
        std::vector<CanvasImageCache::Request> requests;
        auto request = [&](ChipKind kind, std::size_t item, const QRectF& target, const auto& key) {
            keys.add(key);
            items.push_back({kind, item});
            requests.push_back({{}, target});
        };
        for (std::size_t i = 0; i < m_frame.groups().size(); ++i) {
            const auto& g = m_frame.groups()[i];
            if (!groupChipShown(g)) continue;
            request(ChipKind::group, i, g.chipRect.adjusted(-1, -1, 1, 1),
                    GroupChipPicture{m_scheme, *g.chip, groupChipText(g)});
        }
        for (std::size_t i = 0; i < m_frame.retryScopes().size(); ++i) {
            const auto& r = m_frame.retryScopes()[i];
            if (!badgeShown(r)) continue;
            const auto& badge = m_drawing.retryBadges()[r.scope];
            request(ChipKind::retry, i, badge.rect, RetryBadgePicture{badge.text});
        }
        for (std::size_t k = 0; k < m_frame.edges().size(); ++k) {
            const auto& e = m_frame.edges()[k];
            const auto& d = m_drawing.edges()[e.index];
            if (!labelShown(d)) continue;
            const EdgeLabel& label = *m_geometryEdges[e.index].label;
            request(ChipKind::label, k, d.labelChip.adjusted(-1, -1, 1, 1),
                    EdgeLabelPicture{m_scheme, label.color, label.text});
        }
        if (requests.empty()) return;
        for (std::size_t r = 0; r < requests.size(); ++r) requests[r].key = keys[r];
        m_chips = m_cache.lookUp(m_device, requests, [&](QPainter& p, std::size_t r) { paintChip(p, items[r]); });
    }

    void paintChip(QPainter& p, const ChipItem& c) const {
        switch (c.kind) {
        case ChipKind::group: {
            const auto& g = m_frame.groups()[c.item];
            paintGroupChip(p, QRectF(QPointF(1, 1), g.chipRect.size()), *g.chip, groupChipText(g), m_scheme);
            break;
        }
        case ChipKind::retry: {
            const auto& badge = m_drawing.retryBadges()[m_frame.retryScopes()[c.item].scope];
            paintRetryBadge(p, QRectF(QPointF(0, 0), badge.rect.size()), badge.text);
            break;
        }
        case ChipKind::label: {
            const auto& e = m_frame.edges()[c.item];
            paintEdgeLabelChip(p, QRectF(QPointF(1, 1), m_drawing.edges()[e.index].labelChip.size()),
                               *m_geometryEdges[e.index].label, m_scheme);
            break;
        }
        }
    }

    void paintBackgroundAndGrid() {
        m_washes = retryWashes(m_device, m_frame, m_visible, m_backdrop);
        CanvasBackground::paint(m_painter, m_frame.contentSize(), m_visible, m_backdrop, m_washes.washes);
    }

    // Groups' frames and chips, then retry scopes' washes, outlines and badges.
    void paintGroups() {
        for (const auto& g : m_frame.groups()) {
            if (rectsMeet(g.frame.adjusted(-1, -1, 1, 1), m_visible)) paintGroupFrame(m_painter, g.frame);
            if (groupChipShown(g)) blitNextChip();
        }
        // What the painter may change, in device pixels: the clip's, or all of its device.
        constexpr int unbounded = 1 << 24;
        const QRect painted = m_painter.hasClipping()
                                  ? pixelsReached(m_device, m_painter.clipBoundingRect(), 0)
                                  : QRect(-unbounded, -unbounded, 2 * unbounded, 2 * unbounded);
        for (std::size_t i = 0; i < m_frame.retryScopes().size(); ++i) {
            const auto& r = m_frame.retryScopes()[i];
            if (rectsMeet(r.frame.adjusted(-1, -1, 1, 1), m_visible)) {
                fillRetryScopeLeavingOut(m_painter, r.frame, m_washes.left.empty() ? QRegion() : m_washes.left[i],
                                         painted);
                // An outline far from every pixel painted draws none of them, but its dashes are
                // laid out along all of it.
                if (m_device.type() > QTransform::TxScale ||
                    !(QRegion(pixelsReached(m_device, r.frame, 2).intersected(painted)) -
                      retryScopeInterior(m_device, r.frame))
                         .isEmpty())
                    paintRetryScopeOutline(m_painter, r.frame);
            }
            if (badgeShown(r)) blitNextChip();
        }
    }

    // Decides how each edge is drawn, then looks up the pictures of those drawn from one (in one
    // turn of the cache's lock) and the long edges' tiles.
    void planEdges() {
        m_ways.assign(m_frame.edges().size(), EdgeWay::none);
        LayerKeys& keys = LayerKeys::ofThisThread();
        std::vector<CanvasImageCache::DeviceRequest> requests;
        std::vector<std::size_t> requested; // the edges of the requests
        for (std::size_t k = 0; k < m_frame.edges().size(); ++k) {
            const auto& e = m_frame.edges()[k];
            const auto& d = m_drawing.edges()[e.index];
            // A part painted again (a running card, a moved one) often lies within the box of a
            // long curve that passes far from it: painting that curve there would change no
            // pixel, at the cost of filling all of it.
            if (!rectsMeet(d.paintBounds, m_visible) ||
                !(m_strokeArea.contains(d.paintBounds) || m_drawing.coverMeets(e.index, m_strokeArea)))
                continue;
            if (e.moving) {
                m_ways[k] = EdgeWay::moving;
            } else if (m_pictureArea.contains(d.paintBounds)) {
                // Rasterising a curve's outline costs far more than a blit, and the same curve is
                // drawn again on every frame (and, relative to its corner, by its neighbours).
                m_ways[k] = EdgeWay::picture;
                keys.add(EdgeCurvePicture{m_scheme, e.style, d.pictureKey});
                requests.push_back({{}, d.paintBounds});
                requested.push_back(k);
            } else {
                m_ways[k] = EdgeWay::tiles;
                m_tileRequests.push_back({longEdgeTileKey(e), longEdgeCover(*m_geometryEdges[e.index].shape,
                                                                            d.pieceBoxes.get(), d.arrowBounds,
                                                                            m_strokeArea)});
                m_tiled.push_back(k);
            }
        }
        for (std::size_t r = 0; r < requests.size(); ++r) requests[r].key = keys[r];
        if (!requests.empty())
            m_pictures = m_cache.lookUpOnDevicePixels(m_device, m_painter.renderHints(), requests,
                                                      [&](QPainter& p, std::size_t r) { paintEdgePicture(p, requested[r]); });
        lookUpLongEdgeTiles();
    }

    // An edge drawn from its paint corner, as the cache makes its picture.
    void paintEdgePicture(QPainter& p, std::size_t k) const {
        const auto& e = m_frame.edges()[k];
        const auto& paths = m_drawing.cornerPaths(e.index, e.style);
        const QColor color = edgeStyle(e.style, m_scheme).color;
        p.fillPath(paths.outline, color);
        p.fillPath(paths.arrow, color);
    }

    // Edges in document order, each followed by its label; pictures in a row are blitted under
    // one change of transform.
    void paintEdges() {
        planEdges();
        const QTransform world = m_painter.worldTransform();
        bool onDevicePixels = false;
        auto inCanvasPoints = [&] {
            if (onDevicePixels) m_painter.setWorldTransform(world);
            onDevicePixels = false;
        };
        std::size_t nextPicture = 0;
        for (std::size_t k = 0; k < m_frame.edges().size(); ++k) {
            const auto& e = m_frame.edges()[k];
            const auto& d = m_drawing.edges()[e.index];
            switch (m_ways[k]) {
            case EdgeWay::none: break;
            case EdgeWay::moving:
                inCanvasPoints();
                paintMovingEdge(k);
                break;
            case EdgeWay::picture: {
                const CanvasImageCache::DeviceBlit& picture = m_pictures[nextPicture++];
                if (picture.inPlace) {
                    inCanvasPoints();
                    // In turn with the making of pictures, whose tables it shares.
                    m_cache.runExclusively([&] {
                        m_painter.save();
                        m_painter.translate(d.paintBounds.topLeft());
                        paintEdgePicture(m_painter, k);
                        m_painter.restore();
                    });
                    break;
                }
                if (!onDevicePixels) m_painter.setWorldTransform(m_device.inverted() * world);
                onDevicePixels = true;
                CanvasImageCache::blit(m_painter, picture);
                break;
            }
            case EdgeWay::tiles:
                inCanvasPoints();
                paintLongEdge(k);
                break;
            }
            if (!labelShown(d)) continue;
            inCanvasPoints();
            blitNextChip();
        }
        inCanvasPoints();
    }

    // An edge whose card is being moved is stroked where it lies now.
    void paintMovingEdge(std::size_t k) {
        const auto& e = m_frame.edges()[k];
        const auto& d = m_drawing.edges()[e.index];
        if (m_pictureArea.contains(d.paintBounds)) {
            paintEdge(m_painter, ownCopy(d.curve), ownCopy(d.arrow), edgeStyle(e.style, m_scheme));
        } else {
            paintEdge(m_painter, visiblePart(*m_geometryEdges[e.index].shape, m_strokeArea),
                      rectsMeet(d.arrowBounds, m_strokeArea) ? ownCopy(d.arrow) : QPainterPath(),
                      edgeStyle(e.style, m_scheme));
        }
    }

    // ---- Long-edge tiles. A long edge that leaves the view: stroking what shows of it costs a
    // great deal more than a blit, on every frame, so what shows is kept in tiles of device
    // pixels that stay valid while the view scrolls. The tiles of all such edges are looked up
    // together.

    QByteArray longEdgeTileKey(const CanvasFrame::EdgeItem& e) const {
        const EdgeShape& shape = *m_geometryEdges[e.index].shape;
        QByteArray key;
        RenderLook::append(key, LongEdgePicture{m_scheme, e.style, shape.start, shape.end, shape.startDirection,
                                                shape.endDirection});
        return key;
    }

    std::optional<QRectF> longEdgeCut(std::size_t k, const QRectF& area, Cut& cut) const {
        const auto& e = m_frame.edges()[k];
        const auto& d = m_drawing.edges()[e.index];
        const QRectF around = area.adjusted(-4, -4, 4, 4);
        cut.part = visiblePart(*m_geometryEdges[e.index].shape, around);
        cut.arrow = rectsMeet(d.arrowBounds, around);
        QRectF covered = cut.part.isEmpty() ? QRectF() : cut.part.controlPointRect().adjusted(-2, -2, 2, 2);
        if (cut.arrow) covered = covered.isNull() ? d.arrowBounds : covered.united(d.arrowBounds);
        if (covered.isNull()) return std::nullopt;
        return covered;
    }

    void drawLongEdgeCut(QPainter& p, std::size_t k, const Cut& cut) const {
        const auto& e = m_frame.edges()[k];
        const EdgeStyle style = edgeStyle(e.style, m_scheme);
        if (!cut.part.isEmpty()) paintEdge(p, cut.part, QPainterPath(), style);
        if (cut.arrow) p.fillPath(ownCopy(m_drawing.edges()[e.index].arrow), style.color);
    }

    void lookUpLongEdgeTiles() {
        if (m_tileRequests.empty()) return;
        Cut tileCut; // a tile's, between its reach and its painting, under the cache's lock
        m_tiles = m_cache.lookUpTiles(
            m_device, m_painter.renderHints(), m_tileRequests,
            [&](std::size_t r, const QRectF& tile) { return longEdgeCut(m_tiled[r], tile, tileCut); },
            [&](QPainter& p, std::size_t r) { drawLongEdgeCut(p, m_tiled[r], tileCut); });
    }

    void paintLongEdge(std::size_t k) {
        if (m_tiles) {
            CanvasImageCache::blitTiles(m_painter, m_device, (*m_tiles)[m_nextTiles++]);
            return;
        }
        // Cut where a paint of the whole picture cuts it, whatever part is painted: a curve cut
        // elsewhere is another curve, whose pixels differ from those around.
        Cut cut;
        longEdgeCut(k, m_pictureArea, cut);
        drawLongEdgeCut(m_painter, k, cut);
    }

    // ---- Cards: their pictures looked up together as the edges' are; a running card's live
    // parts drawn over its own picture and below the cards that come later in the document.
    void paintCards() {
        const double overhang = m_cards.overhang();
        std::vector<CanvasImageCache::LatestRequest> requests;
        std::vector<const CanvasFrame::NodeItem*> shown;
        LayerKeys& keys = LayerKeys::ofThisThread();
        for (const auto& n : m_frame.nodes()) {
            const QRectF target = n.frame.adjusted(-overhang, -overhang, overhang, overhang);
            if (!rectsMeet(target, m_visible)) continue;
            if (n.appearanceKey.isEmpty()) n.appearanceKey = m_cards.appearanceKey(m_doc.nodes[n.index], n.state);
            keys.add(CardPicture{m_scheme, n.appearanceKey});
            requests.push_back({m_doc.nodes[n.index].id, {}, target});
            shown.push_back(&n);
        }
        if (requests.empty()) return;
        for (std::size_t r = 0; r < requests.size(); ++r) requests[r].key = keys[r];
        const auto pictures = m_cache.lookUpLatest(m_device, requests, [&](QPainter& p, std::size_t r) {
            const auto& n = *shown[r];
            p.translate(overhang, overhang);
            m_cards.paint(p, m_doc.nodes[n.index], n.state, m_scheme);
        });
        for (std::size_t r = 0; r < shown.size(); ++r) {
            const auto& n = *shown[r];
            CanvasImageCache::blit(m_painter, pictures[r], m_plainClip);
            if (!n.state.running) continue;
            // In turn with the making of card pictures, which the live parts share tables with.
            m_painter.save();
            m_painter.translate(n.frame.topLeft());
            m_cache.runExclusively(
                [&] { m_cards.paintLive(m_painter, m_doc.nodes[n.index], n.state, m_scheme, m_overlays.clock); });
            m_painter.restore();
        }
    }

    // ---- Overlays above the cards: the marquee, the empty canvas's hint, the drop target.
    void paintOverlays() {
        if (const auto& band = m_overlays.marqueeBand) {
            m_painter.fillRect(*band, withOpacity(brandCyan(), 0.1));
            m_painter.setPen(dashedPen(withOpacity(brandCyan(), 0.7), 1, {4, 3}));
            m_painter.setBrush(Qt::NoBrush);
            m_painter.drawRect(*band);
        }
        if (m_frame.showsHint() && rectsMeet(CanvasFrame::hintRect(), m_visible)) paintHint();
        if (m_overlays.dropTargeted) {
            const QRectF content(QPointF(0, 0), m_frame.contentSize());
            m_painter.fillRect(content.intersected(m_visible), withOpacity(brandCyan(), 0.06));
        }
    }

    void paintHint() {
        const HintLayout& l = cachedHintLayout();
        const QPainterPath card = roundedRectPath(l.card, 12);
        m_painter.fillPath(card, withOpacity(brandOverlay().resolve(m_scheme), 0.85));
        m_painter.strokePath(card, QPen(withOpacity(brandBorder(), 0.35), 0.5));
        paintCanvasSymbol(m_painter, l.symbol, CanvasFramePainter::hintSymbol, withOpacity(brandCyan(), 0.65),
                          QFont::Light);
        m_painter.setFont(hintHeadlineFont());
        m_painter.setPen(withOpacity(primaryLabelColor(m_scheme), 0.8));
        m_painter.drawText(l.headline, Qt::AlignHCenter | Qt::TextWordWrap, CanvasFramePainter::hintHeadline);
        m_painter.setFont(hintTextFont());
        m_painter.setPen(brandMuted());
        m_painter.drawText(l.text, Qt::AlignHCenter | Qt::TextWordWrap, CanvasFramePainter::hintText);
    }

    QPainter& m_painter;
    const CanvasFrame& m_frame;
    const CanvasDocumentDrawing& m_drawing;
    const WorkflowDocument& m_doc;
    const std::vector<WorkflowCanvasGeometry::Edge>& m_geometryEdges;
    const CanvasOverlayState& m_overlays;
    const QRectF m_visible;
    const ColorScheme m_scheme;
    CanvasImageCache& m_cache;
    const CanvasCardPainter& m_cards;
    const std::optional<QColor> m_backdrop;
    const bool m_plainClip;
    const QTransform m_device;
    const QRectF m_strokeArea;
    const QRectF m_pictureArea;
    RetryWashes m_washes;
    std::vector<CanvasImageCache::Blit> m_chips;
    std::size_t m_nextChip = 0;
    std::vector<EdgeWay> m_ways;
    std::vector<CanvasImageCache::DeviceBlit> m_pictures;
    std::vector<CanvasImageCache::TileRequest> m_tileRequests;
    std::vector<std::size_t> m_tiled; // the edges of the tile requests
    std::optional<std::vector<CanvasImageCache::Tiles>> m_tiles;
    std::size_t m_nextTiles = 0;
};

} // namespace

void CanvasFramePainter::paint(QPainter& painter, const CanvasFrame& frame, const CanvasOverlayState& overlays,
                               const QRectF& visible, ColorScheme scheme, CanvasImageCache& cache,
                               const CanvasCardPainter& cards, std::optional<QRectF> view,
                               std::optional<QColor> backdrop) {
    FrameLayers(painter, frame, overlays, visible, scheme, cache, cards, view, backdrop).paint();
}

} // namespace ostrel
