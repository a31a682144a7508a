// The cache's options are the policies its users choose: whether pictures are kept at all, whether
// a frame's pictures are kept first, whether the picture kept last stays past the limit. And the
// tiles of a long shape, found kept each at its own place.

#include "ui/render/RenderBudget.h"
#include "ui/render/RenderCache.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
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

// A shape's tiles found kept, side by side with other threads' look-ups, are each the tile at its
// own row and column: a part of a grid that is not square, over a shape whose every tile differs
// from every other (the tile across the diagonal too), shows what the tiles made for it first
// show there, at one and two device pixels a point.
TEST(RenderCacheTiles, ATileFoundKeptIsTheOneAtItsOwnRowAndColumn) {
    constexpr int side = RenderCache::tileSide;
    constexpr int tiles = 4; // the shape covers a square of 4 × 4 tiles
    for (const int ratio : {1, 2}) {
        SCOPED_TRACE(testing::Message() << ratio << " device pixels a point");
        RenderCache cache({});
        const QRectF shape(0, 0, double(tiles * side) / ratio, double(tiles * side) / ratio);
        // Cells of 8 points, each coloured by its column and row.
        auto paint = [&](QPainter& p, std::size_t) {
            for (int row = 0; row * 8 < shape.height(); ++row)
                for (int column = 0; column * 8 < shape.width(); ++column)
                    p.fillRect(QRectF(column * 8, row * 8, 8, 8), QColor((column * 37) % 256, (row * 53) % 256, 200));
        };
        auto reach = [&](std::size_t, const QRectF& tile) -> std::optional<QRectF> {
            const QRectF covered = tile.intersected(shape);
            if (covered.isEmpty()) return std::nullopt;
            return covered;
        };
        auto blitted = [&](const std::vector<QRectF>& areas) {
            QImage image(tiles * side, tiles * side, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::transparent);
            QPainter p(&image);
            const auto found = cache.lookUpTiles(p.deviceTransform(), p.renderHints(), {{"grid", areas}}, reach, paint);
            EXPECT_TRUE(found.has_value());
            if (found) RenderCache::blitTiles(p, p.deviceTransform(), found->front());
            p.end();
            return image;
        };
        const QImage whole = blitted({shape});
        // Rows 0 and 1, columns 1 to 3, asked for by an area within them.
        const QRect part(side, 0, 3 * side, 2 * side);
        const QImage found = blitted({QRectF(QPointF(part.topLeft() + QPoint(10, 10)) / ratio,
                                             QPointF(part.bottomRight() - QPoint(10, 10)) / ratio)});
        ASSERT_FALSE(whole.copy(part).isNull());
        EXPECT_TRUE(found.copy(part) == whole.copy(part));
        // And nothing of it elsewhere.
        QImage outside = found;
        {
            QPainter p(&outside);
            p.setCompositionMode(QPainter::CompositionMode_Clear);
            p.fillRect(QRectF(QPointF(part.topLeft()) / ratio, QSizeF(part.size()) / ratio), Qt::transparent);
        }
        QImage empty(outside.size(), outside.format());
        empty.setDevicePixelRatio(ratio);
        empty.fill(Qt::transparent);
        EXPECT_TRUE(outside == empty);
    }
}

namespace {

// A member of the budget holding all of it, the one used least recently.
struct WholeBudgetHeld : RenderBudget::Member {
    WholeBudgetHeld() { RenderBudget::shared().join(this); }
    ~WholeBudgetHeld() override { RenderBudget::shared().leave(this); }
    qint64 keptBytes() const override { return held; }
    void release(qint64 bytes) override { held = std::max<qint64>(0, held - bytes); }
    void forget() override { held = 0; }
    std::atomic<qint64> held{RenderBudget::bytes};
};

struct PictureMadeWithinAnother {
    int number;
};

} // namespace

// A picture the process's cache keeps while the painting thread holds another cache's lock (a
// symbol or a card's outline drawn while a canvas makes a card's picture under its lock) leaves
// the budget's settling to that cache: settling asks every member what it keeps, that one too,
// and the thread would wait on the lock it holds itself. Once the canvas lets its lock go, the
// budget is settled, the new pictures counted.
TEST(RenderCacheWithinAnother, APictureKeptUnderAnotherCachesLockIsSettledOnceThatLockIsLetGo) {
    RenderCache::shared().forgetAll();
    WholeBudgetHeld full;
    RenderCache canvas({});
    std::atomic<bool> drawn{false};
    std::thread watchdog([&drawn] {
        for (int i = 0; i < 3000 && !drawn.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!drawn.load()) qFatal("a picture kept under another cache's lock settled the budget, waiting for that lock");
    });
    QImage target(100, 100, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::white);
    {
        QPainter p(&target);
        canvas.draw(p, "card", QRectF(0, 0, 100, 100), [&](QPainter& card) {
            card.drawImage(QPointF(0, 0), RenderCache::shared().picture(PictureMadeWithinAnother{1}, [] {
                QImage symbol(100, 100, QImage::Format_ARGB32_Premultiplied);
                symbol.fill(Qt::red);
                return symbol;
            }));
        });
    }
    drawn.store(true);
    watchdog.join();
    EXPECT_EQ(target.pixelColor(50, 50), QColor(Qt::red));
    EXPECT_EQ(RenderCache::shared().bytes(), pictureBytes);
    EXPECT_EQ(canvas.bytes(), pictureBytes);
    EXPECT_EQ(RenderBudget::shared().keptBytes(), RenderBudget::bytes);
    EXPECT_EQ(full.held.load(), RenderBudget::bytes - 2 * pictureBytes);
}
