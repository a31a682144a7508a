/*
 * Turns a workflow's content bounds into the rectangle to show, and that rectangle into a video
 * size. `replayOutputRect` adds margins and leaves minimum size and aspect to `captureRect`;
 * `replayPixelSize` then doubles, evens and caps the result.
 */
#include "replay/CaptureFraming.h"

#include "workflow/model/WorkflowCanvasGeometry.h"

#include <cmath>

namespace ostrel {

namespace {

constexpr double replayMargin = 60;
constexpr double replayCaptionRoom = 32;
constexpr double replayMinWidth = 480;
constexpr double replayMinHeight = 320;
constexpr double replayMaxAspect = 2.4;
const QRectF emptyReplayView(0, 0, 720, 512);

// 100.3 points give 200 pixels, 100.5 give 201 and so 202. NaN, sides under half a point and sides
// too large for the int cast give 0.
int evenPixels(double points) {
    const double whole = std::floor(points * 2);
    if (!(whole >= 1) || whole > 1e9) return 0;
    const auto n = static_cast<int>(whole);
    return n % 2 ? n + 1 : n;
}

int evenFloor(double pixels) {
    // A side scaled to exactly the cap may come out a hair below it.
    const auto n = static_cast<int>(std::floor(pixels + 1e-6));
    return n - n % 2;
}

} // namespace

QRectF captureRect(const QRectF& around, double minWidth, double minHeight, double maxAspect) {
    // Sides of no length or an aspect below 1 would divide by zero or shrink the longer side:
    // such limits frame nothing.
    if (!(minWidth > 0) || !(minHeight > 0) || !(maxAspect >= 1)) return around;
    double w = around.width() <= minWidth ? minWidth : around.width();
    double h = around.height() <= minHeight ? minHeight : around.height();
    // 2400 × 400 at aspect 2.4 becomes 2400 × 1000.
    if (w / h > maxAspect) h = w / maxAspect;
    else if (h / w > maxAspect) w = h / maxAspect;
    const QPointF c = around.center();
    return QRectF(c.x() - w * 0.5, c.y() - h * 0.5, w, h);
}

QRectF replayOutputRect(const WorkflowDocument& document) {
    const auto bounds = canvasContentBounds(document.nodes, document.edges, document.groups);
    if (!bounds) return emptyReplayView;
    // Bounds of 600 × 200 grow to 720 × 352.
    const QRectF grown =
        bounds->adjusted(-replayMargin, -replayMargin, replayMargin, replayMargin + replayCaptionRoom);
    return captureRect(grown, replayMinWidth, replayMinHeight, replayMaxAspect);
}

QSize replayPixelSize(const QRectF& outputRect) {
    const int w = evenPixels(outputRect.width());
    const int h = evenPixels(outputRect.height());
    if (w < 1 || h < 1) return {};
    const double area = double(w) * double(h);
    // The tighter cap wins: 6000 × 2000 is limited by its side and becomes 4096 × 1364, 4000 ×
    // 4000 by its area and becomes 3072 × 3072.
    const double scale = std::min({1.0, double(replayMaxPixelSide) / std::max(w, h),
                                   std::sqrt(double(replayMaxPixelArea) / area)});
    if (scale >= 1) return {w, h};
    const QSize capped(evenFloor(w * scale), evenFloor(h * scale));
    // A very thin picture can lose its short side to the scaling.
    if (capped.width() < 2 || capped.height() < 2) return {};
    return capped;
}

} // namespace ostrel
