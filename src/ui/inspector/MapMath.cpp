/*
 * Converts between coordinates, world pixels and map tiles. project and unproject are the pair the
 * rest is built on: zoomToFit and regionAt measure spans with them, and tilesCovering uses project
 * to find the viewport's corner. Coordinates are brought into range on the way in by the clamping
 * and normalizing functions, so a NaN latitude or longitude becomes 0 instead of spreading through
 * the results. Nothing is stored, so calls may come in any order.
 */
#include "ui/inspector/MapMath.h"

#include <QHashFunctions>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ostrel {

// Mixes the same three fields that operator== compares, as QHash needs equal keys to have equal
// hashes.
size_t qHash(const TileKey& key, size_t seed) noexcept { return qHashMulti(seed, key.z, key.x, key.y); }

double MapMath::clampLatitude(double latitude) {
    // std::clamp would hand a NaN back unchanged, since each comparison with it is false.
    // Infinities need no such test and end at the limits.
    if (std::isnan(latitude)) return 0;
    return std::clamp(latitude, -maxLatitude, maxLatitude);
}

double MapMath::normalizedLongitude(double longitude) {
    if (!std::isfinite(longitude)) return 0;
    if (longitude >= -180 && longitude <= 180) return longitude;
    // 190 gives fmod(370, 360) = 10 and so -170. For -190 fmod keeps the minus sign and gives -10,
    // which the next line lifts to 350, and so 170.
    double wrapped = std::fmod(longitude + 180.0, 360.0);
    if (wrapped < 0) wrapped += 360.0;
    return wrapped - 180.0;
}

GPSCoordinate MapMath::normalized(GPSCoordinate c) { return {clampLatitude(c.latitude), normalizedLongitude(c.longitude)}; }

double MapMath::clampZoom(double zoom) {
    if (std::isnan(zoom)) return minZoom;
    return std::clamp(zoom, minZoom, maxZoom);
}

// The zoom is not clamped here: zoomToFit relies on level 0, where the world is exactly one tile,
// 256 pixels, wide.
double MapMath::worldSize(double zoom) { return tileSize * std::exp2(zoom); }

QPointF MapMath::project(GPSCoordinate c, double zoom) {
    const double size = worldSize(zoom);
    const double lat = clampLatitude(c.latitude) * std::numbers::pi / 180.0;
    const double x = (normalizedLongitude(c.longitude) + 180.0) / 360.0 * size;
    // At the equator the logarithm is 0 and y is half the world; at maxLatitude it reaches pi and
    // y is 0. The clamp above also keeps the cosine away from 0 at the poles.
    const double y = (1.0 - std::log(std::tan(lat) + 1.0 / std::cos(lat)) / std::numbers::pi) / 2.0 * size;
    return {x, y};
}

GPSCoordinate MapMath::unproject(QPointF p, double zoom) {
    const double size = worldSize(zoom);
    const double y = std::clamp(p.y(), 0.0, size);
    // Undoes project: n runs from pi at the top edge through 0 at the equator to -pi at the
    // bottom.
    const double n = std::numbers::pi * (1.0 - 2.0 * y / size);
    const double lat = std::atan(std::sinh(n)) * 180.0 / std::numbers::pi;
    const double lon = p.x() / size * 360.0 - 180.0;
    // x was not clamped, so the longitude may lie outside the range until here: x = 600 in a world
    // of 512 gives 241.875, which wraps to -118.125.
    return normalized({lat, lon});
}

// Measures the region in pixels at zoom 0. Each level doubles that, so the zoom that fits is the
// base-2 logarithm of viewport over size: 90 degrees of longitude are 64 pixels, and a viewport
// 512 wide gives log2(8) = 3. The smaller of the two directions wins. A span of 0 sets no limit,
// so a single point gives maxZoom.
double MapMath::zoomToFit(const MapRegion& region, QSizeF viewport) {
    if (viewport.width() <= 0 || viewport.height() <= 0) return minZoom;
    const double halfLat = std::abs(region.latitudeSpan) / 2;
    const double north = clampLatitude(region.center.latitude + halfLat);
    const double south = clampLatitude(region.center.latitude - halfLat);
    const double tall = project({south, 0}, 0).y() - project({north, 0}, 0).y();
    const double wide = std::min(std::abs(region.longitudeSpan), 360.0) / 360.0 * tileSize;
    double zoom = maxZoom;
    if (tall > 0) zoom = std::min(zoom, std::log2(viewport.height() / tall));
    if (wide > 0) zoom = std::min(zoom, std::log2(viewport.width() / wide));
    return clampZoom(zoom);
}

