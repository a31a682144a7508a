#pragma once

// Says a short message to the screen reader as it appears on screen (a toast, a run's result):
// what is only painted is otherwise never heard. Qt 6.4 has no announcement event, and its AT-SPI
// bridge drops an alert event; what it forwards, and what screen readers such as Orca speak
// unasked, is an object of the notification role becoming shown. So each window keeps one such
// object, drawn nothing and taking no input, whose name is the last message; a message names it
// afresh and shows it again (hidden, then shown), which sends the name change and the showing
// state change over the accessibility bus.
//
// Main thread only.

#include <QString>
#include <QWidget>

namespace ostrel {

// The notice object itself: a class of its own, so that Qt asks for its interface by its name.
class NoticeWidget final : public QWidget {
    Q_OBJECT
public:
    explicit NoticeWidget(QWidget* window);

protected:
    void paintEvent(QPaintEvent*) override {}
};

class ScreenReaderNotice {
public:
    // Tells the screen reader `message`, from the window that holds `near`.
    static void say(QWidget* near, const QString& message);
    // The notice object of `window`, if it has said anything (for tests and walkers of the tree).
    static QWidget* of(QWidget* window);
};

} // namespace ostrel
