#pragma once

// The canvas's bottom layer: a grid over the whole content, drawn in canvas points so that the
// zoom scales its spacing and its line widths with everything else. Lines stand 24 points apart
// from the origin; every fifth one (0, 120, 240, ...) is a major line, drawn above the minor ones.
// Nodes do not snap to it.

#include <QColor>
#include <QList>
#include <QPainter>
#include <QRect>
#include <QRegion>
#include <QTransform>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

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
    //
    // `washes`, with `under` only: where the grid is copied, layers of translucent colour that
    // are filled wholly over those pixels next, with nothing drawn between. There the grid is
    // copied with them blended in (a layer fills every pixel of its wash with the same
    // blending, so the tile gets the pixels the fills would make), and the fills are to leave
    // those pixels alone.
    struct Wash {
        QRegion pixels; // device pixels, within opaqueDevicePixels
        QColor color;
        int layers = 1;
    };
    static void paint(QPainter& painter, QSizeF size, const QRectF& visible, std::optional<QColor> under = std::nullopt,
                      const std::vector<Wash>& washes = {});

    // The device pixels that paint with `under` surely covers with opaque pixels, for a painter
    // whose device transform is `device`: there the fill under the grid is painted over anyway.
    static std::optional<QRect> opaqueDevicePixels(const QTransform& device, QSizeF size, const QRectF& visible);

    // Whether a painter whose device transform is `device` gets the grid copied from tiles: its
    // pixels are then the same whatever part of the device is painted and however large the
    // device is. Otherwise its lines are stroked across the part painted.
    static bool isTiled(const QTransform& device);
};

} // namespace ostrel
