/*
 * Builds a plain QScrollArea and sets it up for vertical scrolling; the parent, when given, owns
 * the result.
 */
#include "ui/kit/ClearScrollArea.h"

namespace ostrel {

QScrollArea* makeVerticalScrollArea(QWidget* parent) {
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    return area;
}

} // namespace ostrel
