#pragma once

// Pictures of canvas items (cards, chips) kept as images, so a repaint blits instead of laying
// out text and rasterising symbols again. Bounded by bytes: the least recently used pictures go
// first when a new one would pass the limit.
//
// Level of detail lives only here, in the resolution of a picture: a picture is drawn at the
// device scale rounded up to a quarter octave (so a pinch reuses a few resolutions instead of
// making one per frame) and scaled to its place; what a picture shows never depends on the zoom.
//
// A key names everything that decides the picture's pixels apart from its resolution, which the
// cache adds; equal keys must draw equal pictures. Main thread only.

#include <QByteArray>
#include <QCache>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSizeF>

#include <functional>

namespace ostrel {

class CanvasImageCache {
public:
    static constexpr qint64 defaultByteLimit = 96ll * 1024 * 1024;

    explicit CanvasImageCache(qint64 byteLimit = defaultByteLimit);

    // The resolution a picture is drawn at for a device scale (device pixels per canvas point).
    static double resolutionFor(double deviceScale);

    // Draws the picture under `key` into `target` (canvas points), making it first when missing:
    // `paint` draws it in a painter whose origin is the target's top-left corner, in canvas points.
    void draw(QPainter& painter, const QByteArray& key, const QRectF& target,
              const std::function<void(QPainter&)>& paint);

    qint64 byteLimit() const { return m_cache.maxCost(); }
    qint64 bytes() const { return m_cache.totalCost(); }
    qsizetype count() const { return m_cache.count(); }
    void clear() { m_cache.clear(); }

private:
    QCache<QByteArray, QImage> m_cache;
};

} // namespace ostrel
