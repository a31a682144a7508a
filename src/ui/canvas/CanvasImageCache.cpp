#include "ui/canvas/CanvasImageCache.h"

#include <algorithm>
#include <cmath>

namespace ostrel {

CanvasImageCache::CanvasImageCache(qint64 byteLimit) : m_cache(byteLimit) {}

double CanvasImageCache::resolutionFor(double deviceScale) {
    const double s = std::max(deviceScale, 1.0 / 64);
    return std::exp2(std::ceil(std::log2(s) * 4 - 1e-9) / 4);
}

void CanvasImageCache::draw(QPainter& painter, const QByteArray& key, const QRectF& target,
                            const std::function<void(QPainter&)>& paint) {
    const QTransform device = painter.deviceTransform();
    const double deviceScale = std::hypot(device.m11(), device.m12());
    const double resolution = resolutionFor(deviceScale);
    QByteArray fullKey = key;
    fullKey += '@';
    fullKey += QByteArray::number(resolution, 'g', 6);
    fullKey += 'x';
    fullKey += QByteArray::number(target.width(), 'g', 6);
    fullKey += 'x';
    fullKey += QByteArray::number(target.height(), 'g', 6);

    QImage* image = m_cache.object(fullKey);
    if (!image) {
        const QSize pixels(std::max(1, int(std::ceil(target.width() * resolution))),
                           std::max(1, int(std::ceil(target.height() * resolution))));
        auto made = std::make_unique<QImage>(pixels, QImage::Format_ARGB32_Premultiplied);
        made->fill(Qt::transparent);
        {
            QPainter p(made.get());
            p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
            p.scale(resolution, resolution);
            paint(p);
        }
        const qint64 cost = made->sizeInBytes();
        if (cost > m_cache.maxCost()) {
            // A picture larger than the whole budget is drawn once and not kept.
            painter.drawImage(QRectF(target.topLeft(), QSizeF(made->size()) / resolution), *made);
            return;
        }
        image = made.get();
        m_cache.insert(fullKey, made.release(), cost);
    }
    const bool exact = std::abs(resolution - deviceScale) < 1e-6;
    if (!exact) {
        const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRectF(target.topLeft(), QSizeF(image->size()) / resolution), *image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    } else {
        painter.drawImage(QRectF(target.topLeft(), QSizeF(image->size()) / resolution), *image);
    }
}

} // namespace ostrel
