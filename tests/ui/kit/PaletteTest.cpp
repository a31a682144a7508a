/*
 * Pins down the kit's colours: the fixed and the per-scheme entries, the gradient, the contrast of
 * text with its ground, and the way BrandAppearance chooses the scheme in force. Most checks walk
 * a table and name the row through SCOPED_TRACE, so a failure tells which colour and scheme it
 * concerns. BrandAppearance and the toning of widgets work through the application's palette,
 * which all tests in the process share. The cases that change it save it first and restore it
 * last, or later cases would start in another scheme.
 */
#include "KitTestSupport.h"

#include "ui/kit/BrandAppearance.h"
#include "ui/kit/BrandPalette.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>

namespace ostrel {
namespace {

using test::rgbaText;

// Holds the accessor and not its colour, so the test can call it twice and compare the addresses
// it returns.
struct FixedCase {
    const char* name;
    const QColor& (*entry)();
    const char* hex;
};

TEST(KitBrandPalette, FixedEntriesHaveTheirExactValues) {
    const FixedCase cases[] = {
        {"brandCyan", brandCyan, "#23b6e6"},      {"brandGreen", brandGreen, "#02d39a"},
        {"brandPrimary", brandPrimary, "#23b6e6"}, {"brandSecondary", brandSecondary, "#02d39a"},
        {"brandSuccess", brandSuccess, "#02d39a"}, {"brandDanger", brandDanger, "#d0021b"},
        {"brandWarning", brandWarning, "#ffe066"}, {"brandMuted", brandMuted, "#737373"},
        {"brandBorder", brandBorder, "#bdbdbd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // QColor::name gives #rrggbb without the alpha, which is why the alpha has a check of its
        // own.
        EXPECT_EQ(c.entry().name(), QString::fromLatin1(c.hex));
        EXPECT_EQ(c.entry().alpha(), 255);
        // Created once: every read is the same object.
        EXPECT_EQ(&c.entry(), &c.entry());
    }
    // The two have the same value but must be separate objects, so one accessor may not simply
    // return the other's colour.
    EXPECT_NE(&brandCyan(), &brandPrimary());
}

TEST(KitBrandPalette, AdaptiveEntriesResolvePerScheme) {
    struct Case {
        const char* name;
        const AdaptiveColor& (*entry)();
        QColor light;
        QColor dark;
    };
    const Case cases[] = {
        {"brandBackground", brandBackground, QColor::fromRgbF(0.91f, 0.937f, 0.922f), QColor::fromRgbF(0.13f, 0.14f, 0.14f)},
        {"brandOverlay", brandOverlay, QColor::fromRgbF(1, 1, 1, 0.85f), QColor::fromRgbF(0.18f, 0.18f, 0.18f, 0.92f)},
        {"brandCard", brandCard, QColor(Qt::white), QColor::fromRgbF(0.2f, 0.2f, 0.2f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared as 8-bit channels, so the finer bits left over from float components do not
        // matter: 0.2 becomes 51 on either side.
        EXPECT_EQ(rgbaText(c.entry().resolve(ColorScheme::light)), rgbaText(c.light));
        EXPECT_EQ(rgbaText(c.entry().resolve(ColorScheme::dark)), rgbaText(c.dark));
        // Resolving against a palette picks the palette's scheme.
        EXPECT_EQ(c.entry().resolve(BrandAppearance::paletteFor(ColorScheme::dark)), c.entry().resolve(ColorScheme::dark));
        EXPECT_EQ(c.entry().resolve(BrandAppearance::paletteFor(ColorScheme::light)), c.entry().resolve(ColorScheme::light));
    }
    // The surface follows the control background of each scheme.
    EXPECT_EQ(brandSurface().resolve(ColorScheme::light), QColor(Qt::white));
    // Only an upper limit on the lightness is set for the dark surface, so its exact shade may
    // change without breaking this test.
    EXPECT_LT(brandSurface().resolve(ColorScheme::dark).lightnessF(), 0.3);
}

TEST(KitBrandPalette, SchemeColoursResolveOnlyWhenDrawn) {
    struct Case {
        const char* name;
        // Keeps the colour unresolved. It can be made from a fixed colour, from an adaptive one or
        // from an adaptive one at an opacity, and turns into a plain QColor only when resolve is
        // given a scheme or a palette.
        SchemeColor color;
        QColor light;
        QColor dark;
    };
    const Case cases[] = {
        {"fixed", QColor(brandDanger()), brandDanger(), brandDanger()},
        {"adaptive", brandCard(), QColor(Qt::white), QColor::fromRgbF(0.2f, 0.2f, 0.2f)},
        {"adaptive at an opacity", SchemeColor(brandBackground(), 0.55),
         withOpacity(brandBackground().resolve(ColorScheme::light), 0.55),
         withOpacity(brandBackground().resolve(ColorScheme::dark), 0.55)},
        {"text background", adaptiveTextBackground(), textBackgroundColor(ColorScheme::light),
         textBackgroundColor(ColorScheme::dark)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.color.isValid());
        EXPECT_EQ(rgbaText(c.color.resolve(ColorScheme::light)), rgbaText(c.light));
        EXPECT_EQ(rgbaText(c.color.resolve(ColorScheme::dark)), rgbaText(c.dark));
        EXPECT_EQ(c.color.resolve(BrandAppearance::paletteFor(ColorScheme::dark)), c.color.resolve(ColorScheme::dark));
    }
    // None given: the drawing widget falls back to its own palette.
    EXPECT_FALSE(SchemeColor().isValid());
    EXPECT_FALSE(SchemeColor(QColor()).isValid());
    EXPECT_FALSE(SchemeColor().resolve(ColorScheme::dark).isValid());
}

TEST(KitBrandPalette, GradientRunsFromCyanToGreenLeadingToTrailing) {
    const QLinearGradient g = brandGradient().over(QRectF(10, 20, 100, 40));
    // The gradient runs level through the middle of the rectangle: y is 20 + 40 / 2 = 40, and x
    // goes from 10 to 10 + 100 = 110.
    EXPECT_EQ(g.start(), QPointF(10, 40));
    EXPECT_EQ(g.finalStop(), QPointF(110, 40));
    // Fatal, because the lines below index both stops.
    ASSERT_EQ(g.stops().size(), 2);
    EXPECT_EQ(g.stops()[0], qMakePair(0.0, brandCyan()));
    EXPECT_EQ(g.stops()[1], qMakePair(1.0, brandGreen()));
}

TEST(KitBrandPalette, VersionAndBuildText) {
    const QString dash = QStringLiteral("\u2014");
    struct Case {
        QVariant version, build;
        QString expected;
    };
    // The # appears only with a build text, and an empty build string counts as none. A version
    // that is not a string, such as the number 7, is not converted but replaced by the dash, even
    // when a build follows it.
    const Case cases[] = {
        {QStringLiteral("2.3"), QStringLiteral("41"), QStringLiteral("2.3#41")},
        {QStringLiteral("2.3"), QVariant(), QStringLiteral("2.3")},
        {QStringLiteral("2.3"), QString(), QStringLiteral("2.3")},
        {QVariant(), QVariant(), dash},
        {QVariant(7), QStringLiteral("41"), dash + QStringLiteral("#41")},
    };
    for (const auto& c : cases) EXPECT_EQ(versionAndBuildString(c.version, c.build), c.expected);
}

TEST(KitBrandAppearance, PortalValuesMapToSchemes) {
    EXPECT_EQ(BrandAppearance::schemeFromPortalValue(1), ColorScheme::dark);
    EXPECT_EQ(BrandAppearance::schemeFromPortalValue(2), ColorScheme::light);
    // 0 and the unknown 7 give no scheme instead of a default, which leaves the choice to the
    // fallback used in auto mode.
    EXPECT_EQ(BrandAppearance::schemeFromPortalValue(0), std::nullopt);
    EXPECT_EQ(BrandAppearance::schemeFromPortalValue(7), std::nullopt);
}

TEST(KitBrandAppearance, AutoFollowsTheDesktopAndForcedSchemesWin) {
    const QPalette original = QApplication::palette();
    {
        // The inner block destroys the appearance object and the widget before the original
        // palette is restored below.
        BrandAppearance appearance(nullptr, /*watchDesktop=*/false);
        QSignalSpy spy(&appearance, &BrandAppearance::schemeChanged);
        // No desktop answer: the platform palette (light offscreen) decides.
        EXPECT_EQ(appearance.scheme(), ColorScheme::light);

        appearance.setDesktopPreference(ColorScheme::dark);
        EXPECT_EQ(appearance.scheme(), ColorScheme::dark);
        EXPECT_EQ(colorSchemeOf(QApplication::palette()), ColorScheme::dark);
        // Has no palette of its own, so it takes the application's, and brand colours resolved
        // against it show which scheme reached the widgets.
        QWidget widget;
        EXPECT_EQ(brandBackground().resolve(widget.palette()), brandBackground().resolve(ColorScheme::dark));

        appearance.setPreference(ColorScheme::light);
        EXPECT_EQ(appearance.scheme(), ColorScheme::light);
        appearance.setDesktopPreference(ColorScheme::dark);
        EXPECT_EQ(appearance.scheme(), ColorScheme::light) << "a forced scheme ignores the desktop";
        // The widget was created under the dark palette; running the event loop lets the change to
        // the light one reach it.
        QCoreApplication::processEvents();
        EXPECT_EQ(brandBackground().resolve(widget.palette()), brandBackground().resolve(ColorScheme::light));

        appearance.setPreference(std::nullopt);
        EXPECT_EQ(appearance.scheme(), ColorScheme::dark) << "back to auto follows the desktop again";
        appearance.setDesktopPreference(std::nullopt);
        EXPECT_EQ(appearance.scheme(), ColorScheme::light);
        // The four changes are dark from the desktop, light when forced, dark on the return to
        // auto, and light once the desktop's answer is withdrawn. The desktop call made under the
        // forced scheme changes nothing and must not emit.
        EXPECT_EQ(spy.count(), 4);
    }
    QApplication::setPalette(original);
}

// Every pair of text and surface the kit draws, in both schemes: the palette's colours as text on
// the scheme's surfaces, on their own tint (badges, tinted buttons, chips, the unselected segment)
// and the gradient's text on both of its stops.
TEST(KitBrandPalette, EveryTextPairReachesTheLeastContrastInBothSchemes) {
    struct Text {
        const char* name;
        QColor color;
    };
    const Text texts[] = {
        {"brandPrimary", brandPrimary()}, {"brandSuccess", brandSuccess()}, {"brandDanger", brandDanger()},
        {"brandWarning", brandWarning()}, {"brandMuted", brandMuted()},     {"systemBlue", systemBlue()},
        {"systemOrange", systemOrange()}, {"systemPurple", systemPurple()}, {"systemIndigo", systemIndigo()},
        {"systemPink", systemPink()},     {"systemTeal", systemTeal()},
    };
    // Tints as the kit lays them: a badge's and a chip's fill, a tinted button up and pressed.
    const qreal tintOpacities[] = {0.12, 0.13, 0.22};
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        const QList<QColor> surfaces = textSurfaces(scheme);
        for (const Text& t : texts) {
            SCOPED_TRACE(t.name);
            // Worked out once per scheme, outside the surface loop: the same tone has to be
            // readable on every surface of that scheme.
            const QColor plain = textTone(t.color, scheme);
            for (const QColor& surface : surfaces) {
                EXPECT_GE(contrastRatio(plain, surface), kMinimumTextContrast) << surface.name().toStdString();
                for (qreal opacity : tintOpacities) {
                    // The ground the text really stands on is the tint blended over the surface.
                    // brandMuted, 115 in each channel, at 0.12 over white gives 115 * 0.12 + 255 *
                    // 0.88, about 238. That is darker than the bare surface, so the tone for a
                    // tint is asked for separately from the plain one.
                    const QColor under = compositedOver(withOpacity(t.color, opacity), surface);
                    EXPECT_GE(contrastRatio(textToneOnTint(t.color, t.color, opacity, scheme), under),
                              kMinimumTextContrast)
                        << surface.name().toStdString() << " at " << opacity;
                }
            }
        }
        // The palette's own text colour and placeholders.
        const QPalette palette = BrandAppearance::paletteFor(scheme);
        // These come straight from the palette without any toning, so the palette itself has to
        // meet the limit, placeholders included.
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::PlaceholderText})
            for (const QColor& surface : surfaces)
                EXPECT_GE(contrastRatio(palette.color(role), surface), kMinimumTextContrast)
                    << int(role) << " on " << surface.name().toStdString();
    }
    // Neither the stops nor the text colour depends on the scheme, so one pass outside the loop is
    // enough.
    for (const QColor& stop : {brandGradient().start, brandGradient().end})
        EXPECT_GE(contrastRatio(gradientTextColor(), stop), kMinimumTextContrast) << stop.name().toStdString();
}

TEST(KitBrandPalette, AReadableColourIsKeptAndAFaintOneKeepsItsHue) {
    // Already readable: unchanged.
    EXPECT_EQ(readableOn(brandDanger(), Qt::white), brandDanger());
    // The same colour can pass in one scheme and fail in the other: brandPrimary stays as it is on
    // dark but is darkened for light just below.
    EXPECT_EQ(textTone(brandPrimary(), ColorScheme::dark), brandPrimary());
    // Too faint: darkened on light, lightened on dark, the hue kept.
    const QColor onLight = textTone(brandPrimary(), ColorScheme::light);
    EXPECT_LT(onLight.lightnessF(), brandPrimary().lightnessF());
    // hueF runs from 0 to 1, so 0.02 is about 7 degrees, room enough for the rounding of channels
    // when the lightness changes.
    EXPECT_NEAR(onLight.hueF(), brandPrimary().hueF(), 0.02);
    const QColor onDark = textTone(brandDanger(), ColorScheme::dark);
    EXPECT_GT(onDark.lightnessF(), brandDanger().lightnessF());
    EXPECT_NEAR(onDark.hueF(), brandDanger().hueF(), 0.02);
    // The ratio is (lighter + 0.05) / (darker + 0.05) on relative luminance, so black and white
    // give 1.05 / 0.05 = 21. For brandMuted the luminance is about 0.171, and 1.05 / 0.221 gives
    // 4.74.
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 0.01);
    EXPECT_NEAR(contrastRatio(brandMuted(), Qt::white), 4.74, 0.01);
}

TEST(KitBrandPalette, AWidgetsTextIsTonedForTheSchemeInForce) {
    // (That it follows a later switch is for the screens' scheme tests, on shown windows.)
    const QPalette saved = QGuiApplication::palette();
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        QApplication::setPalette(BrandAppearance::paletteFor(scheme));
        // A new label for each scheme, created after the palette is set, so the tone is chosen
        // under that palette and nothing carries over from the round before.
        QLabel label(QStringLiteral("Idle"));
        setSchemeTextColor(&label, brandMuted());
        EXPECT_EQ(label.palette().color(QPalette::WindowText), textTone(brandMuted(), scheme));
        EXPECT_GE(contrastRatio(label.palette().color(QPalette::WindowText), textBackgroundColor(scheme)),
                  kMinimumTextContrast);
    }
    QApplication::setPalette(saved);
}


