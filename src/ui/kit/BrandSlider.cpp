/*
 * Turns pointer positions into values and values back into a thumb position, and paints the
 * result. Press, move and release all go through `dragTo`, which asks `valueAt` for the value and
 * reports it only if it changed. Painting runs the other way, from `fraction` to `thumbOffset`.
 * Both directions scale by `usableWidth`, so they must change together or the thumb drifts from
 * the pointer.
 */
#include "ui/kit/BrandSlider.h"

#include "ui/kit/BrandPainting.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace ostrel {

namespace {
constexpr double kThumb = 16;
constexpr double kTrack = 5;
} // namespace

BrandSlider::BrandSlider(double value, double lowerBound, double upperBound, double step, Fill fill, QWidget* parent)
    : QWidget(parent), m_value(value), m_lower(lowerBound), m_upper(upperBound), m_step(step), m_fill(std::move(fill)) {
    setFixedHeight(18);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void BrandSlider::setFill(Fill fill) {
    m_fill = std::move(fill);
    update();
}

void BrandSlider::setValue(double value) {
    m_value = value;
    update();
}

double BrandSlider::fraction() const {
    const double span = m_upper - m_lower;
    // Written as a negation so that a NaN span, like an empty or reversed range, also gives 0.
    if (!(span > 0)) return 0;
    const double f = (m_value - m_lower) / span;
    if (std::isnan(f)) return 0;
    return std::clamp(f, 0.0, 1.0);
}

double BrandSlider::usableWidth() const { return std::max(1.0, double(width()) - kThumb); }

double BrandSlider::valueAt(double x) const {
    const double span = m_upper - m_lower;
    // Measured to the thumb's centre: at width 160, x = 80 gives (80 - 8) / 144 = 0.5.
    double f = (x - kThumb / 2) / usableWidth();
    f = std::clamp(std::isnan(f) ? 0.0 : f, 0.0, 1.0);
    double v = m_lower + span * f;
    // std::round rounds halves away from zero.
    if (m_step > 0) v = std::round(v / m_step) * m_step;
    // Rounding can leave the range: from 0 to 10 with step 4, the right end gives 2.5 steps,
    // rounded to 3, so 12 comes back to 10.
    if (v < m_lower) v = m_lower;
    if (v > m_upper) v = m_upper;
    return v;
}

void BrandSlider::dragTo(double x) {
    const double v = valueAt(x);
    if (v == m_value) return;
    m_value = v;
    update();
    emit valueChanged(v);
}

void BrandSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    m_dragging = true;
    dragTo(event->position().x());
}

void BrandSlider::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging) dragTo(event->position().x());
}

void BrandSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_dragging || event->button() != Qt::LeftButton) return;
    // The last `valueChanged`, if any, thus precedes `editingEnded`, which follows a plain click
    // too.
    dragTo(event->position().x());
    m_dragging = false;
    emit editingEnded();
}

void BrandSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double cy = height() / 2.0;
    const QRectF track(0, cy - kTrack / 2, width(), kTrack);
    p.fillPath(capsulePath(track), withOpacity(brandMuted(), 0.18));

    const double offset = thumbOffset();
    // Ends under the thumb's centre, so the thumb, painted later, hides the fill's rounded end.
    const QRectF filled(0, cy - kTrack / 2, offset + kThumb / 2, kTrack);
    const QPainterPath filledShape = capsulePath(filled);
    if (const auto* color = std::get_if<QColor>(&m_fill)) p.fillPath(filledShape, *color);
    else p.fillPath(filledShape, std::get<BrandGradient>(m_fill).over(filled));

    const QRectF thumb(offset, cy - kThumb / 2, kThumb, kThumb);
    QPainterPath thumbShape;
    thumbShape.addEllipse(thumb);
    paintShadow(p, thumbShape, QColor(0, 0, 0, qRound(0.22 * 255)), 2, QPointF(0, 1));
    p.fillPath(thumbShape, Qt::white);
    p.setPen(QPen(withOpacity(brandBorder(), 0.6), 0.5));
    p.drawPath(thumbShape);
}

} // namespace ostrel
