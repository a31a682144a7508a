/*
 * Keeps drawings as images under byte keys and calls the paint function only when the wanted
 * picture is not in m_cache. draw and drawLatest render at a stepped resolution through
 * drawPicture and scale the image onto the target, so their paint function draws with the target's
 * corner at (0, 0). drawOnDevicePixels and drawTiles render at the painter's exact scale and copy
 * pixel for pixel, so theirs draws in the painter's own coordinates. drawTiles can decline, and
 * then the caller has to draw by other means.
 */
#include "ui/canvas/CanvasImageCache.h"

#include <algorithm>
#include <cmath>

namespace ostrel {

CanvasImageCache::CanvasImageCache(qint64 byteLimit) : m_cache(byteLimit) {}

// Rounds the scale up to the next quarter power of two, so a smooth zoom reuses a few resolutions
// instead of rendering at each step. A scale of 1.5 gives log2 0.585, times 4 is 2.34, rounded up
// to 3, so 2^0.75 = 1.68. The 1e-9 keeps a scale that is already a step from rising to the next
// through rounding error, and the floor of 1/64 keeps the logarithm finite at scale 0.
double CanvasImageCache::resolutionFor(double deviceScale) {
    const double s = std::max(deviceScale, 1.0 / 64);
    return std::exp2(std::ceil(std::log2(s) * 4 - 1e-9) / 4);
}

// The target's size is part of the key but its position is not, so equal pictures at different
// places share one image.
QByteArray CanvasImageCache::pictureKey(const QByteArray& key, double resolution, const QRectF& target) {
    QByteArray fullKey;
    fullKey.reserve(key.size() + 1 + 3 * sizeof(double));
    fullKey += key;
    fullKey += '@';
    appendToKey(fullKey, resolution);
    appendToKey(fullKey, target.width());
    appendToKey(fullKey, target.height());
    return fullKey;
}

void CanvasImageCache::draw(QPainter& painter, const QByteArray& key, const QRectF& target,
                            const std::function<void(QPainter&)>& paint) {
    const QTransform device = painter.deviceTransform();
    const double deviceScale = std::hypot(device.m11(), device.m12());
    const double resolution = resolutionFor(deviceScale);
    drawPicture(painter, pictureKey(key, resolution, target), resolution, deviceScale, target, paint);
}

void CanvasImageCache::drawLatest(QPainter& painter, const QUuid& owner, const QByteArray& key,
                                  const QRectF& target, const std::function<void(QPainter&)>& paint) {
    const QTransform device = painter.deviceTransform();
    const double deviceScale = std::hypot(device.m11(), device.m12());
    const double resolution = resolutionFor(deviceScale);
    QByteArray fullKey = pictureKey(key, resolution, target);
    // One entry for each owner and resolution, so an owner shown at two resolutions keeps a
    // picture for both.
    QByteArray& latest = m_latest[{owner, resolution}];
    if (latest != fullKey) {
        if (!latest.isEmpty()) {
            const auto shown = m_owners.find(latest);
            // m_owners counts the entries of m_latest that name a picture. An outdated picture is
            // removed only when the last of them moves on, since another owner may still show the
            // same one.
            if (shown != m_owners.end() && --shown.value() == 0) {
                m_owners.erase(shown);
                m_cache.remove(latest);
            }
        }
        ++m_owners[fullKey];
        latest = fullKey;
    }
    drawPicture(painter, fullKey, resolution, deviceScale, target, paint);
}

void CanvasImageCache::drawPicture(QPainter& painter, const QByteArray& fullKey, double resolution,
                                   double deviceScale, const QRectF& target,
                                   const std::function<void(QPainter&)>& paint) {
    QImage* image = m_cache.object(fullKey);
    if (!image) {
        // Rounded up to whole pixels, at least one each way. A target 100 wide at resolution 1.189
        // needs 118.9, so 119 pixels. Drawing then divides the pixel size by the resolution (119 /
        // 1.189 = 100.08) rather than using the target's size, which would squeeze the picture
        // slightly.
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
    // At an equal scale the painter's hints stay as they are. Otherwise the image is being shrunk,
    // as the resolution is rounded up, and smoothing is switched on for this one call and then put
    // back.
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

void CanvasImageCache::drawOnDevicePixels(QPainter& painter, QByteArray key, const QRectF& bounds,
                                          const std::function<void(QPainter&)>& paint) {
    const QTransform device = painter.deviceTransform();
    // A rotated or sheared painter cannot be served by copying upright pixels, so the drawing is
    // painted directly.
    if (device.type() > QTransform::TxScale) return paint(painter);
    const QRectF area = device.mapRect(bounds);
    const QPoint origin(int(std::floor(area.left())), int(std::floor(area.top())));
    // The extra pixel leaves room at the far edges. An area from 10.3 to 20.6 starts at pixel 10
    // and gets 21 - 10 + 1 = 12 pixels.
    const QSize pixels(int(std::ceil(area.right())) - origin.x() + 1, int(std::ceil(area.bottom())) - origin.y() + 1);
    if (qint64(pixels.width()) * pixels.height() > devicePictureMaxPixels) return paint(painter);
    // Where the drawing's corner falls within its pixel: the same drawing lands on the same
    // coverage only at the same phase.
    const QPointF corner = device.map(bounds.topLeft()) - QPointF(origin);
    // The origin stays out of the key: moved by whole device pixels, the drawing keeps its phase
    // and finds the same picture.
    key += '@';
    appendToKey(key, device.m11());
    appendToKey(key, device.m22());
    appendToKey(key, corner.x());
    appendToKey(key, corner.y());

    QImage* image = m_cache.object(key);
    if (!image) {
        auto made = std::make_unique<QImage>(pixels, QImage::Format_ARGB32_Premultiplied);
        made->fill(Qt::transparent);
        {
            QPainter p(made.get());
            p.setRenderHints(painter.renderHints());
            // The painter's transform comes first and the shift second, so the shift is in device
            // pixels and puts the picture's corner at (0, 0).
            p.setTransform(device * QTransform::fromTranslate(-origin.x(), -origin.y()));
            paint(p);
        }
        const qint64 cost = made->sizeInBytes();
        image = made.get();
        m_cache.insert(key, made.release(), cost);
    }
    // Blitted on device pixels: world × device-to-pixels = identity.
    const QTransform world = painter.worldTransform();
    // With a world scale of 2 on a 2x screen the device scale is 4. The new world scale is 1/4 × 2
    // = 1/2, which the screen's 2x brings to 1.
    painter.setWorldTransform(device.inverted() * world);
    painter.drawImage(origin, *image);
    painter.setWorldTransform(world);
}

// Tiles lie on a grid counted from the canvas origin in device pixels, so a scroll by whole pixels
// finds the tiles already made. Returns false with nothing drawn when the painter is rotated or
// sheared, when the scale is below tileMinimumScale, or when the canvas origin falls between
// pixels, where tiles would not match the grid.
bool CanvasImageCache::drawTiles(QPainter& painter, const QByteArray& key, const std::vector<QRectF>& areas,
                                 const std::function<std::optional<QRectF>(const QRectF&)>& reach,
                                 const std::function<void(QPainter&)>& paint) {
    const QTransform device = painter.deviceTransform();
    if (device.type() > QTransform::TxScale || std::min(device.m11(), device.m22()) < tileMinimumScale) return false;
    const QPointF zero = device.map(QPointF(0, 0));
    const QPoint origin(int(std::lround(zero.x())), int(std::lround(zero.y())));
    if (std::abs(zero.x() - origin.x()) > 1e-6 || std::abs(zero.y() - origin.y()) > 1e-6) return false;
    // Rounds down for negative offsets too: -1 belongs to tile -1, while integer division would
    // put it in tile 0.
    auto tileIndex = [](int offset) { return int(std::floor(double(offset) / tileSide)); };
    // The tiles, by row and then column, each once.
    std::vector<std::pair<int, int>> tiles;
    for (const QRectF& area : areas) {
        const QRect pixels = device.mapRect(area).toAlignedRect();
        if (pixels.isEmpty()) continue;
        // QRect's bottom and right are the last pixels inside, so an area that ends on a tile's
        // border does not take in the next tile.
        for (int ty = tileIndex(pixels.top() - origin.y()); ty <= tileIndex(pixels.bottom() - origin.y()); ++ty)
            for (int tx = tileIndex(pixels.left() - origin.x()); tx <= tileIndex(pixels.right() - origin.x()); ++tx)
                tiles.emplace_back(ty, tx);
    }
    std::sort(tiles.begin(), tiles.end());
    tiles.erase(std::unique(tiles.begin(), tiles.end()), tiles.end());
    const QTransform toCanvas = device.inverted();
    const QTransform world = painter.worldTransform();
    // Every tile's key starts alike; only the tile's place is written for each.
    QByteArray tileKey = key;
    tileKey += '#';
    appendToKey(tileKey, device.m11());
    appendToKey(tileKey, device.m22());
    const qsizetype common = tileKey.size();
    bool blitting = false;
    for (const auto& [ty, tx] : tiles) {
        const QRect tile(origin.x() + tx * tileSide, origin.y() + ty * tileSide, tileSide, tileSide);
        // Cuts the previous tile's place off again before this one's is added.
        tileKey.resize(common);
        tileKey.append(reinterpret_cast<const char*>(&tx), sizeof tx);
        tileKey.append(reinterpret_cast<const char*>(&ty), sizeof ty);
        QImage* image = m_cache.object(tileKey);
        if (!image) {
            auto made = std::make_unique<QImage>();
            // reach gets the tile in canvas coordinates and answers with the part of it the shape
            // covers, or nothing.
            if (const auto covered = reach(toCanvas.mapRect(QRectF(tile)))) {
                // Only the covered part is stored, widened by a pixel on each side for partly
                // covered edge pixels but held within the tile, so neighbours never paint over
                // each other.
                const QRect crop = device.mapRect(*covered).toAlignedRect().adjusted(-1, -1, 1, 1).intersected(tile);
                if (!crop.isEmpty()) {
                    *made = QImage(crop.size(), QImage::Format_ARGB32_Premultiplied);
                    made->fill(Qt::transparent);
                    // The crop's corner from the canvas origin, kept in the picture's offset.
                    made->setOffset(crop.topLeft() - origin);
                    QPainter p(made.get());
                    p.setRenderHints(painter.renderHints());
                    p.setTransform(device * QTransform::fromTranslate(-crop.left(), -crop.top()));
                    paint(p);
                }
            }
            // A tile the shape leaves alone is kept as a null picture.
            const qint64 cost = std::max<qint64>(made->sizeInBytes(), 64);
            image = made.get();
            if (!m_cache.insert(tileKey, made.release(), cost)) continue;
        }
        if (image->isNull()) continue;
        // The transform is changed only once there is something to copy. device was read before
        // that, so tiles made later in the loop still render with the canvas's own transform.
        if (!blitting) {
            // Blitted on device pixels: world × device-to-pixels = identity.
            painter.setWorldTransform(toCanvas * world);
            blitting = true;
        }
        painter.drawImage(origin + image->offset(), *image);
    }
    if (blitting) painter.setWorldTransform(world);
    return true;
}

} // namespace ostrel
