// The inspector panel over a real bloc: the empty states, the node's title and label, Delete,
// the lock, editing in place, and the map sheet's coordinate.

#include "InspectorTestSupport.h"

#include "ui/inspector/InspectorRowView.h"
#include "ui/inspector/WorkflowInspectorView.h"
#include "ui/kit/StatusViews.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// Drives a live inspector panel through key presses, clicks and direct calls, then checks both
// what the panel shows and what ends up in the document. Each test loads a document into the bloc,
// selects a node by index and lets queued events run before it looks at the panel. Edits made in
// the panel are read back from the bloc, with the undo count telling how many commits they took.
// The window also holds a plain line edit, so that focus has somewhere else to go. The fixture
// builds the window after its base is set up and destroys it before the base is torn down.
class InspectorPanel : public InspectorFixture {
protected:
    // The base goes first because the panel is constructed with the bloc. The sheets test calls
    // this a second time, after filling in the services, to get a panel built with them.
    void SetUp() override {
        InspectorFixture::SetUp();
        window = std::make_unique<QWidget>();
        auto* layout = new QHBoxLayout(window.get());
        elsewhere = new QLineEdit(window.get());
        layout->addWidget(elsewhere);
        panel = new WorkflowInspectorView(bloc, nullptr, nullptr, services, window.get());
        layout->addWidget(panel);
        window->resize(700, 800);
        window->show();
        // Qt gives keyboard focus only to widgets of the active window, so the hasFocus checks and
        // the typing depend on this.
        QApplication::setActiveWindow(window.get());
        processEvents();
    }

    // The panel goes while the fixture's bloc is still set up. Resetting a window that is already
    // null does nothing.
    void TearDown() override {
        window.reset();
        InspectorFixture::TearDown();
    }

    // Selects through the bloc, not the panel, so the panel has to follow the bloc's selection.
    // Events run before returning, and callers can check the widgets straight away.
    void select(int index) {
        bloc->selectNode(node(index).id);
        processEvents();
    }

    QString text(const char* name) const {
        auto* label = panel->findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<none>");
    }

    // Both halves matter: the empty state must show and the node's column must be hidden, not
    // merely covered. isVisible also needs the window itself to be shown.
    bool showsEmptyState() const { return panel->emptyState()->isVisible() && !panel->scrollArea()->isVisible(); }

    WorkflowInspectorServices services;
    // Owns everything shown. The two raw pointers below are children of this window, so they
    // dangle once it is reset, until SetUp assigns them again.
    std::unique_ptr<QWidget> window;
    QLineEdit* elsewhere = nullptr;
    WorkflowInspectorView* panel = nullptr;
};

TEST_F(InspectorPanel, NothingSelectedShowsTheEmptyStateWithoutDelete) {
    load({K::connect});
    EXPECT_TRUE(showsEmptyState());
    EXPECT_FALSE(panel->deleteButton()->isVisible());
    EXPECT_EQ(panel->headerCaption()->text(), "Inspector");
    EXPECT_EQ(panel->headerCaption()->font().capitalization(), QFont::AllUppercase);
    EXPECT_EQ(panel->emptyState()->titleLabel()->text(), "Nothing selected");
    EXPECT_EQ(panel->emptyState()->subtitleLabel()->text(),
              "Pick a node on the canvas to edit its configuration, or drag from the palette to add one.");
}

TEST_F(InspectorPanel, ASelectedIdThatNamesNoNodeShowsDeleteOverTheEmptyState) {
    load({K::connect});
    // A fresh id matches no node, so something is selected while there is nothing to show. Delete
    // follows the selection; the empty state follows the node.
    bloc->selectNode(QUuid::createUuid());
    processEvents();
    EXPECT_TRUE(showsEmptyState());
    EXPECT_TRUE(panel->deleteButton()->isVisible());
}

