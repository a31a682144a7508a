// A picture copied straight into the pixels under a painter shows exactly what the painter's own
// drawing of it (CompositionMode_Source) shows there, clipped alike; where a plain copy could
// show something else, no pixels are offered.

#include "ui/render/WindowPixels.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <functional>
#include <string>
#include <thread>

using namespace ostrel;

namespace {

// A picture of `size` points at `ratio` with pixels that differ everywhere, a translucent corner
// among them.
QImage pictureOf(QSize size, int ratio) {
    QImage picture(size * ratio, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgba(x * 7 % 256, y * 13 % 256, (x + y) % 256, 255));
    QPainter p(&picture);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(QRect(0, 0, 9, 5), QColor(40, 90, 200, 120));
    p.end();
    picture.setDevicePixelRatio(ratio);
    return picture;
}

// A device of `format` at `ratio`, larger than the picture, filled so that unwritten pixels show.
QImage deviceOf(QImage::Format format, int ratio) {
    QImage device(QSize(150, 110) * ratio, format);
    device.fill(QColor(250, 10, 10));
    device.setDevicePixelRatio(ratio);
    return device;
}

} // namespace

// Both formats a window's backing store comes in, at one and two device pixels a point, the picture
// at a place of the device as a widget's is in its window, under a clip of several rectangles;
// copied in two parts from two threads at once, as bands are.
TEST(WindowPixels, ACopyShowsWhatDrawingThePictureShows) {
    const QRegion region = QRegion(3, 2, 60, 30) + QRegion(10, 40, 90, 41) + QRegion(0, 75, 20, 5);
    for (const QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32})
        for (const int ratio : {1, 2}) {
            const std::string name = "format " + std::to_string(int(format)) + " ratio " + std::to_string(ratio);
            const QImage picture = pictureOf(QSize(100, 80), ratio);
            const QPoint at(17, 9);
            QImage drawn = deviceOf(format, ratio);
            {
                QPainter p(&drawn);
                p.translate(at);
                p.setClipRegion(region);
                p.setCompositionMode(QPainter::CompositionMode_Source);
                p.drawImage(QPoint(0, 0), picture);
            }
            QImage copied = deviceOf(format, ratio);
            {
                QPainter p(&copied);
                p.translate(at);
                p.setClipRegion(region);
                const auto window = WindowPixels::under(p, picture, QRegion(0, 0, 100, 80));
                ASSERT_TRUE(window) << name;
                QRegion scaled;
                for (const QRect& r : region) scaled += QRect(r.topLeft() * ratio, r.size() * ratio);
                EXPECT_EQ(window->pixels(), scaled & picture.rect()) << name;
                const int half = 40 * ratio;
                std::thread top([&] { window->copy(QRect(0, 0, picture.width(), half)); });
                std::thread bottom([&] { window->copy(QRect(0, half, picture.width(), picture.height() - half)); });
                top.join();
                bottom.join();
            }
            EXPECT_TRUE(copied == drawn) << name;
        }
}

// Where a plain copy could differ from the drawing, or write where the painter does not, nothing
// is offered.
TEST(WindowPixels, OffersNothingWhereACopyCouldShowOtherwise) {
    const QImage picture = pictureOf(QSize(40, 30), 2);
    const QRegion all(0, 0, 40, 30);
    auto offered = [&](QPaintDevice& device, const std::function<void(QPainter&)>& set) {
        QPainter p(&device);
        set(p);
        return WindowPixels::under(p, picture, all).has_value();
    };
    QImage device = deviceOf(QImage::Format_ARGB32_Premultiplied, 2);
    EXPECT_TRUE(offered(device, [](QPainter&) {}));
    EXPECT_FALSE(offered(device, [](QPainter& p) { p.rotate(90); })) << "rotated";
    EXPECT_FALSE(offered(device, [](QPainter& p) { p.scale(1.5, 1.5); })) << "scaled";
    EXPECT_FALSE(offered(device, [](QPainter& p) { p.translate(0.25, 0); })) << "between pixels";
    EXPECT_FALSE(offered(device, [](QPainter& p) { p.setOpacity(0.5); })) << "translucent";
    QImage otherRatio = deviceOf(QImage::Format_ARGB32_Premultiplied, 1);
    EXPECT_FALSE(offered(otherRatio, [](QPainter&) {})) << "another pixel ratio";
    QImage straight = deviceOf(QImage::Format_ARGB32, 2);
    EXPECT_FALSE(offered(straight, [](QPainter&) {})) << "unpremultiplied";
    QImage small = deviceOf(QImage::Format_RGB16, 2);
    EXPECT_FALSE(offered(small, [](QPainter&) {})) << "16-bit";
}
