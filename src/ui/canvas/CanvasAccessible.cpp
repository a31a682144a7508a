/*
 * Presents the workflow canvas to assistive technology as a list whose first items are the step
 * cards, followed by the view's child widgets, and palette rows as items with actions. Qt calls
 * the installed factory for an object, and the view's interface then sets up one helper object per
 * view. That helper hands out a lasting interface per card and turns document, selection and focus
 * changes into accessibility events. Cards have no QObject of their own, so they are registered by
 * hand and look their node up by id at each query.
 */
#include "ui/canvas/CanvasAccessible.h"

#include "ui/canvas/WorkflowCanvasView.h"
#include "ui/canvas/WorkflowNodeCard.h"
#include "ui/canvas/WorkflowPaletteView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QHash>
#include <QMenu>
#include <QPointer>
#include <QWindow>

namespace ostrel {

namespace {

// The pointer leads into the document's own node list, so use it at once and don't keep it across
// a change to the document.
const WorkflowNode* nodeOf(WorkflowCanvasView* view, const QUuid& id) {
    for (const WorkflowNode& node : view->scene().document().nodes)
        if (node.id == id) return &node;
    return nullptr;
}

// A step whose title is just its kind is named once, so a screen reader doesn't say the same words
// twice.
QString cardName(const WorkflowNode& node) {
    const QString title = WorkflowNodeCard::title(node);
    const QString kind = displayName(node.config->kind);
    return title == kind ? title : title + QStringLiteral(", ") + kind;
}

QString cardDescription(WorkflowCanvasView* view, const WorkflowNode& node) {
    const WorkflowStepConfig& config = *node.config;
    QStringList parts;
    if (!config.summary().isEmpty()) parts << config.summary();
    if (hasDeviceRow(config.kind)) parts << WorkflowNodeCard::deviceFieldText(config);
    // A notification step that subscribes to all characteristics has no single one to name, so the
    // row is left out.
    if (hasCharacteristicRow(config.kind) && !(isNotificationKind(config.kind) && config.subscribeAllChars))
        parts << WorkflowNodeCard::characteristicRowText(config);
    const auto result = view->runState().nodeResults.constFind(node.id);
    // A node without a result in the run state passes null, and the line is added only when there
    // is text to read.
    const auto line =
        WorkflowNodeCard::resultLine(node, result == view->runState().nodeResults.cend() ? nullptr : &*result);
    if (line && !line->text.isEmpty()) parts << line->text;
    return parts.join(QStringLiteral(", "));
}

// Keeps one interface per card while the card is there, and sends the cards' events.
class CanvasAccessibleCards : public QObject {
public:
    explicit CanvasAccessibleCards(WorkflowCanvasView* view)
        : QObject(view), m_view(view),
          m_selection(std::make_unique<RxObservedValue<QSet<QUuid>>>(view->bloc().selectedNodeIds)) {
        // cardsOf finds the object again by this name, so the two strings must stay the same.
        setObjectName(QStringLiteral("canvasAccessibleCards"));
        m_selected = m_selection->value();
        // Cards already present are recorded first; otherwise the first document change would
        // announce each of them as newly created.
        for (const WorkflowNode& node : view->scene().document().nodes) m_names.insert(node.id, cardName(node));
        connect(&view->scene().documentMirror(), &RxObservedValueBase::changed, this, [this] { documentChanged(); });
        connect(m_selection.get(), &RxObservedValueBase::changed, this, [this] { selectionChanged(); });
        connect(&view->keyboard(), &CanvasKeyboard::focusedNodeChanged, this, [this] { focusChanged(); });
    }
    // Qt's registry owns the registered interfaces, and deleting by id both unregisters and frees
    // them.
    ~CanvasAccessibleCards() override {
        for (QAccessible::Id id : std::as_const(m_interfaces)) QAccessible::deleteAccessibleInterface(id);
    }

