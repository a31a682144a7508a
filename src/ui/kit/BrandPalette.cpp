#include "ui/kit/BrandPalette.h"

#include "ui/kit/BrandAppearance.h"

#include <QCoreApplication>
#include <QVariant>
#include <QWidget>

namespace ostrel {

namespace {
QColor rgb(int r, int g, int b) { return QColor(r, g, b); }
QColor rgbF(float r, float g, float b, float a = 1.0f) { return QColor::fromRgbF(r, g, b, a); }
QColor white(float level, float a) { return QColor::fromRgbF(level, level, level, a); }
} // namespace

ColorScheme colorSchemeOf(const QPalette& palette) {
    return palette.color(QPalette::Window).lightnessF() < 0.5 ? ColorScheme::dark : ColorScheme::light;
}

AdaptiveColor adaptiveColor(AdaptiveColor::Provider provider) { return AdaptiveColor(std::move(provider)); }

SchemeColor::SchemeColor(const QColor& fixed) {
    if (fixed.isValid()) m_provider = [fixed](ColorScheme) { return fixed; };
}

SchemeColor::SchemeColor(const AdaptiveColor& adaptive, qreal opacity)
    : m_provider([adaptive, opacity](ColorScheme s) { return withOpacity(adaptive.resolve(s), opacity); }) {}

QColor SchemeColor::resolve(ColorScheme scheme) const { return m_provider ? m_provider(scheme) : QColor(); }

// Each entry is built on its first read and never changes afterwards.
const QColor& brandCyan() { static const QColor c = rgb(0x23, 0xB6, 0xE6); return c; }
const QColor& brandGreen() { static const QColor c = rgb(0x02, 0xD3, 0x9A); return c; }
const QColor& brandPrimary() { static const QColor c = rgb(0x23, 0xB6, 0xE6); return c; }
const QColor& brandSecondary() { static const QColor c = rgb(0x02, 0xD3, 0x9A); return c; }
const QColor& brandSuccess() { static const QColor c = rgb(0x02, 0xD3, 0x9A); return c; }
const QColor& brandDanger() { static const QColor c = rgb(0xD0, 0x02, 0x1B); return c; }
const QColor& brandWarning() { static const QColor c = rgb(0xFF, 0xE0, 0x66); return c; }
const QColor& brandMuted() { static const QColor c = rgb(0x73, 0x73, 0x73); return c; }
const QColor& brandBorder() { static const QColor c = rgb(0xBD, 0xBD, 0xBD); return c; }

const AdaptiveColor& brandBackground() {
    static const AdaptiveColor c = adaptiveColor([](ColorScheme s) {
        return s == ColorScheme::dark ? rgbF(0.13f, 0.14f, 0.14f) : rgbF(0.91f, 0.937f, 0.922f);
    });
    return c;
}

const AdaptiveColor& brandSurface() {
    // The control background of the scheme's own palette, which follows the appearance by itself.
    static const AdaptiveColor c = adaptiveColor(
        [](ColorScheme s) { return BrandAppearance::paletteFor(s).color(QPalette::Base); });
    return c;
}

const AdaptiveColor& brandOverlay() {
    static const AdaptiveColor c = adaptiveColor(
        [](ColorScheme s) { return s == ColorScheme::dark ? white(0.18f, 0.92f) : white(1.0f, 0.85f); });
    return c;
}

const AdaptiveColor& brandCard() {
    static const AdaptiveColor c = adaptiveColor(
        [](ColorScheme s) { return s == ColorScheme::dark ? white(0.2f, 1.0f) : QColor(Qt::white); });
    return c;
}

QLinearGradient BrandGradient::over(const QRectF& rect) const {
    QLinearGradient g(QPointF(rect.left(), rect.center().y()), QPointF(rect.right(), rect.center().y()));
    g.setColorAt(0.0, start);
    g.setColorAt(1.0, end);
    return g;
}

const BrandGradient& brandGradient() {
    static const BrandGradient g{brandCyan(), brandGreen()};
    return g;
}

QColor textBackgroundColor(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? QColor(30, 30, 30) : QColor(Qt::white);
}

QColor textBackgroundColor(const QWidget& widget) { return textBackgroundColor(colorSchemeOf(widget.palette())); }

const AdaptiveColor& adaptiveTextBackground() {
    static const AdaptiveColor c = adaptiveColor([](ColorScheme s) { return textBackgroundColor(s); });
    return c;
}

QColor withOpacity(QColor color, qreal opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

QColor systemOrange() { return rgb(0xFF, 0x95, 0x00); }
QColor systemBlue() { return rgb(0x00, 0x7A, 0xFF); }
QColor systemIndigo() { return rgb(0x58, 0x56, 0xD6); }
QColor systemPink() { return rgb(0xFF, 0x2D, 0x55); }
QColor systemPurple() { return rgb(0xAF, 0x52, 0xDE); }
QColor systemTeal() { return rgb(0x30, 0xB0, 0xC7); }
QColor systemGreen() { return rgb(0x34, 0xC7, 0x59); }
QColor systemYellow() { return rgb(0xFF, 0xCC, 0x00); }
QColor systemRed() { return rgb(0xFF, 0x3B, 0x30); }

QString versionAndBuildString(const QVariant& shortVersion, const QVariant& build) {
    const QString unknown = QStringLiteral("\u2014");
    auto part = [&](const QVariant& v) {
        return v.typeId() == QMetaType::QString ? v.toString() : unknown;
    };
    return part(shortVersion) + QLatin1Char('#') + part(build);
}

QString appVersionAndBuildString() {
    // The application's version is its short version; the build number is set at build time when
    // there is one.
    QVariant version;
    if (!QCoreApplication::applicationVersion().isEmpty()) version = QCoreApplication::applicationVersion();
    QVariant build;
#ifdef OSTREL_BUILD_NUMBER
    build = QStringLiteral(OSTREL_BUILD_NUMBER);
#endif
    return versionAndBuildString(version, build);
}

} // namespace ostrel
