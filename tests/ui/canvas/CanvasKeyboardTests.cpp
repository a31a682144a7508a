// The canvas in the hands of a keyboard user and of a screen reader: Tab brings the focus onto a
// card, the keys move the focus and the selection over the cards, the focused card is ringed
// where it can be seen, and the cards are the items of a list that assistive technology reads
// and works.

#include "CanvasFixture.h"

#include "ui/canvas/CanvasAccessible.h"
#include "ui/canvas/CanvasKeyboard.h"
#include "ui/kit/BrandAppearance.h"

#include <QAccessible>
#include <QMenu>
#include <QTest>

#include <cmath>

namespace ostrel::test {
namespace {

// Four cards in two rows, listed in the document out of reading order:
//   a b
//   c d
class CanvasKeys : public CanvasFixture {
public:
    void SetUp() override {
        // As the editor frame does before it shows a canvas.
        installCanvasAccessibleFactory();
        CanvasFixture::SetUp();
        WorkflowDocument doc;
        a = makeNode(K::delay, {40, 40});
        b = makeNode(K::log, {340, 60}); // a little lower, still on a's row
        c = makeNode(K::delay, {40, 300});
        d = makeNode(K::log, {340, 300});
        a.config.edit().label = QStringLiteral("Wait a bit");
        doc.nodes = {d, a, c, b};
        load(doc);
    }

    // Presses `key` on the canvas, as the keyboard does where the canvas has the focus.
    void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        ASSERT_EQ(QApplication::focusWidget(), canvas);
        QTest::keyClick(canvas, key, mods);
        settle();
    }

    // Tab from the field before the canvas, as a user comes to it.
    void tabIn() {
        elsewhere->setFocus(Qt::OtherFocusReason);
        processEvents();
        QTest::keyClick(elsewhere, Qt::Key_Tab);
        settle();
    }

    std::optional<QUuid> focused() { return canvas->keyboard().focusedNode(); }

    // Where the focused card is shown in the viewport.
    QRect shownCard(const QUuid& id) {
        const QRectF r = canvas->keyboard().cardRect(id);
        return QRectF(at(r.topLeft()), r.size() * canvas->effectiveZoom()).toAlignedRect();
    }