    QAccessibleInterface* card(const QUuid& id);

private:
    // The check comes before card(id), so no interface is made for an event that nobody would
    // receive.
    void send(const QUuid& id, QAccessible::Event type) {
        if (!QAccessible::isActive()) return;
        QAccessibleEvent event(card(id), type);
        QAccessible::updateAccessibility(&event);
    }
    // The document has already changed when this runs, so m_names is the only record of what was
    // there before. Going from {A: "x", B: "y"} to {B: "z", C: "w"} reports A destroyed if it had
    // an interface, B renamed and C created.
    void documentChanged() {
        QHash<QUuid, QString> names;
        for (const WorkflowNode& node : m_view->scene().document().nodes) names.insert(node.id, cardName(node));
        for (auto it = m_names.cbegin(); it != m_names.cend(); ++it) {
            if (names.contains(it.key())) continue;
            if (const auto known = m_interfaces.constFind(it.key()); known != m_interfaces.cend()) {
                if (QAccessible::isActive()) {
                    // The event refers to the interface, so it must go out before the interface is
                    // deleted. The map entry goes last because `known` points into it.
                    QAccessibleEvent gone(QAccessible::accessibleInterface(*known), QAccessible::ObjectDestroyed);
                    QAccessible::updateAccessibility(&gone);
                }
                QAccessible::deleteAccessibleInterface(*known);
                m_interfaces.remove(it.key());
            }
        }
        for (auto it = names.cbegin(); it != names.cend(); ++it) {
            const auto was = m_names.constFind(it.key());
            if (was == m_names.cend()) send(it.key(), QAccessible::ObjectCreated);
            else if (*was != *it) send(it.key(), QAccessible::NameChanged);
        }
        m_names = names;
    }
    void selectionChanged() {
        const QSet<QUuid> now = m_selection->value();
        if (QAccessible::isActive()) {
            QAccessible::State changed;
            // This flag says which state changed, not its new value; a listener reads that from
            // the card's state().
            changed.selected = true;
            // Only cards whose selection differs are reported: from {A, B} to {B, C} that is C and
            // A, not B.
            for (const QUuid& id : (now - m_selected) + (m_selected - now)) {
                // An id with no known card is skipped, since card(id) would register an interface
                // for a node that isn't there.
                if (!m_names.contains(id)) continue;
                QAccessibleStateChangeEvent event(card(id), changed);
                QAccessible::updateAccessibility(&event);
            }
        }
        // Kept up to date even while no one listens, so that the next difference starts from the
        // right set.
        m_selected = now;
    }
    void focusChanged() {
        const auto id = m_view->keyboard().focusedNode();
        // The keyboard's current card counts as focused only while the view itself has the focus.
        if (id && m_view->hasFocus()) send(*id, QAccessible::Focus);
    }

    WorkflowCanvasView* m_view;
    std::unique_ptr<RxObservedValue<QSet<QUuid>>> m_selection;
    QSet<QUuid> m_selected;
    QHash<QUuid, QString> m_names;
    // Holds ids in Qt's registry, not pointers. A card gets its entry when card() is first called
    // for it.
    QHash<QUuid, QAccessible::Id> m_interfaces;
};

// A view's cards, made when assistive technology first asks for the view: until then no one
// listens to their events.
CanvasAccessibleCards* cardsOf(WorkflowCanvasView* view) {
    if (!view) return nullptr;
    // The class declares no meta-object of its own, so qobject_cast can't recognise it; the name
    // identifies it and makes the static_cast below possible.
    QObject* made = view->findChild<QObject*>(QStringLiteral("canvasAccessibleCards"), Qt::FindDirectChildrenOnly);
    return made ? static_cast<CanvasAccessibleCards*>(made) : new CanvasAccessibleCards(view);
}

// One card as a list item without children. It keeps the view in a QPointer and the node by id, so
// an interface still held after either has gone reports itself invalid instead of reading freed
// memory.
class CanvasCardAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    CanvasCardAccessible(WorkflowCanvasView* view, const QUuid& id) : m_view(view), m_id(id) {}

