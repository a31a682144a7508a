#pragma once

// A stepper over a 64-bit whole number: two small arrow buttons, one above the other, that move
// the value by 1 within a closed range and stop at its ends (QSpinBox holds only 32 bits). The
// value belongs to the caller: `stepped` reports the new value a click or an arrow key asks
// for, and `setValue` shows whatever the caller holds.

#include <QWidget>

#include <cstdint>

namespace ostrel {

class InspectorStepper : public QWidget {
    Q_OBJECT
public:
    InspectorStepper(std::int64_t minimum, std::int64_t maximum, QWidget* parent = nullptr);

    std::int64_t value() const { return m_value; }
    std::int64_t minimum() const { return m_minimum; }
    std::int64_t maximum() const { return m_maximum; }
    void setValue(std::int64_t value);

    // One step up or down from the shown value, as a click does; nothing at the range's end.
    void stepBy(int direction);
    QRect upRect() const;
    QRect downRect() const;

    QSize sizeHint() const override { return {19, 24}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void stepped(std::int64_t value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::int64_t m_minimum;
    std::int64_t m_maximum;
    std::int64_t m_value;
    int m_pressed = 0; // +1 up, -1 down
};

} // namespace ostrel
