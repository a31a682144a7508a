#pragma once

// The zoom-and-pan state of an image viewer, without any drawing: how much the fitted image is
// magnified about its centre (`scale`, 1 being the whole image fitted, within the limits its
// viewer gives) and how far it is moved (`offset`), and the values at the end of the last
// completed gesture or button action (`lastScale`, `lastOffset`), from which the next gesture
// starts. The widget feeds it gestures and clicks and draws what it says.
//
// The zoom buttons leave the offset as it is, even beyond what the pan limits would now allow;
// the next pinch or drag brings it back within them.

#include <QPointF>
#include <QSizeF>
#include <QString>

namespace ostrel {

class ZoomPanModel {
public:
    // How a viewer shows its scale in percent.
    enum class Percent { rounded, cutOff };
    // Each viewer gives its own.
    struct Limits {
        qreal minScale;
        qreal maxScale;
        // The zoom-in button's factor; zooming out divides by it.
        qreal buttonStep;
        Percent percent;
    };

    explicit ZoomPanModel(const Limits& limits);

    const Limits& limits() const { return m_limits; }
    qreal scale() const { return m_scale; }
    qreal lastScale() const { return m_lastScale; }
    QPointF offset() const { return m_offset; }
    QPointF lastOffset() const { return m_lastOffset; }

    // The scale in percent: "196%" rounded half away from zero, or "195%" with the fraction cut
    // off, as the limits say.
    QString percentText() const;
    // Whether the buttons would change anything: zoom in below the largest scale, zoom out above
    // the smallest, reset away from the whole image.
    bool canZoomIn() const { return m_scale < m_limits.maxScale - 0.001; }
    bool canZoomOut() const { return m_scale > m_limits.minScale + 0.001; }
    bool canReset() const;

    // `offset` limited so that the magnified image, over a container of `container` size, is never
    // moved further than its growth beyond the container: half of W × (scale − 1) sideways and
    // half of H × (scale − 1) up or down.
    QPointF clampedOffset(QPointF offset, QSizeF container) const;

    // The buttons: multiply the scale by `factor` within the limits and start the next gesture
    // there; at the smallest scale the image is centred again.
    void zoom(qreal factor);
    void zoomIn() { zoom(m_limits.buttonStep); }
    void zoomOut() { zoom(1.0 / m_limits.buttonStep); }
    // Back to the whole image, centred.
    void reset();
    // A double click: back to the whole image when magnified, else to twice the size.
    void doubleClick();

    // A pinch, `magnification` relative to its start (1 = unchanged). A pinch smaller than
    // `minimumMagnificationChange` is not yet a pinch.
    static constexpr qreal minimumMagnificationChange = 0.01;
    void magnificationChanged(qreal magnification);
    void magnificationEnded(QSizeF container);

    // A drag, `translation` from where it started. Moves the image only while it is magnified. A
    // drag shorter than `minimumDragDistance` (in the view's own coordinates) is not yet a drag.
    static constexpr qreal minimumDragDistance = 10.0;
    void dragChanged(QPointF translation, QSizeF container);
    void dragEnded();

private:
    qreal limited(qreal scale) const;

    Limits m_limits;
    qreal m_scale = 1.0;
    qreal m_lastScale = 1.0;
    QPointF m_offset;
    QPointF m_lastOffset;
};

} // namespace ostrel