    const QUuid& id() const { return m_id; }
    bool isValid() const override { return m_view && nodeOf(m_view, m_id); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        state.selected = m_view->bloc().selectedNodeIds.value().contains(m_id);
        state.focusable = true;
        state.focused = m_view->hasFocus() && m_view->keyboard().focusedNode() == m_id;
        // Scrolled out of view a card is still shown, as a widget row scrolled out of a list is: a
        // screen reader walking the canvas finds every card, and the keys scroll to the one reached.
        return state;
    }
    QRect rect() const override {
        if (!isValid()) return {};
        const QRectF card = m_view->keyboard().cardRect(m_id);
        // The size is in canvas units and needs the zoom: a card of 200 by 80 at zoom 0.5 covers
        // 100 by 40 in the viewport.
        const QRectF shown(m_view->viewportPointOf(card.topLeft()), card.size() * m_view->effectiveZoom());
        return QRect(m_view->viewport()->mapToGlobal(shown.topLeft().toPoint()), shown.size().toSize());
    }
    QString text(QAccessible::Text t) const override {
        const WorkflowNode* node = m_view ? nodeOf(m_view, m_id) : nullptr;
        if (!node) return {};
        switch (t) {
        case QAccessible::Name: return cardName(*node);
        case QAccessible::Description: return cardDescription(m_view, *node);
        default: return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast matters: the action base lies at a different address from the first base, and
        // the caller gets only a void pointer.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override {
        if (!isValid()) return {};
        return {pressAction(), setFocusAction(), showMenuAction()};
    }
    QString localizedActionDescription(const QString& name) const override {
        if (name == pressAction()) return QStringLiteral("Select this step, as a click does");
        if (name == showMenuAction()) return QStringLiteral("Open this step's menu");
        return QAccessibleActionInterface::localizedActionDescription(name);
    }
    void doAction(const QString& name) override {
        if (!isValid()) return;
        if (name == pressAction()) {
            m_view->keyboard().activate(m_id);
        } else if (name == setFocusAction()) {
            // The view takes the focus first, because focusChanged drops the card's focus event
            // while the view is without it.
            m_view->setFocus(Qt::OtherFocusReason);
            m_view->keyboard().focusCard(m_id);
        } else if (name == showMenuAction()) {
            m_view->keyboard().focusCard(m_id);
            const QRectF card = m_view->keyboard().cardRect(m_id);
            QMenu* menu = m_view->tools().menu.makeNodeMenu(m_id, m_view);
            // popup() returns at once, so the menu outlives this call and must delete itself when
            // closed.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(m_view->viewport()->mapToGlobal(m_view->viewportPointOf(card.center()).toPoint()));
        }
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        if (name == pressAction()) return {QStringLiteral("Space")};
        if (name == showMenuAction()) return {QStringLiteral("Menu")};
        return {};
    }

private:
    QPointer<WorkflowCanvasView> m_view;
    QUuid m_id;
};

// Returns the same interface for an id until documentChanged deletes it. Registration hands
// ownership to Qt. The id isn't checked here, so callers must pass that of an existing card.
QAccessibleInterface* CanvasAccessibleCards::card(const QUuid& id) {
    const auto known = m_interfaces.constFind(id);
    if (known != m_interfaces.cend()) return QAccessible::accessibleInterface(*known);
    QAccessibleInterface* made = new CanvasCardAccessible(m_view, id);
    m_interfaces.insert(id, QAccessible::registerAccessibleInterface(made));
    return made;
}

// Children are numbered with the cards first, in reading order, then the view's widgets. With 3
// cards, child 4 is widget child 1, and indexOfChild adds the 3 back. The order is fetched anew at
// each call, so an index holds only until the cards change.
class CanvasViewAccessible : public QAccessibleWidget {
public:
    explicit CanvasViewAccessible(WorkflowCanvasView* view)
        : QAccessibleWidget(view, QAccessible::List, QStringLiteral("Workflow canvas")) {
        // Made here, not at the first request for a card, so that events are sent from the moment
        // the view is known.
        cardsOf(view);
    }

