#pragma once

// The canvas's bottom layer: a grid over the whole content, drawn in canvas points so that the
// zoom scales its spacing and its line widths with everything else. Lines stand 24 points apart
// from the origin; every fifth one (0, 120, 240, ...) is a major line, drawn above the minor ones.
// Nodes do not snap to it.

#include <QColor>
#include <QList>
#include <QPainter>
#include <QRect>
#include <QTransform>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace ostrel {

class CanvasBackground {
public:
    static constexpr double spacing = 24;
    static constexpr int majorEvery = 5;

    struct Lines {
        QList<double> minorX, majorX; // vertical lines, by x
        QList<double> minorY, majorY; // horizontal lines, by y
    };

    // Every line of a content of `size`: x = 0, 24, ... while x <= width; the same for y.
    static Lines lines(QSizeF size);

    // Paints the lines of a content of `size` that cross `visible` (canvas points), each only
    // across `visible`: what lies outside is not drawn at all, and what is drawn looks the same.
    // Minor lines: the hairline colour at 0.35, 0.5 wide; major lines at 0.6, 0.7 wide.
    // `under`, when given, is the opaque colour every pixel of `visible` holds before the grid
    // goes over it (the caller filled it): the grid may then be copied with that colour blended in
    // beforehand, the same pixels as blending it there.
    static void paint(QPainter& painter, QSizeF size, const QRectF& visible, std::optional<QColor> under = std::nullopt);

    // The device pixels that paint with `under` surely covers with opaque pixels, for a painter
    // whose device transform is `device`: there the fill under the grid is painted over anyway.
    static std::optional<QRect> opaqueDevicePixels(const QTransform& device, QSizeF size, const QRectF& visible);

    // Whether a painter whose device transform is `device` gets the grid copied from tiles: its
    // pixels are then the same whatever part of the device is painted and however large the
    // device is. Otherwise its lines are stroked across the part painted.
    static bool isTiled(const QTransform& device);
};

} // namespace ostrel
