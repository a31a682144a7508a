#pragma once

// An image as the previews show it: its pixel data and its size in points (the size of what was
// captured, before the capture's scale). A capture whose pixels could not be made (a canvas too
// large for one image) still knows the size it was meant to have.

#include <QImage>
#include <QSizeF>
#include <QString>

namespace ostrel {

struct PreviewImage {
    QImage pixels;
    QSizeF pointSize{0, 0};

    PreviewImage() = default;
    // Pixels drawn at the image's device pixel ratio; their size in points follows from it.
    PreviewImage(const QImage& image) : pixels(image), pointSize(image.deviceIndependentSize()) {} // NOLINT
    static PreviewImage withoutPixels(QSizeF pointSize) {
        PreviewImage image;
        image.pointSize = pointSize;
        return image;
    }

    bool hasPixels() const { return !pixels.isNull(); }
};

// "1600 × 1024 px": the pixel size of the image's pixel data, whatever its size in points; an
// image without pixel data gives its size in points, each side cut to a whole number (an unset
// size counts as none).
QString pixelSizeLabel(const PreviewImage& image);

} // namespace ostrel
