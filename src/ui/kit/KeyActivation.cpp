/*
 * Two event filters, each a child of the control it serves, turn key presses into activation.
 * KeyActivation::attach() runs a given function on Space, Return or Enter and repaints the control
 * on focus changes. pressOnReturn() installs a ReturnPress, which clicks a button on Return or
 * Enter once returnPresses() finds no other default button that claims the key.
 */
#include "ui/kit/KeyActivation.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPushButton>
#include <QKeyEvent>
#include <QWidget>

namespace ostrel {

KeyActivation::KeyActivation(QWidget* control, std::function<void()> activate)
    : QObject(control), m_activate(std::move(activate)) {}

KeyActivation* KeyActivation::attach(QWidget* control, std::function<void()> activate) {
    control->setFocusPolicy(Qt::TabFocus);
    auto* filter = new KeyActivation(control, std::move(activate));
    control->installEventFilter(filter);
    return filter;
}

bool KeyActivation::activates(const QKeyEvent& event) {
    const int key = event.key();
    return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
}

namespace {
class ReturnPress final : public QObject {
public:
    explicit ReturnPress(QAbstractButton* button) : QObject(button) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* button = qobject_cast<QAbstractButton*>(watched);
        // Return can come twice: as a ShortcutOverride and, once that is accepted, as the KeyPress
        // that clicks.
        const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride;
        if (button && key && button->isEnabled() &&
            KeyActivation::returnPresses(*button, *static_cast<QKeyEvent*>(event))) {
            // Claimed before a window's shortcut on Return (a screen's default action) takes it.
            if (event->type() == QEvent::ShortcutOverride) event->accept();
            else button->click();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};
} // namespace

void KeyActivation::pressOnReturn(QAbstractButton* button) { button->installEventFilter(new ReturnPress(button)); }

bool KeyActivation::returnPresses(const QWidget& button, const QKeyEvent& event) {
    const int key = event.key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    // Enter on the keypad carries KeypadModifier, so that one is let through; Ctrl+Return or
    // Shift+Return does not press.
    if (event.modifiers() & ~Qt::KeypadModifier) return false;
    // A dialog, or a sheet laid in the window, whose default button shows: Return is that button's.
    const QList<QPushButton*> buttons = button.window()->findChildren<QPushButton*>();
    // The button itself is skipped: being the default does not stop it from pressing.
    for (const QPushButton* other : buttons)
        if (other != &button && other->isDefault() && other->isVisible() && other->isEnabled()) return false;
    return true;
}

bool KeyActivation::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
        if (m_activate && activates(*static_cast<QKeyEvent*>(event))) {
            // A copy: the action may drop the control, and this filter with it.
            const std::function<void()> activate = m_activate;
            activate();
            // True ends the event here, so the control's own key handling does not run as well.
            return true;
        }
        break;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        // The event still goes on to the control; just a repaint is added.
        if (auto* control = qobject_cast<QWidget*>(watched)) control->update();
        break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ostrel
