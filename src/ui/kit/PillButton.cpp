/*
 * Draws a capsule button in a gradient or a tinted look and reuses its finished picture. The style
 * variant decides the colours, the font size and padding through metrics(), and whether
 * updateGlow() keeps a drop shadow effect on the button. Pressing and releasing animate m_press
 * towards 1 and 0, and pressScale() and drawnOpacity() derive the shrink and the fade from it.
 * paintEvent() draws directly while that animation runs and otherwise goes through the shared
 * RenderCache, keyed by the look; the focus ring is painted last in both cases.
 */
#include "ui/kit/PillButton.h"

#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/KeyActivation.h"
#include "ui/kit/SymbolImage.h"
#include "ui/render/RenderCache.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

namespace ostrel {

namespace {

// Everything a pill's paint reads besides its size.
struct PillButtonLook {
    qreal opacity;
    qreal scale;
    bool down;
    // Empty for the gradient pill.
    std::optional<QColor> tint;
    QColor gradientStart, gradientEnd;
    QColor textColor;
    qreal horizontalPadding, verticalPadding, fontSize;
    QString symbol;
    QString text;
    QString labelFontKey, widgetFontKey;
    Qt::LayoutDirection direction;
    int dpi;
};

} // namespace

namespace {
constexpr qreal kGlowRadius = 6;
const QPointF kGlowOffset(0, 2);
constexpr qreal kSymbolGap = 6;
} // namespace

BrandButtonMetrics metricsFor(BrandButtonSize size) {
    if (size == BrandButtonSize::small) return {11, 10, 4.5, 11, 4.5};
    // In field order: the pill's font size, horizontal and vertical padding, then the segment's
    // font size and vertical padding.
    return {12.5, 14, 6.5, 12.5, 6.5};
}

PillButton::PillButton(const QString& text, PillButtonStyle style, QWidget* parent)
    : PillButton(QString(), text, std::move(style), parent) {}

PillButton::PillButton(const QString& symbol, const QString& text, PillButtonStyle style, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol), m_style(std::move(style)) {
    setText(text);
    KeyActivation::pressOnReturn(this);
    // The paint has no hover look, so the pointer entering or leaving needs no repaint.
    setAttribute(Qt::WA_Hover, false);
    // Held at the size hint: capsuleRect() is the whole widget, so a layout that stretched the
    // button would stretch the capsule too.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&m_press, &AnimatedReal::changed, this, qOverload<>(&QWidget::update));
    // Pressing animates along an ease-out of 0.1 seconds, both ways.
    connect(this, &QAbstractButton::pressed, this, [this] { m_press.animateTo(1.0, 100); });
    connect(this, &QAbstractButton::released, this, [this] { m_press.animateTo(0.0, 100); });
    updateGlow();
}

void PillButton::updateGlow() {
    // The glow is drawn by an effect so that it may spread beyond the button without making
    // the button itself any larger than its capsule.
    if (!isGradient()) {
        // Qt deletes the former effect here; glowOpacity() then finds none and returns 0.
        setGraphicsEffect(nullptr);
        return;
    }
    // An effect already in place is kept, so a change of the enabled state alters just its colour.
    auto* glow = qobject_cast<QGraphicsDropShadowEffect*>(graphicsEffect());
    if (!glow) {
        glow = new QGraphicsDropShadowEffect(this);
        glow->setBlurRadius(2 * kGlowRadius);
        glow->setOffset(kGlowOffset);
        setGraphicsEffect(glow);
    }
    glow->setColor(withOpacity(brandPrimary(), isEnabled() ? 0.3 : 0.0));
}

void PillButton::setPillStyle(PillButtonStyle style) {
    m_style = std::move(style);
    // Reads m_style, so it has to follow the assignment. The new style may bring another size as
    // well as other colours, hence both a new layout and a repaint.
    updateGlow();
    updateGeometry();
    update();
}

BrandButtonMetrics PillButton::metrics() const {
    return std::visit([](const auto& s) { return metricsFor(s.size); }, m_style);
}

QFont PillButton::labelFont() const { return systemFont(metrics().pillFontSize, QFont::DemiBold); }

QSizeF PillButton::capsuleSize() const {
    const auto m = metrics();
    const QFont font = labelFont();
    const QSizeF padding(m.pillHorizontalPadding, m.pillVerticalPadding);
    // The symbol never changes.
    if (m_measured && m_measured->text == text() && m_measured->font == font && m_measured->padding == padding)
        return m_measured->size;
    const QFontMetricsF fm(font);
    qreal w = fm.horizontalAdvance(text());
    // The gap counts only when a label follows the symbol; a symbol alone gets just the padding
    // around it.
    if (!m_symbol.isEmpty()) w += SymbolImage::sideFor(m.pillFontSize) + (text().isEmpty() ? 0 : kSymbolGap);
    // Stored with the values it was measured from, so a new text or style misses the check above
    // without an explicit reset. At the regular size the padding adds 2 × 14 = 28 to the width and
    // 2 × 6.5 = 13 to the height.
    m_measured = Measured{text(), font, padding,
                          QSizeF(w + 2 * m.pillHorizontalPadding, fm.height() + 2 * m.pillVerticalPadding)};
    return m_measured->size;
}

QSize PillButton::sizeHint() const {
    // Rounded up so that the capsule fits: a width of 80.2 asks for 81.
    const QSizeF c = capsuleSize();
    return QSize(qCeil(c.width()), qCeil(c.height()));
}

QRectF PillButton::capsuleRect() const { return QRectF(rect()); }

// Fully pressed, the pill is drawn at 1 - 0.03 = 0.97 of its size; halfway, at 0.985.
qreal PillButton::pressScale() const { return 1.0 - 0.03 * m_press.value(); }

qreal PillButton::drawnOpacity() const {
    // Disabled outranks the press. A gradient pill fades to 0.95 when pressed, while a tinted one
    // stays opaque here and shows the press by a stronger fill.
    if (!isEnabled()) return 0.45;
    return isGradient() ? 1.0 - 0.05 * m_press.value() : 1.0;
}

qreal PillButton::glowOpacity() const {
    const auto* glow = qobject_cast<const QGraphicsDropShadowEffect*>(graphicsEffect());
    return glow ? glow->color().alphaF() : 0.0;
}

// The widget's corners outside the rounded capsule do not count as a hit.
bool PillButton::hitButton(const QPoint& pos) const { return capsulePath(capsuleRect()).contains(QPointF(pos)); }

void PillButton::changeEvent(QEvent* event) {
    // isEnabled() already gives the new state when this event arrives, so updateGlow() picks the
    // matching glow strength.
    if (event->type() == QEvent::EnabledChange) {
        updateGlow();
        update();
    }
    QAbstractButton::changeEvent(event);
}

void PillButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const auto m = metrics();
    const qreal opacity = drawnOpacity();
    const qreal scale = pressScale();
    const bool down = isDown();
    const BrandGradient& gradient = brandGradient();
    // Set for the tinted style alone, so below it also serves as the test for which look to draw.
    const std::optional<QColor> tint =
        isGradient() ? std::nullopt : std::optional(std::get<TintedPillButtonStyle>(m_style).tint);
    // The strengths 0.22 and 0.13 are those of the fill in paintLook; change them together, or the
    // text tone is chosen for a fill that is not drawn.
    const QColor textColor = tint ? textToneOnTint(*tint, *tint, down ? 0.22 : 0.13, colorSchemeOf(palette()))
                                  : gradientTextColor();
    const QFont font = labelFont();

