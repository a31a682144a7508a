#include "ui/replay/ZoomPanModel.h"

#include <QtGlobal>

#include <cmath>

namespace ostrel {

namespace {
qreal limited(qreal scale) { return qBound(ZoomPanModel::minScale, scale, ZoomPanModel::maxScale); }
} // namespace

QString ZoomPanModel::percentText() const {
    return QString::number(std::lround(m_scale * 100.0)) + QLatin1Char('%');
}

QPointF ZoomPanModel::clampedOffset(QPointF offset, QSizeF container) const {
    const qreal mx = qMax(0.0, container.width() * (m_scale - 1.0) / 2.0);
    const qreal my = qMax(0.0, container.height() * (m_scale - 1.0) / 2.0);
    return {qBound(-mx, offset.x(), mx), qBound(-my, offset.y(), my)};
}

void ZoomPanModel::zoom(qreal factor) {
    m_scale = limited(m_scale * factor);
    m_lastScale = m_scale;
    if (m_scale <= minScale) {
        m_offset = {};
        m_lastOffset = {};
    }
}

void ZoomPanModel::reset() {
    m_scale = m_lastScale = minScale;
    m_offset = m_lastOffset = {};
}

void ZoomPanModel::doubleClick() {
    if (m_scale > minScale) {
        reset();
    } else {
        m_scale = m_lastScale = 2.0;
    }
}

void ZoomPanModel::magnificationChanged(qreal magnification) { m_scale = limited(m_lastScale * magnification); }

void ZoomPanModel::magnificationEnded(QSizeF container) {
    m_lastScale = m_scale;
    if (m_scale <= minScale) {
        m_offset = {};
        m_lastOffset = {};
    }
    m_offset = clampedOffset(m_offset, container);
    m_lastOffset = m_offset;
}

void ZoomPanModel::dragChanged(QPointF translation, QSizeF container) {
    if (m_scale <= minScale) return;
    m_offset = clampedOffset(m_lastOffset + translation, container);
}

void ZoomPanModel::dragEnded() { m_lastOffset = m_offset; }

} // namespace ostrel
