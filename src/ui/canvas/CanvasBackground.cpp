#include "ui/canvas/CanvasBackground.h"

#include "ui/kit/BrandPalette.h"
#include "ui/render/RenderCache.h"

#include <QImage>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace ostrel {

CanvasBackground::Lines CanvasBackground::lines(QSizeF size) {
    Lines out;
    for (int i = 0; i * spacing <= size.width(); ++i) (i % majorEvery == 0 ? out.majorX : out.minorX) << i * spacing;
    for (int j = 0; j * spacing <= size.height(); ++j) (j % majorEvery == 0 ? out.majorY : out.minorY) << j * spacing;
    return out;
}

namespace {

// What decides a tile of the grid's lines: how many major periods it holds, its side in device
// pixels, the opaque colour it is laid over (none: over nothing), and a retry scope's wash filled
// over it, as often as it is layered.
struct GridTileLook {
    int periods;
    int pixels;
    std::optional<QColor> under;
    std::optional<QColor> washColor;
    int washLayers;
};

QPen minorPen() { return QPen(withOpacity(brandBorder(), 0.35), 0.5, Qt::SolidLine, Qt::FlatCap); }
QPen majorPen() { return QPen(withOpacity(brandBorder(), 0.6), 0.7, Qt::SolidLine, Qt::FlatCap); }

// The lines of `periods` × `periods` major periods, including the lines on the far edges, drawn
// at `scale` device pixels per point into a square image of a whole number of pixels.
QImage gridTile(int periods, double scale, int pixels) {
    QImage tile(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    QPainter p(&tile);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    const double side = periods * CanvasBackground::spacing * CanvasBackground::majorEvery;
    QPainterPath minor, major;
    for (int i = 0; i <= periods * CanvasBackground::majorEvery; ++i) {
        QPainterPath& path = i % CanvasBackground::majorEvery == 0 ? major : minor;
        const double at = i * CanvasBackground::spacing;
        path.moveTo(at, 0);
        path.lineTo(at, side);
        path.moveTo(0, at);
        path.lineTo(side, at);
    }
    p.strokePath(minor, minorPen());
    p.strokePath(major, majorPen());
    return tile;
}

// Periods per tile that make the tile a whole number of device pixels at `scale`, if any.
int periodsForWholePixels(double scale) {
    const double period = CanvasBackground::spacing * CanvasBackground::majorEvery * scale;
    for (int k = 1; k <= 8; ++k) {
        const double pixels = k * period;
        if (pixels > 2048) break;
        if (std::abs(pixels - std::round(pixels)) < 1e-6 && std::round(pixels) >= 16) return k;
    }
    return 0;
}

// Whether the grid is blitted from tiles under `device`: the number of periods of a tile, or 0.
int tilePeriods(const QTransform& device) {
    const double scale = device.m11();
    const bool aligned = device.type() <= QTransform::TxScale && std::abs(device.m22() - scale) < 1e-9 &&
                         std::abs(device.dx() - std::round(device.dx())) < 1e-6 &&
                         std::abs(device.dy() - std::round(device.dy())) < 1e-6;
    return aligned ? periodsForWholePixels(scale) : 0;
}

// What the tiles are blitted under, in the painter's coordinates.
QRectF tileClip(QSizeF size, const QRectF& visible) {
    const double reach = 0.35;
    return QRectF(QPointF(0, 0), size).adjusted(-reach, -reach, reach, reach).intersected(
        visible.adjusted(-reach, -reach, reach, reach));
}

} // namespace

std::optional<QRect> CanvasBackground::opaqueDevicePixels(const QTransform& device, QSizeF size, const QRectF& visible) {
    const QRectF area = visible.intersected(QRectF(QPointF(0, 0), size));
    if (area.isEmpty() || tilePeriods(device) == 0) return std::nullopt;
    // Only pixels wholly inside the clip, with one more to spare: however the clip's edges are
    // rounded, the tiles cover these.
    const QRectF clip = device.mapRect(tileClip(size, visible));
    const QRect inner(QPoint(int(std::ceil(clip.left())) + 1, int(std::ceil(clip.top())) + 1),
                      QPoint(int(std::floor(clip.right())) - 2, int(std::floor(clip.bottom())) - 2));
    if (inner.isEmpty()) return std::nullopt;
    return inner;
}

bool CanvasBackground::isTiled(const QTransform& device) { return tilePeriods(device) > 0; }

void CanvasBackground::paint(QPainter& painter, QSizeF size, const QRectF& visible, std::optional<QColor> under,
                             const std::vector<Wash>& washes) {
    const QRectF area = visible.intersected(QRectF(QPointF(0, 0), size));
    if (area.isEmpty()) return;

    // The grid repeats every major period: where that is a whole number of device pixels and the
    // canvas origin sits on a pixel, the same lines are blitted from one rasterised tile, the
    // tiles meeting exactly where the lines would fall.
    const QTransform device = painter.deviceTransform();
    const double scale = device.m11();
    const int periods = tilePeriods(device);
    if (periods > 0) {
        // Snapshots paint the grid on worker threads too: the tiles are kept by the process's
        // render cache, which hands out shared copies and makes a missing tile with none of its
        // locks held (a thread that paints while holding a lock may wait for Qt's thread pool to
        // fill its spans while the pool's threads wait for that lock).
        if (under && under->alpha() != 255) under.reset();
        int pixels = int(std::round(periods * spacing * majorEvery * scale));
        // Over a known opaque colour the tile is that colour with the lines blended over it once,
        // by the same blending a paint over the window does: copying it gives the window's pixels
        // without blending each of them again. Opaque, it is copied, not blended, and made a few
        // hundred pixels wide so that a view takes a few dozen copies, not thousands.
        const int repeat = under ? std::max(1, 256 / pixels) : 1;
        GridTileLook look{periods, pixels, under, std::nullopt, 0};
        const QImage tile = RenderCache::shared().picture(look, [&] {
            QImage lines = gridTile(periods, scale, pixels);
            if (!under) return lines;
            QImage opaque(pixels * repeat, pixels * repeat, QImage::Format_RGB32);
            opaque.fill(*under);
            QPainter p(&opaque);
            for (int y = 0; y < repeat; ++y)
                for (int x = 0; x < repeat; ++x) p.drawImage(QPoint(x * pixels, y * pixels), lines);
            return opaque;
        });
        pixels *= repeat;
        // The same tile with each wash's layers filled over it, as a fill lays them over the
        // copied grid: every pixel of the tile lies wholly inside the fill.
        std::vector<QImage> washed;
        QRegion anyWash;
        if (under) {
            for (const Wash& wash : washes) {
                look.washColor = wash.color;
                look.washLayers = wash.layers;
                washed.push_back(RenderCache::shared().picture(look, [&] {
                    QImage layered = tile.copy();
                    QPainter p(&layered);
                    p.setRenderHint(QPainter::Antialiasing);
                    QPainterPath beyond;
                    beyond.addRect(QRectF(layered.rect()).adjusted(-8, -8, 8, 8));
                    for (int i = 0; i < wash.layers; ++i) p.fillPath(beyond, wash.color);
                    return layered;
                }));
                anyWash += wash.pixels;
            }
        }
        const QRectF clip = tileClip(size, visible);
        painter.save();
        painter.setClipRect(clip, Qt::IntersectClip);
        const QRect target = device.mapRect(clip).toAlignedRect();
        const QPoint origin(int(std::round(device.dx())), int(std::round(device.dy())));
        // Tiles go to device pixels. With no transform of its own the painter still maps through
        // the device pixel ratio and, for a widget painted into its window, the widget's place in
        // the window: drawing through the inverse of that lands on the device pixels themselves.
        painter.resetTransform();
        painter.setTransform(painter.deviceTransform().inverted());
        const int firstX = int(std::floor(double(target.left() - origin.x()) / pixels));
        const int firstY = int(std::floor(double(target.top() - origin.y()) / pixels));
        for (int ty = firstY; origin.y() + ty * pixels <= target.bottom(); ++ty)
            for (int tx = firstX; origin.x() + tx * pixels <= target.right(); ++tx) {
                const QRect at(origin.x() + tx * pixels, origin.y() + ty * pixels, pixels, pixels);
                if (!anyWash.intersects(at)) {
                    painter.drawImage(at.topLeft(), tile);
                    continue;
                }
                for (const QRect& r : QRegion(at) - anyWash) painter.drawImage(r.topLeft(), tile, r.translated(-at.topLeft()));
                for (std::size_t w = 0; w < washed.size(); ++w)
                    for (const QRect& r : washes[w].pixels & at)
                        painter.drawImage(r.topLeft(), washed[w], r.translated(-at.topLeft()));
            }
        painter.restore();
        return;
    }

    QPainterPath minor, major;
    // The widest pen reaches 0.35 beyond its line; a line just outside the area may still show.
    const double reach = 0.35;
    const int firstX = std::max(0, int(std::ceil((area.left() - reach) / spacing)));
    const int lastX = int(std::floor(std::min(size.width(), area.right() + reach) / spacing));
    for (int i = firstX; i <= lastX; ++i) {
        QPainterPath& path = i % majorEvery == 0 ? major : minor;
        path.moveTo(i * spacing, area.top());
        path.lineTo(i * spacing, area.bottom());
    }
    const int firstY = std::max(0, int(std::ceil((area.top() - reach) / spacing)));
    const int lastY = int(std::floor(std::min(size.height(), area.bottom() + reach) / spacing));
    for (int j = firstY; j <= lastY; ++j) {
        QPainterPath& path = j % majorEvery == 0 ? major : minor;
        path.moveTo(area.left(), j * spacing);
        path.lineTo(area.right(), j * spacing);
    }
    painter.strokePath(minor, minorPen());
    painter.strokePath(major, majorPen());
}

} // namespace ostrel