TEST(KitBrandPalette, ARetonedWidgetWithChildrenOfItsOwnKeepsThem) {
    // A button that already holds a child (here a label) is toned twice: the second tone is the
    // one in force, and the child is neither taken for the tone nor written over.
    const QPalette saved = QGuiApplication::palette();
    QApplication::setPalette(BrandAppearance::paletteFor(ColorScheme::light));
    QWidget button;
    // Added before any toning, so it comes first among the button's children, ahead of whatever
    // the toning adds.
    auto* badge = new QLabel(QStringLiteral("3"), &button);
    // The list names the palette roles to colour. A button draws its text with ButtonText, whereas
    // the label above was checked on WindowText without naming a role.
    setSchemeTextColor(&button, brandMuted(), {QPalette::ButtonText});
    setSchemeTextColor(&button, brandDanger(), {QPalette::ButtonText});
    EXPECT_EQ(button.palette().color(QPalette::ButtonText), textTone(brandDanger(), ColorScheme::light));
    EXPECT_EQ(badge->text(), "3");
    // The two children are the badge and a single object added by the toning. A third would mean
    // that the second call had put its own beside the first, leaving the earlier tone in place.
    EXPECT_EQ(button.children().size(), 2);
    QApplication::setPalette(saved);
}

} // namespace
} // namespace ostrel
