#include "KitTestSupport.h"

#include "ui/kit/BrandAppearance.h"
#include "ui/kit/ChromeTabBar.h"
#include "ui/kit/ElidedLabel.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTest>

namespace ostrel {
namespace {

TEST(KitChromeTabShape, RoundsOnlyTheTopCornersAndClampsTheRadius) {
    const QRectF r(0, 0, 100, 30);
    const QPainterPath rounded = chromeTabShapePath(r, 8);
    EXPECT_FALSE(rounded.contains(QPointF(0.5, 0.5))) << "top-left corner is cut";
    EXPECT_FALSE(rounded.contains(QPointF(99.5, 0.5))) << "top-right corner is cut";
    EXPECT_TRUE(rounded.contains(QPointF(0.5, 29.5))) << "bottom corners are square";
    EXPECT_TRUE(rounded.contains(QPointF(99.5, 29.5)));
    EXPECT_EQ(rounded.boundingRect(), r);

    // A radius above half the height is clamped to it: the sides start at mid-height.
    const QPainterPath clamped = chromeTabShapePath(r, 500);
    EXPECT_FALSE(clamped.contains(QPointF(1, 5)));
    EXPECT_TRUE(clamped.contains(QPointF(1, 16)));
    EXPECT_TRUE(clamped.contains(QPointF(50, 1)));

    const QPainterPath square = chromeTabShapePath(r, 0);
    EXPECT_TRUE(square.contains(QPointF(0.2, 0.2)));
    EXPECT_EQ(square.boundingRect(), r);
}

class KitChromeTabBar : public test::KitTest {
protected:
    const QColor active = Qt::white, inactive = QColor(230, 230, 230), hover = QColor(210, 210, 210);
    ChromeTabColors colors{active, inactive, hover};
    std::vector<QString> selected, closed;

