#include "ui/kit/FocusRingOverlay.h"

#include "ui/kit/BrandPalette.h"

#include <QPainter>

namespace ostrel {

FocusRingOverlay::FocusRingOverlay(QWidget* parent, qreal radius) : QWidget(parent), m_radius(radius) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void FocusRingOverlay::setRadius(qreal radius) {
    if (radius == m_radius) return;
    m_radius = radius;
    update();
}

void FocusRingOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Toned as text is, so that the ring keeps its contrast on the light scheme's pale surfaces.
    p.setPen(QPen(textTone(palette().color(QPalette::Active, QPalette::Highlight), colorSchemeOf(palette())), 2));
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
