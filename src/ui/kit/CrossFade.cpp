/*
 * Lays a child widget holding the old pixmap over part of its host and drives its opacity from 1
 * down to 0; each change repaints it, and reaching 0 hides and deletes it.
 */
#include "ui/kit/CrossFade.h"

#include <QPainter>

namespace ostrel {

CrossFadeCover::CrossFadeCover(QWidget* host, const QPixmap& before) : QWidget(host), m_before(before) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    connect(&m_opacity, &AnimatedReal::changed, this, [this] {
        update();
        if (m_opacity.value() <= 0.0) {
            hide();
            // Deferred, since this runs inside a signal of m_opacity, a member that dies with the
            // cover.
            deleteLater();
        }
    });
}

CrossFadeCover* CrossFadeCover::start(QWidget* host, const QRect& area, const QPixmap& before, int durationMs) {
    if (!host || before.isNull() || area.isEmpty() || durationMs <= 0 || !BrandAnimation::enabled()) return nullptr;
    auto* cover = new CrossFadeCover(host, before);
    cover->setGeometry(area);
    cover->show();
    cover->raise();
    cover->m_opacity.animateTo(0.0, durationMs, QEasingCurve::InOutQuad);
    return cover;
}

void CrossFadeCover::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setOpacity(qBound(0.0, m_opacity.value(), 1.0));
    p.drawPixmap(rect(), m_before);
}

} // namespace ostrel
