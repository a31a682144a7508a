// Selecting on the canvas: group frames, renaming groups in place, and the marquee, including a
// marquee whose release never comes.

#include "CanvasFixture.h"

#include <QMenu>
#include <QTest>

namespace ostrel::test {
namespace {

// Two groups side by side and one loose node; `ab` is named, `cd` is not.
class CanvasGroups : public CanvasFixture {
public:
    // The base set-up runs first, so that load() acts on a finished fixture. The nodes, edge and
    // groups below exist by then, since default member initialisers run with the constructor.
    void SetUp() override {
        CanvasFixture::SetUp();
        load(WorkflowDocument{{a, b, c, d, loose}, {edge}, {ab, cd}});
    }

    // Looks the rectangle up in the scene at the moment of the call, so a test asks again after a
    // rename instead of keeping an old one. An unknown id gives a null rectangle, whose centre is
    // (0, 0).
    QRectF chipOf(const QUuid& group) {
        for (const auto& g : canvas->scene().frame().groups())
            if (g.id == group) return g.chipRect;
        return {};
    }
    // Reads the document held by the bloc, not the open field, so text that is still being typed
    // does not show here. The fallback text keeps a missing group apart from one whose label is
    // empty.
    QString labelOf(const QUuid& group) const {
        for (const auto& g : bloc->document.value().groups)
            if (g.id == group) return g.label;
        return QStringLiteral("<gone>");
    }
    // Types into the open rename field as a user would.
    void type(const QString& text) {
        GroupLabelField* field = canvas->tools().groupRename.groupLabelField();
        // With the old name selected, the typed keys replace it instead of being added to it.
        field->selectAll();
        QTest::keyClicks(field, text);
    }
    // The focus arrives on a later turn of the event loop, hence the wait. ASSERT_TRUE returns
    // from the function it stands in, so this helper has to be void.
    void focusTheField() {
        ASSERT_TRUE(waitUntil([&] { return canvas->tools().groupRename.groupLabelField()->hasFocus(); }));
    }