    WorkflowNode a, b, c, d;
};

// Tab from outside lands on the first card in reading order and selects it; then each key moves
// the focus (and the selection) as the table says, from where the row before left it.
TEST_F(CanvasKeys, TabSelectsTheFirstCardAndTheKeysMoveTheFocusAndTheSelection) {
    tabIn();
    ASSERT_EQ(QApplication::focusWidget(), canvas) << "Tab reaches the canvas, not "
                                                  << QApplication::focusWidget()->metaObject()->className() << " "
                                                  << QApplication::focusWidget()->objectName().toStdString();
    EXPECT_EQ(focused(), a.id);
    EXPECT_EQ(selectedNodes(), QSet<QUuid>{a.id});

    struct Step {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        QUuid focus;
        QSet<QUuid> selection;
    };
    const Step steps[] = {
        {"Left at the row's start stays", Qt::Key_Left, {}, a.id, {a.id}},
        {"Right", Qt::Key_Right, {}, b.id, {b.id}},
        {"Down", Qt::Key_Down, {}, d.id, {d.id}},
        {"Left", Qt::Key_Left, {}, c.id, {c.id}},
        {"Up", Qt::Key_Up, {}, a.id, {a.id}},
        {"End", Qt::Key_End, {}, d.id, {d.id}},
        {"Home", Qt::Key_Home, {}, a.id, {a.id}},
        {"Shift+Right adds", Qt::Key_Right, Qt::ShiftModifier, b.id, {a.id, b.id}},
        {"Shift+Down adds", Qt::Key_Down, Qt::ShiftModifier, d.id, {a.id, b.id, d.id}},
        {"Space selects the focused card alone", Qt::Key_Space, {}, d.id, {d.id}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        press(step.key, step.mods);
        EXPECT_EQ(focused(), step.focus);
        EXPECT_EQ(selectedNodes(), step.selection);
        EXPECT_EQ(QApplication::focusWidget(), canvas);
    }

    // The selection changed elsewhere (a click, a paste) takes the focus with it.
    bloc->selectNode(c.id);
    settle();
    EXPECT_EQ(focused(), c.id);

    // The menu key opens the focused card's menu, as a right click does.
    press(Qt::Key_Menu);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QStringList items;
    for (QAction* action : menu->actions()) items << action->text();
    EXPECT_TRUE(items.contains(QStringLiteral("Delete"))) << items.join(", ").toStdString();
    menu->close();
    settle();

    // Tab leaves the canvas.
    QTest::keyClick(canvas, Qt::Key_Tab);
    settle();
    EXPECT_NE(QApplication::focusWidget(), canvas);
}

// Cards far away are scrolled into view as the keys reach them; a deleted focused card leaves the
// focus on the canvas, and the next arrow starts again from the first card.
TEST_F(CanvasKeys, TheKeysScrollTheFocusedCardIntoViewAndStartAgainAfterItIsDeleted) {
    WorkflowDocument doc = bloc->document.value();
    const WorkflowNode far = makeNode(K::delay, {2600, 1800});
    doc.nodes << far;
    load(doc);
    tabIn();
    press(Qt::Key_End);
    ASSERT_EQ(focused(), far.id);
    EXPECT_TRUE(viewport()->rect().contains(shownCard(far.id))) << "the far card is scrolled into view";

    bloc->deleteSelection();
    settle();
    EXPECT_EQ(focused(), std::nullopt);
    EXPECT_EQ(QApplication::focusWidget(), canvas);
    press(Qt::Key_Right);
    EXPECT_EQ(selectedNodes(), QSet<QUuid>{a.id});
}

// A locked canvas (a run, or the user's lock) lets the focus move over the cards for reading, but
// the keys select nothing, as clicks on cards select nothing there.
TEST_F(CanvasKeys, ALockedCanvasMovesTheFocusButSelectsNothing) {
    tabIn();
    ASSERT_EQ(selectedNodes(), QSet<QUuid>{a.id});
    canvas->setManualLock(true);
    settle();
    press(Qt::Key_Right);
    EXPECT_EQ(focused(), b.id);
    press(Qt::Key_Space);
    EXPECT_EQ(selectedNodes(), QSet<QUuid>{a.id});
}

// Relative luminance and contrast ratio, as the accessibility guidelines define them.
double luminance(const QColor& c) {
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
double contrast(const QColor& x, const QColor& y) {
    const double l1 = luminance(x), l2 = luminance(y);
    return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

// The focused card is ringed only once the keys moved the focus, around the card as it is shown
// (also after a scroll), at 3:1 or more against the canvas around it, in light and in dark; the
// ring goes with the focus.
TEST_F(CanvasKeys, TheFocusedCardIsRingedOnceTheKeysMovedTheFocusAndTheRingStandsOut) {
    window->setAttribute(Qt::WA_KeyboardFocusChange, false);
    canvas->setFocus(Qt::OtherFocusReason);
    settle();
    EXPECT_FALSE(canvas->keyboard().isRingShown()) << "a ring before any key was pressed";

    press(Qt::Key_Right);
    ASSERT_EQ(focused(), b.id);
    const auto ring = [&] { return viewport()->findChild<QWidget*>(QStringLiteral("canvasFocusRing")); };
    ASSERT_NE(ring(), nullptr);
    ASSERT_TRUE(ring()->isVisible());
    EXPECT_TRUE(ring()->geometry().contains(shownCard(b.id).adjusted(-2, -2, 2, 2))) << "round the card, clear of it";

    canvas->horizontalScrollBar()->setValue(100);
    settle();
    EXPECT_TRUE(ring()->geometry().contains(shownCard(b.id))) << "the ring follows the card as the view scrolls";

    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::light ? "light" : "dark");
        canvas->setPalette(BrandAppearance::paletteFor(scheme));
        settle();
        const QImage shot = viewportAsShown();
        const double ratio = viewport()->devicePixelRatioF();
        const QRect g = ring()->geometry();
        // A quarter down the left side, clear of the handle at the middle: the ring's stroke lies in
        // the first two points of its box; outside it, the canvas.
        const int y = g.top() + g.height() / 4;
        const QColor stroke = shot.pixelColor(QPoint(g.left() + 1, y) * ratio);
        const QColor around = shot.pixelColor(QPoint(g.left() - 2, y) * ratio);
        EXPECT_GE(contrast(stroke, around), 3.0) << stroke.name().toStdString() << " on " << around.name().toStdString();
    }

    elsewhere->setFocus(Qt::TabFocusReason);
    settle();
    EXPECT_FALSE(ring()->isVisible());
}

// What a screen reader reads and works: the canvas is a list whose first items are its cards in
// reading order, each named by what it reads, selectable and showing the selection, its press
// action selecting it as a click does; the card the keys move to is the list's focused child.
TEST_F(CanvasKeys, TheCardsAreTheItemsOfTheCanvasListForAssistiveTechnology) {
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(canvas);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_FALSE(list->text(QAccessible::Name).isEmpty());
    ASSERT_GE(list->childCount(), 4);

    struct Row {
        const WorkflowNode* node;
        QString name;
    };
    const Row rows[] = {{&a, "Wait a bit, Delay"}, {&b, "Log"}, {&c, "Delay"}, {&d, "Log"}};
    bloc->selectNode(c.id);
    settle();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(rows[i].name.toStdString());
        QAccessibleInterface* card = list->child(i);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->role(), QAccessible::ListItem);
        EXPECT_EQ(card->text(QAccessible::Name), rows[i].name);
        EXPECT_EQ(card->parent(), list);
        EXPECT_EQ(list->indexOfChild(card), i);
        EXPECT_TRUE(card->state().selectable);
        EXPECT_EQ(bool(card->state().selected), rows[i].node->id == c.id);
        EXPECT_EQ(list->childAt(card->rect().center().x(), card->rect().center().y()), card);
    }

    QAccessibleActionInterface* actions = list->child(1)->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_EQ(selectedNodes(), QSet<QUuid>{b.id});
    EXPECT_TRUE(list->child(1)->state().selected);

    // The keys' focus is the list's focused child (what a screen reader reads on a focus change).
    tabIn();
    press(Qt::Key_Down);
    EXPECT_EQ(list->focusChild(), list->child(3));
    EXPECT_TRUE(list->child(3)->state().focused);
}

} // namespace
} // namespace ostrel::test
