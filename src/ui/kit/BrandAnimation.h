#pragma once

// The kit's small animations (press scale, hover fades, focus rings, sliding marks) run through
// Qt's animation classes. Tests and reduced-motion setups switch them off: every change then
// takes effect at once.

#include <QEasingCurve>
#include <QObject>
#include <QPointer>
#include <QVariantAnimation>

namespace ostrel {

class BrandAnimation {
public:
    static bool enabled();
    static void setEnabled(bool enabled);
};

// One animated number: `value()` moves towards the last target over the given time and curve.
class AnimatedReal : public QObject {
    Q_OBJECT
public:
    explicit AnimatedReal(qreal initial, QObject* parent = nullptr);

    qreal value() const { return m_value; }
    qreal target() const { return m_target; }
    bool isRunning() const;

    void animateTo(qreal target, int durationMs, QEasingCurve curve = QEasingCurve::OutQuad);
    void setValue(qreal value);

signals:
    void changed();

private:
    qreal m_value;
    qreal m_target;
    QPointer<QVariantAnimation> m_animation;
};

// A spring of the given response (seconds) and damping fraction as an easing curve.
QEasingCurve springCurve(qreal response, qreal dampingFraction);
// A sensible running time for such a spring, in milliseconds.
int springDurationMs(qreal response, qreal dampingFraction);

} // namespace ostrel
