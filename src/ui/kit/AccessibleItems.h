#pragma once

// The items a control paints itself (a segmented control's segments, a list's rows, a strip's
// tabs) as assistive technology reads them: each an accessible child of the control with a name,
// a role, a state and the actions a pointer has on it. The control says what its items are now;
// the interfaces ask it afresh each time, so they never keep a second copy of its state. A control
// whose item changed a state (a selection, a checked state) says so with `itemStateChanged`.
//
// Main thread only. The items' interfaces live as long as the control.

#include <QAccessible>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>

class QWidget;

namespace ostrel {

struct AccessibleItem {
    QString name;
    QAccessible::Role role = QAccessible::ListItem;
    QAccessible::State state;
    QRect rect; // in the control's coordinates
    QString description;
    QStringList actions; // QAccessibleActionInterface's names, pressAction() first where a click acts
    // A widget drawing the item, when there is one: what it holds (labels, buttons) is read as
    // the item's children.
    QPointer<QWidget> widget;
};

class AccessibleItemSource {
public:
    virtual ~AccessibleItemSource() = default;
    virtual int accessibleItemCount() const = 0;
    virtual AccessibleItem accessibleItem(int index) const = 0;
    virtual void doAccessibleItemAction(int index, const QString& action) = 0;
};

class AccessibleItems {
public:
    // Makes `control`, which also derives from AccessibleItemSource, read as `role` with its items
    // as children. Call in the control's constructor, before anything asks for its interface.
    static void expose(QWidget* control, QAccessible::Role role);
    // The interface of item `index` of `control`; null when it has none.
    static QAccessibleInterface* item(QWidget* control, int index);
    // Tells assistive technology that item `index` changed in the states set in `changed`.
    static void itemStateChanged(QWidget* control, int index, QAccessible::State changed);
};

} // namespace ostrel
