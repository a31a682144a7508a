#pragma once

// For the start-up benchmark: once the first frame of a window has been painted and flushed,
// writes "first frame" on standard output and quits the application. It watches the whole
// application, so it is made before any window. Header-only, so the benchmark's bare-window
// anchor uses the very same probe as the program.

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>

#include <cstdio>

namespace ostrel {

class FirstFrameProbe : public QObject {
public:
    FirstFrameProbe() { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The paint runs inside the backing store's sync, which flushes right after it. The
        // report is posted ahead of everything else waiting, so that work queued before the
        // frame (and run after it) does not count as the frame's.
        if (event->type() == QEvent::Paint && !m_seen && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow()) {
            m_seen = true;
            QCoreApplication::postEvent(this, new QEvent(QEvent::User), Qt::HighEventPriority);
        }
        return false;
    }

    bool event(QEvent* event) override {
        if (event->type() != QEvent::User) return QObject::event(event);
        std::fputs("first frame\n", stdout);
        std::fflush(stdout);
        QApplication::quit();
        return true;
    }

private:
    bool m_seen = false;
};

} // namespace ostrel
