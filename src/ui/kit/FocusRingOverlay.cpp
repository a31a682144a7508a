#include "ui/kit/FocusRingOverlay.h"

#include <QPainter>

namespace ostrel {

FocusRingOverlay::FocusRingOverlay(QWidget* parent, qreal radius) : QWidget(parent), m_radius(radius) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void FocusRingOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(QPen(palette().color(QPalette::Active, QPalette::Highlight), 2));
    p.setBrush(Qt::NoBrush);
    const QRectF ring = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (m_radius > 0) {
        p.setRenderHint(QPainter::Antialiasing);
        p.drawRoundedRect(ring, m_radius, m_radius);
    } else {
        p.drawRect(ring);
    }
}

} // namespace ostrel
