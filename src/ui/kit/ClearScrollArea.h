#pragma once

#include <QScrollArea>

namespace ostrel {

// A frameless scroll area for a column that scrolls up and down only: its content widget is
// resized to the area's width, and the viewport is not filled, so the surface behind it (a card,
// a sheet, a pane) shows through in either appearance.
QScrollArea* makeVerticalScrollArea(QWidget* parent = nullptr);

} // namespace ostrel
