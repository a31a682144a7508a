/*
 * Gives rows that are only painted, and so are no widgets, accessibility interfaces of their own.
 * Installing registers one factory for the process and hangs a helper object under the list; the
 * list's interface finds that helper by name and asks it for row interfaces as they are needed. A
 * row interface stores just its key and looks up its position at each query, so it stays right
 * when rows move. Qt's accessibility cache owns the row interfaces, while the helper keeps their
 * ids and deletes them when their key disappears or the list is destroyed.
 */
#include "ui/inspector/PickerRowListAccessible.h"

#include "ui/inspector/WorkflowPickerParts.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWindow>

namespace ostrel {

namespace {

// One interface per row key while the row is listed.
class PickerRowInterfaces : public QObject {
public:
    // Being a child of the list ties the helper's life to it, and the object name is what
    // interfacesOf searches for.
    explicit PickerRowInterfaces(PickerRowList* list) : QObject(list), m_list(list) {
        setObjectName(QStringLiteral("pickerRowInterfaces"));
    }
    // Runs while the list is being destroyed, when its PickerRowList part is already gone, so it
    // works from the stored ids and leaves m_list alone.
    ~PickerRowInterfaces() override {
        for (QAccessible::Id id : std::as_const(m_rows)) QAccessible::deleteAccessibleInterface(id);
    }
    QAccessibleInterface* row(int index);
    // Collects the keys listed now, then drops each interface whose key is not among them. Rows
    // that stay keep their interface and id, even at a new position.
    void rowsChanged() {
        QSet<QString> listed;
        for (int i = 0; i < m_list->rowCount(); ++i) listed.insert(m_list->rowKey(i));
        for (auto it = m_rows.begin(); it != m_rows.end();) {
            if (listed.contains(it.key())) {
                ++it;
                continue;
            }
            // The id is read from the entry, so the interface goes before the entry is erased;
            // erase then returns the next position to go on from.
            QAccessible::deleteAccessibleInterface(it.value());
            it = m_rows.erase(it);
        }
        if (QAccessible::isActive()) {
            QAccessibleEvent event(m_list, QAccessible::ObjectReorder);
            QAccessible::updateAccessibility(&event);
        }
    }

private:
    PickerRowList* m_list;
    // Keys must differ from row to row: two rows with the same key would share one interface,
    // which would report the position of the first.
    QHash<QString, QAccessible::Id> m_rows;
};

// The helper class has no Q_OBJECT, so findChild cannot look for its type; it searches for a plain
// QObject of that name and casts. That holds as long as no other direct child uses the name. Gives
// null for a null list or one without a helper.
PickerRowInterfaces* interfacesOf(PickerRowList* list) {
    // Made with each list by installPickerRowListAccessible, under this name.
    return list ? static_cast<PickerRowInterfaces*>(
                      list->findChild<QObject*>(QStringLiteral("pickerRowInterfaces"), Qt::FindDirectChildrenOnly))
                : nullptr;
}

class PickerRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    PickerRowAccessible(PickerRowList* list, QString key) : m_list(list), m_key(std::move(key)) {}