TEST_F(InspectorPanel, TheNodeShowsItsKindCategoryAndLabel) {
    load({K::readCharacteristic});
    select(0);
    EXPECT_FALSE(showsEmptyState());
    EXPECT_EQ(text("inspector.kindName"), "Read Char");
    EXPECT_EQ(text("inspector.category"), "Read / Write");
    EXPECT_EQ(text("caption.label"), "Label");
    EXPECT_EQ(panel->labelField()->placeholderText(), "Read Char");
    EXPECT_EQ(panel->labelField()->text(), displayName(K::readCharacteristic));
    EXPECT_EQ(panel->findChild<QWidget*>("inspector.kindTile")->property("symbol").toString(),
              symbolName(K::readCharacteristic));
    EXPECT_EQ(panel->deleteButton()->toolTip(), "Delete");
    EXPECT_EQ(panel->deleteButton()->property("symbol").toString(), "trash");
    // Clearing the label stores an empty label in one commit; the placeholder shows.
    panel->labelField()->setFocus();
    // Selecting everything first makes the Backspace a single text change, hence one undo step.
    // Removing the letters one by one would commit once per key.
    panel->labelField()->selectAll();
    QTest::keyClick(panel->labelField(), Qt::Key_Backspace);
    EXPECT_EQ(live().label, "");
    EXPECT_EQ(undoSteps(), 1);
}

// What a screen reader reads of the panel: every control Tab reaches is named (a field by its
// caption, which is its label; a symbol-only button by its tool tip) and described by its tool tip
// where it has one, for a step of every kind.
TEST_F(InspectorPanel, EveryControlHasANameAndItsToolTipAsDescription) {
    for (const K kind : allCases<K>()) {
        SCOPED_TRACE(toRaw(kind).toStdString());
        load({kind});
        select(0);
        // Offenders are collected and compared as one joined string, so a failure lists all of
        // them for that kind instead of stopping at the first.
        QStringList unnamed, undescribed;
        for (QWidget* w : panel->findChildren<QWidget*>()) {
            // Skips what Tab can't stop at: widgets without tab focus, hidden ones, and those that
            // hand their focus to a proxy. isVisibleTo still counts controls that are merely
            // scrolled out of view.
            if (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(panel) || w->focusProxy()) continue;
            QAccessibleInterface* item = QAccessible::queryAccessibleInterface(w);
            ASSERT_NE(item, nullptr);
            const QString what = QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName();
            if (item->text(QAccessible::Name).trimmed().isEmpty()) unnamed << what;
            if (!w->toolTip().isEmpty() && item->text(QAccessible::Description).isEmpty()) undescribed << what;
        }
        EXPECT_EQ(unnamed.join(QStringLiteral(", ")), QString());
        EXPECT_EQ(undescribed.join(QStringLiteral(", ")), QString());
    }

    // A field's caption is its label.
    load({K::delay});
    select(0);
    auto* caption = panel->findChild<QLabel*>(QStringLiteral("caption.delaySec"));
    ASSERT_NE(caption, nullptr);
    // The buddy is what ties a caption to its field, and the field's accessible name must be the
    // caption's text.
    ASSERT_NE(caption->buddy(), nullptr);
    EXPECT_EQ(caption->buddy()->objectName(), QStringLiteral("field.delaySec"));
    EXPECT_EQ(caption->buddy()->accessibleName(), caption->text());
}

TEST_F(InspectorPanel, KindsWithoutSettingsShowOnlyTheirLine) {
    for (K kind : {K::start, K::end, K::stopScan, K::endless}) {
        load({kind});
        select(0);
        // The explanatory line is itself the one row, so a count of 1 means that no setting is
        // offered beside it.
        ASSERT_EQ(panel->rowViews().size(), 1) << toRaw(kind).toStdString();
        EXPECT_EQ(text("help.noParameters"), "This step has no parameters.");
    }
}

TEST_F(InspectorPanel, TypingIntoTheLabelKeepsTheFieldFocusAndCursor) {
    load({K::delay, K::connect});
    select(0);
    QLineEdit* field = panel->labelField();
    // Taken after the selection has built the column, so only rebuilds caused by the typing would
    // show.
    const int rebuilds = panel->rebuildCount();
    field->setFocus();
    field->setCursorPosition(2); // "De|lay"
    QTest::keyClicks(field, "xyz");
    processEvents();
    EXPECT_EQ(live().label, "Dexyzlay");
    // Each key is its own commit: x, y and z make three undo steps, and the cursor moves from 2 to
    // 5. A rebuild in between would replace the field and lose both focus and cursor.
    EXPECT_EQ(undoSteps(), 3);
    EXPECT_EQ(panel->labelField(), field);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->cursorPosition(), 5);
    EXPECT_EQ(panel->rebuildCount(), rebuilds);
    // Changes made elsewhere (another editor of the same node) reach the same field.
    scope().write([](C& c) { c.label = "Pause"; });
    processEvents();
    EXPECT_EQ(panel->labelField(), field);
    EXPECT_EQ(field->text(), "Pause");
    EXPECT_EQ(panel->rebuildCount(), rebuilds);
    // Another node rebuilds the column.
    select(1);
    EXPECT_EQ(panel->labelField()->text(), "Connect");
    EXPECT_GT(panel->rebuildCount(), rebuilds);
}

