// A rectangle filled in bands shows exactly what one fill of it shows, over any background, at
// any scale, offset and clip; under a transform that does not keep whole rows, it is one fill.
// Shapes painted once per band likewise show what one paint of them shows.

#include "ui/kit/BrandPainting.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace ostrel::test {
namespace {

// A background of every shade the fill is blended over: stripes and a gradient, partly clear.
QImage background(QSize size, qreal ratio) {
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    QLinearGradient shades(0, 0, size.width(), size.height());
    shades.setColorAt(0, QColor(250, 20, 90));
    shades.setColorAt(1, QColor(10, 200, 240, 120));
    p.fillRect(QRect(QPoint(0, 0), size), shades);
    for (int y = 0; y < size.height(); y += 7) p.fillRect(QRect(0, y, size.width(), 2), QColor(0, 0, 0, 60 + y % 150));
    return image;
}

// Whether `once` and `banded`, each painted over the background after `setUp`, show the same.
bool showTheSame(QSize size, qreal ratio, const std::function<void(QPainter&)>& setUp,
                 const std::function<void(QPainter&)>& once, const std::function<void(QPainter&)>& banded) {
    QImage painted[2] = {background(size, ratio), background(size, ratio)};
    for (int i : {0, 1}) {
        QPainter p(&painted[i]);
        if (setUp) setUp(p);
        p.save();
        (i == 0 ? once : banded)(p);
        p.restore();
    }
    return painted[0] == painted[1];
}

TEST(BandFill, ShowsWhatOneFillShows) {
    const QSize size(150, 420);
    const struct {
        const char* name;
        qreal ratio;
        QRect rect;
        QColor color;
        std::function<void(QPainter&)> setUp;
    } cases[] = {
        {"translucent, the whole image", 1, {0, 0, 150, 420}, QColor(40, 80, 200, 128), {}},
        {"translucent, odd rows and place", 1, {3, 5, 101, 397}, QColor(255, 255, 255, 31), {}},
        {"opaque", 1, {0, 0, 150, 420}, QColor(12, 34, 56), {}},
        {"under one band", 1, {0, 10, 150, 63}, QColor(40, 80, 200, 200), {}},
        {"a band and a row", 1, {0, 10, 150, 65}, QColor(40, 80, 200, 200), {}},
        {"twice the scale", 2, {0, 1, 150, 211}, QColor(200, 100, 0, 77), {}},
        {"three times the scale", 3, {1, 1, 140, 139}, QColor(200, 100, 0, 77), {}},
        {"translated", 1, {0, 0, 120, 300}, QColor(0, 160, 90, 140), [](QPainter& p) { p.translate(17, 23); }},
        {"translated by part of a row", 1, {0, 0, 120, 300}, QColor(0, 160, 90, 140),
         [](QPainter& p) { p.translate(0.5, 10.25); }},
        {"scaled by one and a half", 1, {0, 0, 90, 250}, QColor(0, 160, 90, 140), [](QPainter& p) { p.scale(1.5, 1.5); }},
        {"clipped to a region", 1, {0, 0, 150, 420}, QColor(90, 0, 160, 101),
         [](QPainter& p) { p.setClipRegion(QRegion(10, 30, 60, 200) + QRegion(50, 150, 90, 250)); }},
        {"at half opacity", 1, {0, 0, 150, 420}, QColor(90, 0, 160, 201), [](QPainter& p) { p.setOpacity(0.5); }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(showTheSame(
            size, row.ratio, row.setUp, [&](QPainter& p) { p.fillRect(row.rect, row.color); },
            [&](QPainter& p) { fillRectInBands(p, row.rect, row.color); }));
    }
}

// Shapes painted once per band of rows, each band under its own clip, show exactly what one paint
// of them shows: antialiased fills and outlines (a device pixel wide and more) at fractional
// places, under a clip path the paint sets, at one, two and three device pixels a point; under a
// transform that does not keep whole pixels, the shapes are painted once.
TEST(PaintInBands, ShowsWhatOnePaintShows) {
    const QSize size(240, 300);
    const QRectF mark(13.37, 20.61, 151.3, 229.4);
    const QPainterPath box = roundedRectPath(mark, 2);
    const QPainterPath corner = roundedRectPath(QRectF(0, 0, 180, 260), 8);
    auto fillAndStroke = [&](qreal width) {
        return [&, width](QPainter& p) {
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(box, QColor(0, 170, 200, 26));
            p.strokePath(box, QPen(QColor(0, 170, 200, 217), width));
        };
    };
    const struct {
        const char* name;
        qreal ratio;
        std::function<void(QPainter&)> setUp;
        std::function<void(QPainter&)> paint;
    } cases[] = {
        {"an outline over a fill", 1, {}, fillAndStroke(1.2)},
        {"an outline a device pixel wide", 1, {}, fillAndStroke(1.0)},
        {"a wide outline", 1, {}, fillAndStroke(7)},
        {"twice the scale", 2, {}, fillAndStroke(1.2)},
        {"three times the scale", 3, {}, fillAndStroke(0.8)},
        {"under a clip path the paint sets", 1, {},
         [&](QPainter& p) {
             p.setClipPath(corner, Qt::IntersectClip);
             fillAndStroke(1.2)(p);
         }},
        {"under a clip path at twice the scale", 2, {},
         [&](QPainter& p) {
             p.setClipPath(corner, Qt::IntersectClip);
             fillAndStroke(1.2)(p);
         }},
        {"within a clip region", 1, [](QPainter& p) { p.setClipRegion(QRegion(10, 30, 60, 200) + QRegion(50, 150, 90, 120)); },
         fillAndStroke(1.2)},
        {"translated", 1, [](QPainter& p) { p.translate(17, -23); }, fillAndStroke(1.2)},
        {"translated by part of a pixel", 1, [](QPainter& p) { p.translate(0.5, 10.25); }, fillAndStroke(1.2)},
        {"scaled by one and a half", 1, [](QPainter& p) { p.scale(1.5, 1.5); }, fillAndStroke(1.2)},
        {"an ellipse and text", 1, {},
         [&](QPainter& p) {
             p.setRenderHint(QPainter::Antialiasing);
             p.setBrush(QColor(250, 120, 0, 140));
             p.setPen(QPen(QColor(20, 20, 20, 200), 1.5));
             p.drawEllipse(mark);
             p.drawText(mark, Qt::AlignCenter | Qt::TextWordWrap, QStringLiteral("Bands of rows, one paint"));
         }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(showTheSame(size, row.ratio, row.setUp, row.paint, [&](QPainter& p) {
            paintInBands(p, mark.adjusted(-4, -4, 4, 4), 16, [&] { row.paint(p); });
        }));
    }
}

} // namespace
} // namespace ostrel::test
