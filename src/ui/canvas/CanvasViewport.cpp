/*
 * Stateless arithmetic that limits zoom, converts points between viewport and canvas, places
 * dropped cards and tests rectangles for overlap.
 */
#include "ui/canvas/CanvasViewport.h"

#include "workflow/model/WorkflowCanvasGeometry.h"

#include <algorithm>

namespace ostrel {

double CanvasZoom::clamped(double zoom) { return std::min(maximum, std::max(minimum, zoom)); }

double CanvasZoom::effective(double zoom, double liveMagnify) { return clamped(zoom * liveMagnify); }

double CanvasZoom::zoomedIn(double zoom) { return clamped(zoom * step); }

double CanvasZoom::zoomedOut(double zoom) { return clamped(zoom / step); }

bool CanvasZoom::canZoomIn(double zoom) { return zoom < maximum - 0.001; }

bool CanvasZoom::canZoomOut(double zoom) { return zoom > minimum + 0.001; }

QRectF visibleCanvasRect(QSizeF viewportSize, double zoom, QSizeF contentSize, QPointF scrollOffset) {
    if (zoom <= 0) return {};
    // An 800 × 600 viewport at zoom 2, scrolled to (100, 0), sees canvas x 50 to 450, y 0 to 300.
    const QRectF seen(scrollOffset / zoom, viewportSize / zoom);
    const QRectF visible = seen.intersected(QRectF(QPointF(0, 0), contentSize));
    if (visible.isEmpty()) return {};
    return visible;
}

QPointF canvasPointAt(QPointF viewportPoint, double zoom, QPointF scrollOffset) {
    // The offset is in scaled points, so it is added before dividing; `zoom` must not be zero.
    return (viewportPoint + scrollOffset) / zoom;
}

QPointF viewportPointOf(QPointF canvasPoint, double zoom, QPointF scrollOffset) {
    return canvasPoint * zoom - scrollOffset;
}

QPointF droppedCardOrigin(WorkflowStepKind kind, QPointF canvasPoint) {
    // Each axis stops at 0 on its own, so a drop near the left edge can stay centred vertically.
    return {std::max(0.0, canvasPoint.x() - nodeWidth / 2), std::max(0.0, canvasPoint.y() - nodeHeight(kind) / 2)};
}

bool rectsMeet(const QRectF& a, const QRectF& b) {
    // A rectangle of negative width has its left beyond its right, which would defeat the
    // comparisons below.
    const QRectF x = a.normalized();
    const QRectF y = b.normalized();
    return x.left() <= y.right() && y.left() <= x.right() && x.top() <= y.bottom() && y.top() <= x.bottom();
}

} // namespace ostrel