    int childCount() const override { return int(order().size()) + QAccessibleWidget::childCount(); }
    QAccessibleInterface* child(int index) const override {
        const QList<QUuid> cards = order();
        if (index < 0) return nullptr;
        if (index < cards.size()) return cardsOf(view())->card(cards[index]);
        return QAccessibleWidget::child(index - int(cards.size()));
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const QList<QUuid> cards = order();
        if (const auto* card = dynamic_cast<const CanvasCardAccessible*>(child)) return int(cards.indexOf(card->id()));
        const int index = QAccessibleWidget::indexOfChild(child);
        return index < 0 ? -1 : index + int(cards.size());
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // The floating controls lie over the cards.
        const QPoint inViewport = view()->viewport()->mapFromGlobal(QPoint(x, y));
        // A control that is hidden or lets mouse events through doesn't count as covering, so the
        // card beneath it is still found.
        for (QWidget* w : view()->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w->isVisible() && w->geometry().contains(inViewport) && !w->testAttribute(Qt::WA_TransparentForMouseEvents))
                return QAccessibleWidget::childAt(x, y);
        const QPointF at = view()->canvasPointAt(inViewport);
        const QList<QUuid> cards = order();
        // Searched from the end, so where cards overlap, the later one in reading order is
        // returned.
        for (auto it = cards.crbegin(); it != cards.crend(); ++it)
            if (view()->keyboard().cardRect(*it).contains(at)) return cardsOf(view())->card(*it);
        return QAccessibleWidget::childAt(x, y);
    }
    QAccessibleInterface* focusChild() const override {
        // With the focus on a widget inside the view, or on no card, the base class answers.
        if (view()->hasFocus())
            if (const auto id = view()->keyboard().focusedNode()) return cardsOf(view())->card(*id);
        return QAccessibleWidget::focusChild();
    }

private:
    WorkflowCanvasView* view() const { return static_cast<WorkflowCanvasView*>(widget()); }
    QList<QUuid> order() const { return view()->keyboard().readingOrder(); }
};

// A palette row: an item named by its step, whose actions are a click's and a drop's.
class PaletteRowAccessible : public QAccessibleWidget {
public:
    // This text is both the name shown for the action and the key doAction compares, so both uses
    // go through the one constant.
    static inline const QString addAction = QStringLiteral("Add to canvas");

    explicit PaletteRowAccessible(PaletteRow* row) : QAccessibleWidget(row, QAccessible::ListItem) {}

    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name: return displayName(row()->kind());
        // The text is looked up under the palette view's translation context, not this class's.
        case QAccessible::Description: return QCoreApplication::translate("WorkflowPaletteView", PaletteRow::toolTipText);
        default: return QAccessibleWidget::text(t);
        }
    }
    QStringList actionNames() const override { return {pressAction(), addAction}; }
    QString localizedActionDescription(const QString& name) const override {
        if (name == pressAction()) return QStringLiteral("Show or hide this step's docs");
        if (name == addAction) return QStringLiteral("Add this step to the canvas");
        return QAccessibleWidget::localizedActionDescription(name);
    }
    void doAction(const QString& name) override {
        if (name == pressAction()) row()->toggleDocs();
        else if (name == addAction) row()->addToCanvas();
    }

private:
    PaletteRow* row() const { return static_cast<PaletteRow*>(widget()); }
};

// The cast decides, not the class name Qt passes. Null leaves the object to other factories and
// Qt's own interfaces.
QAccessibleInterface* canvasAccessible(const QString&, QObject* object) {
    if (auto* view = qobject_cast<WorkflowCanvasView*>(object)) return new CanvasViewAccessible(view);
    if (auto* row = qobject_cast<PaletteRow*>(object)) return new PaletteRowAccessible(row);
    return nullptr;
}

} // namespace

void installCanvasAccessibleFactory() {
    // The static's initialiser runs once, so calling this again installs nothing more. The comma
    // expression supplies a value because installFactory returns none.
    static const bool installed = (QAccessible::installFactory(canvasAccessible), true);
    Q_UNUSED(installed);
}


} // namespace ostrel