    const auto paintLook = [&] {
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(opacity);
        const QRectF capsule = capsuleRect();
        const QPointF centre = capsule.center();
        // Moves the origin to the centre and back around the scaling, so the pill shrinks about
        // its middle rather than towards its top left corner.
        p.translate(centre);
        p.scale(scale, scale);
        p.translate(-centre);
        const QPainterPath shape = capsulePath(capsule);

        if (!tint) {
            p.fillPath(shape, gradient.over(capsule));
        } else {
            p.fillPath(shape, withOpacity(*tint, down ? 0.22 : 0.13));
            p.setPen(QPen(withOpacity(*tint, 0.35), 0.8));
            p.drawPath(shape);
        }

        QRectF content = capsule.adjusted(m.pillHorizontalPadding, m.pillVerticalPadding, -m.pillHorizontalPadding,
                                          -m.pillVerticalPadding);
        if (!m_symbol.isEmpty()) {
            const qreal side = SymbolImage::sideFor(m.pillFontSize);
            SymbolImage::paint(p, QRectF(content.left(), content.center().y() - side / 2, side, side), m_symbol,
                               textColor, QFont::DemiBold);
            // The label is centred in the room left after the symbol and its gap.
            content.setLeft(content.left() + side + kSymbolGap);
        }
        p.setFont(font);
        p.setPen(textColor);
        p.drawText(content, Qt::AlignCenter, text());
    };
    // While a press eases in or out, each frame is a look of its own, shown once.
    // Reached with Tab: the capsule is ringed, over the look (which is kept without it).
    const auto paintFocus = [&] {
        if (!FocusRing::shows(*this)) return;
        // paintLook may leave its opacity and scale on the painter; both are reset so that the
        // ring is drawn at full strength and keeps its place while the pill shrinks.
        p.setOpacity(1);
        p.resetTransform();
        FocusRing::paint(p, capsulePath(capsuleRect().adjusted(1, 1, -1, -1)), *this);
    };
    // m_press repaints on each change, so these frames follow one another until the animation
    // stops.
    if (m_press.isRunning()) {
        paintLook();
        paintFocus();
        return;
    }
    // A pill shown again as it was (a banner or panel repainted around it) shows the pixels it
    // left. The look is all the paint reads: the size (the cache adds it), the press, the colours,
    // the symbol and the label in its font and the button's.
    const PillButtonLook look{opacity, scale, down, tint, gradient.start, gradient.end, textColor,
                              m.pillHorizontalPadding, m.pillVerticalPadding, m.pillFontSize, m_symbol, text(),
                              font.key(), this->font().key(), layoutDirection(), logicalDpiY()};
    RenderCache::shared().paintOrBlit(p, rect(), look, paintLook);
    paintFocus();
}

} // namespace ostrel
