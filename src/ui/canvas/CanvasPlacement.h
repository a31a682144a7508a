#pragma once

// Where a workflow canvas is shown: the widget that holds it (its palette, its window, whether it is
// shown; the parent of its menus and popovers), the viewport widget it is painted into, the zoom
// (the host's, and a pinch's magnification under way) and the scroll offset, and the mapping of
// points between canvas and viewport that follows from them (CanvasViewport.h). The view keeps
// it and is its one writer; its scene and its tools read it, and know no more of the view.
// Main thread only.

#include "ui/canvas/CanvasViewport.h"

#include <QColor>
#include <QPointF>

class QWidget;

namespace ostrel {

class CanvasPlacement {
public:
    CanvasPlacement(QWidget& widget, QWidget& viewport) : m_widget(widget), m_viewport(viewport) {}

    QWidget& widget() const { return m_widget; }
    QWidget& viewport() const { return m_viewport; }

    double zoom() const { return m_zoom; }
    void setZoom(double zoom) { m_zoom = zoom; }
    double liveMagnify() const { return m_liveMagnify; }
    void setLiveMagnify(double magnification) { m_liveMagnify = magnification; }
    // The zoom the canvas is drawn at: the host's, times a pinch's magnification, within bounds.
    double effectiveZoom() const { return CanvasZoom::effective(m_zoom, m_liveMagnify); }
    QPointF scrollOffset() const { return m_scrollOffset; }
    void setScrollOffset(QPointF offset) { m_scrollOffset = offset; }

    // Canvas point -> viewport point, and back, at the current zoom and offset.
    QPointF viewportPointOf(QPointF canvasPoint) const {
        return ostrel::viewportPointOf(canvasPoint, effectiveZoom(), m_scrollOffset);
    }
    QPointF canvasPointAt(QPointF viewportPoint) const {
        return ostrel::canvasPointAt(viewportPoint, effectiveZoom(), m_scrollOffset);
    }

    // The opaque fill under the canvas: the backdrop at 0.4 over the window colour of the widget.
    QColor backdropColor() const;

private:
    QWidget& m_widget;
    QWidget& m_viewport;
    double m_zoom = 1.0;
    double m_liveMagnify = 1.0;
    QPointF m_scrollOffset;
};

} // namespace ostrel