MapRegion MapMath::regionAt(GPSCoordinate center, double zoom, QSizeF viewport) {
    const QPointF c = project(center, zoom);
    // Latitude is not linear in pixels, so both edges are unprojected separately. Past the world's
    // edge unproject holds y, and the span shrinks accordingly.
    const double north = unproject({c.x(), c.y() - viewport.height() / 2}, zoom).latitude;
    const double south = unproject({c.x(), c.y() + viewport.height() / 2}, zoom).latitude;
    const double wide = std::min(viewport.width() / worldSize(zoom) * 360.0, 360.0);
    return {normalized(center), north - south, wide};
}

int MapMath::tileZoomFor(double zoom) {
    return std::clamp(int(std::lround(clampZoom(zoom))), 0, maxTileZoom);
}

QList<PlacedTile> MapMath::tilesCovering(GPSCoordinate center, double zoom, QSizeF viewport) {
    zoom = clampZoom(zoom);
    const int z = tileZoomFor(zoom);
    // Stretches whole-level tiles to the fractional zoom: 3.4 draws level 3 at 2^0.4, about 1.32,
    // so a tile is about 338 pixels wide.
    const double scale = std::exp2(zoom - z);
    const double side = tileSize * scale; // one tile's size on screen
    const int count = 1 << z;
    // The viewport's top-left corner in world pixels of level z, unscaled.
    const QPointF c = project(center, z);
    const double left = c.x() - viewport.width() / 2 / scale;
    const double top = c.y() - viewport.height() / 2 / scale;
    // Columns may be negative or past the last one because the world repeats sideways; rows are
    // cut to the world, which has no tiles above or below. floor is needed since a plain cast
    // would turn -0.5 into column 0.
    const int firstColumn = int(std::floor(left / tileSize));
    const int lastColumn = int(std::floor((left + viewport.width() / scale) / tileSize));
    const int firstRow = std::max(0, int(std::floor(top / tileSize)));
    const int lastRow = std::min(count - 1, int(std::floor((top + viewport.height() / scale) / tileSize)));
    QList<PlacedTile> tiles;
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = firstColumn; column <= lastColumn; ++column) {
            // Adding count covers C++'s negative remainders: with 8 columns, -1 becomes 7. The
            // target uses the unwrapped column, so a tile seen twice gets two places.
            const int x = ((column % count) + count) % count;
            const QRectF target((column * tileSize - left) * scale, (row * tileSize - top) * scale, side, side);
            tiles.append({{z, x, row}, target});
        }
    }
    const QPointF middle(viewport.width() / 2, viewport.height() / 2);
    // Squared distances order the same as distances; tiles equally far away keep their row-by-row
    // order.
    std::stable_sort(tiles.begin(), tiles.end(), [&](const PlacedTile& a, const PlacedTile& b) {
        const QPointF da = a.target.center() - middle, db = b.target.center() - middle;
        return QPointF::dotProduct(da, da) < QPointF::dotProduct(db, db);
    });
    return tiles;
}

// Takes the first, and so smallest, step that cuts the span into 8 parts or fewer; the table must
// stay ascending. A span of 10 skips 1 (10 parts) and gives 2 (5 parts).
double MapMath::gridStep(double spanDegrees) {
    static constexpr double steps[] = {0.0005, 0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5,
                                       1,      2,     5,     10,    15,   30,   45,   60,  90};
    for (double step : steps)
        if (spanDegrees / step <= 8) return step;
    return 90;
}

} // namespace ostrel
