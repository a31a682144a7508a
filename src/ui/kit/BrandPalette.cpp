#include "ui/kit/BrandPalette.h"

#include "ui/kit/BrandAppearance.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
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
    // Read once per scheme: surfaces are filled at every paint, and a palette is costly to build.
    static const AdaptiveColor c = adaptiveColor([](ColorScheme s) {
        static const QColor light = BrandAppearance::paletteFor(ColorScheme::light).color(QPalette::Base);
        static const QColor dark = BrandAppearance::paletteFor(ColorScheme::dark).color(QPalette::Base);
        return s == ColorScheme::dark ? dark : light;
    });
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

QColor whiteTextFill() {
    static const QColor fill = readableOn(brandPrimary(), Qt::white);
    return fill;
}

QColor gradientTextColor() {
    static const QColor tone = readableOn(readableOn(Qt::white, brandGradient().start), brandGradient().end);
    return tone;
}

const BrandGradient& onboardingGradient() {
    static const BrandGradient veiled = [] {
        const BrandGradient& g = brandGradient();
        const auto reads = [](const QColor& surface) {
            const QColor card = compositedOver(QColor::fromRgbF(1, 1, 1, 0.12f), surface);
            const QColor capsule = compositedOver(QColor::fromRgbF(1, 1, 1, 0.18f), surface);
            return contrastRatio(Qt::white, capsule) >= kMinimumTextContrast + 0.05 &&
                   contrastRatio(compositedOver(QColor::fromRgbF(1, 1, 1, 0.85f), surface), surface) >=
                       kMinimumTextContrast + 0.05 &&
                   contrastRatio(compositedOver(QColor::fromRgbF(1, 1, 1, 0.95f), card), card) >= kMinimumTextContrast + 0.05;
        };
        for (int percent = 0; percent <= 100; ++percent) {
            const QColor veil = QColor::fromRgbF(0, 0, 0, float(percent / 100.0));
            const BrandGradient candidate{compositedOver(veil, g.start), compositedOver(veil, g.end)};
            if (reads(candidate.start) && reads(candidate.end)) return candidate;
        }
        return BrandGradient{Qt::black, Qt::black};
    }();
    return veiled;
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

QColor compositedOver(const QColor& top, const QColor& bottom) {
    const float a = top.alphaF();
    auto mix = [a](float t, float b) { return t * a + b * (1 - a); };
    return QColor::fromRgbF(mix(top.redF(), bottom.redF()), mix(top.greenF(), bottom.greenF()),
                            mix(top.blueF(), bottom.blueF()));
}

namespace {
double relativeLuminance(const QColor& c) {
    auto channel = [](float v) { return v <= 0.03928f ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
} // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor& color, const QColor& background, double ratio) {
    const QColor under = compositedOver(background, Qt::black);
    const QColor start = compositedOver(color, under);
    if (contrastRatio(start, under) >= ratio) return color;
    // Light surfaces take darker text, dark ones lighter: toward whichever end contrasts more.
    const QColor end = contrastRatio(Qt::black, under) >= contrastRatio(Qt::white, under) ? QColor(Qt::black)
                                                                                          : QColor(Qt::white);
    for (int step = 1; step <= 50; ++step) {
        const float t = step / 50.0f;
        const QColor mixed = QColor::fromRgbF(start.redF() + (end.redF() - start.redF()) * t,
                                              start.greenF() + (end.greenF() - start.greenF()) * t,
                                              start.blueF() + (end.blueF() - start.blueF()) * t);
        if (contrastRatio(mixed, under) >= ratio) return mixed;
    }
    return end;
}

namespace {
QList<QColor> workOutTextSurfaces(ColorScheme scheme) {
    const QPalette palette = BrandAppearance::paletteFor(scheme);
    const QColor text = textBackgroundColor(scheme);
    const QColor background = compositedOver(brandBackground().resolve(scheme), palette.color(QPalette::Window));
    // The scanner's list column lays brandBackground at 0.35 over the window.
    const QColor column =
        compositedOver(withOpacity(brandBackground().resolve(scheme), 0.35), palette.color(QPalette::Window));
    const QColor selection = withOpacity(brandPrimary(), 0.12);
    // Button is the control background that panels such as the editor's debug drawer stand on.
    return {palette.color(QPalette::Window), palette.color(QPalette::Base), palette.color(QPalette::AlternateBase),
            palette.color(QPalette::Button), text, background, column, brandCard().resolve(scheme),
            // A selected row's brandPrimary wash, over a list, the screen's background or the column.
            compositedOver(selection, text), compositedOver(selection, background), compositedOver(selection, column)};
}
} // namespace

QList<QColor> textSurfaces(ColorScheme scheme) {
    // Every colour they are worked out from is fixed for a scheme; text tones are asked for them
    // on every paint of a tinted label.
    static const QList<QColor> light = workOutTextSurfaces(ColorScheme::light);
    static const QList<QColor> dark = workOutTextSurfaces(ColorScheme::dark);
    return scheme == ColorScheme::dark ? dark : light;
}

QColor textToneOnTint(const QColor& color, const QColor& tint, qreal tintOpacity, ColorScheme scheme) {
    // Tones are asked for at every paint of a hand-painted text (rows of lists, badges, cards, on
    // the main thread and on painting threads) and each takes some hundreds of contrast
    // measurements; the few colours a scheme uses are worked out once.
    using Key = std::tuple<quint64, quint64, qreal, int>;
    static QMutex lock;
    static std::map<Key, QColor> known;
    const Key key{color.rgba64(), tint.rgba64(), tintOpacity, int(scheme)};
    {
        const QMutexLocker locked(&lock);
        if (const auto it = known.find(key); it != known.end()) return it->second;
    }
    QColor tone = color;
    // Each pass only darkens (or only lightens) further, so one pass over the surfaces, then a
    // second to confirm, leaves a tone that reads on all of them.
    for (int pass = 0; pass < 2; ++pass)
        for (const QColor& surface : textSurfaces(scheme))
            tone = readableOn(tone, compositedOver(withOpacity(tint, tintOpacity), surface));
    const QMutexLocker locked(&lock);
    // A colour that fades takes a new key at every step: the kept tones are bounded.
    if (known.size() >= 4096) known.clear();
    known.emplace(key, tone);
    return tone;
}

QColor textTone(const QColor& color, ColorScheme scheme) { return textToneOnTint(color, Qt::transparent, 0, scheme); }

namespace {
// Keeps a widget's text roles in the tone of the scheme in force.
class SchemeTextTone : public QObject {
public:
    SchemeTextTone(QWidget* widget, const QColor& color, const QList<QPalette::ColorRole>& roles,
                   SchemeTextSurfaces surfaces)
        : QObject(widget), m_color(color), m_roles(roles), m_surfaces(std::move(surfaces)) {}
    void setColor(const QColor& color, const QList<QPalette::ColorRole>& roles, SchemeTextSurfaces surfaces) {
        m_color = color;
        m_roles = roles;
        m_surfaces = std::move(surfaces);
    }
    void apply(QWidget* widget) const {
        // The application's palette carries the scheme: a widget under a style sheet keeps the
        // palette it was polished with.
        QColor tone = textTone(m_color, colorSchemeOf(QGuiApplication::palette()));
        if (m_surfaces) {
            const QList<QColor> own = m_surfaces(*widget);
            for (int pass = 0; pass < 2; ++pass)
                for (const QColor& surface : own) tone = readableOn(tone, surface);
        }
        QPalette palette = widget->palette();
        bool changed = false;
        for (QPalette::ColorRole role : m_roles)
            if (palette.color(QPalette::Active, role) != tone || palette.color(QPalette::Inactive, role) != tone) {
                palette.setColor(QPalette::Active, role, tone);
                palette.setColor(QPalette::Inactive, role, tone);
                changed = true;
            }
        if (changed) widget->setPalette(palette);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
            apply(static_cast<QWidget*>(watched));
        return false;
    }

private:
    QColor m_color;
    QList<QPalette::ColorRole> m_roles;
    SchemeTextSurfaces m_surfaces;
};
} // namespace

void setSchemeTextColor(QWidget* widget, const QColor& color, const QList<QPalette::ColorRole>& roles,
                        SchemeTextSurfaces surfaces) {
    // The tone has no meta-object of its own, so findChild would take any child for one (a label's
    // text control, a button's menu) and write over it: the children are told apart by their C++
    // type instead.
    SchemeTextTone* tone = nullptr;
    for (QObject* child : widget->children())
        if ((tone = dynamic_cast<SchemeTextTone*>(child))) break;
    if (tone) {
        tone->setColor(color, roles, std::move(surfaces));
    } else {
        tone = new SchemeTextTone(widget, color, roles, std::move(surfaces));
        widget->installEventFilter(tone);
    }
    tone->apply(widget);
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
    // Without a build number the version stands alone: "1.4#—" reads as a stray mark.
    if (build.typeId() != QMetaType::QString || build.toString().isEmpty()) return part(shortVersion);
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
