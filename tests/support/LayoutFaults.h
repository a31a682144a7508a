#pragma once

// Finds what a window lays out so that a user cannot use or read it: a control (button, field,
// picker, or any widget that shows the pointing hand) cut by the edge of something it lies in,
// a word-wrapped label given less height than its text needs, and a one-line label whose text
// runs past its edge without an ellipsis. A control inside a scroll area only has to lie within
// the width of its viewport: scrolling up and down reaches it.
//
// For GUI test programs only (it needs Qt Widgets).

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QStringList>
#include <QTextDocument>
#include <QWidget>

namespace ostrel::test {

inline QString describe(const QWidget* w) {
    QString text;
    if (auto* label = qobject_cast<const QLabel*>(w)) text = label->text();
    else if (auto* button = qobject_cast<const QAbstractButton*>(w)) text = button->text();
    else if (auto* edit = qobject_cast<const QLineEdit*>(w)) text = edit->placeholderText();
    if (text.isEmpty()) text = w->toolTip();
    if (text.isEmpty()) text = w->accessibleName();
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), text.left(40));
}

inline bool isControl(const QWidget* w) {
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QComboBox*>(w) ||
           (w->testAttribute(Qt::WA_SetCursor) && w->cursor().shape() == Qt::PointingHandCursor);
}

// A shown widget that the window shows at all (not on a hidden page, not a child of a hidden one).
inline bool isShownIn(const QWidget* w, const QWidget& window) {
    return w->isVisibleTo(&window) && w->width() > 0 && w->height() > 0;
}

// One line per control that an ancestor cuts: the control and what cuts it.
inline QStringList clippedControls(QWidget& window) {
    QStringList found;
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (!isShownIn(w, window) || !isControl(w)) continue;
        // A control inside another control (a field's inner editor, a button's label) is the
        // outer control's business.
        bool nested = false;
        for (QWidget* p = w->parentWidget(); p && p != &window; p = p->parentWidget()) nested |= isControl(p);
        if (nested) continue;
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
            auto* area = p->parentWidget() ? qobject_cast<QAbstractScrollArea*>(p->parentWidget()) : nullptr;
            const bool viewport = area && area->viewport() == p;
            const QRect inP(w->mapTo(p, QPoint(0, 0)), w->size());
            // Inside a viewport, scrolling up and down reaches a control; one that sticks out
            // sideways is cut all the same.
            const bool cut = viewport ? inP.left() < 0 || inP.right() > p->rect().right() : !p->rect().contains(inP);
            if (cut) {
                found << QStringLiteral("%1 at %2,%3 %4x%5 is cut by %6 (%7x%8)")
                             .arg(describe(w))
                             .arg(inP.x())
                             .arg(inP.y())
                             .arg(inP.width())
                             .arg(inP.height())
                             .arg(describe(p))
                             .arg(p->width())
                             .arg(p->height());
                break;
            }
            if (viewport || p == &window) break;
        }
    }
    return found;
}

// One line per shown widget that sticks out of the widget that holds it: a layout or a splitter
// that cannot give its children their minimums lets them run past its edge, where they are cut
// (or the next pane is drawn over them). Inside a scroll area's viewport that is what scrolling
// is for, so the content of a viewport is passed over.
inline QStringList overflowingWidgets(QWidget& window) {
    QStringList found;
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (w->isWindow() || !isShownIn(w, window)) continue;
        QWidget* p = w->parentWidget();
        auto* area = p->parentWidget() ? qobject_cast<QAbstractScrollArea*>(p->parentWidget()) : nullptr;
        if (area && area->viewport() == p) continue;
        if (p->rect().contains(w->geometry())) continue;
        found << QStringLiteral("%1 at %2,%3 %4x%5 sticks out of %6 (%7x%8)")
                     .arg(describe(w))
                     .arg(w->x())
                     .arg(w->y())
                     .arg(w->width())
                     .arg(w->height())
                     .arg(describe(p))
                     .arg(p->width())
                     .arg(p->height());
    }
    return found;
}

// One line per pair of widgets that a layout or a splitter places one over the other: given less
// room than their minimums, the panes of a splitter overlap (its handle then lies on the first
// pane's content), and the items of a box layout run into each other.
inline QStringList overlappingPanes(QWidget& window) {
    QStringList found;
    auto check = [&](const QList<QWidget*>& placed, const QWidget* holder) {
        for (qsizetype i = 0; i < placed.size(); ++i)
            for (qsizetype j = i + 1; j < placed.size(); ++j)
                if (placed[i]->geometry().intersects(placed[j]->geometry()))
                    found << QStringLiteral("%1 at %2,%3 %4x%5 overlaps %6 at %7,%8 %9x%10 in %11")
                                 .arg(describe(placed[i]))
                                 .arg(placed[i]->x())
                                 .arg(placed[i]->y())
                                 .arg(placed[i]->width())
                                 .arg(placed[i]->height())
                                 .arg(describe(placed[j]))
                                 .arg(placed[j]->x())
                                 .arg(placed[j]->y())
                                 .arg(placed[j]->width())
                                 .arg(placed[j]->height())
                                 .arg(describe(holder));
    };
    for (QSplitter* splitter : window.findChildren<QSplitter*>()) {
        if (!isShownIn(splitter, window)) continue;
        QList<QWidget*> placed;
        for (int i = 0; i < splitter->count(); ++i) {
            QWidget* pane = splitter->widget(i);
            // Handles are left out: a thin one is widened over its neighbours on purpose, to be
            // easier to grab.
            if (pane->isVisibleTo(&window)) placed << pane;
        }
        check(placed, splitter);
    }
    for (QBoxLayout* layout : window.findChildren<QBoxLayout*>()) {
        QWidget* holder = layout->parentWidget();
        if (!holder || !isShownIn(holder, window)) continue;
        QList<QWidget*> placed;
        for (int i = 0; i < layout->count(); ++i)
            if (QWidget* w = layout->itemAt(i)->widget(); w && isShownIn(w, window)) placed << w;
        check(placed, holder);
    }
    return found;
}

// One line per label whose text does not fit: wrapped text given too little height, or one line
// of plain text cut without an ellipsis.
inline QStringList cutTexts(QWidget& window) {
    QStringList found;
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (!isShownIn(label, window) || label->text().isEmpty() || !label->pixmap().isNull()) continue;
        const QRect inside = label->contentsRect();
        if (label->wordWrap()) {
            const int needed = label->heightForWidth(label->width());
            if (label->height() < needed)
                found << QStringLiteral("%1 is %2 high for %3 wide, its text needs %4")
                             .arg(describe(label))
                             .arg(label->height())
                             .arg(label->width())
                             .arg(needed);
            continue;
        }
        if (Qt::mightBeRichText(label->text()) && label->textFormat() != Qt::PlainText) continue;
        const int advance = label->fontMetrics().horizontalAdvance(label->text());
        if (advance > inside.width() + 1 && !label->text().endsWith(QChar(0x2026)))
            found << QStringLiteral("%1 needs %2 wide, has %3, and shows no ellipsis")
                         .arg(describe(label))
                         .arg(advance)
                         .arg(inside.width());
    }
    return found;
}

} // namespace ostrel::test
