#include "ui/kit/SymbolImage.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QSvgRenderer>

namespace ostrel {
namespace {

TEST(KitSymbolImage, EveryMappedNameHasAReadableIcon) {
    const QStringList names = SymbolImage::knownNames();
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        const QString file = SymbolImage::resourceFor(name);
        ASSERT_TRUE(QFile::exists(file)) << name.toStdString();
        QSvgRenderer renderer(file);
        EXPECT_TRUE(renderer.isValid()) << name.toStdString();
    }
    for (const char* used : {"xmark", "checkmark", "chevron.up", "chevron.down", "chevron.left", "chevron.right",
                             "clock", "star", "star.fill", "checkmark.circle.fill", "exclamationmark.triangle.fill",
                             "doc.on.clipboard.fill", "dot.radiowaves.left.and.right",
                             "rectangle.connected.to.line.below", "gearshape", "checkmark.seal.fill",
                             "tortoise.fill", "xmark.octagon.fill"})
        EXPECT_TRUE(SymbolImage::isKnown(used)) << used;
}

QImage render(const QString& name, const QColor& color) {
    return SymbolImage::pixmap(name, 24, color, QFont::Bold).toImage();
}

int opaquePixels(const QImage& image, QColor* sample) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 255) {
                ++n;
                if (sample) *sample = c;
            }
        }
    return n;
}

TEST(KitSymbolImage, SymbolsAreTintedWithTheGivenColour) {
    QColor sample;
    EXPECT_GT(opaquePixels(render("star.fill", QColor("#d0021b")), &sample), 50);
    EXPECT_EQ(sample.name(), "#d0021b");
}

// Filled symbols with a mark cut out of them: the mark must be a hole through the shape, not a
// second fill over it, or it vanishes once the symbol is tinted.
TEST(KitSymbolImage, MarksCutIntoFilledSymbolsLetTheBackgroundThrough) {
    struct Case {
        const char* name;
        QPointF cut;  // inside the mark, in a 48-pixel picture
        QPointF body; // on the filled shape
    };
    for (const Case& c : {Case{"xmark.octagon.fill", {24, 24}, {24, 8}},
                          Case{"xmark.circle.fill", {24, 24}, {24, 8}},
                          Case{"checkmark.seal.fill", {25, 25}, {24, 8}},
                          Case{"exclamationmark.circle.fill", {24, 20}, {14, 24}},
                          Case{"clock.fill", {24, 18}, {14, 24}}}) {
        const QImage image = SymbolImage::pixmap(c.name, 48, QColor(Qt::red)).toImage();
        const double ratio = image.devicePixelRatio();
        EXPECT_LT(image.pixelColor((c.cut * ratio).toPoint()).alpha(), 60) << c.name;
        EXPECT_EQ(image.pixelColor((c.body * ratio).toPoint()).alpha(), 255) << c.name;
    }
}

TEST(KitSymbolImage, UnknownNamesDrawANeutralFallback) {
    EXPECT_FALSE(SymbolImage::isKnown("no.such.symbol"));
    EXPECT_TRUE(SymbolImage::resourceFor("no.such.symbol").isEmpty());
    QColor sample;
    EXPECT_GT(opaquePixels(render("no.such.symbol", QColor(Qt::blue)), &sample), 0);
}

} // namespace
} // namespace ostrel
