// The start-up benchmark's anchor: a bare Qt main window of the application's size, shown and
// watched by the same first-frame probe as the application.

#include "app/FirstFrameProbe.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ostrel::FirstFrameProbe firstFrame;
    QMainWindow window;
    window.resize(1180, 760);
    window.show();
    return QApplication::exec();
}
