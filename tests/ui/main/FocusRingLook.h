#pragma once

// How a keyboard focus ring reads: the least contrast, over the ring's four sides, between what a
// widget shows there with the ring and without it (a focus indicator changes the pixels it takes
// by at least 3:1).

#include "ui/kit/BrandPalette.h"

#include <QImage>
#include <QRect>

#include <algorithm>

namespace ostrel::test {

// `ring` in the images' coordinates, which show the same widget at the same scale.
inline double ringContrast(const QImage& without, const QImage& with, const QRect& ring) {
    const qreal scale = with.devicePixelRatio();
    const QPoint centre = ring.center();
    const QPoint sides[] = {{ring.left() + 1, centre.y()}, {ring.right() - 1, centre.y()},
                            {centre.x(), ring.top() + 1}, {centre.x(), ring.bottom() - 1}};
    double least = 21;
    for (const QPoint& at : sides) {
        const QPoint pixel(int(at.x() * scale), int(at.y() * scale));
        if (!with.rect().contains(pixel)) return 0;
        least = std::min(least, contrastRatio(without.pixelColor(pixel), with.pixelColor(pixel)));
    }
    return least;
}

} // namespace ostrel::test
