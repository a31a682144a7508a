#pragma once

// An image that can be magnified and moved: the image is fitted (aspect kept) into the whole
// view, then scaled about the view's centre and moved, as `ZoomPanModel` says. A touchpad pinch or
// Ctrl with the mouse wheel magnifies, dragging moves the magnified image, a double click toggles
// between the whole image and twice its size, and a zoom bar floating over the bottom edge offers
// zoom out, the percentage, zoom in and reset. Zoom buttons and double clicks animate (0.15 and
// 0.2 seconds, ease-in-out); gestures and Reset take effect at once.

#include "ui/kit/BrandAnimation.h"
#include "ui/kit/ZoomBar.h"
#include "ui/kit/ZoomPanModel.h"
#include "ui/replay/PreviewImage.h"

#include <QWidget>

class QAbstractButton;
class QLabel;

namespace ostrel {

class ZoomablePanImage : public QWidget {
    Q_OBJECT
public:
    static constexpr int zoomButtonAnimationMs = 150;
    static constexpr int doubleClickAnimationMs = 200;
    // From the whole image to eight times its size, the buttons by 1.4, the percentage rounded.
    static constexpr ZoomPanModel::Limits zoomLimits{1.0, 8.0, 1.4, ZoomPanModel::Percent::rounded};

    explicit ZoomablePanImage(const PreviewImage& image, QWidget* parent = nullptr);

    // Room around the area the image is fitted into (the reader). The magnified image may spread
    // into it; the zoom bar floats above the reader's bottom edge.
    void setReaderMargins(const QMargins& margins);
    QRect readerRect() const;

    const ZoomPanModel& model() const { return m_model; }
    // What is drawn now: the model's values, or on the way to them while an animation runs.
    qreal shownScale() const;
    QPointF shownOffset() const;
    bool isAnimating() const { return m_progress.isRunning(); }
    // Where the image is drawn now, in the view's coordinates.
    QRectF shownImageRect() const;

    QWidget* zoomBar() const { return m_bar; }
    QAbstractButton* zoomOutButton() const { return m_zoomOut; }
    QAbstractButton* zoomInButton() const { return m_zoomIn; }
    QAbstractButton* resetButton() const { return m_reset; }
    QLabel* percentLabel() const { return m_percent; }

    void zoomIn();
    void zoomOut();
    void resetZoom();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // Shows the model's values at once, or moves to them over `durationMs`.
    void showModel(int durationMs = 0);
    QRectF fittedImageRect() const;
    void placeBar();

    PreviewImage m_image;
    QMargins m_readerMargins;
    ZoomPanModel m_model{zoomLimits};
    // Animation from the values shown when it started to the model's values at that time.
    qreal m_fromScale = zoomLimits.minScale;
    QPointF m_fromOffset;
    qreal m_toScale = zoomLimits.minScale;
    QPointF m_toOffset;
    AnimatedReal m_progress{1.0};

    PinchTracker m_pinch{ZoomPanModel::minimumMagnificationChange};
    // A drag: where the button went down, and whether it moved far enough to count.
    bool m_pressed = false;
    bool m_dragging = false;
    QPointF m_pressPosition;

    ZoomBar* m_bar;
    QAbstractButton* m_zoomOut;
    QAbstractButton* m_zoomIn;
    QAbstractButton* m_reset;
    QLabel* m_percent;
};

} // namespace ostrel
