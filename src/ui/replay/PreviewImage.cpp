/*
 * Words the size caption from the pixel data or, without any, from the size in points.
 */
#include "ui/replay/PreviewImage.h"

#include <cmath>

namespace ostrel {

QString pixelSizeLabel(const PreviewImage& image) {
    qint64 width = 0;
    qint64 height = 0;
    if (image.hasPixels()) {
        width = image.pixels.width();
        height = image.pixels.height();
    } else {
        // Negative sides count as 0 and fractions are dropped: 10.9 gives 10.
        width = qint64(std::trunc(qMax(0.0, image.pointSize.width())));
        height = qint64(std::trunc(qMax(0.0, image.pointSize.height())));
    }
    return QStringLiteral("%1 × %2 px").arg(width).arg(height);
}

} // namespace ostrel
