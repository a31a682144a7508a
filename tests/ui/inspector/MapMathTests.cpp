// The map's arithmetic: projection round trips, the limits of latitude and longitude, fitting
// spans into a view, and tiles across the antimeridian.

#include "ui/inspector/MapMath.h"

#include <gtest/gtest.h>

#include <QSet>

#include <cmath>

using namespace ostrel;

namespace {

TEST(MapMath, ProjectingAndBackGivesTheSameCoordinate) {
    // The places include both sides of the antimeridian and latitudes of 85 degrees north and
    // south. Those still lie inside the map's limit; a latitude beyond it would be clamped and
    // could not come back unchanged.
    const GPSCoordinate places[] = {
        {0, 0}, {37.7749, -122.4194}, {-33.8688, 151.2093}, {85, 179.999}, {-85, -180}, {64.1466, -21.9426},
    };
    for (double zoom : {1.0, 7.25, 12.5, 19.0}) {
        for (const GPSCoordinate& c : places) {
            const GPSCoordinate back = MapMath::unproject(MapMath::project(c, zoom), zoom);
            EXPECT_NEAR(back.latitude, c.latitude, 1e-9) << zoom;
            // -180 and 180 are one meridian.
            EXPECT_NEAR(std::remainder(back.longitude - c.longitude, 360.0), 0, 1e-9) << c.longitude << " at " << zoom;
        }
    }
    // Zoom z shows the world 256 * 2^z wide; the equator and Greenwich meet in its middle.
    EXPECT_DOUBLE_EQ(MapMath::worldSize(3), 2048);
    // At zoom 3 the world is 256 * 8 = 2048 wide, so its middle is 1024 on both axes, and
    // longitude -180 is the left edge at 0.
    EXPECT_EQ(MapMath::project({0, 0}, 3), QPointF(1024, 1024));
    EXPECT_EQ(MapMath::project({0, -180}, 3).x(), 0);
}

TEST(MapMath, LatitudesStayOnTheSquareWorldAndLongitudesWrap) {
    // One input is read twice, as a latitude that stops at the limit and as a longitude that
    // wraps: 190 - 360 = -170 and -725 + 720 = -5, while 180 and -180 stay as they are. NaN gives
    // 0 for both; infinity gives the latitude limit, but 0 as a longitude.
    const struct {
        double in;
        double latitude;
        double longitude;
    } cases[] = {
        {0, 0, 0},
        {45, 45, 45},
        {90, MapMath::maxLatitude, 90},
        {-120, -MapMath::maxLatitude, -120},
        {180, MapMath::maxLatitude, 180},
        {-180, -MapMath::maxLatitude, -180},
        {190, MapMath::maxLatitude, -170},
        {-190, -MapMath::maxLatitude, 170},
        {370, MapMath::maxLatitude, 10},
        {-725, -MapMath::maxLatitude, -5},
        {NAN, 0, 0},
        {INFINITY, MapMath::maxLatitude, 0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(MapMath::clampLatitude(c.in), c.latitude) << c.in;
        EXPECT_DOUBLE_EQ(MapMath::normalizedLongitude(c.in), c.longitude) << c.in;
    }
    // Beyond the top of the world the map holds at its edge.
    EXPECT_NEAR(MapMath::unproject({100, -500}, 2).latitude, MapMath::maxLatitude, 1e-9);
    // At zoom 2 the world is 256 * 4 = 1024 high, so 5000 lies far below it, just as -500 lies
    // above it.
    EXPECT_NEAR(MapMath::unproject({100, 5000}, 2).latitude, -MapMath::maxLatitude, 1e-9);
}

TEST(MapMath, SpansFitIntoTheViewByTheTighterSide) {
    const QSizeF view(660, 400);
    // Mercator stretches latitude by 1 / cos(latitude). At 60 degrees a span of 0.05 needs the
    // room of 0.1 degrees of longitude: 400 / 0.1 = 4000 points a degree against 660 / 0.2 = 3300,
    // so the width decides. At 37.77 degrees with equal spans the height decides.
    const struct {
        MapRegion region;
        bool heightBound; // the latitude span fills the height, else the longitude span the width
    } cases[] = {
        {{{37.7749, -122.4194}, 0.05, 0.05}, true},
        {{{37.7749, -122.4194}, 0.02, 0.02}, true},
        {{{0, 0}, 0.01, 10}, false},
        {{{-33.8688, 151.2093}, 1, 1}, true},
        {{{60, 10}, 0.05, 0.2}, false},
    };
    for (const auto& c : cases) {
        const double zoom = MapMath::zoomToFit(c.region, view);
        const MapRegion shown = MapMath::regionAt(c.region.center, zoom, view);
        // The region asked for must fit whole; the factor 0.999 leaves room for rounding alone.
        EXPECT_GE(shown.latitudeSpan, c.region.latitudeSpan * 0.999);
        EXPECT_GE(shown.longitudeSpan, c.region.longitudeSpan * 0.999);
        if (c.heightBound) EXPECT_NEAR(shown.latitudeSpan, c.region.latitudeSpan, c.region.latitudeSpan * 1e-3);
        else EXPECT_NEAR(shown.longitudeSpan, c.region.longitudeSpan, c.region.longitudeSpan * 1e-3);
        EXPECT_NE(zoom, std::floor(zoom)) << "fractional zoom";
    }
    // Nothing to fit, or no room: the limits.
    EXPECT_EQ(MapMath::zoomToFit({{0, 0}, 0, 0}, view), MapMath::maxZoom);
    // A span close to the whole world cannot fit this view at a closer zoom, so the result stops
    // at the lower limit.
    EXPECT_EQ(MapMath::zoomToFit({{0, 0}, 170, 360}, view), MapMath::minZoom);
    EXPECT_EQ(MapMath::zoomToFit({{0, 0}, 1, 1}, QSizeF()), MapMath::minZoom);
}

TEST(MapMath, TilesCoverTheViewAndWrapAcrossTheAntimeridian) {
    const QSizeF view(660, 400);
    // Zoom 5.4 draws the tiles of level 5, which has 2^5 = 32 columns, enlarged by 2^0.4 to about
    // 338 points. The centre lies just west of the antimeridian, so the view needs column 31 and
    // column 0 side by side.
    const auto tiles = MapMath::tilesCovering({10, 179.99}, 5.4, view);
    ASSERT_FALSE(tiles.isEmpty());
    QSet<int> columns;
    QRectF covered;
    for (const PlacedTile& t : tiles) {
        EXPECT_EQ(t.key.z, 5);
        EXPECT_GE(t.key.x, 0);
        EXPECT_LT(t.key.x, 32);
        columns.insert(t.key.x);
        // The united rectangle is the bounding box of the targets, which has to reach all four
        // edges of the view.
        covered = covered.united(t.target);
        EXPECT_NEAR(t.target.width(), 256 * std::exp2(0.4), 1e-9);
    }
    EXPECT_TRUE(columns.contains(31)) << "west of the antimeridian";
    EXPECT_TRUE(columns.contains(0)) << "east of it";
    EXPECT_TRUE(covered.contains(QRectF(QPointF(0, 0), view)));
    // Nearest the centre first.
    const QPointF middle(330, 200);
    EXPECT_TRUE(tiles.first().target.contains(middle));

    // Panning east across the antimeridian comes back at -180.
    const QPointF p = MapMath::project({0, 179.9}, 4);
    // The world is 4096 points wide at zoom 4, so 5 points are 5 * 360 / 4096 = 0.44 degrees:
    // 179.9 becomes 180.34, which wraps to -179.66.
    const GPSCoordinate east = MapMath::unproject(p + QPointF(5, 0), 4); // 0.44 degrees
    EXPECT_LT(east.longitude, -179.5);
    EXPECT_GE(east.longitude, -180);
}

TEST(MapMath, GridStepsGiveAFewLines) {
    // The steps cut these spans into two to eight parts: 0.05 / 0.01 gives 5, 360 / 45 gives 8 and
    // 0.001 / 0.0005 gives 2.
    const struct {
        double span;
        double step;
    } cases[] = {{0.05, 0.01}, {0.02, 0.005}, {1, 0.2}, {10, 2}, {360, 45}, {0.001, 0.0005}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(MapMath::gridStep(c.span), c.step) << c.span;
}

} // namespace