    const QString& key() const { return m_key; }
    // Searches the rows afresh each time instead of caching a number that could go stale. Gives -1
    // when the list is destroyed or the key is no longer listed, and the other methods take that
    // as a row that is gone.
    int index() const {
        if (!m_list) return -1;
        for (int i = 0; i < m_list->rowCount(); ++i)
            if (m_list->rowKey(i) == m_key) return i;
        return -1;
    }
    bool isValid() const override { return index() >= 0; }
    // There is no QObject behind a painted row, so assistive technology has to rely on the parent
    // and the rectangle given here.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_list.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override {
        const int i = index();
        // Testing the index first keeps -1 away from isClickable; a row that is gone counts as a
        // plain list item.
        return i >= 0 && !m_list->isClickable(i) ? QAccessible::Heading : QAccessible::ListItem;
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        const int i = index();
        if (i < 0) {
            state.invalid = true;
            return state;
        }
        if (m_list->isClickable(i)) {
            state.focusable = true;
            state.selectable = true;
            state.checkable = true;
            // Checked and chosen are independent: the first comes from the row's own text record,
            // the second follows the keyboard's choice.
            state.checked = m_list->rowText(i).checked;
            state.focused = state.selected = m_list->chosenRow() == i;
        }
        // Scrolled out of view a row is still shown, as a widget row scrolled out of a list is.
        return state;
    }
    QRect rect() const override {
        const int i = index();
        if (i < 0) return {};
        const QRect r = m_list->rowRect(i);
        // rowRect is taken as viewport coordinates, so only its corner is mapped to the screen;
        // the size stays the same.
        return QRect(m_list->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QString text(QAccessible::Text t) const override {
        const int i = index();
        if (i < 0) return {};
        switch (t) {
        case QAccessible::Name: return m_list->rowText(i).name;
        case QAccessible::Description: return m_list->rowText(i).description;
        default: return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    void* interface_cast(QAccessible::InterfaceType type) override {
        // Qt asks for the action interface through this cast; without it the press action below
        // would not be found.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override {
        const int i = index();
        return i >= 0 && m_list->isClickable(i) ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString& name) override {
        // The position is looked up at this moment, so the press lands on the row that has this
        // key now, even if it has moved since the interface was made.
        if (name == pressAction()) m_list->clickRow(index());
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<PickerRowList> m_list;
    QString m_key;
};

// Makes an interface the first time a row is asked for and returns the same one for that key
// afterwards. An index outside the list gives null.
QAccessibleInterface* PickerRowInterfaces::row(int index) {
    if (index < 0 || index >= m_list->rowCount()) return nullptr;
    const QString key = m_list->rowKey(index);
    const auto known = m_rows.constFind(key);
    if (known != m_rows.cend()) return QAccessible::accessibleInterface(*known);
    QAccessibleInterface* made = new PickerRowAccessible(m_list, key);
    // Registering hands the interface over to Qt's cache; the id kept here is what later deletes
    // it.
    m_rows.insert(key, QAccessible::registerAccessibleInterface(made));
    return made;
}

class PickerRowListInterface : public QAccessibleWidget {
public:
    explicit PickerRowListInterface(PickerRowList* list) : QAccessibleWidget(list, QAccessible::List) {}

    // Children are numbered with the rows first and the list's own widgets after them. With 5
    // rows, child 5 is the first widget, and child() and indexOfChild() shift by the same 5.
    int childCount() const override { return rows() + QAccessibleWidget::childCount(); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0) return nullptr;
        if (index < rows()) return interfacesOf(list())->row(index);
        return QAccessibleWidget::child(index - rows());
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (const auto* row = dynamic_cast<const PickerRowAccessible*>(child)) return row->index();
        const int index = QAccessibleWidget::indexOfChild(child);
        // -1 has to pass through unshifted, or a child that was not found would come out as a
        // valid row number.
        return index < 0 ? -1 : index + rows();
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // The point comes in screen coordinates and rowAt is asked in the viewport's; rows are
        // tried before the widgets.
        const int row = list()->rowAt(list()->viewport()->mapFromGlobal(QPoint(x, y)));
        if (row >= 0) return interfacesOf(list())->row(row);
        return QAccessibleWidget::childAt(x, y);
    }

private:
    PickerRowList* list() const { return static_cast<PickerRowList*>(widget()); }
    // Counts no rows while the helper is absent, so child() does not reach for it then.
    int rows() const { return interfacesOf(list()) ? list()->rowCount() : 0; }
};

// Qt offers the factory objects of other kinds too; null tells it to look elsewhere.
QAccessibleInterface* pickerRowListAccessible(const QString&, QObject* object) {
    if (auto* list = qobject_cast<PickerRowList*>(object)) return new PickerRowListInterface(list);
    return nullptr;
}

} // namespace

void installPickerRowListAccessible(PickerRowList* list) {
    // The static's initializer runs on the first call only, which keeps the factory from being
    // installed again for each list. The helper below is made on every call, so call this once for
    // each list.
    static const bool installed = (QAccessible::installFactory(pickerRowListAccessible), true);
    Q_UNUSED(installed);
    new PickerRowInterfaces(list);
}

void pickerRowsChanged(PickerRowList* list) {
    if (PickerRowInterfaces* rows = interfacesOf(list)) rows->rowsChanged();
}

void pickerChoiceChanged(PickerRowList* list) {
    PickerRowInterfaces* rows = interfacesOf(list);
    // With nobody listening, or no choice, it stops before row() would create an interface just
    // for the event.
    if (!rows || !QAccessible::isActive() || list->chosenRow() < 0) return;
    QAccessibleEvent event(rows->row(list->chosenRow()), QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

} // namespace ostrel
