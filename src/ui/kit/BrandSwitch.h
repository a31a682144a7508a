#pragma once

// An on/off switch at the mini control size: a 26 by 15 point capsule, filled with the brand
// gradient when on and a light grey when off, with a white knob that slides to the side of the
// state (animated unless the kit's animations are off). Disabled, it is drawn at half opacity
// and takes no clicks. It has no title of its own: the row that holds it carries the caption.
//
// `clicked(bool)` reports a user's flip with the new state; `setChecked` changes the state
// without a click, as a view does when it shows a stored value.

#include <QAbstractButton>

namespace ostrel {

class AnimatedReal;

class BrandSwitch : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr qreal trackWidth = 26;
    static constexpr qreal trackHeight = 15;
    static constexpr int slideMs = 160;

    explicit BrandSwitch(bool on = false, QWidget* parent = nullptr);

    // Where the knob stands: 0 at the off side, 1 at the on side.
    qreal knobPosition() const;
    bool isSliding() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    AnimatedReal* m_knob = nullptr;
};

} // namespace ostrel
