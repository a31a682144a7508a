/*
 * Paints a keyboard focus ring as a child widget on top of a control. follow() pairs the ring with
 * an event filter: when the control gets a focus, resize or show event, the filter lays the ring
 * over the control's rect, asks FocusRing whether it shows, and raises it. Ring and filter are
 * both children of the control, so Qt deletes them with it.
 */
#include "ui/kit/FocusRingOverlay.h"

#include "ui/kit/FocusRing.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace ostrel {

FocusRingOverlay::FocusRingOverlay(QWidget* parent, qreal radius) : QWidget(parent), m_radius(radius) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

namespace {
// Shows and places a control's own ring as its focus and size change.
class RingFollower final : public QObject {
public:
    RingFollower(QWidget* control, FocusRingOverlay* ring) : QObject(control), m_ring(ring) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* control = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::Resize:
        case QEvent::Show:
            m_ring->setGeometry(control->rect());
            m_ring->setVisible(FocusRing::shows(*control));
            // Children added to the control since the last event would otherwise cover the ring.
            m_ring->raise();
            break;
        default: break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    FocusRingOverlay* m_ring;
};
} // namespace

FocusRingOverlay* FocusRingOverlay::follow(QWidget* control, qreal radius) {
    auto* ring = new FocusRingOverlay(control, radius);
    control->installEventFilter(new RingFollower(control, ring));
    return ring;
}

void FocusRingOverlay::setRadius(qreal radius) {
    if (radius == m_radius) return;
    m_radius = radius;
    update();
}

void FocusRingOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QPainterPath ring;
    // Inset by 1, half the default ring width of 2, so that the stroke stays inside the widget.
    ring.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), m_radius, m_radius);
    FocusRing::paint(p, ring, *this);
}

} // namespace ostrel
