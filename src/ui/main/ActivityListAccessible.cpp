/*
 * Presents the activity log to assistive technology as a list with one item per shown row, though
 * the rows are drawn by the list and are not widgets. The factory wraps the list widget, and that
 * interface answers for children, positions and hit tests from the list's shownRows(), taking each
 * row's interface from accessibleRow(). A row's interface checks that the list still shows its row
 * before reading it, because the panel deletes rows or gives them other entries.
 */
#include "ui/main/ActivityListAccessible.h"

#include "ui/main/ActivityList.h"
#include "ui/main/CopyButton.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>

namespace ostrel {

namespace {

const QString copyUuidAction = QStringLiteral("Copy characteristic UUID");
const QString copyBytesAction = QStringLiteral("Copy hex value");
const QString resendAction = QStringLiteral("Resend this write");

class ActivityRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ActivityRowAccessible(ActivityList* list, ActivityRow* row) : m_list(list), m_row(row) {}

    // Compares addresses without reading the row, so it can be asked after the panel has deleted
    // it: the panel takes rows off the list before deleting them.
    bool isValid() const override { return m_list && m_list->shownRows().contains(m_row); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_list.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) return state;
        const QRegion shown = m_list->visibleRegion();
        // Both are in the list's coordinates, and the visible region is clipped by the scroll
        // area, so a row built below the view counts as invisible.
        state.invisible = !shown.intersects(m_row->geometry());
        state.offscreen = state.invisible;
        return state;
    }
    QRect rect() const override {
        if (!isValid()) return {};
        return QRect(m_list->mapToGlobal(m_row->geometry().topLeft()), m_row->geometry().size());
    }
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !isValid()) return {};
        QStringList parts{m_row->timeText(), m_row->nameText()};
        if (m_row->entry().data) parts << m_row->bytesText();
        if (m_row->entry().message) parts << m_row->messageText();
        return parts.join(QStringLiteral(", "));
    }
    void setText(QAccessible::Text, const QString&) override {}
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast moves the pointer to the second base; a bare `this` as void* would be read as
        // the wrong class.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override {
        if (!isValid()) return {};
        QStringList names{copyUuidAction};
        if (m_row->entry().data) names << copyBytesAction;
        if (m_row->hasResend()) names << resendAction;
        return names;
    }
    void doAction(const QString& name) override {
        // Also stops a row no longer shown, whose action list is empty, so the lines below may
        // read m_row.
        if (!actionNames().contains(name)) return;
        // Returns at once, since a resend may end the row. A repeat before the row re-arms does
        // nothing.
        if (name == resendAction) return m_row->resendTapped();
        // As the row's copy button copies.
        const bool bytes = name == copyBytesAction;
        CopyButton copy(bytes ? m_row->bytesText() : m_row->entry().characteristicUuid,
                        bytes ? activityCopyToast(m_row->entry().kind) : QStringLiteral("Characteristic UUID copied"),
                        QString());
        copy.copy();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<ActivityList> m_list;
    // Not owned, and may dangle: read it only after isValid().
    ActivityRow* m_row;
};

class ActivityListAccessible : public QAccessibleWidget {
public:
    explicit ActivityListAccessible(ActivityList* list) : QAccessibleWidget(list, QAccessible::List) {}

    // Counts the rows built, not the log's entries; rows are added as the list scrolls.
    int childCount() const override { return int(list()->shownRows().size()); }
    QAccessibleInterface* child(int index) const override {
        const QList<ActivityRow*>& rows = list()->shownRows();
        return index >= 0 && index < rows.size() ? list()->accessibleRow(rows.at(index)) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Matches by pointer, so accessibleRow() has to return the same interface each time for a
        // row.
        for (int i = 0; i < childCount(); ++i)
            if (this->child(i) == child) return i;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint at = list()->mapFromGlobal(QPoint(x, y));
        const QList<ActivityRow*>& rows = list()->shownRows();
        // A point in the spacing between two rows belongs to neither and gives null.
        for (ActivityRow* row : rows)
            if (row->geometry().contains(at)) return list()->accessibleRow(row);
        return nullptr;
    }

private:
    ActivityList* list() const { return static_cast<ActivityList*>(widget()); }
};

} // namespace

QAccessibleInterface* activityListAccessible(const QString&, QObject* object) {
    // Goes by the object's type, not the key; null leaves other objects to Qt's remaining
    // factories.
    if (auto* list = dynamic_cast<ActivityList*>(object)) return new ActivityListAccessible(list);
    return nullptr;
}

QAccessibleInterface* makeActivityRowAccessible(ActivityList* list, ActivityRow* row) {
    return new ActivityRowAccessible(list, row);
}

} // namespace ostrel
