#pragma once

// A continuous or stepped slider over a closed range: a capsule track filled up to a white
// thumb. The whole slider takes clicks; a click or drag sets the value under the pointer. The value
// belongs to the caller: `valueChanged` reports each new value (only when it differs), and
// `editingEnded` the end of a drag.

#include "ui/kit/BrandPalette.h"

#include <QWidget>

#include <variant>

namespace ostrel {

class BrandSlider : public QWidget {
    Q_OBJECT
public:
    using Fill = std::variant<QColor, BrandGradient>;

    // `step` 0 or less: continuous.
    BrandSlider(double value, double lowerBound, double upperBound, double step, Fill fill, QWidget* parent = nullptr);

    double value() const { return m_value; }
    // Shows `value` as it is (also outside the range); writes nothing back.
    void setValue(double value);
    void setFill(Fill fill);
    double lowerBound() const { return m_lower; }
    double upperBound() const { return m_upper; }
    double step() const { return m_step; }

    // Where the thumb sits on the track, 0...1.
    double fraction() const;
    // The slider's width minus the thumb, at least 1.
    double usableWidth() const;
    double thumbOffset() const { return fraction() * usableWidth(); }
    // The value a pointer at `x` (in the slider's coordinates) stands for.
    double valueAt(double x) const;

    QSize sizeHint() const override { return {160, 18}; }
    QSize minimumSizeHint() const override { return {17, 18}; }

signals:
    void valueChanged(double value);
    void editingEnded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void dragTo(double x);

    double m_value;
    double m_lower;
    double m_upper;
    double m_step;
    Fill m_fill;
    bool m_dragging = false;
};

} // namespace ostrel
