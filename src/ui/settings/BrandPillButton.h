#pragma once

// The white capsule of the first-run screens ("Next", "Get Started", "Enable Bluetooth"): the
// title in semibold 15 filled with the brand gradient, on a white capsule with a soft shadow.
// While the mouse button is held down on it, wherever the pointer then goes, it shrinks to 0.97
// with a quick spring and springs back on release; a click still triggers it. The pointer
// becomes a pointing hand over it.

#include "ui/kit/BrandAnimation.h"

#include <QAbstractButton>

namespace ostrel {

class BrandPillButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr qreal pressedScale = 0.97;
    static constexpr qreal springResponse = 0.18;
    static constexpr qreal springDamping = 0.7;

    // `horizontalPadding` and `verticalPadding` around the title: 32 and 12 on the welcome
    // screens, 36 and 13 on the Bluetooth screen.
    BrandPillButton(const QString& title, qreal horizontalPadding, qreal verticalPadding, QWidget* parent = nullptr);

    bool isPressed() const { return m_isPressed; }
    // The scale drawn now (on its way to 0.97 or 1.0 while the spring runs) and its target.
    qreal pressScale() const { return m_scale.value(); }
    qreal targetScale() const { return m_scale.target(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setPressed(bool pressed);
    QFont titleFont() const;

    qreal m_horizontalPadding;
    qreal m_verticalPadding;
    bool m_isPressed = false;
    AnimatedReal m_scale{1.0};
};

} // namespace ostrel
