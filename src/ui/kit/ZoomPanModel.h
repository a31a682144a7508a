#pragma once

// The zoom-and-pan state of an image viewer, without any drawing: how much the fitted image is
// magnified about its centre (`scale`, 1 to 8) and how far it is moved (`offset`), and the values
// at the end of the last completed gesture or button action (`lastScale`, `lastOffset`), from
// which the next gesture starts. The widget feeds it gestures and clicks and draws what it says.
//
// The zoom buttons leave the offset as it is, even beyond what the pan limits would now allow;
// the next pinch or drag brings it back within them.

#include <QPointF>
#include <QSizeF>
#include <QString>

namespace ostrel {

class ZoomPanModel {
public:
    static constexpr qreal minScale = 1.0;
    static constexpr qreal maxScale = 8.0;
    // The zoom-in button's factor; zooming out divides by it.
    static constexpr qreal buttonStep = 1.4;
    // A pinch smaller than this change of magnification is not yet a pinch.
    static constexpr qreal minimumMagnificationChange = 0.01;
    // A drag shorter than this (in the view's own coordinates) is not yet a drag.
    static constexpr qreal minimumDragDistance = 10.0;

    qreal scale() const { return m_scale; }
    qreal lastScale() const { return m_lastScale; }
    QPointF offset() const { return m_offset; }
    QPointF lastOffset() const { return m_lastOffset; }

    // "100%", "196%": the scale in percent, rounded half away from zero.
    QString percentText() const;

    // `offset` limited so that the magnified image, over a container of `container` size, is never
    // moved further than its growth beyond the container: half of W × (scale − 1) sideways and
    // half of H × (scale − 1) up or down.
    QPointF clampedOffset(QPointF offset, QSizeF container) const;

    // The buttons: multiply the scale by `factor` within the limits and start the next gesture
    // there; at the smallest scale the image is centred again.
    void zoom(qreal factor);
    void zoomIn() { zoom(buttonStep); }
    void zoomOut() { zoom(1.0 / buttonStep); }
    // Back to the whole image, centred.
    void reset();
    // A double click: back to the whole image when magnified, else to twice the size.
    void doubleClick();

    // A pinch, `magnification` relative to its start (1 = unchanged).
    void magnificationChanged(qreal magnification);
    void magnificationEnded(QSizeF container);

    // A drag, `translation` from where it started. Moves the image only while it is magnified.
    void dragChanged(QPointF translation, QSizeF container);
    void dragEnded();

private:
    qreal m_scale = minScale;
    qreal m_lastScale = minScale;
    QPointF m_offset;
    QPointF m_lastOffset;
};

} // namespace ostrel
