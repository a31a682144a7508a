#pragma once

// What the whole-app benchmarks measure beside their timings: CPU time by clock (the process's, or
// the calling thread's) and the paints of a part of the window.

#include <QEvent>
#include <QObject>
#include <QWidget>

#include <time.h>

namespace ostrel::bench {

// Milliseconds of CPU time on `clock` (CLOCK_PROCESS_CPUTIME_ID, CLOCK_THREAD_CPUTIME_ID).
inline double cpuMs(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Counts the paint events of the widgets it watches.
class PaintCounter : public QObject {
public:
    int paints = 0;

    // `widget` and every widget inside it as it is now.
    void watch(QWidget* widget) {
        widget->installEventFilter(this);
        for (QWidget* child : widget->findChildren<QWidget*>()) child->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

} // namespace ostrel::bench
