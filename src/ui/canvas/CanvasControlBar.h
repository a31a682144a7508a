#pragma once

// The canvas's vertical tool strip, floating in the viewport's bottom-leading corner: undo, redo,
// zoom in, zoom out, the canvas lock and full-canvas mode, with a hairline between each pair. It
// keeps no state of its own: the canvas hands it the current values with `setState` and acts on
// its signals (the lock and full-canvas buttons ask for the flag's opposite value).
//
// Undo and redo are off whenever a run is in progress, also while the user's own lock is on: a
// run reads the document the bloc holds, so stepping its history under the run is refused here.
// With the user's lock alone they stay available. The lock button is off while a run holds the
// canvas and the user's lock is off.

#include <QAbstractButton>
#include <QWidget>

#include <array>

namespace ostrel {

class CanvasToolButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int side = 24;

    explicit CanvasToolButton(QWidget* parent = nullptr);
    void setSymbol(const QString& symbol);
    QString symbol() const { return m_symbol; }
    // Tinted with the accent colour.
    void setActive(bool active);
    bool isActive() const { return m_active; }
    // Disabled buttons are drawn at 0.4 opacity unless they never dim.
    void setDimsWhenDisabled(bool dims);
    double opacity() const { return (isEnabled() || !m_dims) ? 1.0 : 0.4; }
    QSize sizeHint() const override { return {side, side}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    bool m_active = false;
    bool m_dims = true;
};

class CanvasControlBar : public QWidget {
    Q_OBJECT
public:
    struct State {
        double zoom = 1.0;
        bool manualLock = false;
        bool fullCanvas = false;
        double minZoom = 0.25;
        double maxZoom = 2.5;
        // The canvas is locked by a run while the user's lock is off.
        bool isExecutionLocked = false;
        bool runInProgress = false;
        bool canUndo = false;
        bool canRedo = false;
        friend bool operator==(const State&, const State&) = default;
    };

    enum Button { undo, redo, zoomIn, zoomOut, lock, fullCanvas };

    explicit CanvasControlBar(QWidget* parent = nullptr);

    void setState(const State& state);
    const State& state() const { return m_state; }
    CanvasToolButton* button(Button which) const { return m_buttons[which]; }

    QSize sizeHint() const override;
    // The strip itself inside the widget, which leaves room for its shadow.
    QRectF stripRect() const;

signals:
    void undoRequested();
    void redoRequested();
    void zoomInRequested();
    void zoomOutRequested();
    void manualLockRequested(bool locked);
    void fullCanvasRequested(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void apply();

    State m_state;
    std::array<CanvasToolButton*, 6> m_buttons{};
};

} // namespace ostrel
