#pragma once

// A painted control in the keyboard's hands: Tab reaches it, Space or Return works it as a click
// does, and it is repainted as it gains and loses the focus so that its paint can show the focus
// (its paint reads hasFocus()). One filter serves every such control instead of each repeating
// the same key and focus handlers.
//
// Main thread only.

#include <QObject>

#include <functional>

class QAbstractButton;
class QKeyEvent;
class QWidget;

namespace ostrel {

class KeyActivation final : public QObject {
    Q_OBJECT
public:
    // Makes `control` a Tab stop (a click does not take the focus) whose Space, Return and Enter
    // run `activate`. The filter lives as long as the control. `activate` may end in the control
    // being dropped, as a click's action may, so long as it is deleted later rather than at once.
    static KeyActivation* attach(QWidget* control, std::function<void()> activate);

    // Space, Return or Enter (on the keypad too), the keys that work a focused control.
    static bool activates(const QKeyEvent& event);

    // Lets Return and Enter press the focused `button` as Space does (a button of Qt's presses on
    // Return only in a dialog). Where a default button shows in the window (a dialog's, a sheet's),
    // Return stays that button's, as the dialog promises.
    static void pressOnReturn(QAbstractButton* button);
    // Whether `event` on the focused `button` presses it by the rule above.
    static bool returnPresses(const QWidget& button, const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KeyActivation(QWidget* control, std::function<void()> activate);
    std::function<void()> m_activate;
};

} // namespace ostrel
