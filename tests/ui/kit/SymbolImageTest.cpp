#include "ui/kit/SymbolImage.h"

#include "ui/kit/BrandAppearance.h"
#include "ui/kit/BrandPalette.h"
#include "ui/render/RenderBudget.h"
#include "ui/render/RenderCache.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <thread>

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

// A symbol in one colour is kept as a picture once drawn. What a list of symbols looks like, drawn
// over a window's colour in each appearance at 1 and 2 device pixels per point, at whole and
// fractional places and sizes, with the same symbols drawn before in other colours, sizes and
// places: exactly what the same drawing shows on another thread with no picture kept.
TEST(KitSymbolImage, ASymbolDrawnAgainShowsExactlyWhatItShowedDrawnAfresh) {
    struct Mark {
        const char* name;
        QRectF box;
        QFont::Weight weight;
    };
    const std::vector<Mark> marks{{"info.circle", {3, 4, 13.2, 13.2}, QFont::Normal},
                                  {"info.circle", {30.5, 4.25, 13.2, 13.2}, QFont::Normal},
                                  {"info.circle", {60.3, 3.7, 14.4, 14.4}, QFont::Normal},
                                  {"chevron.down", {3, 30.5, 10.8, 10.8}, QFont::DemiBold},
                                  {"chevron.down", {30, 30, 10.8, 10.8}, QFont::Normal},
                                  {"checkmark.circle.fill", {60.5, 30.5, 17, 17}, QFont::Normal},
                                  {"no.such.symbol", {90, 30, 12, 12}, QFont::Normal}};
    auto draw = [&](ColorScheme scheme, qreal dpr, int round) {
        const QPalette palette = BrandAppearance::paletteFor(scheme);
        QImage image(QSize(120, 60) * dpr, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(palette.color(QPalette::Window));
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        for (std::size_t i = 0; i < marks.size(); ++i) {
            // Colours taken in turn, so that each round draws each place in another one.
            const QColor colors[] = {palette.color(QPalette::WindowText), withOpacity(brandMuted(), 0.45),
                                     brandCyan(), withOpacity(palette.color(QPalette::WindowText), 0.3)};
            const Mark& m = marks[i];
            SymbolImage::paint(p, m.box, m.name, colors[(i + std::size_t(round)) % 4], m.weight);
        }
        return image;
    };
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark})
        for (qreal dpr : {1.0, 2.0})
            for (int round = 0; round < 4; ++round) {
                const QImage kept = draw(scheme, dpr, round);
                QImage fresh;
                std::thread([&] {
                    RenderCache::shared().forgetAll();
                    fresh = draw(scheme, dpr, round);
                }).join();
                EXPECT_TRUE(kept == fresh) << "dark " << (scheme == ColorScheme::dark) << " dpr " << dpr << " round "
                                           << round;
            }
}

// Kept symbols are pictures of the process's render cache: drawn again, a symbol is found, not
// kept twice; they count against the one budget of kept pictures and go with every other kept
// picture when the fonts change.
TEST(KitSymbolImage, KeptSymbolsCountAgainstTheOneBudgetAndGoWithTheOtherPictures) {
    RenderBudget::shared().forgetAll();
    const QImage first = render("star.fill", brandCyan());
    EXPECT_GT(RenderBudget::shared().keptBytes(), 0);
    const qsizetype kept = RenderCache::shared().count();
    EXPECT_EQ(render("star.fill", brandCyan()), first);
    EXPECT_EQ(RenderCache::shared().count(), kept);
    emit qGuiApp->fontDatabaseChanged();
    EXPECT_EQ(RenderBudget::shared().keptBytes(), 0);
    EXPECT_EQ(render("star.fill", brandCyan()), first);
}

} // namespace
} // namespace ostrel
