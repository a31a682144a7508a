/*
 * Draws a row of capsules whose width and opacity both follow one animated emphasis value per
 * capsule. A change of the current index gives the values new targets, their signals ask for
 * repaints, and painting derives position and look from the values of that moment, so no geometry
 * is stored.
 */
#include "ui/settings/PageIndicator.h"

#include "ui/kit/BrandPainting.h"

#include <QPainter>
#include <QtMath>

namespace ostrel {

PageIndicator::PageIndicator(int count, int current, QWidget* parent) : QWidget(parent), m_current(current) {
    for (int i = 0; i < count; ++i) {
        m_emphasis.push_back(std::make_unique<AnimatedReal>(i == current ? 1.0 : 0.0));
        connect(m_emphasis.back().get(), &AnimatedReal::changed, this, qOverload<>(&QWidget::update));
    }
    // One capsule is wide at any time (two share the width while it moves), so the row keeps its size.
    const qreal width = count > 0 ? currentWidth + (count - 1) * (otherWidth + spacing) : 0;
    // Three capsules need 22 + 2 × (8 + 8) = 54.
    setFixedSize(qCeil(width), qCeil(capsuleHeight));
}

void PageIndicator::setCurrent(int index) {
    if (index == m_current) return;
    m_current = index;
    for (int i = 0; i < count(); ++i)
        m_emphasis[i]->animateTo(i == index ? 1.0 : 0.0, animationMs, QEasingCurve::InOutQuad);
}

QRectF PageIndicator::capsuleRect(int index) const {
    qreal x = 0;
    for (int i = 0; i < count(); ++i) {
        // Halfway through a change both moving capsules are 8 + 14 × 0.5 = 15 wide, together the
        // same 30 as 22 and 8.
        const qreal w = otherWidth + (currentWidth - otherWidth) * m_emphasis[i]->value();
        if (i == index) return QRectF(x, 0, w, capsuleHeight);
        x += w + spacing;
    }
    return {};
}

qreal PageIndicator::capsuleOpacity(int index) const {
    if (index < 0 || index >= count()) return 0;
    return 0.4 + 0.6 * m_emphasis[index]->value();
}

void PageIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < count(); ++i)
        p.fillPath(capsulePath(capsuleRect(i)), QColor::fromRgbF(1, 1, 1, float(capsuleOpacity(i))));
}

} // namespace ostrel
