// The cache's options are the policies its users choose: whether pictures are kept at all, whether
// a frame's pictures are kept first, whether the picture kept last stays past the limit.

#include "ui/render/RenderCache.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <optional>
#include <vector>

using namespace ostrel;

namespace {

constexpr qint64 pictureBytes = 100 * 100 * 4; // a 100 × 100 picture at one pixel a point

// Draws `columns` (pictures 100 points wide, side by side) in frames over `view`, and how many
// each frame painted.
std::vector<int> paintedInFrames(RenderCache& cache, const std::vector<std::vector<int>>& frames, const QRectF& view) {
    QImage target(500, 100, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&target);
    std::vector<int> painted;
    for (const auto& columns : frames) {
        cache.beginFrame(view);
        painted.push_back(0);
        for (const int column : columns)
            cache.draw(p, QByteArray::number(column), QRectF(100 * column, 0, 100, 100), [&](QPainter&) { ++painted.back(); });
    }
    return painted;
}

} // namespace

TEST(RenderCacheOptions, EachPolicyIsTheOneChosen) {
    const std::vector<std::vector<int>> fourTwice{{0, 1, 2, 3}, {0, 1, 2, 3}, {3, 2, 1, 0}};
    const QRectF four(0, 0, 400, 100);
    const qint64 roomForThree = 3 * pictureBytes + 1024;
    struct Case {
        const char* name;
        RenderCache::Options options;
        std::vector<int> painted; // in each frame of fourTwice
    };
    const std::vector<Case> cases{
        {"a frame's pictures first", {.byteLimit = roomForThree}, {4, 1, 1}},
        // Least recently used alone: each picture pushes out one the same frame shows later,
        // until a frame asks for them the other way round.
        {"least recently used alone", {.byteLimit = roomForThree, .shownFirst = false}, {4, 4, 1}},
        {"nothing kept", {.byteLimit = roomForThree, .keepsPictures = false}, {4, 4, 4}},
    };
    for (const Case& c : cases) {
        RenderCache cache(c.options);
        EXPECT_EQ(paintedInFrames(cache, fourTwice, four), c.painted) << c.name;
        EXPECT_LE(cache.bytes(), cache.byteLimit()) << c.name;
        if (!c.options.keepsPictures) {
            EXPECT_EQ(cache.count(), 0) << c.name;
        }
    }
}

// Not kept, a curve is painted in place and a long shape gets no tiles; kept, both are pictures.
TEST(RenderCacheOptions, NothingKeptPaintsShapesInPlace) {
    for (const bool keeps : {true, false}) {
        RenderCache cache({.keepsPictures = keeps});
        QImage target(300, 300, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&target);
        int painted = 0;
        for (int i = 0; i < 2; ++i)
            cache.drawOnDevicePixels(p, "curve", QRectF(10, 10, 50, 50), [&](QPainter&) { ++painted; });
        EXPECT_EQ(painted, keeps ? 1 : 2) << keeps;
        const auto tiles = cache.lookUpTiles(
            p.deviceTransform(), p.renderHints(), {{"long", {QRectF(0, 0, 300, 300)}}},
            [](std::size_t, const QRectF& tile) -> std::optional<QRectF> { return tile; }, [](QPainter&, std::size_t) {});
        EXPECT_EQ(tiles.has_value(), keeps) << keeps;
    }
}

// The picture kept last stays past the limit where chosen (the kit's looks: a control shown again
// is copied), and is drawn for its one use otherwise.
TEST(RenderCacheOptions, ThePictureKeptLastStaysPastTheLimitWhereChosen) {
    struct BigLook {
        int id;
    };
    for (const bool stays : {true, false}) {
        RenderCache cache({.byteLimit = pictureBytes, .newestStays = stays});
        int made = 0;
        for (int i = 0; i < 2; ++i)
            cache.picture(BigLook{1}, [&] {
                ++made;
                return QImage(200, 200, QImage::Format_ARGB32_Premultiplied);
            });
        EXPECT_EQ(made, stays ? 1 : 2) << stays;
        EXPECT_EQ(cache.count(), stays ? 1 : 0) << stays;
        cache.release(cache.bytes());
        EXPECT_EQ(cache.count(), stays ? 1 : 0) << "released, " << stays;
    }
}
