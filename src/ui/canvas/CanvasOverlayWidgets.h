#pragma once

// The widgets a workflow canvas view floats over its viewport: the control bar in the
// bottom-leading corner and, bottom-trailing, the simulator panel beside the minimap. The view
// hands the bar and the minimap what they show (zoom, lock, undo, the drawing and what is in
// view) and has them laid out again when its size changes; a panel's own change of size lays them
// out too. They know the viewport they float over, and nothing of the view.

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace ostrel {

class CanvasControlBar;
class MinimapArea;

class CanvasOverlayWidgets : public QObject {
public:
    static constexpr int overlayInset = 12;
    static constexpr int overlaySpacing = 8;

    explicit CanvasOverlayWidgets(QWidget& viewport) : m_viewport(viewport) {}

    // Makes the control bar and the minimap over the viewport.
    void make();
    CanvasControlBar* controlBar() const { return m_controlBar; }
    MinimapArea* minimapArea() const { return m_minimap; }
    bool minimapMinimized() const { return m_minimapMinimized; }
    void setMinimapMinimized(bool minimized);
    // Placed before the minimap in the bottom-trailing overlay row; the viewport takes ownership.
    // The panel follows `simulatorMinimized` / `simulatorMinimizedChanged` of the view and sets it
    // through its `setSimulatorMinimized`.
    void setSimulatorPanel(QWidget* panel);
    QWidget* simulatorPanel() const { return m_simulatorPanel; }
    void layoutOverlays();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& m_viewport;
    CanvasControlBar* m_controlBar = nullptr;
    MinimapArea* m_minimap = nullptr;
    QPointer<QWidget> m_simulatorPanel;
    bool m_minimapMinimized = false;
};

} // namespace ostrel
