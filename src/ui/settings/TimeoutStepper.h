#pragma once

// The connection-timeout stepper: a label with the value in whole seconds and a pair of small
// buttons that step it by 5 within 5...120. It is not a spin box because a spin box rounds the
// value it holds, and a stored timeout may carry a fraction that only the user's own step should
// change. The stepper holds no value of its own: its owner sets what it shows and writes what a
// step asks for. The keyboard reaches it with Tab, and Up and Down step it, as a spin box's do;
// assistive technology reads it as a spin box with its value, named by the caption its owner gives.

#include <QAbstractButton>
#include <QWidget>

#include <functional>

class QLabel;

namespace ostrel {

class TimeoutStepper : public QWidget {
    Q_OBJECT
public:
    static constexpr double minimum = 5;
    static constexpr double maximum = 120;
    static constexpr double step = 5;

    explicit TimeoutStepper(QWidget* parent = nullptr);

    // Shows `seconds` (as stored, possibly with a fraction).
    void setValue(double seconds);
    double value() const { return m_value; }
    QString labelText() const;
    QAbstractButton* incrementButton() const { return m_up; }
    QAbstractButton* decrementButton() const { return m_down; }

    // The value one step up (`direction` 1) or down (-1) from `seconds`, kept within the range.
    static double stepped(double seconds, int direction);
    // The label of a value: whole seconds cut toward zero, then " s"; "— s" for a value that is
    // not a number.
    static QString label(double seconds);
    // Asks for a step up (1) or down (-1), as a click on a half does.
    void requestStep(int direction);

signals:
    // A step asked for this value; it differs from the value shown.
    void stepRequested(double seconds);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    double m_value = 0;
    QLabel* m_label;
    QAbstractButton* m_up;
    QAbstractButton* m_down;
};

} // namespace ostrel
