#pragma once

// The application's shared colour vocabulary: thirteen named colours and one gradient. Fixed
// entries are plain sRGB colours; appearance-adaptive entries resolve to their light or dark
// value each time they are drawn, so an open window follows a change of colour scheme at once.
// Translucent shades are not entries: callers apply an opacity where they draw (`withOpacity`).

#include <QColor>
#include <QLinearGradient>
#include <QPalette>
#include <QRectF>
#include <QString>

#include <QList>

#include <functional>

class QWidget;

namespace ostrel {

enum class ColorScheme { light, dark };

// The scheme a palette is drawn in: dark when its window colour is dark, light otherwise (also for
// a palette that says nothing clear).
ColorScheme colorSchemeOf(const QPalette& palette);

// An appearance-adaptive colour: a provider asked again for every resolution.
class AdaptiveColor {
public:
    using Provider = std::function<QColor(ColorScheme)>;
    explicit AdaptiveColor(Provider provider) : m_provider(std::move(provider)) {}

    QColor resolve(ColorScheme scheme) const { return m_provider(scheme); }
    QColor resolve(const QPalette& palette) const { return resolve(colorSchemeOf(palette)); }

private:
    Provider m_provider;
};

AdaptiveColor adaptiveColor(AdaptiveColor::Provider provider);

// A colour that a widget keeps from the moment it is built and resolves only when it draws: a
// fixed colour, or an adaptive one at an opacity. Kept this way, a screen built in one scheme
// draws right in the other, and an open screen follows a change of scheme at once.
class SchemeColor {
public:
    // No colour: the widget falls back to its own palette.
    SchemeColor() = default;
    // Implicit, so that a fixed colour passes wherever a scheme colour is taken.
    SchemeColor(const QColor& fixed);
    SchemeColor(Qt::GlobalColor fixed) : SchemeColor(QColor(fixed)) {}
    SchemeColor(const AdaptiveColor& adaptive, qreal opacity = 1.0);

    bool isValid() const { return static_cast<bool>(m_provider); }
    QColor resolve(ColorScheme scheme) const;
    QColor resolve(const QPalette& palette) const { return resolve(colorSchemeOf(palette)); }

private:
    AdaptiveColor::Provider m_provider;
};

// Fixed entries.
const QColor& brandCyan();
const QColor& brandGreen();
const QColor& brandPrimary();
const QColor& brandSecondary();
const QColor& brandSuccess();
const QColor& brandDanger();
const QColor& brandWarning();
const QColor& brandMuted();
const QColor& brandBorder();

// Adaptive entries.
const AdaptiveColor& brandBackground();
const AdaptiveColor& brandSurface();
const AdaptiveColor& brandOverlay();
const AdaptiveColor& brandCard();

// The gradient's two stops: brandCyan then brandGreen, evenly spaced, leading to trailing.
struct BrandGradient {
    QColor start;
    QColor end;
    // The gradient laid over `rect`: from (left, centre y) to (right, centre y).
    QLinearGradient over(const QRectF& rect) const;
};
const BrandGradient& brandGradient();
// brandPrimary as the fill of a prominent button or badge with white text: deepened until the
// white reads on it.
QColor whiteTextFill();
// Text on the brand gradient: white where both stops let it read, else the tone that reads on both.
QColor gradientTextColor();
// The brand gradient behind the onboarding screens' white text (the welcome screens, the Bluetooth
// permission screen): both stops under one veil of black, just deep enough that white at 0.85
// opacity reads on it, white at 0.95 on a card of white at 0.12 laid on it, and white on a capsule
// of white at 0.18 (the welcome screens' Skip), at the least text contrast.
const BrandGradient& onboardingGradient();

// The platform's text background colour: white in the light scheme, near black in the dark one;
// behind text fields, lists and chips.
QColor textBackgroundColor(ColorScheme scheme);
QColor textBackgroundColor(const QWidget& widget);
// The same colour, kept by a widget and resolved when it draws.
const AdaptiveColor& adaptiveTextBackground();

// `color` at `opacity` (0...1) times its own alpha.
QColor withOpacity(QColor color, qreal opacity);

// Readable text. Every text keeps at least this contrast (the WCAG ratio, 1 to 21) against what
// lies under it, in both schemes: a palette colour that would read too faintly on a surface is
// drawn darker on light surfaces and lighter on dark ones, its hue kept.
inline constexpr double kMinimumTextContrast = 4.5;
// `top` drawn over `bottom`, as an opaque colour.
QColor compositedOver(const QColor& top, const QColor& bottom);
// The contrast ratio of two colours, each taken as opaque.
double contrastRatio(const QColor& a, const QColor& b);
// `color` moved toward black (on a light background) or white (on a dark one) just far enough to
// reach `ratio` against `background`; unchanged when it already does.
QColor readableOn(const QColor& color, const QColor& background, double ratio = kMinimumTextContrast);
// The surfaces a scheme lays text on: the window, the text and control backgrounds, brandBackground,
// brandCard and a selected row's wash.
QList<QColor> textSurfaces(ColorScheme scheme);
// `color` as text in `scheme`: readable on every one of its surfaces.
QColor textTone(const QColor& color, ColorScheme scheme);
// `color` as text on `tint` laid at `tintOpacity` over any of the scheme's surfaces (a badge or a
// tinted button drawn in its own colour).
QColor textToneOnTint(const QColor& color, const QColor& tint, qreal tintOpacity, ColorScheme scheme);
// What a widget draws its own text on, beyond the scheme's surfaces (a button's face), asked at
// every change of scheme.
using SchemeTextSurfaces = std::function<QList<QColor>(const QWidget&)>;
// A widget's text colour for `roles`: `color` toned for the scheme in force (the application's
// palette), and toned again at every change of scheme (a palette colour set once would stay the
// tone of the scheme it was set in); with `surfaces`, toned to read on those as well.
void setSchemeTextColor(QWidget* widget, const QColor& color,
                        const QList<QPalette::ColorRole>& roles = {QPalette::WindowText, QPalette::Text},
                        SchemeTextSurfaces surfaces = {});

// Named system hues that screens use beside the palette.
QColor systemOrange();
QColor systemBlue();
QColor systemIndigo();
QColor systemPink();
QColor systemPurple();
QColor systemTeal();
QColor systemGreen();
QColor systemYellow();
QColor systemRed();

// "<short version>#<build>", e.g. "2.3#41"; without a build number the version alone ("2.3"),
// and "—" for an unknown version.
QString appVersionAndBuildString();
// The same rule over given values; a part that is not text counts as unknown.
QString versionAndBuildString(const QVariant& shortVersion, const QVariant& build);

} // namespace ostrel
