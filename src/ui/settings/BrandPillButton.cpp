/*
 * Draws a push button as a capsule that shrinks about its centre while held. The mouse handlers
 * set a pressed flag, which gives an animated scale a new target; the scale's change signal asks
 * for a repaint, and painting reads the value of that moment. Clicking stays the base class's
 * work, since both mouse handlers pass their events on. The size hint and the painting use the
 * same font and paddings, so the title fits the capsule.
 */
#include "ui/settings/BrandPillButton.h"

#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/KeyActivation.h"

#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QtMath>

namespace ostrel {

BrandPillButton::BrandPillButton(const QString& title, qreal horizontalPadding, qreal verticalPadding, QWidget* parent)
    : QAbstractButton(parent), m_horizontalPadding(horizontalPadding), m_verticalPadding(verticalPadding) {
    setText(title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    KeyActivation::pressOnReturn(this);
    setFocusPolicy(Qt::NoFocus);
    // The shadow may spread beyond the capsule without making the button any larger.
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, qRound(0.18 * 255)));
    shadow->setBlurRadius(2 * 12);
    shadow->setOffset(0, 4);
    setGraphicsEffect(shadow);
    connect(&m_scale, &AnimatedReal::changed, this, qOverload<>(&QWidget::update));
}

QFont BrandPillButton::titleFont() const { return systemFont(15, QFont::DemiBold); }

QSize BrandPillButton::sizeHint() const {
    const QFontMetricsF fm(titleFont());
    // Rounded up so that a fraction never squeezes the title: 83.4 wide with a padding of 32 gives
    // 147.4, hence 148.
    return QSize(qCeil(fm.horizontalAdvance(text()) + 2 * m_horizontalPadding),
                 qCeil(fm.height() + 2 * m_verticalPadding));
}

void BrandPillButton::setPressed(bool pressed) {
    // A repeated call with the same state must not restart a running spring.
    if (pressed == m_isPressed) return;
    m_isPressed = pressed;
    m_scale.animateTo(pressed ? pressedScale : 1.0, springDurationMs(springResponse, springDamping),
                      springEasing(springResponse, springDamping));
}

void BrandPillButton::mousePressEvent(QMouseEvent* event) {
    QAbstractButton::mousePressEvent(event);
    // The base class sets the down state, so it has to handle the press first.
    if (event->button() == Qt::LeftButton && isDown()) setPressed(true);
}

void BrandPillButton::mouseReleaseEvent(QMouseEvent* event) {
    // Released anywhere, also after dragging off the pill: it springs back either way.
    if (event->button() == Qt::LeftButton) setPressed(false);
    // This may emit clicked, and a slot may delete the button, so the spring is started before it
    // and no member is used after it.
    QAbstractButton::mouseReleaseEvent(event);
}

void BrandPillButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF capsule(rect());
    const QPointF centre = capsule.center();
    // Scales about the centre instead of the top left corner: at 0.97 a capsule 200 wide is drawn
    // 194 wide, with 3 free at each end.
    p.translate(centre);
    p.scale(pressScale(), pressScale());
    p.translate(-centre);
    p.fillPath(capsulePath(capsule), Qt::white);

    p.setFont(titleFont());
    const QRectF textRect = capsule.adjusted(m_horizontalPadding, m_verticalPadding, -m_horizontalPadding,
                                             -m_verticalPadding);
    const QRectF drawn = p.fontMetrics().boundingRect(textRect.toRect(), Qt::AlignCenter, text());
    // The gradient's hues, each stop toned until it reads on the white capsule.
    const BrandGradient toned{readableOn(brandGradient().start, Qt::white), readableOn(brandGradient().end, Qt::white)};
    p.setPen(QPen(QBrush(toned.over(drawn)), 1));
    p.drawText(textRect, Qt::AlignCenter, text());
    if (FocusRing::shows(*this)) {
        // The ring ignores the press scale and keeps its full size, inset by 1 to stay within the
        // widget.
        p.resetTransform();
        FocusRing::paint(p, capsulePath(capsule.adjusted(1, 1, -1, -1)), *this);
    }
}

} // namespace ostrel