// A click anywhere in a field's drawn box, however near its edge, focuses the field through the
// window as a person clicks, and the key typed next reaches the node.
TEST_F(InspectorPanel, AClickAnywhereInAFieldsDrawnBoxFocusesItForTheKeysThatFollow) {
    load({K::appendCSV, K::log});
    // One row per field to click. The member pointer lets the same loop read back whichever config
    // value that field edits.
    struct Field {
        int node;
        const char* name; // empty: the node's label
        QString C::*member;
    };
    const Field fields[] = {{0, "", &C::label},
                            {0, "field.csvColumns", &C::csvColumns},
                            {0, "field.comment", &C::comment},
                            {1, "field.logMessage", &C::logMessage}};
    for (const Field& f : fields) {
        select(f.node);
        QWidget* field = *f.name ? panel->findChild<QWidget*>(QString::fromLatin1(f.name)) : panel->labelField();
        ASSERT_NE(field, nullptr) << f.name;
        QWidget* box = field->parentWidget();
        // A click is delivered at window coordinates, so the box must be scrolled into view or the
        // click would land on something else.
        panel->scrollArea()->ensureWidgetVisible(box);
        processEvents();
        // If the field filled its box, the edge points would hit the field itself and prove
        // nothing about the padding.
        ASSERT_NE(field->geometry(), box->rect()) << f.name; // the box is padded around the field
        const QRect r = box->rect();
        // The centre, one pixel inside each side, and two opposite corners three pixels in.
        // QRect's right() is the last column inside, so for a box 100 wide starting at 0 it is 99
        // and the point is 98.
        const QPoint points[] = {r.center(),
                                 {r.left() + 1, r.center().y()},
                                 {r.right() - 1, r.center().y()},
                                 {r.center().x(), r.top() + 1},
                                 {r.center().x(), r.bottom() - 1},
                                 {r.left() + 3, r.top() + 3},
                                 {r.right() - 3, r.bottom() - 3}};
        for (const QPoint& p : points) {
            // Takes the focus away before each click; otherwise the field would still hold it from
            // the previous point and the check would pass without the click working.
            elsewhere->setFocus();
            processEvents();
            // Counts the letter instead of comparing the text: the click also moves the cursor, so
            // where the x lands varies, and earlier rounds have left theirs behind.
            const qsizetype typed = (live(f.node).*f.member).count(QLatin1Char('x'));
            // Goes to the native window so that Qt itself finds the widget under the point. Sent
            // to a widget directly, the event would reach it wherever it lay.
            QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, box->mapTo(window.get(), p));
            processEvents();
            EXPECT_TRUE(field->hasFocus()) << f.name << " at " << p.x() << "," << p.y() << " of " << r.width() << "x"
                                           << r.height();
            // Also sent to the window, so the key reaches whichever widget really has the focus.
            QTest::keyClick(window->windowHandle(), Qt::Key_X);
            processEvents();
            EXPECT_EQ((live(f.node).*f.member).count(QLatin1Char('x')), typed + 1) << f.name << " at " << p.x() << ","
                                                                                  << p.y();
        }
    }
}

