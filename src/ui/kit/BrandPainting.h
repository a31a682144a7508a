#pragma once

// Shapes and soft shadows that the kit's painted controls share.

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

namespace ostrel {

// A capsule: a rounded rectangle whose corner radius is half its shorter side.
QPainterPath capsulePath(const QRectF& rect);
QPainterPath roundedRectPath(const QRectF& rect, qreal radius);

// A soft shadow of `shape` in `color`, blurred by `radius` and moved by `offset`, painted under
// whatever the caller paints next.
void paintShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, qreal radius, QPointF offset);

// How far a shadow of `radius` and `offset` reaches beyond its shape on each side.
struct ShadowReach {
    int left, top, right, bottom;
};
ShadowReach shadowReach(qreal radius, QPointF offset);

} // namespace ostrel
