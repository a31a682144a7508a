/*
 * An application event filter catches the show and resize events of top-level dialogs and hands
 * each dialog to place(), which shrinks it to fit and then centres its frame over the owner's
 * window.
 */
#include "ui/kit/SheetPlacement.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>

#include <algorithm>

namespace ostrel {

void SheetPlacement::install() {
    // The application owns the watcher, and this pointer clears when it is deleted, so a later
    // application can install another.
    static QPointer<SheetPlacement> watcher;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || watcher) return;
    watcher = new SheetPlacement(app);
    app->installEventFilter(watcher);
}

void SheetPlacement::place(QWidget* sheet) {
    QWidget* owner = sheet && sheet->isWindow() ? sheet->parentWidget() : nullptr;
    QWidget* window = owner ? owner->window() : nullptr;
    if (!window || !window->isVisible() || !sheet->isVisible()) return;
    const QRect area = window->geometry();
    // The title bar and borders a window manager adds count against the room.
    const QSize decoration = sheet->frameGeometry().size() - sheet->size();
    const QSize room = (area.size() - decoration).expandedTo(QSize(1, 1));
    // The sheet's minimum size wins over the room available.
    const QSize fitted = sheet->size().boundedTo(room).expandedTo(sheet->minimumSize());
    // Resizing comes back here through the filter; the size then already fits, which ends the
    // recursion.
    if (fitted != sheet->size()) sheet->resize(fitted);
    const QSize frame = fitted + decoration;
    // A 600 wide frame over a 1000 wide window at 200 lands at 400; a wider frame starts at the
    // window's left edge.
    const int x = area.left() + std::max(0, (area.width() - frame.width()) / 2);
    const int y = area.top() + std::max(0, (area.height() - frame.height()) / 2);
    if (sheet->frameGeometry().topLeft() != QPoint(x, y)) sheet->move(x, y);
}

bool SheetPlacement::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::Show || type == QEvent::Resize) {
        if (auto* dialog = qobject_cast<QDialog*>(watched); dialog && dialog->isWindow()) place(dialog);
    }
    return false;
}

} // namespace ostrel
