// The node layer of the canvas: card states, handles and connections, moves, the card menu, and
// what happens to a move or a connection whose release never comes.

#include "CanvasFixture.h"

#include "ui/canvas/CanvasViewport.h"
#include "ui/canvas/WorkflowNodeCard.h"
#include "ui/kit/BrandAnimation.h"
#include "ui/kit/ToastCenter.h"
#include "workflow/model/WorkflowCanvasGeometry.h"

#include <QMenu>
#include <QPaintEvent>
#include <QTest>

#include <optional>

namespace ostrel::test {
namespace {

using HK = CanvasFrame::HitKind;

// The toast on screen now, to tell a new one from one shown earlier.
std::optional<ToastCenter::Toast> currentToast() { return ToastCenter::shared()->current(); }

// Base fixture for the canvas tests below. It makes its own bloc and stores it before
// CanvasFixture::SetUp() runs, so the base set-up already finds the bloc and pasteboard this test
// uses. The pointer helpers of CanvasFixture take points in canvas coordinates, the same ones node
// positions are given in.
class NodeLayer : public CanvasFixture {
public:
    void SetUp() override {
        // The switch is static and outlives the test. With it off, the ring has no clock behind it
        // and pictures can be compared without waiting for a phase.
        BrandAnimation::setEnabled(false);
        bloc = std::make_shared<WorkflowBloc>(rx::mainScheduler(), pasteboard);
        CanvasFixture::SetUp();
    }
    void TearDown() override {
        CanvasFixture::TearDown();
        // Turned on whatever the value was before, and after the canvas has gone. A test that
        // switches animations on itself therefore needs no clean-up of its own.
        BrandAnimation::setEnabled(true);
    }

    // A copy: the bloc hands out its document by value, gone once the expression has ended.
    std::optional<WorkflowNode> node(const QUuid& id) const {
        // The loop binds to a member of the temporary document, which keeps that document alive
        // until the loop ends. Nothing found here may be handed out by reference, so the node is
        // returned as a copy, or as nullopt for an unknown id.
        for (const auto& n : bloc->document.value().nodes)
            if (n.id == id) return n;
        return std::nullopt;
    }
    // An unknown id gives a point far outside any position used here, so a comparison fails with a
    // readable value instead of dereferencing an empty optional.
    QPointF positionOf(const QUuid& id) const {
        const auto found = node(id);
        return found ? found->position : QPointF(-1e9, -1e9);
    }
    qsizetype edgeCount() const { return bloc->document.value().edges.size(); }

    // Drags out of `from`'s handle and releases at `to`.
    void connectDrag(const WorkflowNode& from, H handle, QPointF to) {
        // The start is worked out from the node passed in, not from the bloc. After a move the
        // caller has to pass a fresh copy from node(), or the press misses the handle.
        const QPointF start = handlePoint(from, handle);
        press(start);
        // A first step of 12 across and 12 down is about 17 points, past the 10 a drag needs. The
        // drag is thus under way before the pointer jumps to its target.
        moveTo(start + QPointF(12, 12));
        moveTo(to);
        release(to);
        settle();
    }

