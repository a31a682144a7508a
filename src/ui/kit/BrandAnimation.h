#pragma once

// The kit's small animations (press scale, hover fades, focus rings, sliding marks) run through
// Qt's animation classes. Tests and reduced-motion setups switch them off: every change then
// takes effect at once.
//
// Easing runs through our own functions rather than custom QEasingCurve shapes: Qt 6.4 writes
// past the end of its segment table when a Bézier or TCB curve has more than eight segments,
// which corrupted the heap on the second animation that used such a spring.

#include <QEasingCurve>
#include <QObject>
#include <QPointer>
#include <QVariantAnimation>

#include <functional>

namespace ostrel {

class BrandAnimation {
public:
    static bool enabled();
    static void setEnabled(bool enabled);
};

// Elapsed fraction of the running time (0...1) in, progress out: 0 at the start, exactly 1 at
// the end; a spring may pass 1 on the way.
using BrandEasing = std::function<qreal(qreal)>;

// One animated number: `value()` moves towards the last target over the given time and easing.
class AnimatedReal : public QObject {
    Q_OBJECT
public:
    explicit AnimatedReal(qreal initial, QObject* parent = nullptr);

    qreal value() const { return m_value; }
    qreal target() const { return m_target; }
    bool isRunning() const;

    void animateTo(qreal target, int durationMs, QEasingCurve curve = QEasingCurve::OutQuad);
    void animateTo(qreal target, int durationMs, BrandEasing easing);
    void setValue(qreal value);

signals:
    void changed();

private:
    qreal m_value;
    qreal m_target;
    qreal m_from = 0;
    BrandEasing m_easing;
    QPointer<QVariantAnimation> m_animation;
};

// A spring of the given response (seconds: the period of the undamped oscillation) and damping
// fraction (1: critically damped, below 1: overshoots), settling over `springDurationMs`.
BrandEasing springEasing(qreal response, qreal dampingFraction);
// A sensible running time for such a spring, in milliseconds.
int springDurationMs(qreal response, qreal dampingFraction);

} // namespace ostrel