TEST_F(InspectorPanel, DeleteRemovesTheWholeSelection) {
    load({K::delay, K::log, K::end});
    WorkflowDocument doc = bloc->document.value();
    // The edge joins nodes 1 and 2 and doesn't touch node 0. If it disappears, it was deleted as
    // part of the selection and not along with a removed node.
    const WorkflowEdge edge{QUuid::createUuid(), node(1).id, HandlePosition::right, node(2).id, HandlePosition::left};
    doc.edges.append(edge);
    bloc->load(doc);
    // The node shown, and an edge elsewhere selected beside it.
    select(0);
    bloc->toggleEdgeSelection(edge.id);
    processEvents();
    ASSERT_TRUE(panel->deleteButton()->isVisible());
    panel->deleteButton()->click();
    processEvents();
    EXPECT_EQ(bloc->document.value().nodes.size(), 2);
    EXPECT_TRUE(bloc->document.value().edges.isEmpty());
    // Removing the node and the edge together must be one step, so a single undo brings both back.
    EXPECT_EQ(undoSteps(), 1);
    EXPECT_TRUE(showsEmptyState());
    EXPECT_FALSE(panel->deleteButton()->isVisible());
}

TEST_F(InspectorPanel, TheLockDisablesAndDimsTheColumnButNotTheEmptyState) {
    load({K::delay});
    select(0);
    panel->setLocked(true);
    processEvents();
    EXPECT_FALSE(panel->nodeColumn()->isEnabled());
    EXPECT_FALSE(panel->labelField()->isEnabled());
    EXPECT_TRUE(panel->scrollArea()->isEnabled()); // it still scrolls
    EXPECT_TRUE(panel->scrollArea()->verticalScrollBar()->isEnabled());
    // The cast gives null both when there is no effect and when it is of another type, so the
    // assertion covers both before the opacity is read.
    auto* dim = qobject_cast<QGraphicsOpacityEffect*>(panel->nodeColumn()->graphicsEffect());
    ASSERT_NE(dim, nullptr);
    EXPECT_DOUBLE_EQ(dim->opacity(), 0.55);
    EXPECT_FALSE(panel->deleteButton()->isEnabled());
    EXPECT_TRUE(panel->headerCaption()->isEnabled());
    EXPECT_EQ(panel->headerCaption()->graphicsEffect(), nullptr);
    // click() on a disabled button does nothing, so the node must survive.
    panel->deleteButton()->click();
    EXPECT_EQ(bloc->document.value().nodes.size(), 1);

    // A rebuild under the lock stays locked.
    load({K::connect});
    select(0);
    EXPECT_FALSE(panel->labelField()->isEnabled());
    // The lock is still on here: the empty state stays enabled and undimmed because only the
    // node's column is locked.
    bloc->clearSelection();
    processEvents();
    EXPECT_TRUE(panel->emptyState()->isEnabled());
    EXPECT_EQ(panel->emptyState()->graphicsEffect(), nullptr);

    panel->setLocked(false);
    select(0);
    EXPECT_TRUE(panel->labelField()->isEnabled());
    EXPECT_EQ(panel->nodeColumn()->graphicsEffect(), nullptr);
}

TEST_F(InspectorPanel, PickedCoordinatesUseTheClampedPrecision) {
    struct Case {
        std::int64_t precision;
        const char* latitude;
        const char* longitude;
    };
    // Precision is held between 0 and 10 decimals: -2 gives the same "49" as 0, and 15 gives ten
    // places, 48.8566123400. Values are rounded and padded with zeros, as in 2.352220 for 6.
    for (const Case& c : {Case{4, "48.8566", "2.3522"}, Case{0, "49", "2"}, Case{15, "48.8566123400", "2.3522200000"},
                          Case{-2, "49", "2"}, Case{6, "48.856612", "2.352220"}}) {
        load({K::gps});
        scope().write([&](C& config) { config.gpsPrecision = c.precision; });
        panel->openMapPicker(node(0).id);
        EXPECT_TRUE(panel->showMapPicker());
        panel->applyPickedCoordinate({48.85661234, 2.35222});
        EXPECT_FALSE(panel->showMapPicker());
        EXPECT_EQ(live().gpsManualLatitude, QString::fromLatin1(c.latitude)) << c.precision;
        EXPECT_EQ(live().gpsManualLongitude, QString::fromLatin1(c.longitude)) << c.precision;
        EXPECT_EQ(panel->mapPickerNodeId(), node(0).id); // kept for the next pick
    }
    // Decimal points whatever the user's locale.
    ScopedLocale comma(QLocale(QLocale::German, QLocale::Germany));
    // Called on a bare config, without a panel or document. With two decimals, -33.8688 rounds to
    // -33.87 and 151.2093 to 151.21.
    WorkflowStepConfig config(K::gps);
    config.gpsPrecision = 2;
    WorkflowInspectorView::writeManualCoordinate({-33.8688, 151.2093}, config);
    EXPECT_EQ(config.gpsManualLatitude, "-33.87");
    EXPECT_EQ(config.gpsManualLongitude, "151.21");
}