    // Members are initialised in the order of their declaration, so the nodes must stand before
    // the edge and the groups that take their ids.
    WorkflowNode a = makeNode(K::log, {100, 100});
    WorkflowNode b = makeNode(K::log, {400, 100});
    WorkflowNode c = makeNode(K::log, {100, 400});
    WorkflowNode d = makeNode(K::log, {400, 400});
    WorkflowNode loose = makeNode(K::log, {800, 100});
    WorkflowEdge edge = makeEdge(b, loose);
    // The null id names no node of the document; with it a test can tell whether a frame click
    // filters the member ids.
    WorkflowGroup ab = makeGroup({a.id, b.id, QUuid()}, QStringLiteral("Sensors"));
    WorkflowGroup cd = makeGroup({c.id, d.id});
};

// ---- Group clicks --------------------------------------------------------------------------------

TEST_F(CanvasGroups, ClickingInsideAFrameSelectsItsMembersAndShiftAddsThem) {
    // An edge is selected beforehand, so the empty edge selection below shows that the frame click
    // replaced what was there.
    bloc->selectEdge(edge.id);
    click({350, 150}); // between a and b, inside the frame
    EXPECT_EQ(selectedNodes(), ab.nodeIds) << "member ids are passed on as they are";
    EXPECT_TRUE(selectedEdges().isEmpty());

    // The value stays in force for the clicks that follow, which is why it is set back before the
    // last one.
    modifiers = Qt::ShiftModifier;
    click({350, 450});
    // Adding two QSets gives their union: three ids from ab, the null one included, and two from
    // cd make five.
    EXPECT_EQ(selectedNodes(), ab.nodeIds + cd.nodeIds);

    modifiers = Qt::NoModifier;
    click({150, 150}); // a card inside the group: the card, not the group
    EXPECT_EQ(selectedNodes(), QSet<QUuid>{a.id});
}

TEST_F(CanvasGroups, ALockedCanvasIgnoresFrameClicksAndHidesEmptyChips) {
    // With another node selected first, a click that selects the group and one that clears the
    // selection would both be noticed.
    bloc->selectNodes({loose.id});
    canvas->setManualLock(true);
    click({350, 150});
    EXPECT_EQ(selectedNodes(), QSet<QUuid>{loose.id}) << "the frame takes the click and does nothing";
    // Index 1 is cd, the group without a label.
    EXPECT_EQ(canvas->scene().frame().groups()[1].chip, std::nullopt);
    // ab has a label and so keeps a chip to aim at; on an unlocked canvas this double click would
    // open the field.
    doubleClick(chipOf(ab.id).center());
    EXPECT_EQ(canvas->tools().groupRename.editingGroupId(), std::nullopt);
}

// ---- Renaming ------------------------------------------------------------------------------------

TEST_F(CanvasGroups, DoubleClickOpensAFieldThatTakesFocusOnTheNextTurn) {
    doubleClick(chipOf(ab.id).center());
    ASSERT_EQ(canvas->tools().groupRename.editingGroupId(), ab.id);
    GroupLabelField* field = canvas->tools().groupRename.groupLabelField();
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(field->text(), "Sensors");
    focusTheField();
    // The field lies over the chip, its font scaled by the zoom.
    const QRectF chip = chipOf(ab.id);
    EXPECT_TRUE(QRectF(field->geometry()).intersects(QRectF(at(chip.topLeft()), chip.size())));
    EXPECT_EQ(field->font().pixelSize(), 10);

    // Only the outer whitespace is trimmed on commit; the space between the two words stays.
    type(QStringLiteral("  Door sensors \t"));
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_EQ(labelOf(ab.id), "Door sensors");
    EXPECT_EQ(canvas->tools().groupRename.editingGroupId(), std::nullopt);
    EXPECT_FALSE(field->isVisible());
    // Return commits and so does a loss of focus, which hiding the field can cause, so one rename
    // could otherwise be recorded twice.
    EXPECT_EQ(bloc->past().size(), 1) << "one undo step, not one per commit path";
}

// A view closed while a name is being edited (here one shown as a window of its own) ends the
// edit without committing it: the field losing its focus as the view goes must not reach the view.
TEST_F(CanvasGroups, AViewClosedWhileANameIsEditedLeavesTheNameAsItWas) {
    // Created with new because the test destroys the view itself, while its field still has the
    // focus.
    auto* own = new WorkflowCanvasView({bloc, nullptr, nullptr, nullptr});
    own->resize(800, 600);
    own->show();
    // A field gets the keyboard focus only in the active window, so the new window is activated
    // before the rename begins.
    QApplication::setActiveWindow(own);
    settle();
    own->tools().groupRename.beginGroupRename(ab.id);
    ASSERT_TRUE(waitUntil([&] { return own->tools().groupRename.groupLabelField()->hasFocus(); }));
    own->tools().groupRename.groupLabelField()->selectAll();
    QTest::keyClicks(own->tools().groupRename.groupLabelField(), QStringLiteral("Typed, never committed"));
    delete own;
    // Runs events the deletion may have left in the queue, so that a late commit would still show
    // in the checks below.
    settle();
    EXPECT_EQ(labelOf(ab.id), "Sensors");
    EXPECT_TRUE(bloc->past().isEmpty());
}

TEST_F(CanvasGroups, TheFieldFollowsTheZoom) {
    canvas->setZoom(2.0);
    doubleClick(chipOf(cd.id).center());
    focusTheField();
    // The field's font has 10 pixels at the normal zoom, so at zoom 2 it has 10 * 2 = 20.
    EXPECT_EQ(canvas->tools().groupRename.groupLabelField()->font().pixelSize(), 20);
    EXPECT_NEAR(canvas->tools().groupRename.groupLabelField()->width(), groupFieldWidth * 2, 1);
}

TEST_F(CanvasGroups, LosingFocusCommitsOnceAndTheSameNameRecordsNothing) {
    doubleClick(chipOf(cd.id).center());
    focusTheField();
    type(QStringLiteral("Actuators"));
    // Moves the focus to another widget without any key, so the commit can come from the loss of
    // focus alone.
    elsewhere->setFocus();
    settle();
    EXPECT_EQ(labelOf(cd.id), "Actuators");
    EXPECT_EQ(bloc->past().size(), 1);

    doubleClick(chipOf(cd.id).center());
    focusTheField();
    // The two trailing spaces are trimmed, which leaves the name already stored, so the count of
    // undo steps stays at 1.
    type(QStringLiteral("Actuators  "));
    click({900, 700}); // a click on empty canvas ends the editing
    EXPECT_EQ(canvas->tools().groupRename.editingGroupId(), std::nullopt);
    EXPECT_EQ(bloc->past().size(), 1) << "the same name after trimming is no edit";
}

TEST_F(CanvasGroups, DoubleClickingAnotherChipCommitsTheOpenRenameFirst) {
    doubleClick(chipOf(ab.id).center());
    focusTheField();
    type(QStringLiteral("Inputs"));
    // The other group's chip, while the field still has focus.
    doubleClick(chipOf(cd.id).center());
    EXPECT_EQ(labelOf(ab.id), "Inputs") << "the text typed into the first field is kept";
    EXPECT_EQ(canvas->tools().groupRename.editingGroupId(), cd.id);
    // cd has no label, so its field starts empty; "Inputs" here would mean that the text of the
    // first rename was carried over.
    EXPECT_EQ(canvas->tools().groupRename.groupLabelField()->text(), "");
    focusTheField();
    type(QStringLiteral("Outputs"));
    QTest::keyClick(canvas->tools().groupRename.groupLabelField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(labelOf(cd.id), "Outputs");
    EXPECT_EQ(labelOf(ab.id), "Inputs");
    // Two groups were renamed, each in a step of its own, so each can be undone separately.
    EXPECT_EQ(bloc->past().size(), 2);
}

TEST_F(CanvasGroups, EdgeClicksLeaveTheFieldFocused) {
    doubleClick(chipOf(ab.id).center());
    focusTheField();
    // Cards are 200 points wide, so b ends at x = 600 and the loose node starts at 800; both lie
    // at the same height, and 100 points from the handle is halfway along the edge.
    click(handlePoint(b, H::right) + QPointF(100, 0)); // on the edge to the loose node
    EXPECT_EQ(selectedEdges(), QSet<QUuid>{edge.id});
    EXPECT_EQ(canvas->tools().groupRename.editingGroupId(), ab.id);
    // Unlike a click on empty canvas, which ends the editing, an edge click changes the selection
    // and leaves the rename open.
    EXPECT_TRUE(canvas->tools().groupRename.groupLabelField()->hasFocus());
}

// ---- Marquee -------------------------------------------------------------------------------------

class CanvasMarquee : public CanvasFixture {
public:
    void SetUp() override {
        CanvasFixture::SetUp();
        load(WorkflowDocument{{small, right, below}, {e}, {}});
    }
    // Close to the origin, so that bands of a few points from (0, 0) can either reach this card or
    // miss it.
    WorkflowNode small = makeNode(K::start, {5, 5});
    WorkflowNode right = makeNode(K::log, {600, 100});
    WorkflowNode below = makeNode(K::log, {100, 400});
    WorkflowEdge e = makeEdge(small, right);
};

TEST_F(CanvasMarquee, AShortDragIsAClickAndDrawsNoBand) {
    bloc->selectNodes({right.id});
    press({300, 300});
    // A move of 3 points still counts as a click; the next test moves 10 points along both axes
    // and gets a band.
    moveTo({303, 300});
    EXPECT_FALSE(canvas->tools().marquee.marquee());
    release({303, 300});
    settle();
    EXPECT_TRUE(selectedNodes().isEmpty()) << "it clears like a click";

    bloc->selectNodes({right.id});
    modifiers = Qt::ShiftModifier;
    drag({300, 300}, {302, 301});
    // With Shift, a short drag on empty canvas keeps the selection that the plain one above
    // cleared.
    EXPECT_EQ(selectedNodes(), QSet<QUuid>{right.id});
}

TEST_F(CanvasMarquee, TheSelectionFollowsTheBandLive) {
    press({0, 0});
    moveTo({10, 10});
    settle();
    ASSERT_TRUE(canvas->tools().marquee.marquee());
    EXPECT_EQ(selectedNodes(), QSet<QUuid>{small.id});
    moveTo({2, 2});
    settle();
    EXPECT_TRUE(selectedNodes().isEmpty()) << "the 2 x 2 band no longer touches the card at (5, 5)";
    moveTo({650, 450});
    settle();
    EXPECT_EQ(selectedNodes(), (QSet<QUuid>{small.id, right.id, below.id}));
    release({650, 450});
    settle();
    EXPECT_FALSE(canvas->tools().marquee.marquee());
    EXPECT_EQ(selectedNodes(), (QSet<QUuid>{small.id, right.id, below.id}));
}

TEST_F(CanvasMarquee, MirroredDragsSelectAlikeAndABandThatOnlyTouchesStillSelects) {
    drag({700, 500}, {250, 150});
    EXPECT_EQ(selectedNodes(), (QSet<QUuid>{right.id, below.id}));
    // Both drags expect the same two nodes, so without clearing in between a second drag that did
    // nothing would pass.
    bloc->clearSelection();
    drag({250, 150}, {700, 500});
    EXPECT_EQ(selectedNodes(), (QSet<QUuid>{right.id, below.id}));
    // A flat band along the top edge of the card at (600, 100).
    drag({560, 100}, {620, 100});
    // QRectF::intersects reports no overlap for a rectangle without height, so a band like this
    // one is selected by touch, not by area.
    EXPECT_EQ(selectedNodes(), QSet<QUuid>{right.id});
}

TEST_F(CanvasMarquee, ShiftAtTheStartExtendsTheSelectionThatExistedThen) {
    bloc->selectNodes({small.id, right.id});
    modifiers = Qt::ShiftModifier;
    press({50, 350});
    moveTo({150, 450});
    modifiers = Qt::NoModifier; // changing Shift during the drag has no effect
    // Another move after Shift is let go makes the band work out its selection again, now with a
    // different modifier than at the press.
    moveTo({160, 460});
    release({160, 460});
    settle();
    EXPECT_EQ(selectedNodes(), (QSet<QUuid>{small.id, right.id, below.id}));

    bloc->selectNodes({small.id, right.id});
    drag({50, 350}, {160, 460});
    // The same band without Shift at the press replaces the selection instead of extending it.
    EXPECT_EQ(selectedNodes(), QSet<QUuid>{below.id});
}

TEST_F(CanvasMarquee, AnyBandClearsTheEdgesAndABandOverNothingDeselects) {
    bloc->selectNodes({right.id});
    // Toggled in after the node is selected, so that a node and an edge are both selected when the
    // band starts.
    bloc->toggleEdgeSelection(e.id);
    drag({1500, 1500}, {1600, 1600});
    EXPECT_TRUE(selectedNodes().isEmpty());
    EXPECT_TRUE(selectedEdges().isEmpty());
}

TEST_F(CanvasMarquee, NoBandStartsOnALockedCanvasOrOnACard) {
    canvas->setManualLock(true);
    drag({300, 300}, {700, 500});
    EXPECT_TRUE(selectedNodes().isEmpty());
    canvas->setManualLock(false);
    drag({650, 150}, {50, 350}); // from the card at (600, 100): a move, not a band
    EXPECT_FALSE(canvas->tools().marquee.marquee());
    EXPECT_EQ(selectedNodes().size(), 1);
}

TEST_F(CanvasMarquee, ABandWhoseReleaseNeverComesEndsAndKeepsItsSelection) {
    struct Case {
        const char* name;
        // Gets the fixture as an argument, so the lambdas in the table need no captures.
        std::function<void(CanvasMarquee&)> interrupt;
    };
    const std::vector<Case> cases{
        {"the window is deactivated",
         [](CanvasMarquee& t) {
             QApplication::setActiveWindow(nullptr);
             // The event is also handed to the canvas directly. sendEvent delivers it before
             // returning, so it may live on the stack.
             QEvent change(QEvent::ActivationChange);
             QApplication::sendEvent(t.canvas, &change);
         }},
        {"a popup opens",
         [](CanvasMarquee& t) {
             // popup() returns at once, unlike exec(), so the test can go on, let the menu open
             // and close it again.
             auto* menu = new QMenu(t.window.get());
             menu->addAction(QStringLiteral("Something"));
             menu->popup(t.window->mapToGlobal(QPoint(50, 50)));
             processEvents();
             menu->close();
             menu->deleteLater();
         }},
        {"the canvas is hidden", [](CanvasMarquee& t) { t.canvas->hide(); }},
        {"a run locks the canvas", [](CanvasMarquee& t) { t.canvas->setRunState({true, {}, {}, std::nullopt, {}}); }},
        {"the user locks the canvas", [](CanvasMarquee& t) { t.canvas->setManualLock(true); }},
        {"the button went up elsewhere",
         [](CanvasMarquee& t) { t.send(QEvent::MouseMove, {600, 600}, Qt::NoButton, Qt::NoButton); }},
    };
    for (const Case& c : cases) {
        // Each round first undoes what an earlier interruption left behind: a hidden or locked
        // canvas, a run, an inactive window.
        canvas->show();
        canvas->setManualLock(false);
        canvas->setRunState({});
        QApplication::setActiveWindow(window.get());
        bloc->clearSelection();
        settle();
        press({50, 150});
        moveTo({650, 450});
        settle();
        // Stops here if no band is open, as the interruption would then have nothing to end and
        // the checks after it would prove nothing.
        ASSERT_TRUE(canvas->tools().marquee.marquee()) << c.name;
        ASSERT_EQ(selectedNodes(), (QSet<QUuid>{right.id, below.id})) << c.name;
        c.interrupt(*this);
        settle();
        EXPECT_FALSE(canvas->tools().marquee.marquee()) << c.name << ": the band is gone";
        EXPECT_EQ(selectedNodes(), (QSet<QUuid>{right.id, below.id})) << c.name << ": its selection stays";
        // A late release changes nothing and is no click.
        release({650, 450});
        settle();
        EXPECT_EQ(selectedNodes(), (QSet<QUuid>{right.id, below.id})) << c.name;
    }
}

} // namespace
} // namespace ostrel::test
