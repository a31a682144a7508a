/*
 * Lets assistive technology read items that a control paints itself as its accessible children.
 * Exposing a control stores its role as a property and attaches a holder for item ids; the factory
 * later sees that property and builds the control's interface. Children are created and registered
 * on first request, then found again by index. An item interface keeps only the control and an
 * index, and asks the control's AccessibleItemSource for everything else on each call.
 */
#include "ui/kit/AccessibleItems.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <QWindow>

namespace ostrel {

namespace {

const char* const kRoleProperty = "ostrelAccessibleItemsRole";
const QString kIdsName = QStringLiteral("ostrelAccessibleItemIds");

// A cross-cast between unrelated base classes, so it needs run-time type information; null when
// the object is no item source.
AccessibleItemSource* sourceOf(QObject* object) { return dynamic_cast<AccessibleItemSource*>(object); }

// The registered interfaces of a control's items, by index; deleted with the control.
class ItemIds : public QObject {
public:
    // idsOf searches for this name, so the two must stay in step.
    explicit ItemIds(QWidget* control) : QObject(control) { setObjectName(kIdsName); }
    ~ItemIds() override {
        // Item interfaces have no QObject whose destruction would make Qt drop them, so they must
        // be removed by id here. Removing an id also deletes its interface.
        for (QAccessible::Id id : std::as_const(ids)) QAccessible::deleteAccessibleInterface(id);
    }
    QHash<int, QAccessible::Id> ids;
};

// Found by its name: the class has no meta-object of its own to be found by.
ItemIds* idsOf(QWidget* control) {
    // Only direct children are searched, because a nested control that is exposed too has a holder
    // of the same name.
    return static_cast<ItemIds*>(control->findChild<QObject*>(kIdsName, Qt::FindDirectChildrenOnly));
}

// Stands for a position, not for particular content. If a control goes from five items to three,
// the interfaces for indexes 3 and 4 turn invalid but stay registered, and they serve again once
// the control grows back.
class ItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ItemAccessible(QWidget* control, int index) : m_control(control), m_index(index) {}

    bool isValid() const override {
        return m_control && m_index < sourceOf(m_control.data())->accessibleItemCount();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_control ? m_control->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_control.data()); }
    QAccessibleInterface* child(int index) const override {
        QAccessibleInterface* drawn = drawing();
        return drawn ? drawn->child(index) : nullptr;
    }
    int childCount() const override {
        QAccessibleInterface* drawn = drawing();
        return drawn ? drawn->childCount() : 0;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        QAccessibleInterface* drawn = drawing();
        return drawn ? drawn->indexOfChild(child) : -1;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return isValid() ? item().role : QAccessible::NoRole; }
    QAccessible::State state() const override {
        if (!isValid()) return {};
        QAccessible::State state = item().state;
        state.invisible = state.invisible || !m_control->isVisible();
        state.disabled = state.disabled || !m_control->isEnabled();
        return state;
    }
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect r = item().rect;
        // Only the corner is mapped. With the control at (100, 300) on screen, an item at (0, 24)
        // is reported at (100, 324) with its size unchanged.
        return QRect(m_control->mapToGlobal(r.topLeft()), r.size());
    }
    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        if (t == QAccessible::Name) return item().name;
        if (t == QAccessible::Description) return item().description;
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return isValid() ? item().actions : QStringList(); }
    void doAction(const QString& name) override {
        // An invalid item offers no actions, so this test also keeps an outdated index from
        // reaching the source, along with actions the item does not offer now.
        if (actionNames().contains(name)) sourceOf(m_control.data())->doAccessibleItemAction(m_index, name);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // Does no check of its own: callers must test isValid() first, as the control may be gone or
    // the index past the end.
    AccessibleItem item() const { return sourceOf(m_control.data())->accessibleItem(m_index); }
    QAccessibleInterface* drawing() const {
        // An item without a widget passes null to the query, gets null back and so reports no
        // children.
        return isValid() ? QAccessible::queryAccessibleInterface(item().widget.data()) : nullptr;
    }

    QPointer<QWidget> m_control;
    int m_index;
};

// Replaces the child widgets that QAccessibleWidget would list with the painted items, numbered as
// the source numbers them.
class ItemsAccessible : public QAccessibleWidget {
public:
    ItemsAccessible(QWidget* control, QAccessible::Role role) : QAccessibleWidget(control, role) {}

    int childCount() const override { return sourceOf(widget())->accessibleItemCount(); }
    QAccessibleInterface* child(int index) const override { return AccessibleItems::item(widget(), index); }
    // Comparing pointers works because AccessibleItems::item returns the same interface for an
    // index each time. The search registers interfaces for items not asked for before.
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; i < childCount(); ++i)
            if (this->child(i) == child) return i;
        return -1;
    }
    // The point arrives in screen coordinates, while item rectangles are in the control's. The
    // first item containing it wins, and a gap between items gives null.
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint at = widget()->mapFromGlobal(QPoint(x, y));
        for (int i = 0; i < childCount(); ++i)
            if (sourceOf(widget())->accessibleItem(i).rect.contains(at)) return child(i);
        return nullptr;
    }
};

// Null leaves the object to Qt's other factories. An item source that has not been exposed has no
// role property and is passed on too.
QAccessibleInterface* itemsFactory(const QString&, QObject* object) {
    auto* control = qobject_cast<QWidget*>(object);
    if (!control || !sourceOf(object)) return nullptr;
    const QVariant role = control->property(kRoleProperty);
    if (!role.isValid()) return nullptr;
    return new ItemsAccessible(control, QAccessible::Role(role.toInt()));
}

} // namespace

void AccessibleItems::expose(QWidget* control, QAccessible::Role role) {
    // A static initializer runs once, so the factory is installed a single time however many
    // controls are exposed.
    static const bool installed = (QAccessible::installFactory(itemsFactory), true);
    Q_UNUSED(installed);
    control->setProperty(kRoleProperty, int(role));
    new ItemIds(control);
}

QAccessibleInterface* AccessibleItems::item(QWidget* control, int index) {
    AccessibleItemSource* source = sourceOf(control);
    ItemIds* ids = control ? idsOf(control) : nullptr;
    if (!source || !ids || index < 0 || index >= source->accessibleItemCount()) return nullptr;
    // The bounds test above comes first, so an id kept for a vanished item is not handed out until
    // that index exists again.
    const auto known = ids->ids.constFind(index);
    if (known != ids->ids.cend()) return QAccessible::accessibleInterface(*known);
    QAccessibleInterface* made = new ItemAccessible(control, index);
    ids->ids.insert(index, QAccessible::registerAccessibleInterface(made));
    return made;
}

// The argument marks which states changed, not their new values. Those are read from the item, so
// the control must update its own state before calling this.
void AccessibleItems::itemStateChanged(QWidget* control, int index, QAccessible::State changed) {
    QAccessibleInterface* item = AccessibleItems::item(control, index);
    if (!item) return;
    QAccessibleStateChangeEvent event(item, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace ostrel
