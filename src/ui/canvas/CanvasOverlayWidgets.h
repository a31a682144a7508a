#pragma once

// The widgets a workflow canvas view floats over its viewport: the control bar in the
// bottom-leading corner and, bottom-trailing, the simulator panel beside the minimap. They follow
// the view's values (zoom, lock, undo, what is in view); the view lays them out again when its
// size or a panel's changes.

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace ostrel {

class CanvasControlBar;
class MinimapArea;
class WorkflowCanvasView;

class CanvasOverlayWidgets : public QObject {
public:
    static constexpr int overlayInset = 12;
    static constexpr int overlaySpacing = 8;

    explicit CanvasOverlayWidgets(WorkflowCanvasView& view) : m_view(view) {}

    // Makes the control bar and the minimap over the view's viewport.
    void make();
    CanvasControlBar* controlBar() const { return m_controlBar; }
    MinimapArea* minimapArea() const { return m_minimap; }
    bool minimapMinimized() const { return m_minimapMinimized; }
    void setMinimapMinimized(bool minimized);
    // Placed before the minimap in the bottom-trailing overlay row; the view takes ownership. The
    // panel follows `simulatorMinimized` / `simulatorMinimizedChanged` of the view and sets it
    // through its `setSimulatorMinimized`.
    void setSimulatorPanel(QWidget* panel);
    QWidget* simulatorPanel() const { return m_simulatorPanel; }
    void updateControlBar();
    void updateMinimap();
    void layoutOverlays();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WorkflowCanvasView& m_view;
    CanvasControlBar* m_controlBar = nullptr;
    MinimapArea* m_minimap = nullptr;
    QPointer<QWidget> m_simulatorPanel;
    bool m_minimapMinimized = false;
};

} // namespace ostrel
