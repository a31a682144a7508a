#pragma once

// The floating bar of an image viewer: zoom out, the zoom in percent, zoom in, a short divider
// and reset, on a translucent capsule with a hairline outline. The viewer decides what the buttons
// do and when they are enabled; the bar only shows them. Viewers differ in spacing, weight, the
// reset symbol and the help texts, which `Look` carries.
//
// `PinchTracker` turns the platform's native zoom gestures into one pinch for such a viewer: its
// magnification since it began, reported only once it has changed by a minimum amount.

#include <QFont>
#include <QMargins>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QNativeGestureEvent;

namespace ostrel {

class ZoomBar : public QWidget {
    Q_OBJECT
public:
    struct Look {
        QMargins padding;
        int spacing = 4;
        qreal outlineOpacity = 0.3;
        QFont::Weight symbolWeight = QFont::Medium;
        QString resetSymbol;
        QString zoomOutHelp;
        QString zoomInHelp;
        QString resetHelp;
    };

    explicit ZoomBar(const Look& look, QWidget* parent = nullptr);

    QAbstractButton* zoomOutButton() const { return m_zoomOut; }
    QAbstractButton* zoomInButton() const { return m_zoomIn; }
    QAbstractButton* resetButton() const { return m_reset; }
    QLabel* percentLabel() const { return m_percent; }
    void setPercentText(const QString& text);

    // Centres the bar over `area`, its bottom edge `inset` above the area's, and raises it.
    void placeOver(const QRect& area, int inset);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_outlineOpacity;
    QAbstractButton* m_zoomOut;
    QAbstractButton* m_zoomIn;
    QAbstractButton* m_reset;
    QLabel* m_percent;
};

class PinchTracker {
public:
    enum class Step { none, changed, ended };

    explicit PinchTracker(qreal minimumChange) : m_minimumChange(minimumChange) {}

    // Feeds one gesture event: `changed` when the recognised pinch's magnification changed,
    // `ended` when a recognised pinch ended, `none` otherwise (not a zoom gesture, or a pinch still
    // too small to count). A zoom step without a beginning begins a pinch.
    Step handle(const QNativeGestureEvent& event);
    // The magnification since the pinch began (1 = unchanged).
    qreal magnification() const { return m_magnification; }

private:
    qreal m_minimumChange;
    bool m_pinching = false;
    bool m_recognised = false;
    qreal m_magnification = 1.0;
};

} // namespace ostrel
