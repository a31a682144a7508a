#include "ui/kit/BrandAnimation.h"

#include <QPointF>
#include <QtMath>

#include <atomic>

namespace ostrel {

namespace {
std::atomic<bool> g_enabled{true};
} // namespace

bool BrandAnimation::enabled() { return g_enabled.load(); }
void BrandAnimation::setEnabled(bool enabled) { g_enabled.store(enabled); }

AnimatedReal::AnimatedReal(qreal initial, QObject* parent) : QObject(parent), m_value(initial), m_target(initial) {}

bool AnimatedReal::isRunning() const {
    return m_animation && m_animation->state() == QAbstractAnimation::Running;
}

void AnimatedReal::setValue(qreal value) {
    if (m_animation) m_animation->stop();
    m_target = value;
    if (qFuzzyCompare(1.0 + m_value, 1.0 + value)) return;
    m_value = value;
    emit changed();
}

void AnimatedReal::animateTo(qreal target, int durationMs, QEasingCurve curve) {
    if (!BrandAnimation::enabled() || durationMs <= 0) {
        setValue(target);
        return;
    }
    if (qFuzzyCompare(1.0 + m_target, 1.0 + target) && isRunning()) return;
    m_target = target;
    if (!m_animation) {
        m_animation = new QVariantAnimation(this);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_value = v.toReal();
            emit changed();
        });
    }
    m_animation->stop();
    m_animation->setStartValue(m_value);
    m_animation->setEndValue(target);
    m_animation->setDuration(durationMs);
    m_animation->setEasingCurve(curve);
    m_animation->start();
}

QEasingCurve springCurve(qreal response, qreal dampingFraction) {
    // A damped harmonic oscillator from 0 to 1 whose period is the response, sampled into a
    // spline through the sampled points over the spring's settling time.
    const qreal omega = 2 * M_PI / qMax(0.01, response);
    const qreal zeta = qBound(0.05, dampingFraction, 0.999);
    const qreal wd = omega * qSqrt(1 - zeta * zeta);
    const qreal total = springDurationMs(response, dampingFraction) / 1000.0;
    QEasingCurve curve(QEasingCurve::TCBSpline);
    constexpr int kSamples = 24;
    for (int i = 1; i <= kSamples; ++i) {
        const qreal progress = qreal(i) / kSamples;
        const qreal t = progress * total;
        const qreal decay = qExp(-zeta * omega * t);
        const qreal v = i == kSamples ? 1.0 : 1 - decay * (qCos(wd * t) + (zeta * omega / wd) * qSin(wd * t));
        curve.addTCBSegment(QPointF(progress, v), 0, 0, 0);
    }
    return curve;
}

int springDurationMs(qreal response, qreal dampingFraction) {
    // Until the oscillation has settled within about 0.5%.
    const qreal omega = 2 * M_PI / qMax(0.01, response);
    const qreal zeta = qBound(0.05, dampingFraction, 1.0);
    return qBound(50, qRound(1000 * 5.3 / (zeta * omega)), 2000);
}

} // namespace ostrel
