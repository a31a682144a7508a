/*
 * Draws a tinted capsule around its title and takes clicks inside the capsule only; size and
 * drawing both use `chipFont`, not the widget's own font, so the text fits.
 */
#include "ui/kit/BrandChipButton.h"

#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/KeyActivation.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

namespace ostrel {

namespace {
QFont chipFont() { return systemFont(10, QFont::DemiBold); }
} // namespace

BrandChipButton::BrandChipButton(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    KeyActivation::pressOnReturn(this);
}

QSize BrandChipButton::sizeHint() const {
    // Leaves 9 at each side and 4 above and below the text.
    const QFontMetricsF fm(chipFont());
    return QSize(qCeil(fm.horizontalAdvance(text()) + 18), qCeil(fm.height() + 8));
}

bool BrandChipButton::hitButton(const QPoint& pos) const { return capsulePath(QRectF(rect())).contains(QPointF(pos)); }

void BrandChipButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half the 0.6 pen, so the outline is not clipped at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(0.3, 0.3, -0.3, -0.3);
    const QPainterPath shape = capsulePath(r);
    p.fillPath(shape, withOpacity(brandMuted(), 0.12));
    p.setPen(QPen(withOpacity(brandBorder(), 0.5), 0.6));
    p.drawPath(shape);
    p.setFont(chipFont());
    // Colour and opacity repeat those of the fill above; change them together.
    p.setPen(textToneOnTint(brandMuted(), brandMuted(), 0.12, colorSchemeOf(palette())));
    p.drawText(QRectF(rect()), Qt::AlignCenter, text());
}

} // namespace ostrel
