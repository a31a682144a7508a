/*
 * Draws a two-part arrow control and turns a click or an arrow key into one step of a 64-bit
 * value. A press records its half in m_pressed, and a release over the same half calls stepBy,
 * which the arrow keys call directly. stepBy keeps the result in range, stores it, repaints and
 * emits stepped. setValue changes the same m_value without emitting, so a caller may answer
 * stepped with setValue and start no loop.
 */
#include "ui/inspector/InspectorStepper.h"

#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/SymbolImage.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace ostrel {

// A maximum below the minimum is raised to it, so stepBy never works on a reversed range: 5 and 2
// become 5 to 5.
InspectorStepper::InspectorStepper(std::int64_t minimum, std::int64_t maximum, QWidget* parent)
    : QWidget(parent), m_minimum(minimum), m_maximum(qMax(minimum, maximum)), m_value(minimum) {
    // Tab reaches the control, while a click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::ArrowCursor);
}

// The value is taken as it stands, even outside the range; only stepBy applies the limits.
void InspectorStepper::setValue(std::int64_t value) {
    if (value == m_value) return;
    m_value = value;
    update();
}

void InspectorStepper::stepBy(int direction) {
    if (!isEnabled() || direction == 0) return;
    // The shown value may lie outside the range (a document written elsewhere); a step brings it in.
    std::int64_t next = m_value;
    // Testing the limit before adding or subtracting 1 keeps the sum from overflowing at the ends
    // of 64 bits. With a range of 1 to 10, a shown 50 goes to 10 in either direction, and a shown
    // -4 steps up to 1.
    if (direction > 0) next = m_value >= m_maximum ? m_maximum : qMax(m_value + 1, m_minimum);
    else next = m_value <= m_minimum ? m_minimum : qMin(m_value - 1, m_maximum);
    if (next == m_value) return;
    m_value = next;
    update();
    emit stepped(next);
}

QRect InspectorStepper::upRect() const { return QRect(0, 0, width(), height() / 2); }
// The lower half takes the odd pixel: a height of 25 splits into 12 and 13, with no gap between
// them.
QRect InspectorStepper::downRect() const { return QRect(0, height() / 2, width(), height() - height() / 2); }

void InspectorStepper::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_pressed = upRect().contains(event->position().toPoint()) ? 1 : -1;
    update();
}

void InspectorStepper::mouseReleaseEvent(QMouseEvent* event) {
    // A left release with no recorded press is not a click here and goes to the base class.
    if (event->button() != Qt::LeftButton || m_pressed == 0) return QWidget::mouseReleaseEvent(event);
    const int direction = m_pressed;
    // Cleared before stepBy, so slots connected to stepped already find the button up.
    m_pressed = 0;
    update();
    const QRect area = direction > 0 ? upRect() : downRect();
    // Letting go outside the pressed half cancels the step.
    if (area.contains(event->position().toPoint())) stepBy(direction);
}

void InspectorStepper::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up) return stepBy(1);
    if (event->key() == Qt::Key_Down) return stepBy(-1);
    QWidget::keyPressEvent(event);
}

void InspectorStepper::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1-pixel outline on whole pixels, so it is neither blurred
    // nor cut off at the edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = roundedRectPath(box, 5);
    p.fillPath(shape, palette().color(QPalette::Base));
    if (m_pressed != 0) {
        p.save();
        p.setClipPath(shape);
        p.fillRect(m_pressed > 0 ? upRect() : downRect(), withOpacity(brandMuted(), 0.25));
        p.restore();
    }
    p.setPen(QPen(withOpacity(brandBorder(), 0.8), 1));
    p.drawPath(shape);
    p.drawLine(QPointF(box.left() + 3, box.center().y()), QPointF(box.right() - 3, box.center().y()));
    const QColor text = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text);
    const qreal side = 9;
    auto arrow = [&](const QRect& area, const QString& symbol, bool available) {
        const QRectF r(area.center().x() - side / 2 + 0.5, area.center().y() - side / 2 + 0.5, side, side);
        SymbolImage::paint(p, r, symbol, available ? text : withOpacity(text, 0.3), QFont::DemiBold);
    };
    arrow(upRect(), QStringLiteral("chevron.up"), m_value < m_maximum);
    arrow(downRect(), QStringLiteral("chevron.down"), m_value > m_minimum);
}

} // namespace ostrel
