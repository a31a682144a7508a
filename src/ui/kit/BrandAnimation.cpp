#include "ui/kit/BrandAnimation.h"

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
    animateTo(target, durationMs, [curve](qreal t) { return curve.valueForProgress(t); });
}

void AnimatedReal::animateTo(qreal target, int durationMs, BrandEasing easing) {
    if (!BrandAnimation::enabled() || durationMs <= 0 || !easing) {
        setValue(target);
        return;
    }
    if (qFuzzyCompare(1.0 + m_target, 1.0 + target) && isRunning()) return;
    m_target = target;
    if (!m_animation) {
        // The animation only counts time, linearly from 0 to 1; the easing shapes the value.
        m_animation = new QVariantAnimation(this);
        m_animation->setStartValue(0.0);
        m_animation->setEndValue(1.0);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            const qreal t = v.toReal();
            m_value = t >= 1.0 ? m_target : m_from + (m_target - m_from) * m_easing(t);
            emit changed();
        });
        // Once more when it has stopped, so that followers who wait for the end see it.
        connect(m_animation, &QAbstractAnimation::finished, this, &AnimatedReal::changed);
    }
    m_animation->stop();
    // A retarget starts from wherever the value stands now, also in the middle of an overshoot.
    m_from = m_value;
    m_easing = std::move(easing);
    m_animation->setDuration(durationMs);
    m_animation->start();
}

namespace {

// Position of a unit spring released from 0 towards 1 at rest, `t` seconds later.
qreal springPosition(qreal omega, qreal zeta, qreal t) {
    if (zeta >= 1.0) {
        // Critically damped (and anything stiffer, which the kit never asks for).
        return 1 - qExp(-omega * t) * (1 + omega * t);
    }
    const qreal wd = omega * qSqrt(1 - zeta * zeta);
    return 1 - qExp(-zeta * omega * t) * (qCos(wd * t) + (zeta * omega / wd) * qSin(wd * t));
}

qreal springOmega(qreal response) { return 2 * M_PI / qMax(0.01, response); }
qreal springZeta(qreal dampingFraction) { return qBound(0.05, dampingFraction, 1.0); }

} // namespace

BrandEasing springEasing(qreal response, qreal dampingFraction) {
    const qreal omega = springOmega(response);
    const qreal zeta = springZeta(dampingFraction);
    const qreal total = springDurationMs(response, dampingFraction) / 1000.0;
    // At the end of its running time the spring stands within about 0.5% of rest; scaling by that
    // last position lands it on exactly 1 without a jump.
    const qreal end = springPosition(omega, zeta, total);
    return [omega, zeta, total, end](qreal progress) -> qreal {
        if (progress <= 0) return 0;
        if (progress >= 1) return 1;
        return springPosition(omega, zeta, progress * total) / end;
    };
}

int springDurationMs(qreal response, qreal dampingFraction) {
    // Until the spring has settled within about 0.5%: the envelope e^(-zeta*omega*t) of an
    // oscillating spring, e^(-omega*t)*(1 + omega*t) of a critically damped one.
    const qreal omega = springOmega(response);
    const qreal zeta = springZeta(dampingFraction);
    const qreal settle = zeta >= 1.0 ? 7.43 / omega : 5.3 / (zeta * omega);
    return qBound(50, qRound(1000 * settle), 2000);
}

} // namespace ostrel
