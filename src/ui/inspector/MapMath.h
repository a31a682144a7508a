#pragma once

// The arithmetic of the map picker's tile map: Web Mercator over square tiles of 256 pixels, at
// fractional zoom levels (zoom z shows the world 256 * 2^z pixels wide). Pure functions, no
// widget and no network.
//
// Latitudes are kept within ±85.0511° (where the projection's square world ends) and longitudes
// are brought into [-180, 180] before they are shown or handed back; horizontally the world
// repeats, so a view may straddle the antimeridian.

#include "workflow/model/GPSCoordinateText.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>

namespace ostrel {

// The visible area of a map: its centre and how many degrees it spans each way.
struct MapRegion {
    GPSCoordinate center;
    double latitudeSpan = 0;
    double longitudeSpan = 0;
    friend bool operator==(const MapRegion&, const MapRegion&) = default;
};

// One tile of the pyramid: zoom level, column and row (both within 0 ... 2^z - 1).
struct TileKey {
    int z = 0;
    int x = 0;
    int y = 0;
    friend bool operator==(const TileKey&, const TileKey&) = default;
};
size_t qHash(const TileKey& key, size_t seed = 0) noexcept;

// A tile in view and where it goes, in view pixels (already scaled to the fractional zoom).
struct PlacedTile {
    TileKey key;
    QRectF target;
};

class MapMath {
public:
    static constexpr int tileSize = 256;
    static constexpr double maxLatitude = 85.05112877980659;
    static constexpr double minZoom = 1;
    static constexpr double maxZoom = 19;
    static constexpr int maxTileZoom = 19;

    static double clampLatitude(double latitude);
    // Any longitude into [-180, 180]; values already inside are kept as they are.
    static double normalizedLongitude(double longitude);
    static GPSCoordinate normalized(GPSCoordinate c);
    static double clampZoom(double zoom);

    // Width (and height) of the whole world in pixels at `zoom`.
    static double worldSize(double zoom);
    // World pixels of a coordinate at `zoom`: x from 0 at -180° eastwards, y from 0 at the top.
    static QPointF project(GPSCoordinate c, double zoom);
    // The coordinate at world pixel `p`: x wraps around the world, y is held within it.
    static GPSCoordinate unproject(QPointF p, double zoom);

    // The largest zoom at which both spans around `center` fit into `viewport`.
    static double zoomToFit(const MapRegion& region, QSizeF viewport);
    // The region a viewport shows around `center` at `zoom`.
    static MapRegion regionAt(GPSCoordinate center, double zoom, QSizeF viewport);

    // The tile level drawn for a fractional zoom (the nearest whole level).
    static int tileZoomFor(double zoom);
    // The tiles that cover a viewport centred on `center` at `zoom`, nearest the centre first,
    // with their places in the viewport. Columns wrap around the world.
    static QList<PlacedTile> tilesCovering(GPSCoordinate center, double zoom, QSizeF viewport);

    // A grid step in degrees that gives a few lines across `spanDegrees`.
    static double gridStep(double spanDegrees);
};

} // namespace ostrel
