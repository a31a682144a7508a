#pragma once

// The arithmetic of the canvas viewport: zoom limits and steps, the pinch's effective zoom, the
// part of the canvas a viewport shows, and where a dropped step lands. Pure functions, so the
// canvas, its tests and its benchmark agree on every number.
//
// The canvas is drawn scaled by the zoom with the content's top-left corner as anchor: a canvas
// point p lies at p × zoom in the scrolled document and at p × zoom − scroll offset in the
// viewport.

#include "workflow/model/WorkflowStepKind.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace ostrel {

struct CanvasZoom {
    static constexpr double minimum = 0.25;
    static constexpr double maximum = 2.5;
    // One zoom-in or zoom-out step multiplies or divides by this.
    static constexpr double step = 1.25;
    // A pinch changes nothing until its magnification moves this far from 1.
    static constexpr double pinchMinimumDelta = 0.01;

    static double clamped(double zoom);
    // The zoom drawn while a pinch of `liveMagnify` is under way.
    static double effective(double zoom, double liveMagnify);
    static double zoomedIn(double zoom);
    static double zoomedOut(double zoom);
    // Whether the zoom buttons can still move (within 0.001 of a limit counts as there).
    static bool canZoomIn(double zoom);
    static bool canZoomOut(double zoom);
};

// The part of a content of `contentSize` canvas points that a viewport of `viewportSize` shows at
// `zoom` when scrolled to `scrollOffset` (in scaled document points), in canvas points; the zero
// rectangle for a non-positive zoom or when nothing of the content is in view.
QRectF visibleCanvasRect(QSizeF viewportSize, double zoom, QSizeF contentSize, QPointF scrollOffset);

// Viewport point -> canvas point, and back.
QPointF canvasPointAt(QPointF viewportPoint, double zoom, QPointF scrollOffset);
QPointF viewportPointOf(QPointF canvasPoint, double zoom, QPointF scrollOffset);

// The top-left corner of a card of `kind` dropped at `canvasPoint`: centred on it, but never left
// of or above the canvas origin.
QPointF droppedCardOrigin(WorkflowStepKind kind, QPointF canvasPoint);

// Closed-interval overlap: rectangles that only touch, and a band of zero width or height lying
// across a card, still meet. (QRectF::intersects says no to both.)
bool rectsMeet(const QRectF& a, const QRectF& b);

} // namespace ostrel
