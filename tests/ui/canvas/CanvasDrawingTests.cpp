// What the canvas computes without a window: viewport arithmetic, the grid, the frame's hit and
// draw lists, and the minimap's marks.

#include "CanvasFixture.h"

#include "rx/ThreadHandOff.h"
#include "ui/canvas/CanvasBackground.h"
#include "ui/canvas/CanvasFrame.h"
#include "ui/canvas/CanvasImageCache.h"
#include "ui/canvas/CanvasViewport.h"
#include "ui/canvas/MinimapView.h"
#include "ui/canvas/WorkflowNodeCard.h"
#include "ui/render/RenderBudget.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPathStroker>
#include <QThreadPool>
#include <QSemaphore>

#include <atomic>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <thread>

namespace ostrel::test {
namespace {

// ---- Viewport arithmetic -------------------------------------------------------------------------

TEST(CanvasZoomSteps, StepsAndPinchStayWithinQuarterAndTwoAndAHalf) {
    struct Case {
        double zoom;
        double in;
        double out;
    };
    const std::vector<Case> cases{{1.0, 1.25, 0.8}, {2.4, 2.5, 1.92}, {0.3, 0.375, 0.25}, {2.5, 2.5, 2.0},
                                  {0.25, 0.3125, 0.25}, {9.0, 2.5, 2.5}, {0.1, 0.25, 0.25}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(CanvasZoom::zoomedIn(c.zoom), c.in) << c.zoom;
        EXPECT_DOUBLE_EQ(CanvasZoom::zoomedOut(c.zoom), c.out) << c.zoom;
    }
    EXPECT_DOUBLE_EQ(CanvasZoom::effective(2.0, 2.0), 2.5);
    EXPECT_DOUBLE_EQ(CanvasZoom::effective(0.5, 0.25), 0.25);
    EXPECT_DOUBLE_EQ(CanvasZoom::effective(1.0, 1.5), 1.5);
}

TEST(CanvasZoomSteps, ButtonsStopWithinAThousandthOfTheLimits) {
    struct Case {
        double zoom;
        bool in;
        bool out;
    };
    const std::vector<Case> cases{{2.5, false, true},  {2.4995, false, true}, {2.49, true, true},
                                  {0.25, true, false}, {0.2505, true, false}, {0.26, true, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(CanvasZoom::canZoomIn(c.zoom), c.in) << c.zoom;
        EXPECT_EQ(CanvasZoom::canZoomOut(c.zoom), c.out) << c.zoom;
    }
}

TEST(CanvasVisibleRect, ViewportDividedByZoomAndClippedToTheContent) {
    struct Case {
        QSizeF viewport;
        double zoom;
        QPointF offset;
        QRectF expected;
    };
    const QSizeF content(4000, 3000);
    const std::vector<Case> cases{
        {{800, 600}, 2.0, {400, 200}, {200, 100, 400, 300}},
        {{1200, 900}, 0.25, {0, 0}, {0, 0, 4000, 3000}},
        {{800, 600}, 1.0, {3600, 2800}, {3600, 2800, 400, 200}},
        {{800, 600}, 1.0, {5000, 0}, {}}, // scrolled past the content
        {{800, 600}, 0.0, {0, 0}, {}},
        {{800, 600}, -1.0, {0, 0}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(visibleCanvasRect(c.viewport, c.zoom, content, c.offset), c.expected) << c.zoom;
}

TEST(CanvasDropPlacement, CardsAreCentredOnTheDropPointButNeverLeftOfOrAboveTheOrigin) {
    struct Case {
        K kind;
        QPointF point;
        QPointF origin;
    };
    const std::vector<Case> cases{{K::start, {50, 20}, {0, 0}},       {K::start, {500, 400}, {400, 363}},
                                  {K::connect, {500, 400}, {400, 333}}, {K::connect, {90, 600}, {0, 533}},
                                  {K::log, {300, 30}, {200, 0}}};
    for (const Case& c : cases) EXPECT_EQ(droppedCardOrigin(c.kind, c.point), c.origin) << int(c.kind);
}

TEST(CanvasViewportPoints, CanvasAndViewportPointsConvertThroughZoomAndOffset) {
    EXPECT_EQ(canvasPointAt({100, 50}, 2.0, {400, 200}), QPointF(250, 125));
    EXPECT_EQ(viewportPointOf({250, 125}, 2.0, {400, 200}), QPointF(100, 50));
    EXPECT_EQ(canvasPointAt({100, 50}, 0.25, {0, 0}), QPointF(400, 200));
}

TEST(CanvasRectsMeet, TouchingAndFlatBandsMeetACard) {
    const QRectF card(5, 5, 200, 74);
    struct Case {
        QRectF band;
        bool meets;
    };
    const std::vector<Case> cases{{{0, 0, 10, 10}, true},     {{0, 0, 2, 2}, false},
                                  {{0, 0, 5, 5}, true},       // touches the corner
                                  {{0, 40, 300, 0}, true},    // zero height across the card
                                  {{100, 0, 0, 300}, true},   // zero width across the card
                                  {{205, 79, 3, 3}, true},    // touches the opposite corner
                                  {{206, 0, 10, 100}, false}, {{10, 10, -8, -8}, true}};
    for (const Case& c : cases) EXPECT_EQ(rectsMeet(card, c.band), c.meets) << c.band.x() << "," << c.band.y();
    EXPECT_FALSE(QRectF(0, 40, 300, 0).intersects(card)) << "Qt's own test says no to a flat band";
}

// ---- Grid ----------------------------------------------------------------------------------------

TEST(CanvasGrid, LinesEveryTwentyFourPointsWithEveryFifthMajor) {
    struct Case {
        QSizeF size;
        int vertical;
        int horizontal;
    };
    const std::vector<Case> cases{{{4000, 3000}, 167, 126}, {{4300, 3174}, 180, 133}, {{24, 23.9}, 2, 1}};
    for (const Case& c : cases) {
        const auto lines = CanvasBackground::lines(c.size);
        EXPECT_EQ(lines.majorX.size() + lines.minorX.size(), c.vertical) << c.size.width();
        EXPECT_EQ(lines.majorY.size() + lines.minorY.size(), c.horizontal) << c.size.height();
    }
    const auto lines = CanvasBackground::lines({4000, 3000});
    EXPECT_EQ(lines.majorX.first(), 0);
    EXPECT_EQ(lines.majorX[1], 120);
    EXPECT_EQ(lines.minorX.first(), 24);
    EXPECT_EQ(lines.minorX.last(), 3984);
    EXPECT_EQ(lines.majorY.last(), 3000);
    EXPECT_EQ(lines.majorX.size(), 34);
}

// The grid as a scrolled viewport paints it: white, then the part of the canvas from `scroll` on.
class GridViewport final : public QWidget {
public:
    GridViewport(QPointF scroll, double zoom, QWidget* parent) : QWidget(parent), m_scroll(scroll), m_zoom(zoom) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.scale(m_zoom, m_zoom);
        painter.translate(-m_scroll);
        CanvasBackground::paint(painter, {4000, 3000}, QRectF(m_scroll, QSizeF(size()) / m_zoom));
    }

private:
    QPointF m_scroll;
    double m_zoom;
};

TEST(CanvasGrid, AViewportInsideAWindowShowsTheGridWhereItShowsItAlone) {
    struct Case {
        QPoint at;     // the viewport's place in its window
        QPointF scroll; // canvas points
        double zoom;
    };
    // Where the canvas origin falls on a whole pixel the grid is blitted from tiles; the half
    // point scrolled and the zoom of 0.7071 draw it line by line.
    const std::vector<Case> cases{{{37, 53}, {100, 50}, 1.0},     {{213, 140}, {0, 0}, 1.0},
                                  {{50, 20}, {240, 96}, 0.5},     {{50, 20}, {100, 50}, 0.8},
                                  {{50, 20}, {100.5, 50}, 1.0},   {{50, 20}, {100, 50}, 0.7071}};
    for (const Case& c : cases) {
        QWidget window;
        window.resize(640, 480);
        auto* viewport = new GridViewport(c.scroll, c.zoom, &window);
        viewport->setGeometry(QRect(c.at, QSize(300, 240)));
        window.show();
        processEvents();
        const QImage alone = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage inWindow =
            window.grab().toImage().convertToFormat(QImage::Format_RGB32).copy(viewport->geometry());
        EXPECT_TRUE(inWindow == alone) << c.at.x() << "," << c.at.y() << " zoom " << c.zoom;
        // The first major line (canvas x = 120 k) in view shows where it should.
        const double line = (std::ceil(c.scroll.x() / 120) * 120 - c.scroll.x()) * c.zoom;
        auto darkest = [&](const QImage& image) {
            int gray = 255;
            for (int x = int(std::floor(line)) - 1; x <= int(std::ceil(line)); ++x)
                gray = std::min(gray, qGray(image.pixel(x, image.height() / 2)));
            return gray;
        };
        EXPECT_LT(darkest(alone), 250) << c.at.x() << "," << c.at.y() << " zoom " << c.zoom;
        EXPECT_LT(darkest(inWindow), 250) << c.at.x() << "," << c.at.y() << " zoom " << c.zoom;
    }
}

// ---- Frames --------------------------------------------------------------------------------------

struct Graph {
    WorkflowNode a = makeNode(K::start, {0, 0});
    WorkflowNode b = makeNode(K::log, {400, 0}); // 94 high
    WorkflowNode c = makeNode(K::log, {400, 300});
    WorkflowEdge ab = makeEdge(a, b); // right (200, 37) -> left (400, 47)
    WorkflowEdge gone = WorkflowEdge{QUuid::createUuid(), a.id, H::bottom, QUuid::createUuid(), H::top};

    WorkflowDocument doc() const { return WorkflowDocument{{a, b, c}, {ab, gone}, {}}; }
};

std::unique_ptr<CanvasFrame> frameOf(const WorkflowDocument& doc, CanvasFrameState state = {}) {
    return std::make_unique<CanvasFrame>(std::make_shared<const CanvasDocumentDrawing>(doc), std::move(state));
}

// A straight horizontal edge from (300, 100) to (500, 100): its band is easy to measure.
struct StraightEdge {
    WorkflowNode from = makeNode(K::log, {100, 53}); // right handle (300, 100)
    WorkflowNode to = makeNode(K::log, {500, 53});   // left handle (500, 100)
    WorkflowEdge edge = makeEdge(from, to);
    WorkflowDocument doc() const { return WorkflowDocument{{from, to}, {edge}, {}}; }
};

// The band tests probe next to the handles, so they run locked, where cards have none.
CanvasFrameState lockedState() {
    CanvasFrameState state;
    state.locked = true;
    return state;
}

// A drawing made with an earlier version's drawing at hand draws every edge and Retry badge as a
// drawing made afresh does: the edges whose ends moved, whose label changed or that lost an end
// included, and badges whose text the earlier drawing never measured.
TEST(CanvasDocumentDrawings, ADrawingFromThePreviousVersionDrawsWhatAFreshOneDraws) {
    const Graph g;
    WorkflowNode branch = makeNode(K::ifBranch, {0, 400});
    WorkflowEdge toB = makeEdge(branch, g.b), toC = makeEdge(branch, g.c, H::bottom, H::top);
    WorkflowNode retry = makeNode(K::retry, {900, 400});
    retry.config.edit().retryTimes = 3;
    WorkflowDocument before{{g.a, g.b, g.c, branch, retry}, {g.ab, g.gone, toB, toC}, {}};
    const CanvasDocumentDrawing previous(before);
    // Made on first use; lent on.
    previous.strokeOutline(0, EdgeStyleKind::plain);
    previous.cornerPaths(0, EdgeStyleKind::plain);
    struct Case {
        const char* name;
        std::function<void(WorkflowDocument&)> change;
    };
    const std::vector<Case> cases{
        {"b moved", [](WorkflowDocument& d) { d.nodes[1].position += QPointF(35.5, -12.25); }},
        {"labels swapped", [](WorkflowDocument& d) { std::swap(d.edges[2], d.edges[3]); }},
        {"an end gone", [](WorkflowDocument& d) { d.nodes.removeAt(2); }},
        {"nothing", [](WorkflowDocument&) {}},
        // Label texts the earlier drawing never measured, and known ones on edges it did not have.
        {"the branch becomes a Repeat", [](WorkflowDocument& d) { d.nodes[3].config.edit().kind = K::repeat; }},
        {"the branch becomes a Try/Catch", [](WorkflowDocument& d) { d.nodes[3].config.edit().kind = K::tryCatch; }},
        {"a second branch", [&](WorkflowDocument& d) {
             const WorkflowNode other = makeNode(K::ifBranch, {0, 700});
             d.nodes.append(other);
             d.edges.append(makeEdge(other, g.c));
             d.edges.append(makeEdge(other, g.b, H::bottom, H::top));
         }},
        // Badge texts the earlier drawing measured, at another place, and one it never measured.
        {"the Retry moved", [](WorkflowDocument& d) { d.nodes[4].position += QPointF(-60.5, 30.25); }},
        {"the Retry retries more", [](WorkflowDocument& d) { d.nodes[4].config.edit().retryTimes = 12; }},
    };
    for (const Case& c : cases) {
        WorkflowDocument after = before;
        c.change(after);
        const CanvasDocumentDrawing lent(after, &previous), fresh(after);
        ASSERT_EQ(lent.edges().size(), fresh.edges().size()) << c.name;
        for (qsizetype i = 0; i < qsizetype(fresh.edges().size()); ++i) {
            const auto& x = lent.edges()[std::size_t(i)];
            const auto& y = fresh.edges()[std::size_t(i)];
            EXPECT_TRUE(x.curve == y.curve && x.arrow == y.arrow) << c.name << " edge " << i;
            EXPECT_EQ(x.labelChip, y.labelChip) << c.name << " edge " << i;
            EXPECT_EQ(x.paintBounds, y.paintBounds) << c.name << " edge " << i;
            EXPECT_TRUE(lent.strokeOutline(i, EdgeStyleKind::plain) == fresh.strokeOutline(i, EdgeStyleKind::plain))
                << c.name << " edge " << i;
            const auto& lentPaths = lent.cornerPaths(i, EdgeStyleKind::plain);
            const auto& freshPaths = fresh.cornerPaths(i, EdgeStyleKind::plain);
            EXPECT_TRUE(lentPaths.outline == freshPaths.outline && lentPaths.arrow == freshPaths.arrow)
                << c.name << " edge " << i;
        }
        ASSERT_EQ(lent.retryBadges().size(), fresh.retryBadges().size()) << c.name;
        for (std::size_t i = 0; i < fresh.retryBadges().size(); ++i) {
            EXPECT_EQ(lent.retryBadges()[i].text, fresh.retryBadges()[i].text) << c.name << " badge " << i;
            EXPECT_EQ(lent.retryBadges()[i].rect, fresh.retryBadges()[i].rect) << c.name << " badge " << i;
        }
    }
}

TEST(CanvasFrameHits, EdgeBandReachesSevenPointsEachSideAndEndsFlat) {
    const StraightEdge s;
    const auto frame = frameOf(s.doc(), lockedState());
    using HK = CanvasFrame::HitKind;
    struct Case {
        QPointF point;
        HK kind;
    };
    const std::vector<Case> cases{
        {{400, 106}, HK::edge},       {{400, 94}, HK::edge},       {{400, 107}, HK::edge},
        {{400, 108}, HK::background}, {{400, 92}, HK::background},
        {{303, 100}, HK::edge},       // just past the source handle, beside the card
        {{497, 104}, HK::edge},
        {{296, 100}, HK::node},       // on the source card: cards lie above edges
    };
    for (const Case& c : cases) EXPECT_EQ(frame->hitTest(c.point).kind, c.kind) << c.point.x() << "," << c.point.y();
    EXPECT_EQ(frame->hitTest({400, 100}).id, s.edge.id);
    // Unlocked, the handles' circles lie above the band's ends.
    const auto unlocked = frameOf(s.doc());
    EXPECT_EQ(unlocked->hitTest({303, 100}).kind, HK::handle);
    EXPECT_EQ(unlocked->hitTest({400, 100}).kind, HK::edge);

    // Ends are flat: behind the start handle the band does not reach round the corner.
    const WorkflowNode lone = makeNode(K::start, {1000, 1000});
    const WorkflowNode target = makeNode(K::log, {1000, 1400});
    const WorkflowEdge down = makeEdge(lone, target, H::bottom, H::top); // (1100, 1074) -> (1100, 1400)
    const auto vertical = frameOf(WorkflowDocument{{lone, target}, {down}, {}}, lockedState());
    EXPECT_EQ(vertical->hitTest({1100, 1080}).kind, HK::edge);
    EXPECT_EQ(vertical->hitTest({1104, 1395}).kind, HK::edge);
    EXPECT_EQ(vertical->hitTest({1100, 1405}).kind, HK::node) << "the target card";
}

TEST(CanvasFrameHits, FlatCapLeavesThePointsBehindTheStartUntaken) {
    // A curve starting in open space: a card-less start is not possible, so take a left handle
    // whose band start sticks out of the card's side and probe behind it inside the card's row.
    const WorkflowNode a = makeNode(K::start, {0, 0});  // left handle (0, 37), pointing left
    const WorkflowNode b = makeNode(K::log, {-600, 0}); // right handle (-400, 47)
    const WorkflowEdge e = makeEdge(a, b, H::left, H::right);
    const auto frame = frameOf(WorkflowDocument{{a, b}, {e}, {}}, lockedState());
    EXPECT_EQ(frame->hitTest({-3, 37}).kind, CanvasFrame::HitKind::edge);
    // Behind the start, inside the card: the card takes it; the band would not reach here anyway.
    EXPECT_EQ(frame->hitTest({3, 37}).kind, CanvasFrame::HitKind::node);
    const auto* drawing = &frame->drawing();
    EXPECT_FALSE(drawing->edgeBandContains(0, {3, 37})) << "a flat cap ends at the handle";
    EXPECT_TRUE(drawing->edgeBandContains(0, {-3, 37}));
    // The curve arrives at (-400, 47) from the right: past the end lies further left.
    EXPECT_FALSE(drawing->edgeBandContains(0, {-404, 47})) << "past the end";
    EXPECT_FALSE(drawing->edgeBandContains(0, {-403, 51})) << "beside and past the end";
    EXPECT_TRUE(drawing->edgeBandContains(0, {-396, 47}));
    EXPECT_TRUE(drawing->edgeBandContains(0, {-396, 53}));
}

TEST(CanvasFrameHits, ArrowHeadsLabelChipsAndRetryHighlightsLetClicksThrough) {
    const WorkflowNode branch = makeNode(K::ifBranch, {0, 0}); // bottom handle (100, 94)
    const WorkflowNode yes = makeNode(K::log, {0, 400});       // top handle (100, 400)
    const WorkflowNode retry = makeNode(K::retry, {800, 0});
    const WorkflowEdge e = makeEdge(branch, yes, H::bottom, H::top);
    const auto frame = frameOf(WorkflowDocument{{branch, yes, retry}, {e}, {}}, lockedState());
    ASSERT_FALSE(frame->drawing().edges()[0].labelChip.isEmpty());
    const QRectF chip = frame->drawing().edges()[0].labelChip;
    EXPECT_EQ(chip.center(), QPointF(100, 138));
    // The chip's far corner lies beyond the band: the click goes to the background.
    EXPECT_EQ(frame->hitTest(chip.topLeft() + QPointF(0.5, 0.5)).kind, CanvasFrame::HitKind::background);
    // The head's base corner, 5 points beside the curve, is the band's.
    EXPECT_EQ(frame->hitTest({104.9, 392}).kind, CanvasFrame::HitKind::edge);
    // The retry highlight (no outgoing edge: the card grown by 6) takes no click outside the card.
    EXPECT_EQ(frame->hitTest({797, 50}).kind, CanvasFrame::HitKind::background);
}

TEST(CanvasFrameHits, CardsAboveEdgesAboveGroupChipsAboveFramesAndLaterAboveEarlier) {
    const WorkflowNode a = makeNode(K::log, {0, 0});
    const WorkflowNode b = makeNode(K::log, {100, 40}); // overlaps a
    const WorkflowNode c = makeNode(K::log, {0, 300});
    const WorkflowGroup g = makeGroup({a.id, c.id}, QStringLiteral("Pair"));
    const auto frame = frameOf(WorkflowDocument{{a, b, c}, {}, {g}});
    EXPECT_EQ(frame->hitTest({150, 60}).id, b.id) << "the later card lies above";
    EXPECT_EQ(frame->hitTest({50, 200}).kind, CanvasFrame::HitKind::groupFrame);
    EXPECT_EQ(frame->hitTest({50, 200}).id, g.id);
    const QRectF chip = frame->groups()[0].chipRect;
    EXPECT_EQ(chip.left(), -18);
    EXPECT_NEAR(chip.center().y(), -18, 1e-9);
    EXPECT_EQ(frame->hitTest(chip.center()).kind, CanvasFrame::HitKind::groupChip);
    // Rounded corners: the frame's bounding corner is outside its shape.
    EXPECT_EQ(frame->hitTest({-17.5, 412}).kind, CanvasFrame::HitKind::background);
}

TEST(CanvasFrameGroups, ChipLooksFollowLabelLockAndEditing) {
    const WorkflowNode a = makeNode(K::log, {0, 0});
    const WorkflowNode b = makeNode(K::log, {300, 0});
    const WorkflowNode c = makeNode(K::log, {0, 400});
    const WorkflowNode d = makeNode(K::log, {300, 400});
    const WorkflowGroup named = makeGroup({a.id, b.id}, QStringLiteral("Sensors"));
    const WorkflowGroup blank = makeGroup({c.id, d.id});
    const WorkflowGroup orphan = makeGroup({a.id, QUuid::createUuid()}, QStringLiteral("Gone"));
    const WorkflowDocument doc{{a, b, c, d}, {}, {named, blank, orphan}};
    struct Case {
        bool locked;
        std::optional<QUuid> editing;
        std::optional<GroupChipLook> namedLook;
        std::optional<GroupChipLook> blankLook;
    };
    using L = GroupChipLook;
    const std::vector<Case> cases{{false, std::nullopt, L::label, L::placeholder},
                                  {true, std::nullopt, L::label, std::nullopt},
                                  {false, blank.id, L::label, L::editing},
                                  {true, blank.id, L::label, L::editing}};
    for (const Case& c : cases) {
        CanvasFrameState state;
        state.locked = c.locked;
        state.editingGroupId = c.editing;
        const auto frame = frameOf(doc, state);
        ASSERT_EQ(frame->groups().size(), 2u) << "a group with one member left draws nothing";
        EXPECT_EQ(frame->groups()[0].chip, c.namedLook);
        EXPECT_EQ(frame->groups()[1].chip, c.blankLook);
        const bool chipHit = frame->hitTest(frame->groups()[0].chipRect.center()).kind == CanvasFrame::HitKind::groupChip;
        EXPECT_EQ(chipHit, !c.locked) << "a locked canvas's chips take no clicks";
    }
    CanvasFrameState editing;
    editing.locked = true;
    editing.editingGroupId = blank.id;
    const auto frame = frameOf(doc, editing);
    EXPECT_EQ(frame->groups()[1].chipRect.width(), groupFieldWidth + 12);
    EXPECT_EQ(frame->hitTest(frame->groups()[1].chipRect.center() + QPointF(60, 0)).kind,
              CanvasFrame::HitKind::groupChip)
        << "the chip being edited takes clicks even while locked";
}

TEST(CanvasFrameEdges, SelectionWinsOverTraversalAndEdgesWithAMissingEndAreLeftOut) {
    const Graph g;
    struct Case {
        bool selected;
        bool traversed;
        EdgeStyleKind style;
    };
    const std::vector<Case> cases{{false, false, EdgeStyleKind::plain},
                                  {false, true, EdgeStyleKind::traversed},
                                  {true, false, EdgeStyleKind::selected},
                                  {true, true, EdgeStyleKind::selected}};
    for (const Case& c : cases) {
        CanvasFrameState state;
        if (c.selected) state.selectedEdges.insert(g.ab.id);
        if (c.traversed) state.traversedEdges.insert(g.ab.id);
        const auto frame = frameOf(g.doc(), state);
        ASSERT_EQ(frame->edges().size(), 1u);
        EXPECT_EQ(frame->edges()[0].style, c.style);
    }
    const EdgeStyle selected = edgeStyle(EdgeStyleKind::selected, ColorScheme::light);
    EXPECT_EQ(selected.color, QColor(0x23, 0xB6, 0xE6));
    EXPECT_EQ(selected.width, 2.5);
    EXPECT_EQ(edgeStyle(EdgeStyleKind::traversed, ColorScheme::light).width, 2.4);
    const EdgeStyle plain = edgeStyle(EdgeStyleKind::plain, ColorScheme::dark);
    EXPECT_EQ(plain.width, 1.8);
    EXPECT_EQ(plain.color, QColor::fromRgbF(1, 1, 1, 0.5));
}

TEST(CanvasFrameNodes, FailedComesFromTheRunOrFromAnErrorResult) {
    const Graph g;
    CanvasFrameState state;
    state.failedNodeId = g.a.id;
    state.nodeResults.insert(g.b.id, WorkflowNodeResult{WorkflowNodeResult::Kind::error(QStringLiteral("No reply")),
                                                        QDateTime::currentDateTimeUtc()});
    state.nodeResults.insert(g.c.id, WorkflowNodeResult{WorkflowNodeResult::Kind::ok(), QDateTime::currentDateTimeUtc()});
    state.activeNodes = {g.c.id};
    state.selectedNodes = {g.c.id};
    const auto frame = frameOf(g.doc(), state);
    ASSERT_EQ(frame->nodes().size(), 3u);
    EXPECT_TRUE(frame->nodes()[0].state.failed);
    EXPECT_TRUE(frame->nodes()[1].state.failed);
    EXPECT_FALSE(frame->nodes()[2].state.failed);
    EXPECT_TRUE(frame->nodes()[2].state.running);
    EXPECT_TRUE(frame->nodes()[2].state.selected);
    ASSERT_NE(frame->nodes()[2].state.result, nullptr);
}

TEST(CanvasFrameRetry, BadgeCountsRetriesAtLeastOnceAndSitsFourPointsIn) {
    struct Case {
        qint64 times;
        const char* text;
    };
    const std::vector<Case> cases{{0, "Retry 1x"}, {1, "Retry 1x"}, {3, "Retry 3x"}, {5, "Retry 5x"}};
    for (const Case& c : cases) {
        WorkflowNode retry = makeNode(K::retry, {10, 20});
        retry.config.edit().retryTimes = c.times;
        const CanvasDocumentDrawing drawing(WorkflowDocument{{retry}, {}, {}});
        ASSERT_EQ(drawing.retryBadges().size(), 1u);
        EXPECT_EQ(drawing.retryBadges()[0].text, QString::fromLatin1(c.text));
        EXPECT_EQ(drawing.retryBadges()[0].rect.topLeft(), QPointF(8, 18)); // scope (4, 14) + 4
    }
}

// A chip's picture is kept under what it shows: a Retry badge or a group's chip painted after
// another of the same size with other text, from the same cache, shows its own text, as a paint
// with a fresh cache does.
TEST(CanvasFramePainting, ChipsOfTheSameSizeWithOtherTextsShowTheirOwnText) {
    // The badge's text counts the retries; its width does not change from one digit to another.
    auto retryDoc = [](qint64 times) {
        WorkflowNode retry = makeNode(K::retry, {10, 150});
        retry.config.edit().retryTimes = times;
        const WorkflowNode attempt = makeNode(K::log, {60, 40});
        return WorkflowDocument{{retry, attempt}, {makeEdge(retry, attempt)}, {}};
    };
    auto groupDoc = [](const char* label) {
        const WorkflowNode a = makeNode(K::log, {40, 60}), b = makeNode(K::log, {40, 180});
        WorkflowDocument doc{{a, b}, {}, {}};
        doc.groups.append(makeGroup({a.id, b.id}, QString::fromLatin1(label)));
        return doc;
    };
    struct Case {
        const char* name;
        WorkflowDocument first, second;
    };
    const std::vector<Case> cases{{"Retry badges", retryDoc(3), retryDoc(5)},
                                  {"group chips", groupDoc("Set 1"), groupDoc("Set 2")}};
    WorkflowNodeCardPainter cards;
    for (const Case& c : cases) {
        auto paint = [&](const WorkflowDocument& doc, CanvasImageCache& cache) {
            QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter p(&image);
            CanvasFramePainter::paint(p, *frameOf(doc, lockedState()), {}, QRectF(0, 0, 400, 300), ColorScheme::light,
                                      cache, cards);
            return image;
        };
        CanvasImageCache shared, fresh;
        paint(c.first, shared);
        EXPECT_TRUE(paint(c.second, shared) == paint(c.second, fresh)) << c.name;
    }
}

// Each picture is kept under everything it shows: a frame painted after another that differs in
// one thing its chips, badges, curves, long edges' tiles or cards show, from the same cache, shows
// what it shows drawing each picture for its one use (a cache with no room), and so does the
// first, whose items differ from one another, at one and two device pixels a point.
TEST(CanvasFramePainting, AFramePaintedAfterOneThatDiffersShowsWhatItsOwnPicturesShow) {
    const WorkflowNode branch = makeNode(K::ifBranch, {40, 40}), yes = makeNode(K::log, {340, 40}),
                       no = makeNode(K::log, {340, 240}), retry = makeNode(K::retry, {40, 420}),
                       tried = makeNode(K::delay, {340, 440}), far = makeNode(K::log, {3000, 2000});
    WorkflowDocument doc{{branch, yes, no, retry, tried, far},
                         {makeEdge(branch, yes), makeEdge(branch, no), makeEdge(retry, tried), makeEdge(yes, far)},
                         {makeGroup({yes.id, no.id}, QStringLiteral("Pair"))}};
    QSet<QUuid> edges;
    for (const WorkflowEdge& e : doc.edges) edges.insert(e.id);
    struct Paint {
        WorkflowDocument doc;
        CanvasFrameState state;
        ColorScheme scheme = ColorScheme::light;
    };
    const Paint plain{doc, {}};
    Paint moved = plain; // the edges into the moved card change their shape
    moved.doc.nodes[2].position += QPointF(0, 36);
    Paint selected = plain, traversed = plain, renaming = plain, dark = plain;
    selected.state.selectedEdges = edges;
    traversed.state.traversedEdges = edges;
    renaming.state.editingGroupId = doc.groups.front().id;
    dark.scheme = ColorScheme::dark;
    const std::vector<std::pair<const char*, const Paint*>> seconds{
        {"the dark scheme", &dark},   {"edges selected", &selected}, {"edges traversed", &traversed},
        {"a card moved", &moved},     {"the group's name edited", &renaming}};
    WorkflowNodeCardPainter cards;
    // A long edge leaves the view: it comes from tiles, the others from pictures of their own.
    const QRectF view(0, 0, 900, 700);
    for (const int scale : {1, 2}) {
        auto paint = [&](const Paint& what, CanvasImageCache& cache) {
            QImage image(view.size().toSize() * scale, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(scale);
            image.fill(Qt::white);
            QPainter p(&image);
            CanvasFramePainter::paint(p, *frameOf(what.doc, what.state), {}, view, what.scheme, cache, cards, view);
            return image;
        };
        auto ownPictures = [&](const Paint& what) {
            CanvasImageCache keepsNothing(0);
            const QImage image = paint(what, keepsNothing);
            EXPECT_EQ(keepsNothing.count(), 0);
            return image;
        };
        for (const auto& [name, second] : seconds)
            for (const bool back : {false, true}) {
                const std::string where =
                    std::string(name) + (back ? " (back)" : "") + " at " + std::to_string(scale) + "x";
                const Paint& one = back ? *second : plain;
                const Paint& other = back ? plain : *second;
                CanvasImageCache shared;
                EXPECT_TRUE(paint(one, shared) == ownPictures(one)) << where << ", the first";
                EXPECT_TRUE(paint(other, shared) == ownPictures(other)) << where;
            }
    }
}

TEST(CanvasFrameHint, ShownOnlyWithoutNodesCentredAtItsCanvasPoint) {
    EXPECT_TRUE(frameOf(WorkflowDocument{})->showsHint());
    EXPECT_FALSE(frameOf(Graph().doc())->showsHint());
    const QRectF hint = CanvasFrame::hintRect();
    EXPECT_EQ(hint.center(), QPointF(360, 220));
    EXPECT_LE(hint.width(), 340);
    // The hint takes no clicks: the background beneath it does.
    EXPECT_EQ(frameOf(WorkflowDocument{})->hitTest(hint.center()).kind, CanvasFrame::HitKind::background);
}

TEST(CanvasFramePainting, EveryLayerPaintsInBothSchemesAndCardsAreShared) {
    const Graph g;
    WorkflowDocument doc = g.doc();
    WorkflowNode retry = makeNode(K::retry, {800, 0});
    doc.nodes.append(retry);
    doc.edges.append(makeEdge(retry, g.c));
    doc.groups.append(makeGroup({g.b.id, g.c.id}, QStringLiteral("Pair")));
    const auto frame = frameOf(doc);
    CanvasImageCache cache;
    WorkflowNodeCardPainter cards;
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        CanvasOverlayState overlays;
        overlays.marqueeBand = QRectF(10, 10, 50, 50);
        CanvasFramePainter::paint(p, *frame, overlays, QRectF(0, 0, 1600, 1200), scheme, cache, cards);
        p.end();
        // The Start card's icon tile, tinted green, lies at the top-left.
        const QColor tile = image.pixelColor(12, 12);
        EXPECT_GT(tile.greenF(), tile.redF()) << int(scheme);
    }
    // Two log cards look alike and share a picture: 3 kinds × 2 schemes, plus chips.
    EXPECT_GE(cache.count(), 6);
    EXPECT_GT(cache.bytes(), 0);
}

// Over the backdrop the view fills first, the grid is copied with the backdrop already under it:
// the window shows exactly what blending the grid over that fill shows, at every zoom and scroll,
// at one and two device pixels a point, over a whole view and under a clip of several rectangles,
// in the window's formats.
TEST(CanvasFramePainting, TheGridCopiedWithItsBackdropIsTheGridBlendedOverIt) {
    const Graph g;
    WorkflowDocument doc = g.doc();
    WorkflowNode retry = makeNode(K::retry, {800, 0}), far = makeNode(K::counter, {2600, 1900});
    doc.nodes << retry << far;
    doc.edges << makeEdge(retry, g.c) << makeEdge(g.c, far);
    doc.groups.append(makeGroup({g.b.id, g.c.id}, QStringLiteral("Pair")));
    const auto frame = frameOf(doc);
    CanvasImageCache cache;
    WorkflowNodeCardPainter cards;
    struct Scheme {
        ColorScheme scheme;
        QColor backdrop;
    };
    const QRegion parts = QRegion(37, 21, 301, 117) + QRegion(211, 203, 389, 151);
    for (const Scheme& k : {Scheme{ColorScheme::light, QColor(246, 247, 250)}, Scheme{ColorScheme::dark, QColor(29, 31, 37)}})
        for (double zoom : {1.0, 0.5, 0.25, 1.5})
            for (QPointF scroll : {QPointF(37, 11), QPointF(121, 53), QPointF(0, 0)})
                for (int ratio : {1, 2})
                    for (QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32})
                        for (bool clipped : {false, true}) {
                            const QSize size(640, 400);
                            const QRectF view(scroll / zoom, QSizeF(size) / zoom);
                            auto paint = [&](std::optional<QColor> backdrop) {
                                QImage image(size * ratio, format);
                                image.setDevicePixelRatio(ratio);
                                image.fill(Qt::red);
                                QPainter p(&image);
                                if (clipped) p.setClipRegion(parts);
                                p.fillRect(QRect(QPoint(0, 0), size), k.backdrop);
                                p.translate(-scroll);
                                p.scale(zoom, zoom);
                                CanvasFramePainter::paint(p, *frame, {}, view, k.scheme, cache, cards, view, backdrop);
                                p.end();
                                return image;
                            };
                            EXPECT_TRUE(paint(k.backdrop) == paint(std::nullopt))
                                << int(k.scheme) << " zoom " << zoom << " scroll " << scroll.x() << "," << scroll.y()
                                << " ratio " << ratio << " format " << int(format) << (clipped ? " clipped" : "");
                        }
}

// Retry scopes over the copied grid, one inside another and beside one another, with a group's
// frame and chip and the scopes' outlines and badges among them: where the grid is copied with
// the scopes' fills already blended in, the window shows exactly what filling each scope over the
// blended grid shows, at every zoom and scroll, at one and two device pixels a point, whole or
// under a clip of one or several rectangles.
TEST(CanvasFramePainting, RetryScopesOverTheCopiedGridShowWhatFillingThemShows) {
    // r1 covers a to d, r2 b to d, r4 c and d; r3 has no edge out and covers its own card. r4 comes
    // first: the fills of r1 and r2 go over its outline and badge.
    const WorkflowNode r1 = makeNode(K::retry, {100, 100}), r2 = makeNode(K::retry, {100, 700}),
                       r3 = makeNode(K::retry, {1300, 100}), r4 = makeNode(K::retry, {400, 1000});
    const WorkflowNode a = makeNode(K::log, {400, 100}), b = makeNode(K::log, {700, 300}), c = makeNode(K::log, {1000, 500}),
                       d = makeNode(K::log, {1100, 900});
    WorkflowDocument doc{{r4, r1, r2, r3, a, b, c, d},
                         {makeEdge(r1, a), makeEdge(a, b), makeEdge(b, c), makeEdge(r2, b), makeEdge(c, d), makeEdge(r4, c)},
                         {makeGroup({a.id, b.id}, QStringLiteral("Pair"))}};
    const auto frame = frameOf(doc);
    ASSERT_EQ(frame->retryScopes().size(), 4u);
    CanvasImageCache cache;
    WorkflowNodeCardPainter cards;
    struct Clip {
        const char* name;
        QRegion region; // none: no clip
    };
    const std::vector<Clip> clips{{"whole", QRegion()},
                                  {"a part", QRegion(41, 29, 417, 233)},
                                  {"bands", QRegion(0, 0, 640, 130) + QRegion(0, 130, 640, 140) + QRegion(90, 270, 300, 130)}};
    const QSize size(640, 400);
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark})
        for (double zoom : {1.0, 0.5, 0.25, 0.3, 0.75, 1.5, 2.5})
            for (QPointF at : {QPointF(0, 0), QPointF(380, 240), QPointF(900, 420), QPointF(1200, 60), QPointF(1000, 700)})
                for (int ratio : {1, 2})
                    for (const Clip& clip : clips) {
                        const QPointF scroll = at * zoom + QPointF(3, 1);
                        const QRectF view(scroll / zoom, QSizeF(size) / zoom);
                        const QColor backdrop = scheme == ColorScheme::light ? QColor(246, 247, 250) : QColor(29, 31, 37);
                        auto paint = [&](std::optional<QColor> copiedOver) {
                            QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
                            image.setDevicePixelRatio(ratio);
                            image.fill(Qt::red);
                            QPainter p(&image);
                            if (!clip.region.isEmpty()) p.setClipRegion(clip.region);
                            p.fillRect(QRect(QPoint(0, 0), size), backdrop);
                            p.translate(-scroll);
                            p.scale(zoom, zoom);
                            CanvasFramePainter::paint(p, *frame, {}, view, scheme, cache, cards, view, copiedOver);
                            p.end();
                            return image;
                        };
                        EXPECT_TRUE(paint(backdrop) == paint(std::nullopt))
                            << int(scheme) << " zoom " << zoom << " at " << at.x() << "," << at.y() << " ratio " << ratio
                            << " " << clip.name;
                    }
}

// A part painted again at and just inside a retry scope's outline, along its sides, at its
// corners and under its badge, shows what the whole view shows there: the outline is left out
// only where it cannot reach the part.
TEST(CanvasFramePainting, APartPaintedAgainAtARetryScopesOutlineShowsWhatTheWholeViewShowsThere) {
    const WorkflowNode r = makeNode(K::retry, {100, 100}), a = makeNode(K::log, {500, 140}),
                       b = makeNode(K::log, {700, 500});
    const auto frame = frameOf(WorkflowDocument{{r, a, b}, {makeEdge(r, a), makeEdge(a, b)}, {}});
    ASSERT_EQ(frame->retryScopes().size(), 1u);
    const QRectF scope = frame->retryScopes()[0].frame;
    CanvasImageCache cache;
    WorkflowNodeCardPainter cards;
    const QSize size(900, 700);
    struct Part {
        const char* name;
        QRectF at; // canvas points
    };
    std::vector<Part> parts;
    for (double in : {0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 4.0, 6.0}) {
        parts.push_back({"left side", QRectF(scope.left() + in, scope.center().y(), 1, 40)});
        parts.push_back({"bottom side", QRectF(scope.center().x(), scope.bottom() - in - 1, 40, 1)});
        parts.push_back({"top-right corner", QRectF(scope.right() - 14 - in, scope.top() + in, 14, 14)});
    }
    parts.push_back({"badge", QRectF(scope.topLeft() + QPointF(3, 3), QSizeF(50, 20))});
    parts.push_back({"inside", QRectF(scope.center(), QSizeF(30, 30))});
    for (double zoom : {1.0, 1.5, 2.5})
        for (int ratio : {1, 2}) {
            const QPointF scroll(40 * zoom, 50 * zoom);
            const QRectF view(scroll / zoom, QSizeF(size) / zoom);
            auto paint = [&](QImage& image, std::optional<QRect> part) {
                QPainter p(&image);
                if (part) p.setClipRect(*part);
                p.translate(-scroll);
                p.scale(zoom, zoom);
                const QRectF visible = part ? QRectF((QPointF(part->adjusted(-1, -1, 1, 1).topLeft()) + scroll) / zoom,
                                                     QSizeF(part->adjusted(-1, -1, 1, 1).size()) / zoom)
                                            : view;
                CanvasFramePainter::paint(p, *frame, {}, visible, ColorScheme::light, cache, cards, view);
            };
            QImage whole(size * ratio, QImage::Format_ARGB32_Premultiplied);
            whole.setDevicePixelRatio(ratio);
            whole.fill(Qt::white);
            paint(whole, std::nullopt);
            for (const Part& k : parts) {
                const QRect part = QRectF(k.at.topLeft() * zoom - scroll, k.at.size() * zoom).toAlignedRect();
                QImage again = whole;
                QPainter(&again).fillRect(part, Qt::white);
                paint(again, part);
                EXPECT_TRUE(again == whole) << "zoom " << zoom << " ratio " << ratio << " " << k.name << " at "
                                            << k.at.x() << "," << k.at.y();
            }
        }
}

// A long edge leaving the view is kept in tiles only where its curve passes, not in every tile of
// its box (a curve across the document crosses a few of the hundred tiles of a view), and of each
// tile only the bands of rows where its pixels lie.
TEST(CanvasFramePainting, ALongEdgeLeavingTheViewKeepsTilesOnlyWhereItsCurvePasses) {
    const WorkflowNode from = makeNode(K::log, {0, 0}), to = makeNode(K::log, {3000, 2000});
    const auto frame = frameOf(WorkflowDocument{{from, to}, {makeEdge(from, to)}, {}});
    CanvasImageCache cache;
    WorkflowNodeCardPainter cards;
    // The middle of the curve; both cards lie outside.
    const QRectF view(800, 400, 1408, 1280);
    QImage image(view.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.translate(-view.topLeft());
    CanvasFramePainter::paint(p, *frame, {}, view, ColorScheme::light, cache, cards, view);
    p.end();
    const int tilesOfTheView = (1408 / CanvasImageCache::tileSide) * (1280 / CanvasImageCache::tileSide);
    EXPECT_GT(cache.count(), 0);
    EXPECT_LT(cache.count(), tilesOfTheView / 2);
    const qint64 wholeTile = qint64(CanvasImageCache::tileSide) * CanvasImageCache::tileSide * 4;
    EXPECT_LT(cache.bytes(), cache.count() * wholeTile / 3);
    bool drawn = false;
    for (int x = 0; x < image.width() && !drawn; x += 4)
        for (int y = 0; y < image.height() && !drawn; ++y) drawn = qRed(image.pixel(x, y)) < 200;
    EXPECT_TRUE(drawn);
}

// Pictures drawn for their one use, where a full cache has no room for them, show what kept ones
// show: a frame painted again over a cache too small for it equals one painted with room for all,
// at one and two device pixels a point. A long curve leaving the view comes from tiles, the
// others from pictures of their own.
TEST(CanvasFramePainting, AFrameOverAFullCacheShowsWhatOneWithRoomShows) {
    WorkflowDocument doc;
    for (int i = 0; i < 12; ++i) {
        doc.nodes.append(makeNode(i % 2 ? K::log : K::counter, {40.0 + 260 * (i % 4), 30.0 + 160 * (i / 4)}));
        if (i > 0) doc.edges.append(makeEdge(doc.nodes[i - 1], doc.nodes[i]));
    }
    const WorkflowNode far = makeNode(K::log, {3000, 2000});
    doc.nodes.append(far);
    doc.edges.append(makeEdge(doc.nodes.front(), far));
    const auto frame = frameOf(doc);
    WorkflowNodeCardPainter cards;
    const QRectF view(0, 0, 1000, 500);
    for (const int scale : {1, 2}) {
        auto paint = [&](CanvasImageCache& cache) {
            QImage image(view.size().toSize() * scale, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(scale);
            image.fill(Qt::white);
            QPainter p(&image);
            cache.beginFrame(view);
            CanvasFramePainter::paint(p, *frame, {}, view, ColorScheme::light, cache, cards, view, QColor(Qt::white));
            return image;
        };
        CanvasImageCache roomy;
        const QImage withRoom = paint(roomy);
        // Room for a few of the twelve cards; for a few of the curves and tiles and no card.
        for (const qint64 room : {400 * 1024, 40 * 1024}) {
            CanvasImageCache full(scale * scale * room);
            paint(full);
            const QImage again = paint(full);
            EXPECT_GT(full.bytes(), full.byteLimit() / 2) << scale;
            EXPECT_TRUE(again == withRoom) << "at " << scale << " pixels a point, room for " << room << " bytes";
        }
    }
}

TEST(CanvasImageCacheBound, StaysWithinItsByteLimitAndRedrawsWhatItDropped) {
    CanvasImageCache cache(64 * 1024); // room for a few 100 × 100 pictures
    QImage target(200, 200, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&target);
    int painted = 0;
    for (int i = 0; i < 20; ++i)
        cache.draw(p, QByteArray::number(i), QRectF(0, 0, 100, 100), [&](QPainter&) { ++painted; });
    EXPECT_EQ(painted, 20);
    EXPECT_LE(cache.bytes(), 64 * 1024);
    cache.draw(p, QByteArray::number(19), QRectF(0, 0, 100, 100), [&](QPainter&) { ++painted; });
    EXPECT_EQ(painted, 20) << "the newest picture is kept";
    cache.draw(p, QByteArray::number(0), QRectF(0, 0, 100, 100), [&](QPainter&) { ++painted; });
    EXPECT_EQ(painted, 21) << "the oldest was dropped and is drawn again";
    // A picture larger than the budget is drawn but not kept.
    cache.draw(p, "huge", QRectF(0, 0, 1000, 1000), [&](QPainter&) { ++painted; });
    EXPECT_EQ(painted, 22);
    EXPECT_LE(cache.bytes(), 64 * 1024);
}

// A view that shows more pictures than the cache holds finds all but the excess kept on each
// frame, where least-recently-used order alone has each picture push out one the same frame
// shows later, and every frame draws all of them again. When the view moves, a picture of what it
// left goes before those of what it still shows, whatever order the frame asks for them in.
TEST(CanvasImageCacheBound, FramesKeepWhatTheyShowOverWhatTheyLeft) {
    struct Step {
        QRectF view;
        std::vector<int> columns; // pictures 100 points wide, side by side
        int painted;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const QRectF four(0, 0, 400, 100), firstThree(0, 0, 300, 100), lastThree(100, 0, 300, 100);
    const std::vector<Case> cases{
        {"four in view, room for three", {{four, {0, 1, 2, 3}, 4}, {four, {0, 1, 2, 3}, 1}, {four, {3, 2, 1, 0}, 1}}},
        {"a step along: the new one asked first",
         {{firstThree, {1, 2, 0}, 3}, {lastThree, {3, 1, 2}, 1}, {lastThree, {3, 1, 2}, 0}}},
    };
    for (const Case& c : cases) {
        CanvasImageCache cache(3 * 100 * 100 * 4 + 1024);
        QImage target(500, 100, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&target);
        for (std::size_t s = 0; s < c.steps.size(); ++s) {
            const Step& step = c.steps[s];
            cache.beginFrame(step.view);
            int painted = 0;
            for (const int column : step.columns)
                cache.draw(p, QByteArray::number(column), QRectF(100 * column, 0, 100, 100), [&](QPainter&) { ++painted; });
            EXPECT_EQ(painted, step.painted) << c.name << ", frame " << s + 1;
            EXPECT_LE(cache.bytes(), cache.byteLimit());
        }
    }
}

TEST(CanvasImageCacheBound, AnOwnerKeepsItsLatestPictureAndSharedOnesStayWhileShown) {
    CanvasImageCache cache;
    QImage target(200, 200, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&target);
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    const QRectF card(0, 0, 100, 50);
    int painted = 0;
    auto draw = [&](const QUuid& owner, const QByteArray& key) {
        cache.drawLatest(p, owner, key, card, [&](QPainter&) { ++painted; });
    };
    for (int i = 0; i < 30; ++i) draw(a, "value " + QByteArray::number(i));
    EXPECT_EQ(painted, 30);
    EXPECT_EQ(cache.count(), 1) << "only the latest picture of an owner is kept";

    draw(a, "same");
    draw(b, "same");
    EXPECT_EQ(painted, 31) << "owners showing the same picture share it";
    EXPECT_EQ(cache.count(), 1);
    draw(a, "other");
    draw(b, "same");
    EXPECT_EQ(painted, 32) << "a picture stays while another owner still shows it";
    draw(b, "else");
    EXPECT_EQ(cache.count(), 2) << "and goes when no owner shows it any more";
    draw(a, "same");
    EXPECT_EQ(painted, 34) << "a dropped picture is drawn again";

    // Each resolution keeps its own latest picture, so zooming back and forth redraws nothing.
    p.scale(2, 2);
    draw(a, "same");
    p.resetTransform();
    draw(a, "same");
    EXPECT_EQ(painted, 35);
    EXPECT_EQ(cache.count(), 3);
}

// An owner's pictures one after another (a running card changing its look on every frame) each
// show only what they draw, whatever the picture before them showed; one still shown by another
// owner stays as it was.
TEST(CanvasImageCacheBound, AnOwnersNextPictureShowsOnlyWhatItDraws) {
    struct Case {
        const char* name;
        double scale;
        QRectF second; // the second picture's place; the first's is 100 × 50
        bool sharedFirst; // another owner shows the first picture too
    };
    const Case cases[] = {
        {"same size", 1, QRectF(0, 0, 100, 50), false},
        {"same size at scale 2", 2, QRectF(0, 0, 100, 50), false},
        {"same size between pixels", 1.5, QRectF(0.25, 0.5, 100, 50), false},
        {"another size", 1, QRectF(0, 0, 80, 50), false},
        {"first still shown elsewhere", 1, QRectF(0, 0, 100, 50), true},
    };
    const QRectF first(0, 0, 100, 50);
    auto solid = [](QPainter& p) { p.fillRect(QRectF(0, 0, 100, 50), Qt::red); };
    auto corner = [](QPainter& p) { p.fillRect(QRectF(10, 10, 20, 15), QColor(0, 0, 255, 128)); };
    auto shown = [](double scale, const std::function<void(QPainter&)>& draw) {
        QImage image(320, 160, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        p.scale(scale, scale);
        draw(p);
        return image;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CanvasImageCache cache;
        const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
        int painted = 0;
        shown(c.scale, [&](QPainter& p) {
            cache.drawLatest(p, a, "first", first, solid);
            if (c.sharedFirst) cache.drawLatest(p, b, "first", first, solid);
        });
        const QImage next = shown(c.scale, [&](QPainter& p) {
            cache.drawLatest(p, a, "second", c.second, [&](QPainter& q) {
                ++painted;
                corner(q);
            });
        });
        CanvasImageCache fresh;
        const QImage expected =
            shown(c.scale, [&](QPainter& p) { fresh.drawLatest(p, a, "second", c.second, corner); });
        EXPECT_EQ(painted, 1);
        EXPECT_TRUE(next == expected) << "the second picture shows what a fresh cache shows";
        if (c.sharedFirst) {
            const QImage again = shown(c.scale, [&](QPainter& p) {
                cache.drawLatest(p, b, "first", first, [&](QPainter& q) {
                    ++painted;
                    solid(q);
                });
            });
            EXPECT_EQ(painted, 1) << "the first picture was kept for the other owner";
            EXPECT_TRUE(again == shown(c.scale, solid)) << "and still shows what it showed";
        }
    }
}

// Threads looking pictures up in one cache at once, as the parts of one frame painted side by side
// do, while a frame begins and live parts are drawn in turn with them, and the cache holds only
// some of the pictures asked for, so that pictures go while others are found: each thread is shown
// the picture of each key it asks for, and the cache stays within its limit.
TEST(CanvasImageCacheBound, ThreadsLookingUpAtOnceAreEachShownThePicturesOfTheirKeys) {
    constexpr int keys = 32, threads = 4, rounds = 150, perLookUp = 8;
    constexpr double side = 40;
    CanvasImageCache cache(qint64(keys / 2 * side * side * 4));
    auto colour = [](int k) { return QColor::fromHsv(k * 359 / keys, 255, 255); };
    auto fill = [&](QPainter& p, int k) { p.fillRect(QRectF(0, 0, side, side), colour(k)); };
    std::vector<QUuid> owners(6);
    for (QUuid& owner : owners) owner = QUuid::createUuid();
    std::atomic<int> wrong{0}, done{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            std::mt19937 random(unsigned(t) + 1);
            for (int round = 0; round < rounds; ++round) {
                std::vector<int> asked(perLookUp);
                for (int& k : asked) k = int(random() % keys);
                std::vector<QByteArray> names, looks;
                for (const int k : asked) {
                    names.push_back("picture " + QByteArray::number(k));
                    looks.push_back("look " + QByteArray::number(k));
                }
                std::vector<CanvasImageCache::Request> requests;
                std::vector<CanvasImageCache::LatestRequest> latest;
                std::vector<CanvasImageCache::DeviceRequest> curves;
                for (std::size_t i = 0; i < asked.size(); ++i) {
                    const QRectF at(side * double(i), side * double(t), side, side);
                    requests.push_back({names[i], at});
                    latest.push_back({owners[(std::size_t(t) + i) % owners.size()], looks[i], at});
                    curves.push_back({names[i], at});
                }
                auto paint = [&](QPainter& p, std::size_t i) { fill(p, asked[i]); };
                const auto pictures = cache.lookUp(QTransform(), requests, paint);
                const auto latestPictures = cache.lookUpLatest(QTransform(), latest, paint);
                const auto devicePictures = cache.lookUpOnDevicePixels(QTransform(), {}, curves, paint);
                for (std::size_t i = 0; i < asked.size(); ++i) {
                    const QRgb expected = colour(asked[i]).rgba();
                    if (pictures[i].image.pixel(int(side / 2), int(side / 2)) != expected) ++wrong;
                    if (latestPictures[i].image.pixel(int(side / 2), int(side / 2)) != expected) ++wrong;
                    if (devicePictures[i].inPlace || devicePictures[i].image.pixel(0, 0) != expected) ++wrong;
                }
            }
            ++done;
        });
    // Frames begin, and a running card's live parts are drawn in turn, while the threads look up.
    for (int frame = 0; done < threads; ++frame) {
        cache.beginFrame(QRectF(0, 0, side * perLookUp, side * (frame % threads + 1)));
        cache.runExclusively([] {});
        std::this_thread::yield();
    }
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LE(cache.bytes(), cache.byteLimit());
}

TEST(CanvasImageCacheBound, ResolutionsComeInQuarterOctaves) {
    EXPECT_DOUBLE_EQ(CanvasImageCache::resolutionFor(1.0), 1.0);
    EXPECT_DOUBLE_EQ(CanvasImageCache::resolutionFor(0.25), 0.25);
    EXPECT_DOUBLE_EQ(CanvasImageCache::resolutionFor(2.0), 2.0);
    EXPECT_NEAR(CanvasImageCache::resolutionFor(1.1), std::exp2(0.25), 1e-12);
    EXPECT_NEAR(CanvasImageCache::resolutionFor(1.25), std::exp2(0.5), 1e-12);
}

// The largest difference of one colour channel between two pictures of one size.
int largestChannelDifference(const QImage& one, const QImage& other) {
    int worst = 0;
    for (int y = 0; y < one.height(); ++y)
        for (int x = 0; x < one.width(); ++x) {
            const QRgb a = one.pixel(x, y), b = other.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
        }
    return worst;
}

// A white picture of `size` with `draw` painted on it, antialiased, at `zoom` from `scroll`
// (canvas points).
QImage paintedAt(QSize size, double zoom, QPointF scroll, const std::function<void(QPainter&)>& draw) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(zoom, zoom);
    p.translate(-scroll);
    draw(p);
    return image;
}

// A long curve drawn tile by tile lands where painting it in place would, at every zoom and whole
// pixel scroll; a scroll keeps the tiles it had, and an origin between pixels or a small scale
// draws no tiles.
TEST(CanvasImageCacheBound, TilesOfALongCurveLandWherePaintingInPlaceWould) {
    struct Case {
        double zoom;
        QPoint scroll; // device pixels
    };
    const std::vector<Case> cases{{1.0, {0, 0}}, {1.0, {37, 11}}, {1.0, {300, 140}}, {0.25, {0, 0}}, {0.25, {3, 1}},
                                  {2.5, {900, 500}}, {0.7071, {13, 0}}};
    const QColor color(40, 90, 200, 128);
    QPainterPath curve(QPointF(-500, 60));
    curve.cubicTo(QPointF(400, -300), QPointF(200, 700), QPointF(1500, 420));
    CanvasImageCache cache;
    int tilesPainted = 0;
    auto paintAt = [&](const Case& k, bool tiled, QPointF shift = {}) {
        QImage image(300, 200, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-QPointF(k.scroll) + shift);
        p.scale(k.zoom, k.zoom);
        const QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap);
        const QRectF visible = p.transform().inverted().mapRect(QRectF(image.rect()));
        bool drawn = false;
        if (tiled) {
            const auto tiles = cache.lookUpTiles(
                p.deviceTransform(), p.renderHints(), {{"long", {curve.controlPointRect().intersected(visible)}}},
                [&](std::size_t, const QRectF& tile) -> std::optional<QRectF> {
                    const QRectF covered = curve.controlPointRect().adjusted(-2, -2, 2, 2).intersected(tile);
                    if (covered.isEmpty()) return std::nullopt;
                    return covered;
                },
                [&](QPainter& q, std::size_t) {
                    ++tilesPainted;
                    q.strokePath(curve, pen);
                });
            drawn = tiles.has_value();
            if (drawn) CanvasImageCache::blitTiles(p, p.deviceTransform(), tiles->front());
        }
        if (!drawn) p.strokePath(curve, pen);
        return std::make_pair(image, drawn);
    };
    for (const Case& k : cases) {
        const QImage inPlace = paintAt(k, false).first;
        const auto [tiled, drawn] = paintAt(k, true);
        EXPECT_EQ(drawn, k.zoom >= CanvasImageCache::tileMinimumScale) << "zoom " << k.zoom;
        EXPECT_LE(largestChannelDifference(inPlace, tiled), 2) << "zoom " << k.zoom << " scroll " << k.scroll.x() << "," << k.scroll.y();
    }
    // The same view again paints no tile; a view one tile over paints only the tiles new to it.
    const int before = tilesPainted;
    paintAt(cases[1], true);
    EXPECT_EQ(tilesPainted, before);
    paintAt(Case{1.0, cases[1].scroll + QPoint(CanvasImageCache::tileSide, 0)}, true);
    EXPECT_GT(tilesPainted, before);
    EXPECT_LE(tilesPainted - before, 2 * 3);
    EXPECT_FALSE(paintAt(cases[0], true, QPointF(0.5, 0)).second);
}

// A curve blitted from its device-pixel picture lands where painting it in place puts it, at
// every zoom and wherever its corner falls within a pixel: the same drawing moved by half a
// pixel is a picture of its own, and moved by whole pixels shares one.
TEST(CanvasImageCacheBound, DevicePixelPicturesLandWherePaintingInPlaceWould) {
    struct Case {
        double zoom;
        QPointF scroll; // canvas points
    };
    const std::vector<Case> cases{{1.0, {0, 0}}, {1.0, {0.5, 0.25}}, {0.25, {0, 0}}, {0.25, {3, 1}}, {0.7071, {1.3, 0}},
                                  {2.5, {0.2, 0.6}}};
    const QColor color(40, 90, 200, 128);
    for (const bool shared : {false, true}) {
        CanvasImageCache cache;
        int painted = 0;
        for (const Case& k : cases) {
            // Two copies of one curve, 100 canvas points apart.
            for (double dx : {0.0, 100.0}) {
                QPainterPath curve(QPointF(20 + dx, 20));
                curve.cubicTo(QPointF(80 + dx, 20), QPointF(40 + dx, 90), QPointF(110 + dx, 95));
                const QRectF bounds = curve.boundingRect().adjusted(-3, -3, 3, 3);
                auto draw = [&](QPainter& q) {
                    ++painted;
                    q.strokePath(curve, QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap));
                };
                auto paintAt = [&](bool cached) {
                    return paintedAt({300, 200}, k.zoom, k.scroll, [&](QPainter& p) {
                        if (cached)
                            cache.drawOnDevicePixels(p, shared ? QByteArray("curve") : QByteArray::number(dx), bounds,
                                                     [&](QPainter& q) {
                                                         q.translate(-bounds.topLeft()); // drawn from the corner
                                                         draw(q);
                                                     });
                        else
                            draw(p);
                    });
                };
                const QImage inPlace = paintAt(false), blitted = paintAt(true);
                EXPECT_LE(largestChannelDifference(inPlace, blitted), 2) << "zoom " << k.zoom << " scroll " << k.scroll.x() << "," << k.scroll.y()
                                    << " copy at " << dx << (shared ? " under one key" : "");
            }
        }
        // Twelve paints in place and one picture per copy; under one key, a copy 100 points over
        // lies a whole number of pixels over (all but at zoom 0.7071) and shares its picture.
        EXPECT_EQ(painted, shared ? 12 + 7 : 12 + 12);
    }
}

// A picture drawn at its own scale under a clip of one rectangle at most is blitted on whole pixels:
// it lands on exactly the pixels that drawing it scaled puts it on, wherever its corner falls
// (between pixels, on a half pixel, off the device's edge), at one and two device pixels a point.
TEST(CanvasImageCacheBound, APictureAtItsOwnScaleIsBlittedWhereDrawingItScaledPutsIt) {
    struct Case {
        double zoom;
        int ratio;
        QPointF corner; // canvas points
    };
    // At zoom 0.25 and 13 points of scroll, corners 110 and 111 fall on a half and three quarters
    // of a pixel.
    const std::vector<Case> cases{{0.25, 1, {56.25, 36}},     {0.25, 1, {110, 74}},       {0.25, 1, {111, 9.75}},
                                  {0.25, 2, {56.25, 36}},     {0.25, 1, {-40.5, 17.3}},   {0.5, 1, {301.3, 45.9}},
                                  {0.5, 2, {77.77, 13.125}},  {1.0, 1, {10.5, 20.5}},     {1.0, 2, {-3.75, 0.25}},
                                  {0.7071067811865476, 1, {140.2, 66.6}}, {0.25, 1, {1203.9, 777.01}}};
    enum class Clip { none, rectangle, acrossThePicture, oneOfARegion };
    const QSizeF card(200, 88);
    auto paintCard = [&](QPainter& p) {
        p.setBrush(QColor(255, 255, 255, 240));
        p.setPen(QPen(QColor(0, 0, 0, 60), 1));
        p.drawRoundedRect(QRectF(QPointF(1, 1), card - QSizeF(2, 2)), 10, 10);
        p.setBrush(QColor(40, 160, 90, 120));
        p.drawEllipse(QRectF(12, 12, 32, 32));
    };
    for (const Case& k : cases)
        for (const Clip clip : {Clip::none, Clip::rectangle, Clip::acrossThePicture, Clip::oneOfARegion})
            for (const bool antialiased : {true, false}) {
                CanvasImageCache cache;
                const QPointF scroll(13, 7); // viewport points
                auto paintAt = [&](bool plainClip) {
                    QImage image(QSize(400, 240) * k.ratio, QImage::Format_ARGB32_Premultiplied);
                    image.setDevicePixelRatio(k.ratio);
                    image.fill(QColor(246, 247, 250));
                    QPainter p(&image);
                    p.setRenderHint(QPainter::Antialiasing, antialiased);
                    const QPointF at = k.corner * k.zoom - scroll;
                    if (clip == Clip::rectangle) p.setClipRect(QRect(3, 2, 390, 230));
                    if (clip == Clip::acrossThePicture) p.setClipRect(QRectF(at + QPointF(7.5, 3), QSizeF(300, 200)).toRect());
                    if (clip == Clip::oneOfARegion) {
                        // As a part of a repaint is painted: its region, then one of its rectangles.
                        p.setClipRegion(QRegion(0, 0, 150, 240) + QRegion(200, 10, 150, 150));
                        p.setClipRect(QRect(0, 0, 150, 240), Qt::IntersectClip);
                    }
                    p.translate(-scroll);
                    p.scale(k.zoom, k.zoom);
                    EXPECT_TRUE(!p.hasClipping() || p.clipRegion().rectCount() <= 1);
                    cache.draw(p, "card", QRectF(k.corner, card), paintCard, plainClip);
                    return image;
                };
                const QImage scaled = paintAt(false);
                EXPECT_TRUE(paintAt(true) == scaled) << "zoom " << k.zoom << " ratio " << k.ratio << " corner " << k.corner.x()
                                                     << "," << k.corner.y() << " clip " << int(clip)
                                                     << (antialiased ? " antialiased" : "");
            }
}

// A long curve seen whole (from afar, crossing much of the view) is kept too, at every zoom and
// wherever its corner falls within a pixel, and only where its pixels lie: the bands of rows it
// crosses, not the whole box. Blitted back, it shows what filling it in place shows, but for the
// rounding of a colour blended in one step or in two (one shade of 255 at most).
TEST(CanvasImageCacheBound, ALongCurveSeenWholeIsKeptWhereItsPixelsLie) {
    struct Case {
        double zoom;
        QPointF scroll; // canvas points
    };
    const std::vector<Case> cases{{0.25, {0, 0}}, {0.25, {4, 12}}, {0.3, {1.3, 0}}, {0.5, {0.5, 0.25}}, {1.0, {0, 0}}};
    const QColor color(40, 90, 200, 128);
    for (const Case& k : cases) {
        // About 900 × 600 device pixels at every zoom: many times the largest picture kept whole.
        QPainterPath curve(QPointF(20, 20) / k.zoom);
        curve.cubicTo(QPointF(700, -150) / k.zoom, QPointF(100, 800) / k.zoom, QPointF(900, 600) / k.zoom);
        QPainterPathStroker stroker;
        stroker.setWidth(1.8);
        stroker.setCapStyle(Qt::RoundCap);
        const QPainterPath outline = stroker.createStroke(curve);
        const QRectF bounds = outline.boundingRect().adjusted(-3, -3, 3, 3);
        CanvasImageCache cache;
        int painted = 0;
        auto draw = [&](QPainter& q) {
            ++painted;
            q.fillPath(outline, color);
        };
        auto paintAt = [&](bool cached) {
            return paintedAt({1000, 700}, k.zoom, k.scroll, [&](QPainter& p) {
                if (cached) cache.drawOnDevicePixels(p, "curve", bounds, [&](QPainter& q) {
                    q.translate(-bounds.topLeft()); // drawn from the corner
                    draw(q);
                });
                else draw(p);
            });
        };
        const QImage inPlace = paintAt(false);
        for (int frame = 0; frame < 3; ++frame)
            EXPECT_LE(largestChannelDifference(inPlace, paintAt(true)), 1) << "zoom " << k.zoom << " frame " << frame;
        EXPECT_EQ(painted, 2) << "zoom " << k.zoom << ": painted in place once, then once into its picture";
        const qint64 box = qint64(std::ceil(bounds.width() * k.zoom)) * qint64(std::ceil(bounds.height() * k.zoom)) * 4;
        EXPECT_GT(cache.bytes(), 0) << "zoom " << k.zoom;
        EXPECT_LT(cache.bytes(), box / 3) << "zoom " << k.zoom;
    }
}

// A part of the view painted again (a running card, a moved one) shows what a paint of the whole
// view shows there, at small and large zooms, wherever it lies against a long curve: inside the
// curve's box away from it, across it, at its head, in a short edge's box. Only where a curve that
// leaves the view crosses the part below half scale may a shade differ (up to 2 of 255): its pen
// is then thinner than a device pixel, and the raster engine draws such lines cut at the clip.
TEST(CanvasFramePainting, APartPaintedAgainShowsWhatTheWholeViewShowsThere) {
    WorkflowNode a = makeNode(K::log, {40, 40}), far = makeNode(K::log, {2900, 1900}), b = makeNode(K::log, {400, 60});
    WorkflowDocument doc{{a, far, b},
                         {makeEdge(a, far, H::bottom, H::top), makeEdge(a, b), makeEdge(far, a, H::left, H::bottom)},
                         {}};
    CanvasFrameState state;
    state.traversedEdges = {doc.edges[0].id};
    const auto frame = frameOf(doc, state);
    CanvasImageCache cache;
    WorkflowNodeCardPainter cards;
    struct View {
        double zoom;
        QPointF scroll; // viewport points, as the scroll bars give them
        bool curveLeavesTheView;
    };
    struct Part {
        QRect at; // its corner in canvas points, its size in viewport points
        bool acrossTheCurve;
    };
    const std::vector<Part> parts{{{1500, 300, 60, 40}, false},  {{900, 600, 80, 60}, false},
                                  {{1420, 940, 50, 50}, true},   {{2850, 1850, 90, 90}, true},
                                  {{300, 40, 60, 30}, false},    {{20, 1200, 120, 90}, false}};
    for (const View& v : {View{0.25, {0, 0}, false}, View{0.3, {37, 11}, true}, View{1.0, {1200, 500}, true},
                          View{2.5, {3450, 1400}, true}}) {
        const QSize size(800, 600);
        const QRectF view(v.scroll / v.zoom, QSizeF(size) / v.zoom);
        auto paint = [&](QImage& image, std::optional<QRect> part) {
            QPainter p(&image);
            if (part) p.setClipRect(*part);
            p.translate(-v.scroll);
            p.scale(v.zoom, v.zoom);
            // As the view paints a part: one pixel more on each side.
            const QRectF visible =
                part ? QRectF((QPointF(part->adjusted(-1, -1, 1, 1).topLeft()) + v.scroll) / v.zoom,
                              QSizeF(part->adjusted(-1, -1, 1, 1).size()) / v.zoom)
                     : view;
            CanvasFramePainter::paint(p, *frame, {}, visible, ColorScheme::light, cache, cards, view);
        };
        QImage whole(size, QImage::Format_ARGB32_Premultiplied);
        whole.fill(Qt::white);
        paint(whole, std::nullopt);
        for (const Part& k : parts) {
            const QRect part((QPointF(k.at.topLeft()) * v.zoom - v.scroll).toPoint(), k.at.size());
            if (!part.intersects(whole.rect())) continue;
            QImage again = whole;
            // What was there is painted over: white shows only where neither paint puts anything.
            QPainter(&again).fillRect(part, Qt::white);
            paint(again, part);
            const int tolerated = k.acrossTheCurve && v.curveLeavesTheView && v.zoom < 0.5 ? 2 : 0;
            EXPECT_LE(largestChannelDifference(again, whole), tolerated)
                << "zoom " << v.zoom << " part at " << k.at.x() << "," << k.at.y();
        }
    }
}

// An edge back to a card in line behind its source (on the same row, the same column, or a point
// off) runs back over itself along that line, inside its own width. Between the cards it shows as
// one band of the edge's width, and alike whether the view holds all of it (its own picture, or
// painted in place when that picture would be large) or cuts it (tiles), at every zoom and scroll.
TEST(CanvasFramePainting, AnEdgeRunningBackOverItselfShowsAsOneBandWhateverPathDrawsIt) {
    struct Line {
        const char* name;
        QPointF source, target; // card corners
        H from, to;
        bool across; // the band runs down the view, not along it
    };
    const std::vector<Line> lines{{"row", {1000, 100}, {100, 100}, H::right, H::left, false},
                                  {"column", {100, 1000}, {100, 100}, H::bottom, H::top, true},
                                  {"row a point off", {1000, 100}, {100, 101}, H::right, H::left, false}};
    struct View {
        double zoom;
        QPoint scroll; // device pixels
    };
    const std::vector<View> views{{1.0, {0, 0}},  {1.0, {37, 11}}, {1.5, {5, 3}},
                                  {0.5, {0, 0}},  {2.5, {13, 7}},  {0.7071, {13, 0}}};
    WorkflowNodeCardPainter cards;
    const double width = edgeStyle(EdgeStyleKind::plain, ColorScheme::light).width;
    for (const Line& line : lines) {
        const WorkflowNode source = makeNode(K::log, line.source), target = makeNode(K::log, line.target);
        const WorkflowDocument bare{{source, target}, {}, {}};
        WorkflowDocument doc = bare;
        doc.edges.append(makeEdge(source, target, line.from, line.to));
        const auto withEdge = frameOf(doc), without = frameOf(bare);
        // Between the two cards and clear of both, wherever the scrolls below put it.
        const QRectF near = nodeFrame(target), far = nodeFrame(source);
        const QPointF a = handlePoint(target, line.to), b = handlePoint(source, line.from);
        const QRectF gap =
            line.across ? QRectF(QPointF(a.x() - 45, near.bottom() + 60), QPointF(b.x() + 45, far.top() - 60))
                        : QRectF(QPointF(near.right() + 60, a.y() - 45), QPointF(far.left() - 60, b.y() + 45));
        for (const View& v : views) {
            const QRect pixels =
                QRectF(gap.topLeft() * v.zoom, gap.size() * v.zoom).toAlignedRect().translated(v.scroll);
            const QRectF painted(QPointF(pixels.topLeft()) / v.zoom, QSizeF(pixels.size()) / v.zoom);
            auto paint = [&](const CanvasFrame& frame, const QRectF& view) {
                CanvasImageCache cache;
                QImage image(pixels.size(), QImage::Format_ARGB32_Premultiplied);
                image.fill(Qt::white);
                QPainter p(&image);
                p.translate(-pixels.topLeft());
                p.scale(v.zoom, v.zoom);
                CanvasFramePainter::paint(p, frame, {}, painted, ColorScheme::light, cache, cards, view);
                return image;
            };
            const QRectF everything(-500, -500, 3000, 3000);
            const QImage bareImage = paint(*without, everything);
            const QImage whole = paint(*withEdge, everything), cut = paint(*withEdge, painted);
            const std::string where = std::string(line.name) + " at zoom " + std::to_string(v.zoom) + " scroll " +
                                      std::to_string(v.scroll.x()) + "," + std::to_string(v.scroll.y());
            // A stroke thinner than a device pixel goes another way through the raster engine
            // than the fill of its outline, and lands some shades apart.
            const int tolerated = width * v.zoom < 1 ? 16 : 2;
            EXPECT_LE(largestChannelDifference(whole, cut), tolerated) << where;
            // The edge's share of each pixel, from how much it darkens what lies under it (black at
            // half opacity), summed across the band: the stroke's width in device pixels.
            for (const auto& [image, path] : {std::pair{&whole, "whole"}, std::pair{&cut, "cut"}}) {
                const int along = line.across ? image->height() : image->width();
                const int through = line.across ? image->width() : image->height();
                double least = 1e9, most = 0;
                for (int i = 2; i < along - 2; ++i) {
                    double cover = 0;
                    for (int j = 0; j < through; ++j) {
                        const QPoint at = line.across ? QPoint(j, i) : QPoint(i, j);
                        cover += 2 * (1 - double(qRed(image->pixel(at))) / qRed(bareImage.pixel(at)));
                    }
                    least = std::min(least, cover);
                    most = std::max(most, cover);
                }
                EXPECT_GT(least, 0.85 * width * v.zoom) << where << " (" << path << ")";
                EXPECT_LT(most, 1.15 * width * v.zoom) << where << " (" << path << ")";
            }
        }
    }
}

// Edges alike but for their place may share one picture at a zoom where their corners fall alike
// within their device pixels. Whichever of them is painted first makes it (one thread or another,
// when parts of the view are painted side by side), and each of them shows what it shows painted
// first itself: far out on the canvas as near the origin, where it runs back over itself (fine
// pieces with sharp turns) as where it is one curve.
TEST(CanvasFramePainting, EdgesAlikeButForTheirPlaceShowAlikeWhicheverIsPaintedFirst) {
    struct Kind {
        const char* name;
        QPointF source; // from the target card's corner
        H from, to;
    };
    // Cards as the canvas lays them out by hand: 225 points apart along a row, 144 down.
    const std::vector<Kind> kinds{{"a step back along a row", {225, 0}, H::right, H::left},
                                  {"a step back up a column", {0, 144}, H::bottom, H::top},
                                  {"a step on along a row", {-225, 0}, H::right, H::left},
                                  {"a step down and on", {-225, -144}, H::bottom, H::top},
                                  {"a step back and down", {450, -144}, H::left, H::right}};
    // Places 900 × 720 points apart: their corners fall alike within device pixels at each zoom.
    std::vector<QPointF> places;
    for (int row = 0; row < 6; ++row)
        for (int column = 0; column < 8; ++column) places.emplace_back(450 + 900 * column, 144 + 720 * row);
    struct View {
        double zoom;
        QPoint scroll; // device pixels
    };
    const std::vector<View> views{{0.25, {0, 0}}, {0.3, {37, 11}}, {0.5, {0, 0}}, {1.0, {13, 7}}};
    WorkflowNodeCardPainter cards;
    for (const Kind& kind : kinds) {
        WorkflowDocument doc;
        for (const QPointF& place : places) {
            const WorkflowNode target = makeNode(K::log, place), source = makeNode(K::log, place + kind.source);
            doc.nodes.append(target);
            doc.nodes.append(source);
            doc.edges.append(makeEdge(source, target, kind.from, kind.to));
        }
        const auto frame = frameOf(doc, lockedState());
        // The whole document is in view: every edge comes from its picture.
        const QRectF everything(-500, -500, 8500, 5000);
        for (const View& v : views) {
            // The pixels of edge `index`'s box, painted with `cache`.
            auto paintEdge = [&](CanvasImageCache& cache, qsizetype index) {
                const QRectF box = frame->drawing().edges()[std::size_t(index)].paintBounds;
                const QRect pixels = QRectF(box.topLeft() * v.zoom, box.size() * v.zoom).toAlignedRect().translated(-v.scroll);
                const QRectF painted(QPointF(pixels.topLeft() + v.scroll) / v.zoom, QSizeF(pixels.size()) / v.zoom);
                QImage image(pixels.size(), QImage::Format_ARGB32_Premultiplied);
                image.fill(Qt::white);
                QPainter p(&image);
                p.translate(-pixels.topLeft() - v.scroll);
                p.scale(v.zoom, v.zoom);
                CanvasFramePainter::paint(p, *frame, {}, painted, ColorScheme::light, cache, cards, everything);
                return image;
            };
            for (qsizetype i = 1; i < doc.edges.size(); ++i) {
                CanvasImageCache own, shared;
                paintEdge(shared, 0);
                const QImage itself = paintEdge(own, i), fromTheFirst = paintEdge(shared, i);
                EXPECT_TRUE(fromTheFirst == itself)
                    << kind.name << " at " << places[std::size_t(i)].x() << "," << places[std::size_t(i)].y() << ", zoom "
                    << v.zoom << ": " << largestChannelDifference(fromTheFirst, itself) << " apart at most";
            }
        }
    }
}

// ---- Minimap -------------------------------------------------------------------------------------

TEST(MinimapMarks, OneScaleForBothAxesFromTheTopLeftCorner) {
    struct Case {
        QSizeF canvas;
        double scale;
    };
    const std::vector<Case> cases{{{4000, 3000}, 140.0 / 3000}, {{8000, 2000}, 0.0275}, {{2200, 1400}, 0.1}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(*MinimapView::scaleFor(c.canvas), c.scale) << c.canvas.width();
    EXPECT_EQ(MinimapView::scaleFor({0, 3000}), std::nullopt);
    EXPECT_NEAR(4000 * *MinimapView::scaleFor({4000, 3000}), 186.67, 0.01);
}

TEST(MinimapMarks, NodesEdgesAndTheVisibleRectangle) {
    const WorkflowNode connect = makeNode(K::connect, {0, 0});
    const WorkflowNode log = makeNode(K::log, {600, 300});
    const WorkflowEdge e = makeEdge(connect, log);
    const WorkflowEdge dangling{QUuid::createUuid(), connect.id, H::right, QUuid::createUuid(), H::left};
    const WorkflowCanvasGeometry geometry(WorkflowDocument{{connect, log}, {e, dangling}, {}});
    const double s = 140.0 / 3000;
    const auto marks = MinimapView::marks(geometry, QRectF(200, 100, 400, 300), {4000, 3000});
    ASSERT_EQ(marks.nodes.size(), 2u);
    EXPECT_NEAR(marks.nodes[0].rect.width(), 9.33, 0.01);
    EXPECT_NEAR(marks.nodes[0].rect.height(), 6.25, 0.01);
    EXPECT_EQ(marks.nodes[0].color, kindTint(K::connect));
    ASSERT_EQ(marks.edges.size(), 1u) << "the edge to a missing node is not drawn";
    EXPECT_NEAR(marks.edges[0].p1().x(), 200 * s, 1e-9); // right handle of the Connect card
    EXPECT_NEAR(marks.edges[0].p2().y(), 347 * s, 1e-9); // left handle of the Log card
    ASSERT_TRUE(marks.viewport);
    EXPECT_NEAR(marks.viewport->width(), 400 * s, 1e-9);

    EXPECT_FALSE(MinimapView::marks(geometry, QRectF(), {4000, 3000}).viewport);
    const auto empty = MinimapView::marks(WorkflowCanvasGeometry(WorkflowDocument{}), QRectF(0, 0, 10, 10), {4000, 3000});
    EXPECT_TRUE(empty.nodes.empty());
    EXPECT_TRUE(empty.viewport);
}

TEST(MinimapMarks, TheDocumentLayerIsKeptWhileOnlyTheViewportMoves) {
    MinimapView map;
    auto drawing = std::make_shared<const CanvasDocumentDrawing>(Graph().doc());
    map.setDocument(drawing, {4000, 3000});
    QImage first(220, 140, QImage::Format_ARGB32_Premultiplied);
    QImage second = first;
    first.fill(Qt::transparent);
    second.fill(Qt::transparent);
    map.setViewportRect(QRectF(0, 0, 400, 300));
    {
        QPainter p(&first);
        map.paintMap(p);
    }
    map.setViewportRect(QRectF(2000, 1500, 400, 300));
    {
        QPainter p(&second);
        map.paintMap(p);
    }
    // The node at (400, 0) is drawn in both; the viewport mark moved.
    const QPoint node(int(450 * 140.0 / 3000), 1);
    EXPECT_EQ(first.pixelColor(node), second.pixelColor(node));
    EXPECT_NE(first.pixelColor(5, 10), second.pixelColor(5, 10));
}

// A shown map's layer started on a pool is made by whoever begins first: by the pool's thread,
// or, when the pool is busy elsewhere until the map paints, by the paint itself, the job doing
// nothing once it runs. Either way the map shows what a map made afresh shows.
TEST(MinimapMarks, ALayerStartedOnAPoolIsMadeOnceByWhoeverBeginsFirst) {
    auto drawing = std::make_shared<const CanvasDocumentDrawing>(Graph().doc());
    const auto picture = [](MinimapView& map) {
        QImage image(MinimapView::mapWidth, MinimapView::mapHeight, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        map.paintMap(p);
        return image;
    };
    MinimapView fresh;
    fresh.setDocument(drawing, {4000, 3000});
    const QImage expected = picture(fresh);
    for (const bool poolBusy : {false, true}) {
        SCOPED_TRACE(poolBusy ? "the pool busy until the map has painted" : "the pool free");
        RenderBudget::shared().forgetAll();
        MinimapView map;
        map.setDocument(drawing, {4000, 3000});
        map.show();
        QThreadPool pool;
        pool.setMaxThreadCount(1);
        QSemaphore begun, release;
        if (poolBusy)
            rx::startOnPool(pool, [&] {
                begun.release();
                release.acquire();
            });
        begun.acquire(poolBusy ? 1 : 0);
        map.startDocumentLayer(&pool);
        if (!poolBusy) pool.waitForDone();
        EXPECT_TRUE(picture(map) == expected);
        release.release(poolBusy ? 1 : 0);
        pool.waitForDone();
        EXPECT_TRUE(picture(map) == expected) << "painted again once the job has run";
    }
}

// Every map's border is one picture they share: a map painted after maps at other pixel ratios
// shows what a map painted alone shows.
TEST(MinimapMarks, AMapShowsWhatItShowsAloneWhateverMapsWerePaintedBefore) {
    auto drawing = std::make_shared<const CanvasDocumentDrawing>(Graph().doc());
    auto paintAt = [&](double ratio) {
        MinimapView map;
        map.setDocument(drawing, {4000, 3000});
        map.setViewportRect(QRectF(0, 0, 400, 300));
        QImage image((QSizeF(MinimapView::mapWidth, MinimapView::mapHeight) * ratio).toSize() + QSize(1, 1),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter p(&image);
        map.paintMap(p);
        return image;
    };
    const double ratios[] = {1.0, 2.0, 1.5};
    for (const double ratio : ratios) {
        RenderBudget::shared().forgetAll();
        const QImage alone = paintAt(ratio);
        for (const double before : ratios) {
            RenderBudget::shared().forgetAll();
            paintAt(before);
            EXPECT_TRUE(paintAt(ratio) == alone) << "at " << ratio << " after a map at " << before;
        }
    }
}

// A map shows its kept pictures (its document's, and the border every map shares) only while
// they are what it paints: at pixel ratios 1 and 2, before and after the application's fonts and
// appearance change, a map painted again shows what a map made afresh shows. Both pictures count
// against the one budget of kept pictures, and a change forgets them with every other one.
TEST(MinimapMarks, AKeptMapShowsWhatAFreshMapShows) {
    auto drawing = std::make_shared<const CanvasDocumentDrawing>(Graph().doc());
    const auto setUp = [&](MinimapView& map) {
        map.setDocument(drawing, {4000, 3000});
        map.setViewportRect(QRectF(300, 200, 900, 700));
    };
    const auto paint = [](MinimapView& map, int ratio) {
        QImage image(QSize(MinimapView::mapWidth, MinimapView::mapHeight) * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter p(&image);
        map.paintMap(p);
        return image;
    };
    const QFont font = QApplication::font();
    const QPalette palette = QApplication::palette();
    const std::vector<std::pair<const char*, std::function<void()>>> changes{
        {"nothing", [] {}},
        {"font", [&] {
             QFont other = font;
             other.setPointSizeF(font.pointSizeF() + 2);
             QApplication::setFont(other);
         }},
        {"appearance", [] { QApplication::setPalette(QPalette(QColor(30, 31, 36))); }},
    };
    for (const int ratio : {1, 2}) {
        const qint64 picture = qint64(MinimapView::mapWidth) * MinimapView::mapHeight * ratio * ratio * 4;
        for (const auto& [name, change] : changes) {
            SCOPED_TRACE(testing::Message() << name << " changed, at " << ratio << "x");
            RenderBudget::shared().forgetAll();
            MinimapView kept;
            setUp(kept);
            const QImage first = paint(kept, ratio);
            EXPECT_EQ(RenderBudget::shared().keptBytes(), 2 * picture) << "the document's picture and the border";
            EXPECT_TRUE(paint(kept, ratio) == first) << "painted again from what it keeps";
            change();
            if (std::string(name) != "nothing") {
                EXPECT_EQ(RenderBudget::shared().keptBytes(), 0);
            }
            // The map takes the application's palette when the event loop hands it the change.
            QCoreApplication::sendPostedEvents();
            const QImage again = paint(kept, ratio);
            MinimapView fresh;
            setUp(fresh);
            EXPECT_TRUE(again == paint(fresh, ratio));
            QApplication::setFont(font);
            QApplication::setPalette(palette);
        }
    }
}

// After a change of pixel ratio, of the canvas's size (every mark's size) or of the cards' kinds
// (their colours), a map that painted before shows what a map made afresh shows.
TEST(MinimapMarks, AMapThatPaintedBeforeShowsWhatAFreshMapShows) {
    const Graph graph;
    WorkflowDocument kinds = graph.doc();
    kinds.nodes = {makeNode(K::connect, graph.a.position, graph.a.id), makeNode(K::delay, graph.b.position, graph.b.id),
                   makeNode(K::writeCharacteristic, graph.c.position, graph.c.id)};
    for (qsizetype i = 0; i < kinds.nodes.size(); ++i)
        ASSERT_NE(kindTint(kinds.nodes[i].config->kind), kindTint(graph.doc().nodes[i].config->kind)) << i;
    const auto drawing = std::make_shared<const CanvasDocumentDrawing>(graph.doc());
    const auto otherKinds = std::make_shared<const CanvasDocumentDrawing>(kinds);
    struct Step {
        const char* name;
        CanvasDocumentDrawingPtr drawing;
        QSizeF canvas;
        double ratio;
    };
    const Step steps[] = {
        {"first", drawing, {4000, 3000}, 1},
        // The marks as many device pixels as before, their corners' radius twice as many.
        {"half the scale at twice the pixel ratio", drawing, {8000, 6000}, 2},
        {"twice the pixel ratio", drawing, {4000, 3000}, 2},
        {"a larger canvas", drawing, {5300, 3100}, 2},
        {"other kinds", otherKinds, {5300, 3100}, 2},
        {"a pixel ratio of 1.5", otherKinds, {5300, 3100}, 1.5},
        {"the first again", drawing, {4000, 3000}, 1},
    };
    const auto paint = [](MinimapView& map, const Step& step) {
        map.setDocument(step.drawing, step.canvas);
        map.setViewportRect(QRectF(300, 200, 900, 700));
        QImage image((QSizeF(MinimapView::mapWidth, MinimapView::mapHeight) * step.ratio).toSize(),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(step.ratio);
        image.fill(Qt::transparent);
        QPainter p(&image);
        map.paintMap(p);
        return image;
    };
    MinimapView kept;
    for (const Step& step : steps) {
        const QImage shown = paint(kept, step);
        MinimapView fresh;
        EXPECT_TRUE(shown == paint(fresh, step)) << step.name;
    }
}

} // namespace
} // namespace ostrel::test
