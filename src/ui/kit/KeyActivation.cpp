#include "ui/kit/KeyActivation.h"

#include <QEvent>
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

bool KeyActivation::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
        if (m_activate && activates(*static_cast<QKeyEvent*>(event))) {
            // A copy: the action may drop the control, and this filter with it.
            const std::function<void()> activate = m_activate;
            activate();
            return true;
        }
        break;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        if (auto* control = qobject_cast<QWidget*>(watched)) control->update();
        break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ostrel