    ChromeTabBar::Config config(bool closable, QWidget* leading = nullptr) {
        ChromeTabBar::Config c;
        c.onSelect = [this](const QVariant& id) { selected.push_back(id.toString()); };
        if (closable) c.onClose = [this](const QVariant& id) { closed.push_back(id.toString()); };
        c.colors = colors;
        c.stripFill = QColor(200, 200, 200);
        c.cornerRadius = 8;
        c.label = [](const QVariant& id, bool isSelected) {
            auto* l = new QLabel(id.toString() + (isSelected ? "*" : ""));
            l->setFixedSize(60, 16);
            return l;
        };
        c.leading = leading;
        return c;
    }
};

TEST_F(KitChromeTabBar, ATabFollowsItsLabelWhenTheTitleGrows) {
    // The label is the caller's and changes on its own (a workflow saved under a longer name).
    ChromeTabBar::Config c = config(true);
    QPointer<QLabel> first;
    c.label = [&first](const QVariant& id, bool) {
        auto* l = new QLabel(id.toString());
        if (id.toString() == "A") first = l;
        return l;
    };
    ChromeTabBar bar(std::move(c));
    bar.setItems({"A", "B"}, QVariant("A"));
    showAt(bar, QSize(800, 60));
    ASSERT_TRUE(first);
    const int before = bar.tabFor("A")->width();
    first->setText("A much longer title than before");
    settles([&] { return first->width() == first->sizeHint().width(); });
    ChromeTabItem* a = bar.tabFor("A");
    EXPECT_EQ(first->width(), first->sizeHint().width()) << "the whole title is shown";
    EXPECT_EQ(a->width(), a->sizeHint().width());
    EXPECT_GT(a->width(), before);
    EXPECT_GE(bar.tabFor("B")->x(), a->geometry().right()) << "the next tab moved along";

    // And it shrinks back.
    first->setText("A");
    EXPECT_TRUE(settles([&] { return bar.tabFor("A")->width() == before; }));
}

TEST_F(KitChromeTabBar, TabsAreSizedFromTheirContentAndPackedFromTheLeadingEdge) {
    ChromeTabBar closable(config(true));
    closable.setItems({"A", "B"}, QVariant("A"));
    showAt(closable, QSize(600, 60));
    ASSERT_EQ(closable.tabs().size(), 2);
    ChromeTabItem* a = closable.tabFor("A");
    // 12 + label 60 + 6 + 18 reserve + 6.
    EXPECT_EQ(a->size(), QSize(102, 30));
    EXPECT_EQ(a->geometry().left(), 0);
    EXPECT_EQ(closable.tabFor("B")->geometry().left(), 104) << "2 points between tabs";
    EXPECT_EQ(a->geometry().bottom(), closable.height() - 1) << "tabs stand on the bottom edge";
    EXPECT_EQ(closable.height(), 36) << "6 points above the tallest tab";
    ASSERT_NE(a->closeButton(), nullptr);
    EXPECT_EQ(a->closeButton()->size(), QSize(14, 14));
    EXPECT_EQ(a->closeButton()->geometry().right(), 102 - 8 - 1);
    EXPECT_EQ(a->closeButton()->toolTip(), "Close");

    ChromeTabBar plain(config(false));
    plain.setItems({"A"}, std::nullopt);
    EXPECT_EQ(plain.tabFor("A")->sizeHint(), QSize(84, 30)) << "12 points each side, no reserve";
    EXPECT_EQ(plain.tabFor("A")->closeButton(), nullptr);
}

TEST_F(KitChromeTabBar, SelectionComesOnlyFromTheCaller) {
    ChromeTabBar bar(config(true));
    bar.setItems({"A", "B"}, QVariant("missing"));
    for (ChromeTabItem* tab : bar.tabs()) {
        EXPECT_FALSE(tab->isSelected());
        EXPECT_DOUBLE_EQ(tab->outlineOpacity(), 0.25);
        EXPECT_EQ(tab->currentFill(), inactive);
    }
    bar.setItems({"A", "B"}, QVariant("B"));
    EXPECT_TRUE(bar.tabFor("B")->isSelected());
    EXPECT_DOUBLE_EQ(bar.tabFor("B")->outlineOpacity(), 0.45);
    EXPECT_EQ(bar.tabFor("B")->currentFill(), active);
    EXPECT_EQ(static_cast<QLabel*>(bar.tabFor("B")->label())->text(), "B*");
}

TEST_F(KitChromeTabBar, CloseRunsOnlyOnCloseAndAnyOtherClickSelects) {
    ChromeTabBar bar(config(true));
    bar.setItems({"A", "B"}, QVariant("A"));
    showAt(bar, QSize(600, 60));
    ChromeTabItem* b = bar.tabFor("B");
    QTest::mouseClick(b->closeButton(), Qt::LeftButton);
    EXPECT_EQ(closed, std::vector<QString>{"B"});
    EXPECT_TRUE(selected.empty());
    // On the label: it takes no clicks of its own, so the tab gets it.
    const QPoint onLabel = b->label()->geometry().center();
    QTest::mouseClick(b, Qt::LeftButton, {}, onLabel);
    QTest::mouseClick(bar.tabFor("A"), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(selected, (std::vector<QString>{"B", "A"})) << "the selected tab reports a click too";
    EXPECT_TRUE(b->label()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(bar.tabs().size(), 2) << "the strip never changes the list itself";
}

TEST_F(KitChromeTabBar, HoverFillsUnselectedTabsAndSurvivesUpdatesById) {
    QCursor::setPos(QPoint(5000, 5000));  // the real pointer is nowhere near the strip
    ChromeTabBar bar(config(true));
    bar.setItems({"A", "B"}, QVariant("A"));
    showAt(bar, QSize(600, 60));
    ChromeTabItem* b = bar.tabFor("B");
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(b, &enter);
    EXPECT_TRUE(b->isHovered());
    EXPECT_TRUE(settles([&] { return b->currentFill() == hover; })) << "the hover fill fades in";
    EXPECT_EQ(b->cursor().shape(), Qt::PointingHandCursor);

    // Inserting a tab before it keeps B's own tab and hover state; a new tab starts unhovered.
    bar.setItems({"C", "A", "B"}, QVariant("A"));
    EXPECT_EQ(bar.tabFor("B"), b);
    EXPECT_TRUE(b->isHovered());
    EXPECT_FALSE(bar.tabFor("C")->isHovered());

    ChromeTabItem* a = bar.tabFor("A");
    QCoreApplication::sendEvent(a, &enter);
    EXPECT_EQ(a->currentFill(), active) << "selection wins over hover";
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(b, &leave);
    EXPECT_FALSE(b->isHovered());
    EXPECT_TRUE(settles([&] { return b->currentFill() == inactive; }));
}

TEST_F(KitChromeTabBar, ANewLabelTakesTheOldOnesPlaceAtOnce) {
    ChromeTabBar bar(config(true));
    bar.setItems({"A"}, QVariant("A"));
    showAt(bar, QSize(600, 60));
    QPointer<QWidget> old = bar.tabFor("A")->label();
    bar.setItems({"A"}, std::nullopt); // the caller builds a new label for the changed tab
    ASSERT_NE(bar.tabFor("A")->label(), old.data());
    ASSERT_FALSE(old.isNull()) << "released only once the event loop runs";
    EXPECT_FALSE(old->isVisible()) << "but never drawn over the new one";
    EXPECT_TRUE(bar.tabFor("A")->label()->isVisible());
    EXPECT_TRUE(settles([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return old.isNull();
    }));
}

TEST_F(KitChromeTabBar, AdaptiveFillsAreResolvedInTheSchemeTheStripDrawsIn) {
    ChromeTabBar::Config c = config(true);
    c.colors = ChromeTabColors{adaptiveTextBackground(), Qt::transparent, withOpacity(brandBorder(), 0.2)};
    c.stripFill = SchemeColor(brandBackground(), 0.55);
    ChromeTabBar bar(c);
    bar.setItems({"A", "B"}, QVariant("A"));
    showAt(bar, QSize(600, 60));
    // Built in one scheme, then switched both ways while shown.
    for (ColorScheme scheme : {ColorScheme::dark, ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        bar.setPalette(BrandAppearance::paletteFor(scheme));
        EXPECT_EQ(bar.stripFill(), withOpacity(brandBackground().resolve(scheme), 0.55));
        EXPECT_EQ(bar.tabFor("A")->currentFill(), textBackgroundColor(scheme));
        EXPECT_EQ(bar.tabFor("B")->currentFill().alpha(), 0);
        const QImage drawn = bar.grab().toImage();
        const QPoint insideA = bar.tabFor("A")->geometry().topLeft() + QPoint(6, 10);
        EXPECT_EQ(QColor(drawn.pixel(insideA)).name(), textBackgroundColor(scheme).name()) << "the fill is what paints";
    }
}

TEST_F(KitChromeTabBar, AnEmptyListShowsOnlyTheSideContent) {
    auto* leading = new QLabel("Workspace");
    leading->setFixedSize(90, 24);
    ChromeTabBar bar(config(false, leading));
    bar.setItems({}, std::nullopt);
    showAt(bar, QSize(400, 60));
    EXPECT_TRUE(bar.tabs().isEmpty());
    EXPECT_EQ(bar.height(), 24 + 6);
    EXPECT_EQ(leading->geometry(), QRect(0, 6, 90, 24));
}

TEST_F(KitChromeTabBar, TabsThatDoNotFitNarrowThenScrollAndTheSelectedOneAlwaysShowsWhole) {
    ChromeTabBar::Config c = config(true);
    // Labels that shorten with an ellipsis, as the session and workflow tabs' do.
    c.label = [](const QVariant& id, bool) {
        auto* l = new ElidedLabel;
        l->setFullText(QStringLiteral("Sensor node number ") + id.toString());
        return l;
    };
    ChromeTabBar bar(std::move(c));
    QVariantList ids;
    for (int i = 0; i < 4; ++i) ids << QString::number(i);
    bar.setItems(ids, QVariant("3"));
    showAt(bar, QSize(440, 60));
    // Four fit when narrowed: every tab shows, none past the edge, no scroll buttons.
    for (ChromeTabItem* tab : bar.tabs()) {
        EXPECT_TRUE(tab->isVisible());
        EXPECT_LT(tab->width(), tab->sizeHint().width());
        EXPECT_LE(tab->geometry().right(), bar.width());
    }
    EXPECT_EQ(bar.scrollBackButton(), nullptr);

    // Twelve do not: a run of whole tabs holds the selected one, wherever it is.
    QVariantList many;
    for (int i = 0; i < 12; ++i) many << QString::number(i);
    for (const QString& pick : {QStringLiteral("11"), QStringLiteral("0"), QStringLiteral("6")}) {
        bar.setItems(many, QVariant(pick));
        test::processEvents();
        ChromeTabItem* tab = bar.tabFor(pick);
        EXPECT_TRUE(tab->isVisibleTo(&bar)) << qPrintable(pick);
        EXPECT_TRUE(bar.rect().contains(tab->geometry())) << qPrintable(pick);
        EXPECT_TRUE(bar.rect().contains(tab->closeButton()->geometry().translated(tab->pos()))) << qPrintable(pick);
        for (ChromeTabItem* other : bar.tabs()) {
            if (other->isVisibleTo(&bar)) {
                EXPECT_TRUE(bar.rect().contains(other->geometry()));
            }
        }
    }
    EXPECT_EQ(bar.minimumSizeHint().width(), 0);

    // The scroll buttons reach every other tab, one at a time, and a tab so reached is picked
    // and closed by a click.
    ASSERT_NE(bar.scrollBackButton(), nullptr);
    QTest::mouseClick(bar.scrollBackButton(), Qt::LeftButton);
    ChromeTabItem* first = bar.tabFor("0");
    for (int i = 0; i < 12 && !first->isVisibleTo(&bar); ++i) QTest::mouseClick(bar.scrollBackButton(), Qt::LeftButton);
    ASSERT_TRUE(first->isVisibleTo(&bar));
    EXPECT_FALSE(bar.scrollBackButton()->isEnabled());
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(10, first->height() / 2));
    EXPECT_EQ(selected, std::vector<QString>({"0"}));
    QTest::mouseClick(first->closeButton(), Qt::LeftButton);
    EXPECT_EQ(closed, std::vector<QString>({"0"}));
    ChromeTabItem* last = bar.tabFor("11");
    for (int i = 0; i < 12 && !last->isVisibleTo(&bar); ++i) QTest::mouseClick(bar.scrollForwardButton(), Qt::LeftButton);
    EXPECT_TRUE(last->isVisibleTo(&bar));
    EXPECT_FALSE(bar.scrollForwardButton()->isEnabled());

    // An update that keeps the selection keeps the run the user scrolled to.
    const int run = bar.firstShownTab();
    bar.setItems(many, QVariant("6"));
    EXPECT_EQ(bar.firstShownTab(), run);

    // Room again: every tab shows and the scroll buttons go.
    bar.resize(4000, 60);
    test::processEvents();
    for (ChromeTabItem* tab : bar.tabs()) EXPECT_TRUE(tab->isVisibleTo(&bar));
    EXPECT_EQ(bar.scrollBackButton(), nullptr);
}

// What assistive technology reads of the strip: a page-tab list whose tabs are named by their
// labels, selectable and selected as drawn, with the actions a pointer has (select; close where
// the tab has a close button, itself a named child). (That a new selection is told over the
// accessibility bus is the shipped application's test: this platform has no bridge to tell.)
TEST_F(KitChromeTabBar, TheStripReadsAsAPageTabListOfNamedSelectableTabsWithTheirActions) {
    auto* homeLabel = new QLabel(QStringLiteral("Workspace"));
    std::vector<QString> homeSelected;
    auto* home = new ChromeTabItem(false, colors, 8, [&] { homeSelected.push_back("home"); }, {}, homeLabel);
    ChromeTabBar bar(config(true, home));
    bar.setItems({"A", "B"}, QVariant("A"));
    showAt(bar, QSize(800, 60));

    QAccessibleInterface* strip = QAccessible::queryAccessibleInterface(&bar);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->role(), QAccessible::PageTabList);
    struct Row {
        ChromeTabItem* tab;
        const char* name;
        bool selected;
        bool closable;
    };
    for (const Row& r : {Row{home, "Workspace", false, false}, Row{bar.tabFor("A"), "A*", true, true},
                         Row{bar.tabFor("B"), "B", false, true}}) {
        SCOPED_TRACE(r.name);
        QAccessibleInterface* tab = QAccessible::queryAccessibleInterface(r.tab);
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->role(), QAccessible::PageTab);
        EXPECT_EQ(tab->text(QAccessible::Name), QString::fromUtf8(r.name));
        EXPECT_TRUE(tab->state().selectable);
        EXPECT_EQ(bool(tab->state().selected), r.selected);
        EXPECT_TRUE(tab->state().focusable) << "a Tab stop";
        EXPECT_GE(strip->indexOfChild(tab), 0) << "a child of the strip";
        ASSERT_NE(tab->actionInterface(), nullptr);
        const QStringList actions = tab->actionInterface()->actionNames();
        EXPECT_EQ(actions.value(0), QAccessibleActionInterface::pressAction());
        EXPECT_EQ(actions.contains(QStringLiteral("Close")), r.closable);
        EXPECT_EQ(tab->childCount(), r.closable ? 1 : 0);
        if (r.closable) { EXPECT_EQ(tab->child(0)->text(QAccessible::Name), QStringLiteral("Close")); }
    }
    QAccessibleInterface* b = QAccessible::queryAccessibleInterface(bar.tabFor("B"));
    b->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    b->actionInterface()->doAction(QStringLiteral("Close"));
    QAccessible::queryAccessibleInterface(home)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(selected, std::vector<QString>{"B"});
    EXPECT_EQ(closed, std::vector<QString>{"B"});
    EXPECT_EQ(homeSelected.size(), 1u);

    bar.setItems({"A", "B"}, QVariant("B"));
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(bar.tabFor("B"))->state().selected);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(bar.tabFor("A"))->state().selected);
}

