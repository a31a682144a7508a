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
constexpr qreal ringStrokeWidth = 3.0;
constexpr int ringCycleMs = 1200;
// The ring's way back to the dot once the scan stops.
constexpr int ringFadeMs = 350;
constexpr int ringFadeFrameMs = 16;

qreal ringPhase(qint64 ms) { return qreal(ms % ringCycleMs) / ringCycleMs; }
qreal ringEaseOut(qreal t) { return 1 - std::pow(1 - t, 3); }
qreal ringEaseOutInverse(qreal growth) { return 1 - std::cbrt(1 - growth); }
qreal ringEaseInOut(qreal t) { return t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2; }

// Everything the dot's paint reads besides its size: its colour, and how far the ring has grown
// (none once it has gone).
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
        if (m_fadeStart && m_clock() - *m_fadeStart >= ringFadeMs) m_fadeStart.reset();
        if (const int step = drawnStep(); step != m_drawnStep) {
            m_drawnStep = step;
            update();
        }
        if (m_cycleStart || m_fadeStart) scheduleGrowth();
    });
}

void StatusDot::setClock(Clock clock) { m_clock = std::move(clock); }

void StatusDot::set(const QColor& color, bool searching) {
    const bool changed = color != m_color || searching != m_searching;
    m_color = color;
    if (searching != m_searching) {
        m_searching = searching;
        m_pulse.stop();
        const qreal shown = m_cycleStart ? growth() : 0;
        m_cycleStart.reset();
        m_fadeStart.reset();
        if (BrandAnimation::enabled()) {
            if (searching) {
                m_cycleStart = m_clock();
            } else if (shown > 0) {
                m_fadeStart = m_clock();
                m_fadeFrom = shown;
            }
            m_drawnStep = drawnStep();
            if (isVisible() && (m_cycleStart || m_fadeStart)) scheduleGrowth();
        }
    }
    // The screen refreshes its chrome on every change of the list; the dot is redrawn only when
    // it looks different.
    if (changed) update();
}

void StatusDot::showEvent(QShowEvent*) {
    if (m_fadeStart && m_clock() - *m_fadeStart >= ringFadeMs) m_fadeStart.reset();
    if (m_cycleStart || m_fadeStart) scheduleGrowth();
}

void StatusDot::hideEvent(QHideEvent*) { m_pulse.stop(); }

void StatusDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // At rest (animations off) the ring shows grown while scanning.
    std::optional<qreal> ring;
    if (m_cycleStart || m_fadeStart) ring = drawnStep() / steps();
    else if (m_searching) ring = 1.0;
    const StatusDotLook look{m_color, ring};
    RenderCache::shared().paintOrBlit(p, rect(), look, [&] {
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF c = QRectF(rect()).center();
        p.setPen(Qt::NoPen);
        p.setBrush(look.color);
        p.drawEllipse(c, statusDotRadius, statusDotRadius);
        if (!look.ringGrowth || *look.ringGrowth <= 0) return;
        // The ring is the dot's circle stroked, scaled about its centre as it grows (its stroke
        // with it) and fading in as it does.
        const qreal growth = *look.ringGrowth;
        const qreal scale = 1 + growth;
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(withOpacity(look.color, 0.3 * growth), ringStrokeWidth * scale));
        p.drawEllipse(c, statusDotRadius * scale, statusDotRadius * scale);
    });
}

qreal StatusDot::steps() const { return statusDotRadius * 4 * devicePixelRatioF(); }

qint64 StatusDot::cycleElapsed() const { return m_cycleStart ? m_clock() - *m_cycleStart : 0; }

qreal StatusDot::growth() const {
    if (m_fadeStart) {
        const qreal t = std::clamp(qreal(m_clock() - *m_fadeStart) / ringFadeMs, 0.0, 1.0);
        return m_fadeFrom * (1 - ringEaseInOut(t));
    }
    return m_cycleStart ? ringEaseOut(ringPhase(cycleElapsed())) : 0;
}

int StatusDot::drawnStep() const { return qRound(growth() * steps()); }

void StatusDot::scheduleGrowth() {
    if (m_fadeStart) {
        // A short, one-off way back: followed frame by frame.
        m_pulse.start(ringFadeFrameMs);
        return;
    }
    const qint64 now = cycleElapsed();
    const qint64 cycleStart = now - now % ringCycleMs;
    const qreal step = std::floor(ringEaseOut(ringPhase(now)) * steps() + 0.5);
    qint64 next = cycleStart + ringCycleMs;
    if (step < steps())
        next = std::min(next, cycleStart + qint64(std::ceil(ringEaseOutInverse((step + 0.5) / steps()) * ringCycleMs)));
    m_pulse.start(int(std::max<qint64>(1, next - now)));
}

} // namespace ostrel
