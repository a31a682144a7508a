#pragma once

// What the widget tests of drawn lists read of pixels: what the window shows of a part of it, as
// the event loop left its pixels; what painting that part afresh draws, kept pictures left aside;
// the ink of a text; and what a widget draws again.

#include "ui/render/RenderCache.h"

#include <QBackingStore>
#include <QColor>
#include <QEvent>
#include <QImage>
#include <QObject>
#include <QPaintEvent>
#include <QRect>
#include <QRegion>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace ostrel::test {

// What a widget draws again, in its own coordinates, while this filters its events.
struct PaintedRegion : QObject {
    QRegion drawn;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) drawn += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

// What `window`'s backing store holds where `part` lies.
inline QImage shownInWindow(const QWidget& window, const QWidget& part) {
    const qreal ratio = part.devicePixelRatioF();
    QPaintDevice* store = window.backingStore()->paintDevice();
    EXPECT_EQ(store->devType(), QInternal::Image);
    if (store->devType() != QInternal::Image) return {};
    const QRect at(part.mapTo(&window, QPoint(0, 0)) * ratio, part.size() * ratio);
    return static_cast<QImage*>(store)->copy(at).convertToFormat(QImage::Format_ARGB32);
}

inline QImage paintedAfresh(QWidget& part) {
    RenderCache::setEnabled(false);
    const QImage image = part.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    RenderCache::setEnabled(true);
    return image;
}

inline int rgbApart(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// The colour in `rect`, given in points, that stands out most from `surface`: where a text lies,
// the inside of its glyphs, which takes the pen's colour but for the text's smoothing.
inline QRgb inkIn(const QImage& image, const QRect& rect, const QColor& surface) {
    const qreal ratio = image.devicePixelRatio();
    const QRect pixels = QRect(rect.topLeft() * ratio, rect.size() * ratio) & image.rect();
    QRgb ink = surface.rgb();
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            if (rgbApart(image.pixel(x, y), surface.rgb()) > rgbApart(ink, surface.rgb())) ink = image.pixel(x, y);
    return ink;
}

} // namespace ostrel::test
