/*
 * Keeps a live scale and offset beside the committed pair from which gestures are computed. Pinch
 * and drag updates change only the live values, and their end calls commit them; buttons, reset
 * and double click set both at once. Every scale passes through limited(), while offsets are
 * clamped only when a drag moves or a pinch ends.
 */
#include "ui/kit/ZoomPanModel.h"

#include <QtGlobal>

#include <cmath>

namespace ostrel {

ZoomPanModel::ZoomPanModel(const Limits& limits) : m_limits(limits) {
    m_scale = m_lastScale = limited(1.0);
}

qreal ZoomPanModel::limited(qreal scale) const { return qBound(m_limits.minScale, scale, m_limits.maxScale); }

QString ZoomPanModel::percentText() const {
    const qint64 percent = m_limits.percent == Percent::rounded ? qint64(std::lround(m_scale * 100.0))
                                                                // a hair of tolerance, so that 1.25 × 0.8 still reads 100%
                                                                : qint64(std::trunc(m_scale * 100 + 1e-9));
    return QString::number(percent) + QLatin1Char('%');
}

bool ZoomPanModel::canReset() const { return std::abs(m_scale - 1.0) >= 0.001; }

// A container 400 wide at scale 1.5 allows 400 × 0.5 / 2 = 100 either way. Below scale 1 the limit
// would turn negative and reverse the bounds, so it stops at 0.
QPointF ZoomPanModel::clampedOffset(QPointF offset, QSizeF container) const {
    const qreal mx = qMax(0.0, container.width() * (m_scale - 1.0) / 2.0);
    const qreal my = qMax(0.0, container.height() * (m_scale - 1.0) / 2.0);
    return {qBound(-mx, offset.x(), mx), qBound(-my, offset.y(), my)};
}

void ZoomPanModel::zoom(qreal factor) {
    m_scale = limited(m_scale * factor);
    m_lastScale = m_scale;
    if (m_scale <= m_limits.minScale) {
        m_offset = {};
        m_lastOffset = {};
    }
}

void ZoomPanModel::reset() {
    m_scale = m_lastScale = limited(1.0);
    m_offset = m_lastOffset = {};
}

void ZoomPanModel::doubleClick() {
    if (m_scale > m_limits.minScale) {
        reset();
    } else {
        m_scale = m_lastScale = limited(2.0);
    }
}

void ZoomPanModel::magnificationChanged(qreal magnification) { m_scale = limited(m_lastScale * magnification); }

void ZoomPanModel::magnificationEnded(QSizeF container) {
    m_lastScale = m_scale;
    // Clamping alone would not centre the image if the smallest scale were above 1.
    if (m_scale <= m_limits.minScale) {
        m_offset = {};
        m_lastOffset = {};
    }
    m_offset = clampedOffset(m_offset, container);
    m_lastOffset = m_offset;
}

void ZoomPanModel::dragChanged(QPointF translation, QSizeF container) {
    if (m_scale <= m_limits.minScale) return;
    // The translation counts from the drag's start, so it is added to the committed offset, not to
    // the live one.
    m_offset = clampedOffset(m_lastOffset + translation, container);
}

void ZoomPanModel::dragEnded() { m_lastOffset = m_offset; }

} // namespace ostrel
