#pragma once

// An invisible widget that, placed inside a scroll area's content, reports the area's scroll
// offset (the visible area's origin in the content's coordinates): once when it finds the area,
// then after every change. Outside any scroll area it reports nothing. It looks for its area
// again whenever it is moved to another parent or shown, dropping the old connection first.

#include <QAbstractScrollArea>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace ostrel {

class ScrollViewObserver : public QWidget {
    Q_OBJECT
public:
    using OnScroll = std::function<void(QPointF)>;

    explicit ScrollViewObserver(OnScroll onScroll, QWidget* parent = nullptr);

    // Replaces the closure; no report is made for the change itself.
    void setOnScroll(OnScroll onScroll) { m_onScroll = std::move(onScroll); }
    QAbstractScrollArea* observedArea() const { return m_area; }

protected:
    bool event(QEvent* event) override;

private:
    void attach();
    void report();

    OnScroll m_onScroll;
    QPointer<QAbstractScrollArea> m_area;
    QMetaObject::Connection m_horizontal;
    QMetaObject::Connection m_vertical;
};

} // namespace ostrel
