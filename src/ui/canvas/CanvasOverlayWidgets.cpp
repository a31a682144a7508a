#include "ui/canvas/CanvasOverlayWidgets.h"

#include "ui/canvas/CanvasControlBar.h"
#include "ui/canvas/MinimapView.h"

#include <QEvent>

#include <cmath>

namespace ostrel {

void CanvasOverlayWidgets::make() {
    m_controlBar = new CanvasControlBar(&m_viewport);
    m_minimap = new MinimapArea(&m_viewport);
}

void CanvasOverlayWidgets::setSimulatorPanel(QWidget* panel) {
    if (m_simulatorPanel == panel) return;
    delete m_simulatorPanel.data();
    m_simulatorPanel = panel;
    if (panel) {
        panel->setParent(&m_viewport);
        panel->installEventFilter(this);
        panel->show();
    }
    layoutOverlays();
}

bool CanvasOverlayWidgets::eventFilter(QObject* watched, QEvent* event) {
    // The panel changes size when it is minimised or expanded: the row is laid out again.
    if (watched == m_simulatorPanel && event->type() == QEvent::LayoutRequest) layoutOverlays();
    return QObject::eventFilter(watched, event);
}

void CanvasOverlayWidgets::layoutOverlays() {
    const QSize view = m_viewport.size();
    const QRectF strip = m_controlBar->stripRect();
    m_controlBar->resize(m_controlBar->sizeHint());
    m_controlBar->move(int(overlayInset - strip.left()), int(view.height() - overlayInset - strip.bottom()));
    m_controlBar->raise();

    const QSize map = m_minimap->sizeHint();
    m_minimap->resize(map);
    int right = view.width() - overlayInset;
    const int bottom = view.height() - overlayInset;
    m_minimap->move(right - map.width(), bottom - map.height());
    m_minimap->raise();
    right -= map.width() + overlaySpacing;
    if (m_simulatorPanel) {
        QSize panel = m_simulatorPanel->sizeHint();
        if (!panel.isValid()) panel = m_simulatorPanel->size();
        panel = panel.expandedTo(m_simulatorPanel->minimumSize()).boundedTo(m_simulatorPanel->maximumSize());
        m_simulatorPanel->resize(panel);
        // Beside the minimap where the row fits between it and the control bar; on a canvas too
        // narrow for that (the smallest window leaves little room between the side panes) the
        // panel goes above the minimap instead of running off the canvas over the control bar.
        const int barRight = overlayInset + int(std::ceil(strip.width()));
        if (right - panel.width() >= barRight + overlaySpacing)
            m_simulatorPanel->move(right - panel.width(), bottom - panel.height());
        else
            m_simulatorPanel->move(view.width() - overlayInset - panel.width(),
                                   bottom - map.height() - overlaySpacing - panel.height());
        m_simulatorPanel->raise();
    }
}

void CanvasOverlayWidgets::setMinimapMinimized(bool minimized) {
    m_minimapMinimized = minimized;
    m_minimap->setMinimized(minimized);
    layoutOverlays();
}

} // namespace ostrel