TEST_F(InspectorPanel, APickForAGoneNodeClosesTheSheetAndWritesNothing) {
    load({K::gps, K::log});
    panel->openMapPicker(node(0).id);
    bloc->selectNode(node(0).id);
    bloc->deleteSelection();
    // Taken after the deletion, so the comparison covers only what the pick does, and the
    // deletion's own undo step isn't counted.
    const WorkflowDocument before = bloc->document.value();
    const qsizetype steps = undoSteps();
    panel->applyPickedCoordinate({1, 2});
    EXPECT_FALSE(panel->showMapPicker());
    EXPECT_EQ(bloc->document.value(), before);
    EXPECT_EQ(undoSteps(), steps);
    // Cancel writes nothing either.
    panel->openMapPicker(node(0).id);
    // Index 0 now names the log step, which moved up when the GPS step was deleted.
    panel->cancelMapPicker();
    EXPECT_FALSE(panel->showMapPicker());
    EXPECT_EQ(undoSteps(), steps);
}

TEST_F(InspectorPanel, TheMapStartsAtTheManualCoordinateWhenItReads) {
    struct Case {
        const char* latitude;
        const char* longitude;
        GPSCoordinate start;
    };
    const GPSCoordinate fallback = WorkflowInspectorView::defaultMapCentre;
    // Surrounding spaces are ignored. A placeholder, a latitude beyond 90, a decimal comma or
    // empty text each send the map to the fallback, and one unreadable half is enough: "${lat}"
    // discards the valid 2.3522 too.
    for (const Case& c : {Case{" 48.8566 ", "2.3522", {48.8566, 2.3522}}, Case{"${lat}", "2.3522", fallback},
                          Case{"91", "0", fallback}, Case{"48,85", "2", fallback}, Case{"", "", fallback}}) {
        load({K::gps});
        scope().write([&](C& config) {
            config.gpsManualLatitude = QString::fromLatin1(c.latitude);
            config.gpsManualLongitude = QString::fromLatin1(c.longitude);
        });
        processEvents();
        panel->openMapPicker(node(0).id);
        EXPECT_EQ(panel->mapPickerInitialCoordinate(), c.start) << c.latitude;
    }
    // The extra parentheses keep the macro from splitting the braced value at its comma.
    EXPECT_EQ(fallback, (GPSCoordinate{37.7749, -122.4194}));
}