// The desktop's keys for tabs, from anywhere in the strip's parent (here a field): Ctrl+Tab and
// Ctrl+Page Down select the next tab, Ctrl+Shift+Tab and Ctrl+Page Up the one before, round the
// ends through the stand-alone leading tab; Ctrl+W closes the selected tab, and nothing while the
// leading tab, which has no close button, is the one selected. Each tab is a Tab stop that Return
// or Space selects.
TEST_F(KitChromeTabBar, TheDesktopsTabKeysSwitchRoundTheTabsAndCloseTheSelectedOne) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    std::vector<QString> homeSelected;
    auto* home = new ChromeTabItem(false, colors, 8, [&] { homeSelected.push_back("home"); }, {}, new QLabel("Home"));
    ChromeTabBar::Config c = config(true, home);
    c.tabKeys = true;
    auto* bar = new ChromeTabBar(std::move(c), &window);
    column->addWidget(bar);
    auto* field = new QLineEdit(&window);
    column->addWidget(field);
    bar->setItems({"A", "B", "C"}, QVariant("A"));
    showAt(window, QSize(800, 120));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();

    struct Case {
        std::optional<QString> selectedNow; // none: the leading tab
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::optional<QString> selects; // none: the leading tab
    };
    const QList<Case> cases{
        {"A", Qt::Key_Tab, Qt::ControlModifier, "B"},
        {"C", Qt::Key_Tab, Qt::ControlModifier, std::nullopt}, // round to the leading tab
        {std::nullopt, Qt::Key_Tab, Qt::ControlModifier, "A"},
        {"B", Qt::Key_PageDown, Qt::ControlModifier, "C"},
        {"B", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, "A"},
        {"A", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, std::nullopt},
        {std::nullopt, Qt::Key_PageUp, Qt::ControlModifier, "C"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(QKeySequence(k.key | k.modifiers).toString().toStdString() + " from " +
                     k.selectedNow.value_or("the leading tab").toStdString());
        bar->setItems({"A", "B", "C"}, k.selectedNow ? std::optional<QVariant>(*k.selectedNow) : std::nullopt);
        home->setSelected(!k.selectedNow);
        selected.clear();
        homeSelected.clear();
        QTest::keyClick(field, k.key, k.modifiers);
        if (k.selects) {
            EXPECT_EQ(selected, std::vector<QString>{*k.selects});
            EXPECT_TRUE(homeSelected.empty());
        } else {
            EXPECT_TRUE(selected.empty());
            EXPECT_EQ(homeSelected.size(), 1u);
        }
    }

    bar->setItems({"A", "B", "C"}, QVariant("B"));
    home->setSelected(false);
    QTest::keyClick(field, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(closed, std::vector<QString>{"B"});
    bar->setItems({"A", "B", "C"}, std::nullopt);
    home->setSelected(true);
    QTest::keyClick(field, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(closed, std::vector<QString>{"B"}) << "the leading tab has no close button";

    // Tab from the field round to a tab; Return selects it.
    selected.clear();
    ChromeTabItem* reached = nullptr;
    for (int i = 0; i < 10 && !reached; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached = qobject_cast<ChromeTabItem*>(QApplication::focusWidget());
    }
    ASSERT_NE(reached, nullptr) << "the tabs are Tab stops";
    QTest::keyClick(reached, Qt::Key_Return);
    EXPECT_EQ(selected.size() + homeSelected.size(), 1u) << "Return selects the focused tab";
}

} // namespace
} // namespace ostrel