    // Initialised with the object itself, so it exists by the time SetUp() hands it to the bloc.
    std::shared_ptr<WorkflowMemoryPasteboard> pasteboard = std::make_shared<WorkflowMemoryPasteboard>();
};

// ---- States --------------------------------------------------------------------------------------

TEST(NodeCardBorder, FailedBeforeRunningBeforeSelected) {
    struct Case {
        bool failed, running, selected;
        QColor color;
        double width;
    };
    // The first row sets all three flags and still expects the danger colour, so failure outranks
    // the rest; the third does the same for running over selected. Failed and running share the
    // width 2.2, which leaves the colour as the sole difference between them.
    const std::vector<Case> cases{
        {true, true, true, brandDanger(), 2.2},    {true, false, false, brandDanger(), 2.2},
        {false, true, true, brandWarning(), 2.2},  {false, false, true, brandCyan(), 1.6},
        {false, false, false, withOpacity(brandBorder(), 0.4), 0.6},
    };
    for (const Case& c : cases) {
        CanvasCardState state;
        state.failed = c.failed;
        state.running = c.running;
        state.selected = c.selected;
        const auto border = WorkflowNodeCardPainter::borderFor(state);
        // The flags are printed as digits on failure: 011 means not failed, running and selected.
        EXPECT_EQ(border.color, c.color) << c.failed << c.running << c.selected;
        EXPECT_DOUBLE_EQ(border.width, c.width);
    }
}

// The samples fix a cycle of 1.4: 0.6 at the start, half of that at 0.35, nothing at 0.7, full
// again at 1.4 and nothing at 2.1. No time at all gives the same value as time 0, which keeps the
// ring visible when animations are off.
TEST(NodeCardRing, PulsesBetweenSixTenthsAndNothingAndRestsAtItsStrongestWithoutAnimations) {
    EXPECT_DOUBLE_EQ(WorkflowNodeCardPainter::ringOpacity(std::nullopt), 0.6);
    EXPECT_DOUBLE_EQ(WorkflowNodeCardPainter::ringOpacity(0.0), 0.6);
    EXPECT_NEAR(WorkflowNodeCardPainter::ringOpacity(0.35), 0.3, 1e-9);
    EXPECT_NEAR(WorkflowNodeCardPainter::ringOpacity(0.7), 0.0, 1e-9);
    EXPECT_NEAR(WorkflowNodeCardPainter::ringOpacity(1.4), 0.6, 1e-9);
    EXPECT_NEAR(WorkflowNodeCardPainter::ringOpacity(2.1), 0.0, 1e-9);
    // Starts above the highest opacity, so the first sample passes. After that each sample may not
    // exceed the one before it, with 1e-12 allowed for rounding: the ring fades steadily over the
    // first half of the cycle, without a jump between the points checked above.
    double last = 1;
    for (double t = 0; t <= 0.7; t += 0.05) {
        const double o = WorkflowNodeCardPainter::ringOpacity(t);
        EXPECT_LE(o, last + 1e-12) << t;
        last = o;
    }
}

// A device of two pixels a point shows a running card's live parts (its ring's picture among
// them) as a painter scaled by two shows them on a plain image: the same pixels, both locked and not.
TEST(NodeCardRing, TwoPixelsAPointShowTheLivePartsAsAPainterScaledByTwoDoes) {
    const WorkflowNodeCardPainter cards;
    const WorkflowNode node = makeNode(K::delay, {0, 0});
    for (const bool locked : {false, true}) {
        CanvasCardState state;
        state.running = true;
        state.locked = locked;
        // Draws the live parts once. With `scaled` the painter does the doubling, otherwise the
        // image's own pixel ratio does. The shift by 20 comes after the scale, so it is 20 points
        // in both pictures and leaves room for what is drawn outside the card's corner at (0, 0).
        auto live = [&](QImage& image, bool scaled) {
            image.fill(Qt::white);
            QPainter p(&image);
            p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
            if (scaled) p.scale(2, 2);
            p.translate(20, 20);
            cards.paintLive(p, node, state, ColorScheme::light, std::nullopt);
        };
        QImage onDevice(QSize(480, 320), QImage::Format_ARGB32_Premultiplied);
        // Set before the painter begins on the image, since the painter takes its scale from it:
        // 480 by 320 pixels become 240 by 160 points.
        onDevice.setDevicePixelRatio(2);
        live(onDevice, false);
        QImage scaled(QSize(480, 320), QImage::Format_ARGB32_Premultiplied);
        live(scaled, true);
        // Back to 1, so that the two images have the same ratio as well as the same size and
        // format, and the comparison comes down to their pixels.
        onDevice.setDevicePixelRatio(1);
        EXPECT_EQ(onDevice, scaled) << "locked " << locked;
    }
}

TEST_F(NodeLayer, FlagsComeFromTheSelectionTheRunAndTheResults) {
    const WorkflowNode a = makeNode(K::log, {100, 100});
    const WorkflowNode b = makeNode(K::delay, {400, 100});
    const WorkflowNode c = makeNode(K::log, {700, 100});
    load(WorkflowDocument{{a, b, c}, {}, {}});
    bloc->selectNode(a.id);
    settle();
    WorkflowCanvasView::RunState run;
    // Each node reaches its state by another route: a is selected and active, b has an error among
    // the results, c is active and named as the failed node. Either source of failure is enough by
    // itself, and failing does not clear the running flag.
    run.activeNodeIds = {a.id, c.id};
    run.failedNodeId = c.id;
    // b's latest result is an error while the run failed at another node.
    run.nodeResults.insert(b.id, WorkflowNodeResult{WorkflowNodeResult::Kind::error(QStringLiteral("boom")), {}});
    canvas->setRunState(run);
    const auto& items = canvas->scene().frame().nodes();
    // An assertion rather than an expectation, because the lines below index into the list. The
    // items stand in document order: a, b, c.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_TRUE(items[0].state.selected && items[0].state.running && !items[0].state.failed);
    EXPECT_TRUE(items[1].state.failed && !items[1].state.running);
    EXPECT_TRUE(items[2].state.failed && items[2].state.running) << "running and failed at once";
}

// A failed card that runs carries the yellow ring outside its red border; one that does not run
// has no yellow there.
TEST_F(NodeLayer, TheRingShowsOnARunningFailedCardOnly) {
    const WorkflowNode running = makeNode(K::log, {100, 100});
    const WorkflowNode still = makeNode(K::log, {100, 300});
    load(WorkflowDocument{{running, still}, {}, {}});
    WorkflowCanvasView::RunState run;
    run.activeNodeIds = {running.id};
    // Both cards get the same error and so the same red border. What differs between them is the
    // ring, and the comparison below rests on that.
    for (const auto& n : {running, still})
        run.nodeResults.insert(n.id, WorkflowNodeResult{WorkflowNodeResult::Kind::error(QStringLiteral("x")), {}});
    canvas->setRunState(run);
    QImage image(QSize(600, 500), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    canvas->scene().paintContent(p, image.size());
    p.end();
    // 2.5 points above the top edge, away from the handles.
    auto yellowness = [&](const WorkflowNode& n) {
        // The top handle sits at the middle of the 200 point wide card, at x = 100. A sample at x
        // = 40 is 60 points away from it, well outside the handle's 22 point circle.
        const QPointF at = canvas->viewportPointOf(n.position + QPointF(40, -2.5));
        const QColor c = image.pixelColor(at.toPoint());
        // The mean of red and green less blue: 0 for any grey, 1 for pure yellow. Comparing two
        // cards in one picture leaves the background colour out of it.
        return (c.redF() + c.greenF()) / 2 - c.blueF();
    };
    EXPECT_GT(yellowness(running), yellowness(still) + 0.05);
}

// ---- Handles and connections --------------------------------------------------------------------

TEST(NodeHandleHits, FortyFourPointsIsAHitAndTheEarlierNodeWins) {
    // Every document but the empty one starts with this node, and its id is the one passed to
    // handleHit() as the node being dragged. It lies far below the others, so its own handles are
    // not what the other cases measure.
    const WorkflowNode source = makeNode(K::log, {0, 600});
    const WorkflowNode a = makeNode(K::log, {300, 300});
    const WorkflowNode start = makeNode(K::start, {700, 300});
    const QPointF top = handlePoint(a, H::top);
    const QPointF right = handlePoint(a, H::right);
    // b's bottom handle lies 30 points right of and 36 above a's top handle.
    const WorkflowNode b = makeNode(K::log, QPointF(430, 264) - QPointF(100, nodeHeight(K::log)));
    ASSERT_EQ(handlePoint(b, H::bottom), QPointF(430, 264));
    using Hit = CanvasDocumentDrawing::HandleHit;
    struct Case {
        const char* name;
        WorkflowDocument doc;
        QPointF point;
        std::optional<Hit> hit;
    };
    // The limit is inclusive: 44 hits, 44.01 does not. Within it document order decides, not
    // distance. The point (420, 270) is about 36 points from a's top handle at (400, 300) and
    // about 12 from b's at (430, 264), yet a wins when it comes first. The Start node and the
    // dragged node are tried exactly on a handle and still give nothing.
    const std::vector<Case> cases{
        {"exactly 44 above", {{source, a}, {}, {}}, top - QPointF(0, 44), Hit{a.id, H::top}},
        {"44.01 above", {{source, a}, {}, {}}, top - QPointF(0, 44.01), std::nullopt},
        {"exactly 44 right", {{source, a}, {}, {}}, right + QPointF(44, 0), Hit{a.id, H::right}},
        {"b is nearer, a comes first", {{source, a, b}, {}, {}}, {420, 270}, Hit{a.id, H::top}},
        {"in the other order b wins", {{source, b, a}, {}, {}}, {420, 270}, Hit{b.id, H::bottom}},
        {"a Start node is never a target", {{source, start}, {}, {}}, handlePoint(start, H::top), std::nullopt},
        {"the dragged node is never a target", {{source}, {}, {}}, handlePoint(source, H::top), std::nullopt},
        {"an empty document", {}, {0, 0}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CanvasDocumentDrawing(c.doc).handleHit(c.point, source.id), c.hit) << c.name;
}

TEST(NodeHandleHits, APressTriesTheTopmostCardsHandlesBeforeItsBody) {
    const WorkflowNode below = makeNode(K::log, {0, 0});
    const WorkflowNode above = makeNode(K::log, {150, 0}); // its left handle (150, 37) lies on `below`
    const auto frame = std::make_unique<CanvasFrame>(
        std::make_shared<const CanvasDocumentDrawing>(WorkflowDocument{{below, above}, {}, {}}), CanvasFrameState{});
    // Ten points from the left handle of `above` and inside the body of `below`. The handle wins
    // even though it reaches over another card.
    const auto hit = frame->hitTest({140, 37});
    EXPECT_EQ(hit.kind, HK::handle);
    EXPECT_EQ(hit.id, above.id);
    EXPECT_EQ(hit.handle, H::left);
    // 22 points out is still the circle; 22.1 is not.
    EXPECT_EQ(frame->hitTest({100, -22}).kind, HK::handle);
    // A press has to fall within 22 points of a handle, while the drop tested above reaches out to
    // 44. The two limits are separate, and changing one must not change the other.
    EXPECT_EQ(frame->hitTest({100, -22.1}).kind, HK::background);
    // The same document drawing with another frame state. The lock alone takes the handles away: a
    // point beside a card falls to the background, and one over a card falls through to the card.
    CanvasFrameState locked;
    locked.locked = true;
    const auto lockedFrame = std::make_unique<CanvasFrame>(frame->drawingPtr(), locked);
    EXPECT_EQ(lockedFrame->hitTest({100, -5}).kind, HK::background) << "a locked card has no handles";
    EXPECT_EQ(lockedFrame->hitTest({140, 37}).kind, HK::node);
}

TEST_F(NodeLayer, AConnectionDragAsksTheBlocAndShowsItsOutcome) {
    const WorkflowNode branch = makeNode(K::ifBranch, {100, 100});
    const WorkflowNode x = makeNode(K::log, {500, 40});
    const WorkflowNode y = makeNode(K::log, {500, 300});
    const WorkflowNode z = makeNode(K::log, {500, 600});
    const WorkflowNode end = makeNode(K::end, {100, 600});
    const WorkflowNode start = makeNode(K::start, {100, 900});
    load(WorkflowDocument{{branch, x, y, z, end, start}, {}, {}});

    struct Case {
        const char* name;
        WorkflowNode from;
        H handle;
        QPointF release;
        qsizetype edgesAfter;
        std::optional<QString> toast;
        QString symbol;
    };
    // The cases run in this order on one document, so the edge counts add up and a case cannot be
    // moved by itself. The first drops 30 points below the handle: outside the 22 point press
    // circle, inside the 44 point drop range. A repeated pair is refused without a word, a third
    // edge is added with a warning, and an End node is refused with a toast though z would be a
    // valid target.
    const std::vector<Case> cases{
        {"first edge", branch, H::right, handlePoint(x, H::left) + QPointF(0, 30), 1, {}, {}},
        {"same pair again", branch, H::right, handlePoint(x, H::left), 1, {}, {}},
        {"second edge", branch, H::right, handlePoint(y, H::left), 2, {}, {}},
        {"third edge warns", branch, H::right, handlePoint(z, H::left), 3,
         QStringLiteral("If only follows edges 0–1. Extra edges won't fire."), QStringLiteral("exclamationmark.bubble")},
        {"from an End node", end, H::right, handlePoint(z, H::bottom), 3,
         QStringLiteral("End nodes can't have outgoing edges."), QStringLiteral("exclamationmark.triangle.fill")},
        {"onto a Start node", y, H::bottom, handlePoint(start, H::top), 3, {}, {}},
        {"onto its own handle", y, H::bottom, handlePoint(y, H::top), 3, {}, {}},
        {"into empty canvas", y, H::bottom, {1500, 1500}, 3, {}, {}},
    };
    for (const Case& c : cases) {
        // A toast from an earlier case may still be up, so each case compares with what was there
        // before the drag instead of expecting none.
        const auto before = currentToast();
        connectDrag(c.from, c.handle, c.release);
        EXPECT_EQ(edgeCount(), c.edgesAfter) << c.name;
        EXPECT_FALSE(canvas->tools().connection.pendingConnection()) << c.name;
        const auto after = currentToast();
        if (c.toast) {
            ASSERT_TRUE(after && after != before) << c.name;
            EXPECT_EQ(after->message, *c.toast) << c.name;
            EXPECT_EQ(after->symbol, c.symbol) << c.name;
        } else {
            EXPECT_EQ(after, before) << c.name << ": no toast";
        }
    }
    // Copied out of the document before it is looked at. The edge names the left handle although
    // the drop was 30 points off it: the handle that was hit is stored, not the point of release.
    const WorkflowEdge first = bloc->document.value().edges[0];
    EXPECT_EQ(first.fromNodeId, branch.id);
    EXPECT_EQ(first.fromHandle, H::right);
    EXPECT_EQ(first.toNodeId, x.id);
    EXPECT_EQ(first.toHandle, H::left);
}

// On a scrolled or zoomed canvas a connection ends on the handle under the pointer at its release,
// as at zoom 1 unscrolled: the edge goes to the card the user dropped it on, at each view.
TEST_F(NodeLayer, AConnectionDraggedOnAScrolledZoomedCanvasEndsOnTheCardUnderThePointer) {
    const WorkflowNode from = makeNode(K::log, {800, 600});
    const WorkflowNode to = makeNode(K::log, {1100, 780});
    struct Case {
        double zoom;
        QPoint scroll;
    };
    for (const Case& c : {Case{1.0, {500, 400}}, Case{1.5, {1000, 800}}, Case{0.6, {300, 200}}, Case{2.0, {1500, 1150}}}) {
        // Loaded anew for each view, so the single edge found afterwards was made by this drag.
        load(WorkflowDocument{{from, to}, {}, {}});
        const std::string view = scrollTo(c.zoom, c.scroll);
        // Checked first, because a handle scrolled out of view would put the press or the release
        // outside the viewport, and the failure would say nothing about the mapping under test.
        for (const QPointF p : {handlePoint(from, H::right), handlePoint(to, H::left)})
            ASSERT_TRUE(viewport()->rect().contains(at(p).toPoint())) << view << "both handles in view";
        connectDrag(from, H::right, handlePoint(to, H::left));
        const QList<WorkflowEdge> edges = bloc->document.value().edges;
        ASSERT_EQ(edges.size(), 1) << view;
        EXPECT_EQ(edges[0].fromNodeId, from.id) << view;
        EXPECT_EQ(edges[0].fromHandle, H::right) << view;
        EXPECT_EQ(edges[0].toNodeId, to.id) << view;
        EXPECT_EQ(edges[0].toHandle, H::left) << view;
    }
}

TEST_F(NodeLayer, ThePreviewFollowsThePointerFromTheFirstHandleAndNeverMovesTheCard) {
    const WorkflowNode a = makeNode(K::log, {100, 100});
    load(WorkflowDocument{{a}, {}, {}});
    const QPointF bottom = handlePoint(a, H::bottom);
    press(bottom);
    // Nine points, just short of the 10 that turn a press into a drag.
    moveTo(bottom + QPointF(0, 9));
    EXPECT_FALSE(canvas->tools().connection.pendingConnection()) << "under 10 points is no drag yet";
    moveTo(bottom + QPointF(0, 40));
    moveTo({600, 500});
    ASSERT_TRUE(canvas->tools().connection.pendingConnection());
    EXPECT_EQ(canvas->tools().connection.pendingConnection()->fromNodeId, a.id);
    EXPECT_EQ(canvas->tools().connection.pendingConnection()->fromHandle, H::bottom);
    EXPECT_EQ(canvas->tools().connection.pendingConnection()->currentPoint, QPointF(600, 500));
    // A copy of the overlay, taken while the drag is still open; the release below clears the one
    // in the scene.
    const auto preview = canvas->scene().overlays().connectionPreview;
    ASSERT_TRUE(preview);
    // The line starts on the handle and not where the pointer passed the threshold. It leaves the
    // bottom handle downwards, (0, 1), and its end has the opposite direction.
    EXPECT_EQ(preview->start, bottom);
    EXPECT_EQ(preview->startDirection, QPointF(0, 1));
    EXPECT_EQ(preview->endDirection, QPointF(0, -1));
    EXPECT_EQ(positionOf(a.id), a.position);
    release({600, 500});
    settle();
    EXPECT_FALSE(canvas->scene().overlays().connectionPreview);
}

TEST_F(NodeLayer, ClicksOnCardsAndHandlesSelectAndShiftToggles) {
    const WorkflowNode a = makeNode(K::log, {100, 100});
    const WorkflowNode b = makeNode(K::log, {400, 100});
    const WorkflowEdge e = makeEdge(a, b);
    load(WorkflowDocument{{a, b}, {e}, {}});
    // An edge is selected first, to show that a plain click on a card, here on its handle, drops
    // the edge from the selection as well.
    bloc->selectEdge(e.id);
    click(handlePoint(a, H::top));
    EXPECT_EQ(selectedNodes(), QSet<QUuid>{a.id});
    EXPECT_TRUE(selectedEdges().isEmpty());
    // Held for the clicks that follow until it is set back; the later plain press would otherwise
    // toggle instead of replacing the selection.
    modifiers = Qt::ShiftModifier;
    click({450, 130});
    EXPECT_EQ(selectedNodes(), (QSet<QUuid>{a.id, b.id}));
    click({150, 130});
    EXPECT_EQ(selectedNodes(), QSet<QUuid>{b.id}) << "Shift-click on a selected card removes it";
    modifiers = Qt::NoModifier;
    // A press that wanders less than 10 points is a click.
    press({150, 130});
    // Six across and six down is about 8.5 points in a straight line, though 12 if added up. It
    // counts as a click, so the threshold is not the sum of the two.
    moveTo({156, 136});
    release({156, 136});
    settle();
    EXPECT_EQ(selectedNodes(), QSet<QUuid>{a.id});
    EXPECT_EQ(positionOf(a.id), a.position);
    canvas->setManualLock(true);
    click({450, 130});
    EXPECT_EQ(selectedNodes(), QSet<QUuid>{a.id}) << "a locked canvas ignores card clicks";
}

// ---- Moves ---------------------------------------------------------------------------------------

TEST_F(NodeLayer, AMoveProposesPositionsRelativeToTheNodeAndTheSelectionMovesAsOneUndoStep) {
    const WorkflowNode a = makeNode(K::log, {100, 100});
    const WorkflowNode b = makeNode(K::log, {400, 100});
    const WorkflowNode c = makeNode(K::log, {100, 400});
    load(WorkflowDocument{{a, b, c}, {}, {}});
    bloc->selectNodes({a.id, b.id});
    const qsizetype undoBefore = bloc->past().size();
    // Pressed 30 points right of the corner, dragged by (+50, +20).
    drag(a.position + QPointF(30, 30), a.position + QPointF(80, 50));
    EXPECT_EQ(positionOf(a.id), QPointF(150, 120));
    EXPECT_EQ(positionOf(b.id), QPointF(450, 120));
    EXPECT_EQ(positionOf(c.id), c.position);
    EXPECT_EQ(bloc->past().size(), undoBefore + 1);
    // The start positions kept for a group move must be gone once it ends, or the next move would
    // begin from old ones.
    EXPECT_TRUE(bloc->groupMoveOrigins().isEmpty());
    bloc->undo();
    settle();
    EXPECT_EQ(positionOf(a.id), a.position);
    EXPECT_EQ(positionOf(b.id), b.position);

    // An unselected card is selected and moves alone.
    bloc->selectNodes({a.id, b.id});
    // c is pressed while a and b are selected. The selection changes to c before anything moves,
    // which is why a stays where the undo put it.
    drag(c.position + QPointF(20, 20), c.position + QPointF(120, 20));
    EXPECT_EQ(selectedNodes(), QSet<QUuid>{c.id});
    EXPECT_EQ(positionOf(c.id), QPointF(200, 400));
    EXPECT_EQ(positionOf(a.id), a.position);
}

TEST_F(NodeLayer, ALockedCardDoesNotMove) {
    const WorkflowNode a = makeNode(K::log, {100, 100});
    load(WorkflowDocument{{a}, {}, {}});
    WorkflowCanvasView::RunState run;
    run.inProgress = true;
    canvas->setRunState(run);
    drag({150, 130}, {450, 330});
    EXPECT_EQ(positionOf(a.id), a.position);
    EXPECT_FALSE(canvas->tools().move.isMovingNode());
    // A refused drag leaves no undo step behind, not even an empty one.
    EXPECT_TRUE(bloc->past().isEmpty());
}

TEST(NodeMoveClamp, TheSelectionStopsAsOneAtTheCanvasOrigin) {
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), far = QUuid::createUuid();
    struct Case {
        const char* name;
        QHash<QUuid, QPointF> origins;
        QPointF proposal; // for a
        QPointF expected;
    };
    // The shift is cut for the group as a whole, separately for each axis. In the fourth case a
    // asks for (-100, -200); b at x = 20 allows 20 to the left, so a ends at 280, while the 200
    // upwards just fits b. A node already at x = -50 allows no shift to the left but any to the
    // right, even if it stays outside.
    const std::vector<Case> cases{
        {"inside stays as proposed", {{a, {100, 100}}}, {60, 40}, {60, 40}},
        {"alone past the left", {{a, {100, 100}}}, {-50, 20}, {0, 20}},
        {"alone past the top", {{a, {100, 100}}}, {30, -5}, {30, 0}},
        {"a companion nearer the edge stops the group", {{a, {300, 300}}, {b, {20, 200}}}, {200, 100}, {280, 100}},
        {"a node beyond the edge from a file goes no further", {{a, {100, 100}}, {far, {-50, 10}}}, {70, 100}, {100, 100}},
        {"but may come back", {{a, {100, 100}}, {far, {-50, 10}}}, {130, 90}, {130, 90}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clampedMoveProposal(c.origins, a, c.origins.value(a), c.proposal), c.expected) << c.name;
    // Without recorded origins the node moves alone from where it was.
    EXPECT_EQ(clampedMoveProposal({}, a, {100, 100}, {-10, -10}), QPointF(0, 0));
}

TEST_F(NodeLayer, DraggingPastTheLeftEdgeStopsTheSelectionKeepingItsShapeWhileTheBlocStaysUnclamped) {
    const WorkflowNode a = makeNode(K::log, {100, 200});
    const WorkflowNode b = makeNode(K::log, {40, 500});
    load(WorkflowDocument{{a, b}, {}, {}});
    bloc->selectNodes({a.id, b.id});
    // The pointer asks for (-130, +30). b has 40 points to the left edge, so both cards move by
    // (-40, +30): the vertical part is not cut along with the horizontal one.
    drag({150, 230}, {20, 260});
    EXPECT_EQ(positionOf(b.id), QPointF(0, 530));
    EXPECT_EQ(positionOf(a.id), QPointF(60, 230)) << "the group keeps its shape";
    // The bloc's own rule takes any point.
    bloc->beginNodeDrag(a.id);
    // Called past the canvas, the bloc stores the negative point as it is. The limit at the origin
    // is therefore kept on the canvas side, and other callers of the bloc do not get it.
    bloc->dragNodes(a.id, {-500, -500});
    bloc->endNodeDrag();
    settle();
    EXPECT_EQ(positionOf(a.id), QPointF(-500, -500));
}

// A move or a connection whose release never comes ends where it was last drawn.
TEST_F(NodeLayer, AMoveOrConnectionWhoseReleaseNeverComesEndsWithoutAnEdgeOrAToast) {
    const WorkflowNode a = makeNode(K::log, {100, 100});
    const WorkflowNode b = makeNode(K::log, {500, 100});
    struct Case {
        const char* name;
        std::function<void(NodeLayer&)> interrupt;
    };
    // Each entry interrupts a drag whose button is still down. They take the fixture as an
    // argument, so the same entry serves the move and the connection below.
    const std::vector<Case> cases{
        {"the window is deactivated",
         [](NodeLayer&) {
             // Sent straight to the application object, so the test does not depend on the window
             // system really taking the focus away.
             QEvent deactivate(QEvent::ApplicationDeactivate);
             QApplication::sendEvent(qApp, &deactivate);
         }},
        {"a popup opens",
         [](NodeLayer& t) {
             auto* menu = new QMenu(t.window.get());
             menu->addAction(QStringLiteral("x"));
             menu->popup(QPoint(10, 10));
             // The popup has to be processed while it is open; closed right away, it might never
             // interrupt the drag.
             processEvents();
             menu->close();
             menu->deleteLater();
         }},
        {"the canvas is hidden", [](NodeLayer& t) { t.canvas->hide(); }},
        {"a run locks the canvas",
         [](NodeLayer& t) {
             WorkflowCanvasView::RunState run;
             run.inProgress = true;
             t.canvas->setRunState(run);
         }},
        {"the button is found up on the next move", [](NodeLayer& t) {
             // A move with no button held is the sign that the release was lost. Its point (900,
             // 900) must not be taken as a last step of the drag; the card is expected where the
             // move before it left it.
             t.send(QEvent::MouseMove, {900, 900}, Qt::NoButton, Qt::NoButton);
         }},
    };
    for (const Case& c : cases) {
        load(WorkflowDocument{{a, b}, {}, {}});
        // The round before may have left the canvas hidden or locked by a run, and either would
        // keep the next press from starting a drag.
        canvas->show();
        canvas->setRunState({});
        settle();
        const qsizetype undo = bloc->past().size();

        // A move, interrupted after two steps.
        press({150, 130});
        moveTo({180, 130});
        // The pointer has gone (60, 20) from the press, which takes a from (100, 100) to (160,
        // 120). The interruption keeps that position and closes the undo step.
        moveTo({210, 150});
        ASSERT_TRUE(canvas->tools().move.isMovingNode()) << c.name;
        c.interrupt(*this);
        settle();
        EXPECT_FALSE(canvas->tools().move.isMovingNode()) << c.name;
        EXPECT_TRUE(bloc->groupMoveOrigins().isEmpty()) << c.name;
        EXPECT_EQ(positionOf(a.id), QPointF(160, 120)) << c.name << ": where it was last drawn";
        EXPECT_EQ(bloc->past().size(), undo + 1) << c.name << ": one undo step";
        release({400, 400});
        settle();
        EXPECT_EQ(positionOf(a.id), QPointF(160, 120)) << c.name << ": a late release changes nothing";

        // A connection, interrupted over b's left handle.
        canvas->show();
        canvas->setRunState({});
        settle();
        const auto toast = currentToast();
        // Read from the bloc again: a now stands at (160, 120), and the local copy still has the
        // handle's old place.
        const QPointF from = handlePoint(*node(a.id), H::right);
        press(from);
        moveTo(from + QPointF(20, 0));
        // Over a valid target on purpose. If an interruption finished the connection as a release
        // does, an edge would appear; unlike a move, a connection is dropped.
        moveTo(handlePoint(b, H::left));
        ASSERT_TRUE(canvas->tools().connection.pendingConnection()) << c.name;
        c.interrupt(*this);
        settle();
        EXPECT_FALSE(canvas->tools().connection.pendingConnection()) << c.name;
        EXPECT_FALSE(canvas->scene().overlays().connectionPreview) << c.name;
        release(handlePoint(b, H::left));
        settle();
        EXPECT_EQ(edgeCount(), 0) << c.name;
        EXPECT_EQ(currentToast(), toast) << c.name;
    }
}

// ---- The card menu -------------------------------------------------------------------------------

class NodeMenu : public NodeLayer {
public:
    void SetUp() override {
        NodeLayer::SetUp();
        load(WorkflowDocument{{start, a, b, c}, {makeEdge(a, b)}, {group}});
    }

    // The menu's items by text: enabled or not.
    QMap<QString, bool> enablement(const QUuid& id) {
        // The menu is built but never shown, and it belongs to the caller, so the pointer deletes
        // it on return.
        std::unique_ptr<QMenu> menu(canvas->tools().menu.makeNodeMenu(id));
        QMap<QString, bool> items;
        for (QAction* action : menu->actions())
            if (!action->isSeparator()) items.insert(action->text(), action->isEnabled());
        return items;
    }
    // Triggers the action without opening the menu. A text that matches no item does nothing, so a
    // misspelt one shows up in the expectations after the call.
    void choose(const QUuid& id, const QString& text) {
        std::unique_ptr<QMenu> menu(canvas->tools().menu.makeNodeMenu(id));
        for (QAction* action : menu->actions())
            if (action->text() == text) action->trigger();
        settle();
    }
    QSet<QUuid> nodeIds() const {
        QSet<QUuid> ids;
        for (const auto& n : bloc->document.value().nodes) ids.insert(n.id);
        return ids;
    }

    WorkflowNode start = makeNode(K::start, {100, 100});
    WorkflowNode a = makeNode(K::log, {400, 100});
    WorkflowNode b = makeNode(K::log, {700, 100});
    WorkflowNode c = makeNode(K::log, {400, 400});
    WorkflowNode d = makeNode(K::log, {700, 400});
    // The second member is an id no node in the document has, so c is the one card this group
    // touches. Declared after c because members are initialised in the order they stand, and this
    // one reads c.id.
    WorkflowGroup group = makeGroup({c.id, QUuid::createUuid()});
};

TEST_F(NodeMenu, ItemsFollowTheSelectionRuleAndTheGroupsItTouches) {
    using Items = QMap<QString, bool>;
    const QString G = QStringLiteral("Group Selection"), U = QStringLiteral("Ungroup"), D = QStringLiteral("Duplicate"),
                  X = QStringLiteral("Delete");
    struct Case {
        const char* name;
        QSet<QUuid> selection;
        QUuid target;
        bool locked;
        Items items;
    };
    // A target outside the selection is judged alone, so Start cannot be grouped although two
    // other nodes are selected. One grouped card in the selection is enough to turn grouping off
    // and ungrouping on. The lock turns all four items off.
    const std::vector<Case> cases{
        {"unselected node while two others are selected", {a.id, b.id}, start.id, false,
         {{G, false}, {U, false}, {D, true}, {X, true}}},
        {"a selected pair", {a.id, b.id}, a.id, false, {{G, true}, {U, false}, {D, true}, {X, true}}},
        {"a pair of which one is grouped", {a.id, c.id}, a.id, false, {{G, false}, {U, true}, {D, true}, {X, true}}},
        {"an unselected grouped node", {}, c.id, false, {{G, false}, {U, true}, {D, true}, {X, true}}},
        {"locked", {a.id, c.id}, a.id, true, {{G, false}, {U, false}, {D, false}, {X, false}}},
    };
    for (const Case& t : cases) {
        bloc->selectNodes(t.selection);
        canvas->setManualLock(t.locked);
        settle();
        EXPECT_EQ(enablement(t.target), t.items) << t.name;
    }
}

TEST_F(NodeMenu, ActionsOnAnUnselectedNodeActOnItAloneAndOnASelectedOneOnTheSelection) {
    bloc->selectNodes({a.id, b.id});
    choose(start.id, QStringLiteral("Delete"));
    // The steps build on one document. Deleting the unselected Start node leaves the selected pair
    // untouched.
    EXPECT_EQ(nodeIds(), (QSet<QUuid>{a.id, b.id, c.id}));

    bloc->selectNodes({a.id, b.id});
    choose(a.id, QStringLiteral("Group Selection"));
    // The fixture's own group and the new one, which is added at the end.
    ASSERT_EQ(bloc->document.value().groups.size(), 2);
    EXPECT_EQ(bloc->document.value().groups.last().nodeIds, (QSet<QUuid>{a.id, b.id}));

    choose(c.id, QStringLiteral("Ungroup"));
    // Acting on an unselected card also makes it the selection, so the pair has to be selected
    // again before the next step.
    EXPECT_EQ(selectedNodes(), QSet<QUuid>{c.id});
    ASSERT_EQ(bloc->document.value().groups.size(), 1);

    bloc->selectNodes({a.id, b.id});
    choose(b.id, QStringLiteral("Delete"));
    EXPECT_EQ(nodeIds(), QSet<QUuid>{c.id});
}

TEST_F(NodeMenu, ARightClickOnACardOpensItsMenu) {
    const QPointF at = canvas->viewportPointOf({450, 130});
    QContextMenuEvent event(QContextMenuEvent::Mouse, at.toPoint(), viewport()->mapToGlobal(at.toPoint()));
    QApplication::sendEvent(viewport(), &event);
    // The menu must open without blocking the event: the test can look at it and close it only
    // once sendEvent() has returned.
    ASSERT_TRUE(waitUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // The four named items and a separator.
    EXPECT_EQ(menu->actions().size(), 5);
    menu->close();
    processEvents();
}

TEST_F(NodeMenu, DuplicateCopiesThenPastesWithTheTwoToasts) {
    // The only Start node: nothing is added.
    auto toast = currentToast();
    choose(start.id, QStringLiteral("Duplicate"));
    EXPECT_EQ(nodeIds().size(), 4);
    ASSERT_NE(currentToast(), toast);
    EXPECT_EQ(currentToast()->message, QStringLiteral("Start nodes can't be duplicated — each workflow has exactly one."));
    EXPECT_EQ(currentToast()->symbol, QStringLiteral("exclamationmark.triangle.fill"));

    // Start with two others: the two are pasted 32 points off and selected, without a toast.
    toast = currentToast();
    // Start is left out without a toast as long as something else can be copied; the toast above
    // is for a selection in which nothing is left.
    bloc->selectNodes({start.id, a.id, b.id});
    choose(a.id, QStringLiteral("Duplicate"));
    // Binding to the member keeps the whole temporary document alive to the end of the test. It is
    // a picture of the moment after the paste and would not follow later changes.
    const auto& nodes = bloc->document.value().nodes;
    ASSERT_EQ(nodes.size(), 6);
    EXPECT_EQ(selectedNodes(), (QSet<QUuid>{nodes[4].id, nodes[5].id}));
    // Pasted nodes come after the four existing ones and keep their order, so index 4 is the copy
    // of a.
    EXPECT_EQ(nodes[4].position, a.position + QPointF(32, 32));
    EXPECT_EQ(bloc->document.value().edges.size(), 2) << "the edge between them comes along";
    EXPECT_EQ(currentToast(), toast);
}

// A pasteboard that keeps nothing: the copy cannot be pasted back.
class ForgetfulPasteboard final : public WorkflowPasteboard {
public:
    std::optional<QByteArray> data(const QString&) const override { return std::nullopt; }
    // The write gives no sign of failure, so the loss first shows when the data is read back for
    // the paste.
    void clearAndSetData(const QString&, const QByteArray&) override {}
};

// Calls CanvasFixture::SetUp() directly and passes over both set-ups in between, since NodeLayer's
// would make a bloc with the working pasteboard. It has to switch animations off itself for that
// reason; the inherited TearDown() switches them on again.
class NodeMenuWithoutPasteboard : public NodeMenu {
public:
    void SetUp() override {
        BrandAnimation::setEnabled(false);
        bloc = std::make_shared<WorkflowBloc>(rx::mainScheduler(), std::make_shared<ForgetfulPasteboard>());
        CanvasFixture::SetUp();
        load(WorkflowDocument{{start, a}, {}, {}});
    }
};

TEST_F(NodeMenuWithoutPasteboard, NothingPastedSaysSo) {
    choose(a.id, QStringLiteral("Duplicate"));
    EXPECT_EQ(bloc->document.value().nodes.size(), 2);
    ASSERT_TRUE(currentToast());
    EXPECT_EQ(currentToast()->message, QStringLiteral("Nothing to duplicate."));
    EXPECT_EQ(currentToast()->symbol, QStringLiteral("doc.on.clipboard"));
}

// ---- The animation clock -------------------------------------------------------------------------

// Records the regions the viewport paints.
class PaintSpy : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        // The region is copied, as the event is gone after delivery. Returning false lets the
        // event go on to the viewport, so watching does not stop the painting.
        if (event->type() == QEvent::Paint) regions << static_cast<QPaintEvent*>(event)->region();
        return false;
    }
    QList<QRegion> regions;
};

TEST_F(NodeLayer, TheClockRunsOnlyWhileANodeRunsAndAnimationsAreOnAndRepaintsOnlyRunningCards) {
    const WorkflowNode a = makeNode(K::log, {100, 100});
    const WorkflowNode b = makeNode(K::log, {500, 300});
    load(WorkflowDocument{{a, b}, {}, {}});
    WorkflowCanvasView::RunState run;
    run.activeNodeIds = {a.id};
    canvas->setRunState(run);
    EXPECT_FALSE(canvas->scene().isAnimationClockRunning()) << "animations are off";

    BrandAnimation::setEnabled(true);
    // The run state is set once more after the switch, and the clock is expected to run from here
    // on.
    canvas->setRunState(run);
    EXPECT_TRUE(canvas->scene().isAnimationClockRunning());
    ASSERT_TRUE(canvas->scene().overlays().clock);
    // Setting a run state causes a repaint of its own, which may be larger than a card. It has to
    // be over before the spy starts, or it would be counted as the clock's.
    ASSERT_TRUE(waitUntil([&] { return !canvas->scene().hasPendingRunRepaint(); })) << "the new run state is painted";
    processEvents();
    PaintSpy spy;
    viewport()->installEventFilter(&spy);
    // No input is sent while waiting, so three paints in a row come from the clock.
    ASSERT_TRUE(waitUntil([&] { return spy.regions.size() >= 3; }));
    viewport()->removeEventFilter(&spy);
    // The card's rectangle in the viewport with 14 points around it for the ring. The size is not
    // scaled, so this holds at zoom 1. The other card, at (500, 300), lies well outside, and
    // painting it would break the check.
    const QRectF card = QRectF(canvas->viewportPointOf(a.position), QSizeF(200, nodeHeight(a.config->kind)))
                            .adjusted(-14, -14, 14, 14);
    for (const QRegion& r : spy.regions) EXPECT_TRUE(card.contains(QRectF(r.boundingRect()))) << "only the running card";

    // An empty run state stops the clock and takes the time out of the overlays, although
    // animations are still on.
    canvas->setRunState({});
    EXPECT_FALSE(canvas->scene().isAnimationClockRunning());
    EXPECT_FALSE(canvas->scene().overlays().clock);
}

} // namespace
} // namespace ostrel::test
