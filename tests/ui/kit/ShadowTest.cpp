// Soft shadows: the blur as a plain three-pass box blur of the shape's alpha would give it, and
// repeated shadows (kept once blurred) the same as fresh ones, for every colour, radius and place.

#include "ui/kit/BrandPainting.h"
#include "ui/render/RenderBudget.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QtMath>

#include <vector>

namespace ostrel::test {
namespace {

QImage canvas() {
    QImage image(160, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QImage shadowOf(const QPainterPath& shape, const QColor& color, qreal radius, QPointF offset = {}) {
    QImage image = canvas();
    QPainter p(&image);
    paintShadow(p, shape, color, radius, offset);
    return image;
}

// The same shadow the slow, obvious way: every pixel's alpha averaged over its box, three times.
QImage referenceShadowOf(const QPainterPath& shape, const QColor& color, qreal radius) {
    const int pad = qCeil(radius) + 2;
    const QRectF bounds = shape.boundingRect().adjusted(-pad, -pad, pad, pad);
    QImage blur(bounds.size().toSize(), QImage::Format_ARGB32);
    blur.fill(Qt::transparent);
    {
        QPainter p(&blur);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-bounds.topLeft());
        p.fillPath(shape, QColor(color.red(), color.green(), color.blue()));
    }
    const int r = qMax(1, qRound(radius / 2.0));
    const int w = blur.width(), h = blur.height();
    auto alpha = [&](int x, int y) -> int { return qAlpha(blur.pixel(x, y)); };
    for (int round = 0; round < 3; ++round) {
        for (bool horizontal : {true, false}) {
            std::vector<int> out(std::size_t(w) * h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    int sum = 0;
                    for (int i = -r; i <= r; ++i) {
                        const int sx = horizontal ? x + i : x, sy = horizontal ? y : y + i;
                        if (sx >= 0 && sx < w && sy >= 0 && sy < h) sum += alpha(sx, sy);
                    }
                    out[std::size_t(y) * w + x] = sum / (2 * r + 1);
                }
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const QRgb c = blur.pixel(x, y);
                    blur.setPixel(x, y, qRgba(qRed(c), qGreen(c), qBlue(c), out[std::size_t(y) * w + x]));
                }
        }
    }
    QImage image = canvas();
    QPainter p(&image);
    p.setOpacity(color.alphaF());
    p.drawImage(bounds.topLeft(), blur.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    return image;
}

TEST(Shadow, BlursAsAThreePassBoxBlurOfTheShapesAlpha) {
    struct Case {
        QPainterPath shape;
        QColor color;
        qreal radius;
    };
    const Case cases[] = {
        {roundedRectPath(QRectF(30, 20, 80, 50), 12), QColor(0, 0, 0, 46), 4},
        {capsulePath(QRectF(20.5, 40.25, 110, 28)), QColor(35, 182, 230, 120), 9},
        {roundedRectPath(QRectF(60, 30, 10, 60), 3), QColor(200, 30, 10), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "radius " << c.radius);
        EXPECT_EQ(shadowOf(c.shape, c.color, c.radius), referenceShadowOf(c.shape, c.color, c.radius));
    }
}

TEST(Shadow, ARepeatedShadowIsTheFreshOneWhateverChangedBetween) {
    const QPainterPath card = roundedRectPath(QRectF(30, 20, 80, 50), 12);
    const QImage red = referenceShadowOf(card, QColor(255, 0, 0, 128), 6);
    const QImage blue = referenceShadowOf(card, QColor(0, 0, 255, 128), 6);
    const QImage wider = referenceShadowOf(card, QColor(255, 0, 0, 128), 10);
    const QImage fainter = referenceShadowOf(card, QColor(255, 0, 0, 40), 6);
    // Each painted twice: once blurred, once kept; changing only the colour, the radius or the
    // alpha gives that shadow, not the one painted before.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(shadowOf(card, QColor(255, 0, 0, 128), 6), red);
        EXPECT_EQ(shadowOf(card, QColor(0, 0, 255, 128), 6), blue);
        EXPECT_EQ(shadowOf(card, QColor(255, 0, 0, 128), 10), wider);
        EXPECT_EQ(shadowOf(card, QColor(255, 0, 0, 40), 6), fainter);
    }
    // Moved by whole pixels (the shape or the offset), the same shadow moves with it.
    const QImage moved = shadowOf(card.translated(7, 5), QColor(255, 0, 0, 128), 6);
    const QImage offset = shadowOf(card, QColor(255, 0, 0, 128), 6, QPointF(7, 5));
    EXPECT_EQ(moved, offset);
    EXPECT_EQ(moved.copy(7, 5, 100, 80), red.copy(0, 0, 100, 80));
    // Another shape of the same bounds is not taken for the card.
    const QPainterPath square = roundedRectPath(QRectF(30, 20, 80, 50), 0);
    EXPECT_EQ(shadowOf(square, QColor(255, 0, 0, 128), 6), referenceShadowOf(square, QColor(255, 0, 0, 128), 6));
}

// Kept shadows count against the process's one budget of pictures, and a change of the
// application's palette forgets them with the rest; the next one is blurred afresh, as before.
TEST(Shadow, KeptShadowsCountAgainstTheOneBudgetAndGoWithAnAppearanceChange) {
    RenderBudget::shared().forgetAll();
    const QPainterPath card = roundedRectPath(QRectF(30, 20, 80, 50), 12);
    shadowOf(card, QColor(0, 128, 0, 128), 6);
    EXPECT_GT(RenderBudget::shared().keptBytes(), 0);
    const QPalette palette = QGuiApplication::palette();
    QPalette other = palette;
    other.setColor(QPalette::Window, QColor(4, 5, 6));
    QGuiApplication::setPalette(other);
    EXPECT_EQ(RenderBudget::shared().keptBytes(), 0);
    QGuiApplication::setPalette(palette);
    EXPECT_EQ(shadowOf(card, QColor(0, 128, 0, 128), 6), referenceShadowOf(card, QColor(0, 128, 0, 128), 6));
}

} // namespace
} // namespace ostrel::test
