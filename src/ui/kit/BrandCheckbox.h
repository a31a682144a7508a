#pragma once

// The checkbox look of an on/off toggle: an 18-point box, gradient-filled with a white checkmark
// when on and a grey box with a border when off, then the caller's label 7 points to its right.
// A click anywhere on the row flips it (`toggled` reports the new state).

#include <QAbstractButton>

namespace ostrel {

class BrandCheckbox : public QAbstractButton {
    Q_OBJECT
public:
    explicit BrandCheckbox(const QString& label, bool on = false, QWidget* parent = nullptr);

    QRectF boxRect() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

} // namespace ostrel