TEST_F(InspectorPanel, SheetsAreWindowModalDialogsWithTheirContents) {
    // The panel takes its services when it is constructed, so the old one is dropped, the
    // factories are filled in, and SetUp builds a new one.
    window.reset();
    QList<LocationPrimerReason> given;
    int allows = 0;
    services.makeLocationPrimer = [&](std::function<void()> onAllow, std::function<void()>, QList<LocationPrimerReason> r) {
        given = r;
        auto* allow = new QPushButton("Allow");
        // onAllow is copied because the click comes after the factory has returned. The counter is
        // a local of the test, which outlives the sheet, so a reference will do.
        QObject::connect(allow, &QPushButton::clicked, [onAllow, &allows] {
            ++allows;
            onAllow();
        });
        return allow;
    };
    services.makeMapPicker = [](GPSCoordinate, std::function<void()>, std::function<void(GPSCoordinate)> onPick) {
        auto* pick = new QPushButton("Pick");
        QObject::connect(pick, &QPushButton::clicked, [onPick] { onPick({10, 20}); });
        return pick;
    };
    SetUp();
    load({K::gps});
    select(0);
    panel->openLocationPrimer();
    ASSERT_NE(panel->sheet(), nullptr);
    EXPECT_EQ(panel->sheet()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(given, WorkflowInspectorView::primerReasons());
    ASSERT_EQ(given.size(), 3);
    EXPECT_EQ(given[2].text, "Used only while a GPS step runs \u2014 nothing leaves your computer unless you add an HTTP / file step");
    panel->sheet()->findChild<QPushButton*>()->click();
    // The sheet's closing is finished by queued events; after them the panel must report no sheet
    // at all.
    processEvents();
    EXPECT_EQ(allows, 1);
    EXPECT_FALSE(panel->showLocationPrimer());
    EXPECT_EQ(panel->sheet(), nullptr);

    panel->openMapPicker(node(0).id);
    ASSERT_NE(panel->sheet(), nullptr);
    panel->sheet()->findChild<QPushButton*>()->click();
    processEvents();
    // The step's precision was left at its default, so 10 is written with six decimals.
    EXPECT_EQ(live().gpsManualLatitude, "10.000000");
    // Closing by the platform resets the flag.
    panel->openMapPicker(node(0).id);
    panel->sheet()->reject();
    processEvents();
    EXPECT_FALSE(panel->showMapPicker());
}

TEST_F(InspectorPanel, TheStructureDecidesBetweenRebuildingAndRefreshing) {
    load({K::gps, K::log});
    select(0);
    const int built = panel->rebuildCount();
    scope().write([](C& c) { c.gpsOutputName = "here"; });
    processEvents();
    EXPECT_EQ(panel->rebuildCount(), built); // a value: refreshed in place
    panel->setGpsTesting(true);
    // Checked without running events first: changing the flag rebuilds the column at once.
    EXPECT_EQ(panel->rebuildCount(), built + 1); // the test flag decides rows
    scope().write([](C& c) { c.commentImages.append("ostrel-asset:a.jpg"); });
    processEvents();
    EXPECT_EQ(panel->rebuildCount(), built + 2); // so does the image count
    panel->setGpsTesting(false);
    select(1);
    // Two more rebuilds since the last check: one for switching the test flag off, one for showing
    // another node.
    EXPECT_EQ(panel->rebuildCount(), built + 4);
}


// A panel shown as its own window and destroyed while a number is being typed: the field loses
// its focus inside the panel's teardown. The typed text is dropped, and nothing reaches the half
// destroyed panel (before, the commit came back to it as a document change and it rebuilt its
// column there).
TEST_F(InspectorPanel, APanelClosedWhileANumberIsTypedLeavesTheNodeAsItWas) {
    struct Case {
        K kind;
        const char* field;
        // Prepares the step before it is loaded; an empty function means the step is used as
        // created.
        std::function<void(C&)> setUp;
    };
    const std::vector<Case> cases{
        {K::delay, "field.delaySec", {}},
        {K::writeCharacteristic, "field.writeChunkSize", {}},
        {K::startScan, "field.scanTimeoutSec", [](C& c) { c.scanTimeoutSec = 10; }},
    };
    for (const Case& c : cases) {
        load({c.kind});
        if (c.setUp) {
            WorkflowDocument doc = bloc->document.value();
            c.setUp(doc.nodes[0].config.edit());
            // Loading the changed document leaves no undo step, which the final count of 0 relies
            // on.
            bloc->load(doc);
        }
        const WorkflowDocument before = bloc->document.value();
        // Has no parent, so it is a window of its own, next to the fixture's panel on the same
        // bloc, and the test must delete it itself.
        auto* own = new WorkflowInspectorView(bloc, nullptr, nullptr, services);
        own->resize(500, 700);
        own->show();
        QApplication::setActiveWindow(own);
        select(0);
        auto* field = own->findChild<QLineEdit*>(QString::fromLatin1(c.field));
        ASSERT_TRUE(field) << c.field;
        field->setFocus();
        processEvents();
        // Without focus there would be none to lose during the teardown, and the test would pass
        // without exercising it.
        ASSERT_TRUE(field->hasFocus()) << c.field;
        field->selectAll();
        QTest::keyClicks(field, "42");
        // Deleted directly and not through deleteLater, so the field loses its focus inside the
        // destructor with "42" typed but not committed.
        delete own;
        // Lets anything the teardown may have queued run before the document is compared.
        processEvents();
        EXPECT_EQ(bloc->document.value(), before) << c.field;
        EXPECT_EQ(undoSteps(), 0) << c.field;
    }
}

} // namespace
