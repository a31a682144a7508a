/*
 * Draws a checkable button as a box with a label and leaves clicks, keys and the on/off state to
 * QAbstractButton. `sizeHint` and `paintEvent` share the same box and gap measures, so a change to
 * one must be matched in the other.
 */
#include "ui/kit/BrandCheckbox.h"

#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/SymbolImage.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

namespace ostrel {

namespace {
constexpr qreal kBox = 18;
constexpr qreal kGap = 7;
} // namespace

BrandCheckbox::BrandCheckbox(const QString& label, bool on, QWidget* parent) : QAbstractButton(parent) {
    setText(label);
    setCheckable(true);
    setChecked(on);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// A label 40 wide gives 18 + 7 + 40 + 3.5 = 68.5, rounded up to 69; without a label the width is
// 18.
QSize BrandCheckbox::sizeHint() const {
    const QFontMetricsF fm(font());
    // A label leaves room at its end for the focus ring around it.
    const qreal labelWidth = text().isEmpty() ? 0 : kGap + fm.horizontalAdvance(text()) + kGap / 2;
    return QSize(qCeil(kBox + labelWidth), qCeil(qMax(kBox, fm.height())));
}

QRectF BrandCheckbox::boxRect() const { return QRectF(0, (height() - kBox) / 2.0, kBox, kBox); }

void BrandCheckbox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = boxRect();
    // Half a unit in on each side, so the 1-wide border centred on this path stays inside the box.
    const QPainterPath shape = roundedRectPath(box.adjusted(0.5, 0.5, -0.5, -0.5), 5);
    if (isChecked()) {
        p.fillPath(shape, brandGradient().over(box));
        const qreal side = SymbolImage::sideFor(10);
        SymbolImage::paint(p, QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side),
                           QStringLiteral("checkmark"), QColor(Qt::white), QFont::Bold);
    } else {
        p.fillPath(shape, withOpacity(brandMuted(), 0.12));
        p.setPen(QPen(withOpacity(brandBorder(), 0.7), 1));
        p.drawPath(shape);
    }
    if (!text().isEmpty()) {
        p.setPen(palette().color(QPalette::WindowText));
        p.setFont(font());
        p.drawText(QRectF(kBox + kGap, 0, width() - kBox - kGap, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
    // Reached with Tab: the box is ringed while Space would toggle it, and so is the label, as a
    // ring on a checked box's gradient is faint.
    if (FocusRing::shows(*this)) {
        // Painted last, over fill and text. At a width of 69 the label's ring runs from 21.5 to
        // 68, around text that starts at 25.
        FocusRing::paint(p, roundedRectPath(box.adjusted(1, 1, -1, -1), 4), *this);
        if (!text().isEmpty())
            FocusRing::paint(p, roundedRectPath(QRectF(kBox + kGap / 2, 1, width() - kBox - kGap / 2 - 1, height() - 2), 4),
                             *this, 1.5);
    }
}

} // namespace ostrel
