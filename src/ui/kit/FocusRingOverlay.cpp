#include "ui/kit/FocusRingOverlay.h"

#include "ui/kit/FocusRing.h"

#include <QPainter>
#include <QPainterPath>

namespace ostrel {

FocusRingOverlay::FocusRingOverlay(QWidget* parent, qreal radius) : QWidget(parent), m_radius(radius) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void FocusRingOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QPainterPath ring;
    ring.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), m_radius, m_radius);
    FocusRing::paint(p, ring, *this);
}

} // namespace ostrel
