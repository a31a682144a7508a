#pragma once

// Sheets (every dialog opened over a window: the app's sheets, alerts and file dialogs) stay
// inside the window they belong to. A sheet is centred on its window when it shows and again
// whenever its size changes (a sheet that grows from its options to a video preview would
// otherwise run past the window's edge), and it is never larger than the window: a sheet asking
// for more is cut to the window's size, and its body scrolls where it was built to.
//
// Main thread only. One application-wide watcher, made by `install`, lives as long as the
// application.

#include <QObject>

class QWidget;

namespace ostrel {

class SheetPlacement : public QObject {
public:
    // Watches every dialog of the application from now on (once; later calls do nothing).
    static void install();
    // Fits and centres one sheet over its window now.
    static void place(QWidget* sheet);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

} // namespace ostrel
