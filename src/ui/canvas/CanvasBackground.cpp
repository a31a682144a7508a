#include "ui/canvas/CanvasBackground.h"

#include "ui/kit/BrandPalette.h"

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

void CanvasBackground::paint(QPainter& painter, QSizeF size, const QRectF& visible) {
    const QRectF area = visible.intersected(QRectF(QPointF(0, 0), size));
    if (area.isEmpty()) return;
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
    painter.strokePath(minor, QPen(withOpacity(brandBorder(), 0.35), 0.5, Qt::SolidLine, Qt::FlatCap));
    painter.strokePath(major, QPen(withOpacity(brandBorder(), 0.6), 0.7, Qt::SolidLine, Qt::FlatCap));
}

} // namespace ostrel
