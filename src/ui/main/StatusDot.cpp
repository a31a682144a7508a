#include "ui/main/StatusDot.h"

#include "ui/kit/BrandAnimation.h"
#include "ui/kit/BrandPalette.h"
#include "ui/render/RenderCache.h"

#include <QDeadlineTimer>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

constexpr qreal statusDotRadius = 3.0;
constexpr int ringCycleMs = 1200;

qreal ringPhase(qint64 ms) { return qreal(ms % ringCycleMs) / ringCycleMs; }
qreal ringEaseOut(qreal t) { return 1 - std::pow(1 - t, 3); }
qreal ringEaseOutInverse(qreal growth) { return 1 - std::cbrt(1 - growth); }

// Everything the dot's paint reads besides its size: its colour, and how far the ring has grown
// (none while not scanning).
struct StatusDotLook {
    QColor color;
    std::optional<qreal> ringGrowth;
};

} // namespace

StatusDot::StatusDot(QWidget* parent)
    : QWidget(parent), m_clock([] { return QDeadlineTimer::current(Qt::PreciseTimer).deadline(); }), m_color(brandMuted()), m_pulse(this) {
    setFixedSize(18, 18);
    m_pulse.setSingleShot(true);
    m_pulse.setTimerType(Qt::PreciseTimer);
    connect(&m_pulse, &QTimer::timeout, this, [this] {
        if (const int step = drawnStep(); step != m_drawnStep) {
            m_drawnStep = step;
            update();
        }
        scheduleGrowth();
    });
}

void StatusDot::setClock(Clock clock) { m_clock = std::move(clock); }

void StatusDot::set(const QColor& color, bool searching) {
    const bool changed = color != m_color || searching != m_searching;
    m_color = color;
    if (searching != m_searching) {
        m_searching = searching;
        m_pulse.stop();
        if (searching && BrandAnimation::enabled()) {
            m_cycleStart = m_clock();
            m_drawnStep = 0;
            if (isVisible()) scheduleGrowth();
        } else {
            m_cycleStart.reset();
        }
    }
    // The screen refreshes its chrome on every change of the list; the dot is redrawn only when
    // it looks different.
    if (changed) update();
}

void StatusDot::showEvent(QShowEvent*) {
    if (m_searching && m_cycleStart) scheduleGrowth();
}

void StatusDot::hideEvent(QHideEvent*) { m_pulse.stop(); }

void StatusDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // At rest (animations off) the ring shows grown.
    const StatusDotLook look{m_color, m_searching ? std::optional(m_cycleStart ? drawnStep() / steps() : 1.0)
                                                  : std::nullopt};
    RenderCache::shared().paintOrBlit(p, rect(), look, [&] {
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF c = QRectF(rect()).center();
        p.setPen(Qt::NoPen);
        p.setBrush(look.color);
        p.drawEllipse(c, statusDotRadius, statusDotRadius);
        if (!look.ringGrowth) return;
        const qreal radius = statusDotRadius * (1 + *look.ringGrowth);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(withOpacity(look.color, 0.3), 3));
        p.drawEllipse(c, radius, radius);
    });
}

qreal StatusDot::steps() const { return statusDotRadius * 4 * devicePixelRatioF(); }

qint64 StatusDot::cycleElapsed() const { return m_cycleStart ? m_clock() - *m_cycleStart : 0; }

int StatusDot::drawnStep() const { return qRound(ringEaseOut(ringPhase(cycleElapsed())) * steps()); }

void StatusDot::scheduleGrowth() {
    const qint64 now = cycleElapsed();
    const qint64 cycleStart = now - now % ringCycleMs;
    const qreal step = std::floor(ringEaseOut(ringPhase(now)) * steps() + 0.5);
    qint64 next = cycleStart + ringCycleMs;
    if (step < steps())
        next = std::min(next, cycleStart + qint64(std::ceil(ringEaseOutInverse((step + 0.5) / steps()) * ringCycleMs)));
    m_pulse.start(int(std::max<qint64>(1, next - now)));
}

} // namespace ostrel
