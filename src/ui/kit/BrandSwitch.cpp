#include "ui/kit/BrandSwitch.h"

#include "ui/kit/BrandAnimation.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/FocusRing.h"

#include <QPainter>
#include <QtMath>

namespace ostrel {

BrandSwitch::BrandSwitch(bool on, QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setChecked(on);
    m_knob = new AnimatedReal(on ? 1.0 : 0.0, this);
    connect(m_knob, &AnimatedReal::changed, this, qOverload<>(&QWidget::update));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

qreal BrandSwitch::knobPosition() const { return m_knob->value(); }
bool BrandSwitch::isSliding() const { return m_knob->isRunning(); }

QSize BrandSwitch::sizeHint() const { return QSize(qCeil(trackWidth), qCeil(trackHeight)); }

void BrandSwitch::checkStateSet() {
    // A state set from outside shows at once: it is a stored value, not a gesture.
    if (m_knob) m_knob->setValue(isChecked() ? 1.0 : 0.0);
}

void BrandSwitch::nextCheckState() {
    QAbstractButton::nextCheckState();
    m_knob->animateTo(isChecked() ? 1.0 : 0.0, slideMs, QEasingCurve::OutCubic);
}

void BrandSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(0.5);
    const QRectF track(0, (height() - trackHeight) / 2.0, trackWidth, trackHeight);
    const QPainterPath capsule = roundedRectPath(track, trackHeight / 2.0);
    const qreal t = qBound<qreal>(0, knobPosition(), 1);
    // The off fill shows through as the on fill fades in with the knob's travel.
    p.fillPath(capsule, withOpacity(brandMuted(), 0.25));
    if (t > 0) {
        p.save();
        p.setOpacity(p.opacity() * t);
        p.fillPath(capsule, brandGradient().over(track));
        p.restore();
    }
    const qreal inset = 1.5;
    const qreal knob = trackHeight - 2 * inset;
    const qreal x = track.left() + inset + t * (trackWidth - 2 * inset - knob);
    const QRectF knobRect(x, track.top() + inset, knob, knob);
    p.setPen(QPen(withOpacity(QColor(Qt::black), 0.12), 0.5));
    p.setBrush(Qt::white);
    p.drawEllipse(knobRect);
    // Reached with Tab: the track is ringed while Space would flip it.
    if (FocusRing::shows(*this)) {
        p.setOpacity(1);
        FocusRing::paint(p, roundedRectPath(track.adjusted(0.75, 0.75, -0.75, -0.75), trackHeight / 2.0 - 0.75), *this,
                         1.5);
    }
}

} // namespace ostrel
