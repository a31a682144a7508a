/*
 * Finds the scroll area around the widget and passes its two scroll bar values to a closure.
 * Showing or reparenting the widget runs the search again, and each successful search ends with a
 * report.
 */
#include "ui/kit/ScrollViewObserver.h"

#include <QEvent>
#include <QScrollBar>

namespace ostrel {

ScrollViewObserver::ScrollViewObserver(OnScroll onScroll, QWidget* parent)
    : QWidget(parent), m_onScroll(std::move(onScroll)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(0, 0);
    attach();
}

bool ScrollViewObserver::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) attach();
    return handled;
}

void ScrollViewObserver::attach() {
    // On the first call both connections are empty, and disconnecting them does nothing.
    disconnect(m_horizontal);
    disconnect(m_vertical);
    m_area = nullptr;
    // The enclosing scroll area is the first ancestor whose viewport holds this widget.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(w);
        // A widget inside the area but outside its viewport does not scroll with the content, so
        // the search goes on outwards.
        if (area && area->viewport()->isAncestorOf(this)) {
            m_area = area;
            break;
        }
    }
    if (!m_area) return;
    m_horizontal = connect(m_area->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { report(); });
    m_vertical = connect(m_area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { report(); });
    report();
}

void ScrollViewObserver::report() {
    // The area pointer clears itself when the area is destroyed.
    if (!m_area || !m_onScroll) return;
    m_onScroll(QPointF(m_area->horizontalScrollBar()->value(), m_area->verticalScrollBar()->value()));
}

} // namespace ostrel
