/*
 * Pins the canvas geometry to hand-worked numbers. Small builders make nodes, edges and groups,
 * which go into free functions for card frames, edge curves, labels, group frames, retry scope
 * frames and content bounds. The later tests build a WorkflowCanvasGeometry from a whole document
 * and compare it with those functions, so the literal figures above them also vouch for the
 * precomputed values. The last comparison hands the constructor an earlier geometry and expects
 * the same result as a build without one. The tests share no state, and ids are random per run, so
 * no expectation may rest on the order of ids.
 */
#include "workflow/model/WorkflowCanvasGeometry.h"

#include "QtPrinting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <map>
#include <set>

using namespace ostrel;

// googletest finds PrintTo by argument-dependent lookup, so these overloads have to live in the
// namespace of the Qt types themselves. The macros open that namespace when Qt is built with one
// and expand to nothing otherwise. Inside the anonymous namespace below, the overloads would not
// be found from googletest's own templates.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QRectF& r, std::ostream* os) {
    *os << "(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}
inline void PrintTo(const QPointF& p, std::ostream* os) { *os << "(" << p.x() << ", " << p.y() << ")"; }
inline void PrintTo(const QSizeF& s, std::ostream* os) { *os << s.width() << " x " << s.height(); }
QT_END_NAMESPACE

namespace {

using K = WorkflowStepKind;
using H = HandlePosition;

// The default id is evaluated at each call, so two calls without an id give two distinct nodes.
// Passing an id explicitly is how a test builds two cards that share one.
WorkflowNode node(K kind, QPointF at = {0, 0}, QUuid id = QUuid::createUuid()) {
    return WorkflowNode{id, at, WorkflowStepConfig(kind)};
}

// The ids are taken as given and not checked against a node list, which lets tests build edges
// that lead to nodes that do not exist. Without handles the edge runs from the right side of the
// source to the left side of the target.
WorkflowEdge edge(const QUuid& from, const QUuid& to, H fromHandle = H::right, H toHandle = H::left) {
    return WorkflowEdge{QUuid::createUuid(), from, fromHandle, to, toHandle};
}

// Members are named by id only, so a group may hold ids that no card carries; the tests of missing
// members rely on that.
WorkflowGroup group(QSet<QUuid> ids) { return WorkflowGroup{QUuid::createUuid(), std::move(ids), QString()}; }

// Compares each coordinate with an absolute tolerance, for values such as 104.95 that come out of
// floating-point products and need not be exact. The x and y failures are reported separately.
void expectNear(QPointF actual, QPointF expected, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.x(), expected.x(), tolerance) << "x";
    EXPECT_NEAR(actual.y(), expected.y(), tolerance) << "y";
}

// ---- Cards and handles ------------------------------------------------------------------------

TEST(CanvasGeometryCards, EveryKindHasOneOfTheFiveHeights) {
    // The counts add up to 6 + 1 + 4 + 26 + 17 = 54, the bound of the loop below. Kinds are
    // reached by casting 0 to 53, so a kind added to the end of the enum goes unnoticed here until
    // both the bound and these counts are raised.
    const std::map<double, int> expectedCounts{{134, 6}, {124, 1}, {112, 4}, {94, 26}, {74, 17}};
    std::map<double, int> counts;
    for (std::size_t i = 0; i < 54; ++i) counts[nodeHeight(static_cast<K>(i))]++;
    EXPECT_EQ(counts, expectedCounts);
}

TEST(CanvasGeometryCards, HeightsOfRepresentativeKinds) {
    // The counts alone would still match if two kinds swapped heights; these named kinds tie
    // particular heights to particular cards.
    const std::vector<std::pair<K, double>> cases{
        {K::connect, 134},  {K::httpRequest, 134}, {K::triggerNotificationReceived, 134},
        {K::writeCharacteristic, 124}, {K::disconnect, 112}, {K::writeDescriptor, 112},
        {K::retry, 94},     {K::captureAdvertisement, 94}, {K::tryCatch, 94},
        {K::start, 74},     {K::gps, 74},          {K::repeat, 74}};
    for (const auto& [kind, height] : cases) EXPECT_EQ(nodeHeight(kind), height) << int(kind);
}

TEST(CanvasGeometryCards, HandlesSitOnTheMiddleOfEachSideAndPointOutwards) {
    // The card is 200 wide and 94 high, so its middle lies 100 right of and 47 below the position:
    // x = 40 + 100 = 140 and y = 60 + 47 = 107. The y axis grows downwards, which is why the top
    // handle points to (0, -1).
    const WorkflowNode n = node(K::log, {40, 60}); // 94 high
    struct Case {
        H handle;
        QPointF point;
        QPointF direction;
    };
    const std::vector<Case> cases{{H::top, {140, 60}, {0, -1}},
                                  {H::right, {240, 107}, {1, 0}},
                                  {H::bottom, {140, 154}, {0, 1}},
                                  {H::left, {40, 107}, {-1, 0}}};
    for (const Case& c : cases) {
        EXPECT_EQ(handlePoint(n, c.handle), c.point) << int(c.handle);
        EXPECT_EQ(handleDirection(c.handle), c.direction) << int(c.handle);
    }
    EXPECT_EQ(nodeFrame(n), QRectF(40, 60, 200, 94));
}

// ---- Edge curve, arrow head and label anchor ---------------------------------------------------

TEST(CanvasGeometryEdges, PullIsNinePercentOfTwiceTheDistanceButAtLeastForty) {
    struct Case {
        QPointF start, end;
        double pull;
    };
    // The pull is 0.45 times the straight distance between the ends, with a floor of 40. A
    // distance of 200 gives 90, and 500 (from 300 and 400) gives 225, while 50 would give only
    // 22.5 and is raised to 40.
    const std::vector<Case> cases{{{300, 50}, {500, 50}, 90},
                                  {{0, 0}, {0, 0}, 40}, // coinciding handles still curve
                                  {{0, 0}, {30, 40}, 40},
                                  {{0, 0}, {300, 400}, 225}};
    for (const Case& c : cases) {
        const EdgeShape shape{c.start, c.end, {1, 0}, {-1, 0}};
        EXPECT_DOUBLE_EQ(shape.pull(), c.pull);
    }
}

TEST(CanvasGeometryEdges, ControlPointsStandOutAlongEachHandle) {
    // Each control point is its end moved by the pull along that end's own direction: 300 + 90 =
    // 390, and 500 - 90 = 410.
    const EdgeShape shape{{300, 50}, {500, 50}, {1, 0}, {-1, 0}};
    EXPECT_EQ(shape.control1(), QPointF(390, 50));
    EXPECT_EQ(shape.control2(), QPointF(410, 50));

    // With both ends at the same point the pull is the floor of 40, so the controls land at 10 +
    // 40 = 50 and 10 - 40 = -30. Without the floor the curve would collapse into a point.
    const EdgeShape same{{10, 10}, {10, 10}, {0, 1}, {0, -1}};
    EXPECT_EQ(same.control1(), QPointF(10, 50));
    EXPECT_EQ(same.control2(), QPointF(10, -30));
}

TEST(CanvasGeometryEdges, EdgesRunBetweenTheirOwnNamedHandlesNotTheNearestOnes) {
    const WorkflowNode a = node(K::start, {0, 0});
    const WorkflowNode b = node(K::log, {400, 0});
    // The right side of a and the left side of b face each other and would be closer, yet the
    // curve keeps to the handles it is given: the bottom of a 74 high card at (100, 74) and the
    // top of the other at (500, 0).
    const EdgeShape shape = edgeShape(a, H::bottom, b, H::top);
    EXPECT_EQ(shape.start, QPointF(100, 74));
    EXPECT_EQ(shape.end, QPointF(500, 0));
    EXPECT_EQ(shape.startDirection, QPointF(0, 1));
    EXPECT_EQ(shape.endDirection, QPointF(0, -1));
}

TEST(CanvasGeometryEdges, ArrowHeadIsNineLongAndPointsIntoTheTarget) {
    // The back corners lie 9 behind the tip and 0.55 * 9 = 4.95 to either side, giving x = 91 and
    // y = 100 ± 4.95. The order of the corners, tip first, is part of what is checked.
    const EdgeArrow right{{100, 100}, {1, 0}, 9};
    const auto c = right.corners();
    expectNear(c[0], {100, 100});
    expectNear(c[1], {91, 104.95});
    expectNear(c[2], {91, 95.05});

    // The end direction points outwards from the target, here to the left, so the arrow takes its
    // opposite, (1, 0). Passing the end direction through unchanged would turn the head away from
    // the card.
    const EdgeShape shape{{0, 0}, {200, 50}, {1, 0}, {-1, 0}};
    const EdgeArrow head = EdgeArrow::at(shape);
    EXPECT_EQ(head.tip, QPointF(200, 50));
    EXPECT_EQ(head.direction, QPointF(1, 0));
    EXPECT_EQ(head.size, 9);
}

TEST(CanvasGeometryEdges, LabelAnchorIsFortyFourPointsOutFromTheSource) {
    // The anchor depends on the start and its direction alone: 74 + 44 = 118 downwards, and 0 - 44
    // = -44 to the left. The end point plays no part, so moving the target leaves the label where
    // it is.
    const EdgeShape down{{100, 74}, {0, 0}, {0, 1}, {0, -1}};
    EXPECT_EQ(down.labelAnchor(), QPointF(100, 118));
    const EdgeShape left{{0, 37}, {0, 0}, {-1, 0}, {1, 0}};
    EXPECT_EQ(left.labelAnchor(), QPointF(-44, 37));
}

// ---- Branch labels -----------------------------------------------------------------------------

TEST(CanvasGeometryLabels, FirstTwoOutgoingEdgesOfBranchingKindsAreLabelled) {
    struct Case {
        K kind;
        const char* first;
        EdgeLabelColor firstColor;
        const char* second;
        EdgeLabelColor secondColor;
    };
    using C = EdgeLabelColor;
    const std::vector<Case> cases{{K::repeat, "loop", C::brandGreen, "exit", C::brandTextSecondary},
                                  {K::tryCatch, "try", C::brandGreen, "catch", C::brandRed},
                                  {K::ifBranch, "true", C::brandGreen, "false", C::brandRed},
                                  {K::retry, "try", C::brandGreen, "give up", C::brandRed}};
    for (const Case& c : cases) {
        const WorkflowNode source = node(c.kind);
        const WorkflowNode a = node(K::log), b = node(K::log), d = node(K::log);
        // The first edge leaves another node and must not be counted. The label goes by an edge's
        // place among the edges leaving the source, not by its index in the list: index 1 gets the
        // first label, index 2 the second and index 3 none.
        const QList<WorkflowEdge> edges{edge(a.id, b.id), edge(source.id, a.id), edge(source.id, b.id),
                                        edge(source.id, d.id)};
        EXPECT_EQ(edgeLabel(edges[1], source, edges), (EdgeLabel{c.first, c.firstColor})) << c.first;
        EXPECT_EQ(edgeLabel(edges[2], source, edges), (EdgeLabel{c.second, c.secondColor})) << c.second;
        EXPECT_EQ(edgeLabel(edges[3], source, edges), std::nullopt) << "third edge of " << c.first;
    }
}

TEST(CanvasGeometryLabels, OtherKindsAndForeignEdgesHaveNoLabel) {
    const WorkflowNode parallel = node(K::parallel);
    const WorkflowNode other = node(K::repeat);
    const WorkflowNode t = node(K::log);
    const QList<WorkflowEdge> edges{edge(parallel.id, t.id), edge(other.id, t.id)};
    EXPECT_EQ(edgeLabel(edges[0], parallel, edges), std::nullopt);
    // The edge leaves `other`, not the node asked about.
    EXPECT_EQ(edgeLabel(edges[1], parallel, edges), std::nullopt);
}

TEST(CanvasGeometryLabels, LabelsFollowEdgeOrderSoDeletingTheLoopEdgeRenamesTheExit) {
    const WorkflowNode repeat = node(K::repeat);
    const WorkflowNode body = node(K::log), after = node(K::end);
    // The handles differ on purpose: the loop edge leaves from the bottom and the exit edge from
    // the right. After the removal the remaining edge still leaves from the right yet reads
    // "loop", which shows that handles do not decide the label.
    QList<WorkflowEdge> edges{edge(repeat.id, body.id, H::bottom, H::top), edge(repeat.id, after.id)};
    ASSERT_EQ(edgeLabel(edges[1], repeat, edges)->text, "exit");
    edges.removeFirst();
    EXPECT_EQ(edgeLabel(edges[0], repeat, edges)->text, "loop");
}

// ---- Group frames ------------------------------------------------------------------------------

TEST(CanvasGeometryGroups, FrameIsTheMembersUnionGrownByEighteen) {
    const WorkflowNode a = node(K::start, {0, 0});
    const WorkflowNode b = node(K::connect, {300, 0});
    // The cards cover (0, 0) to (500, 134), the height coming from the taller connect card.
    // Growing that by 18 on each side gives -18 for the corner, 500 + 36 = 536 and 134 + 36 = 170.
    EXPECT_EQ(groupFrame(group({a.id, b.id}), {a, b}), QRectF(-18, -18, 536, 170));
}

TEST(CanvasGeometryGroups, FewerThanTwoExistingMembersGiveNoFrame) {
    const WorkflowNode a = node(K::start, {0, 0});
    const WorkflowNode b = node(K::log, {300, 0});
    // The last set has three ids but only one belongs to a card, so the count that matters is that
    // of cards found, not the size of the id set.
    const std::vector<QSet<QUuid>> cases{{}, {a.id}, {a.id, QUuid::createUuid(), QUuid::createUuid()}};
    for (const auto& ids : cases) EXPECT_EQ(groupFrame(group(ids), {a, b}), std::nullopt) << ids.size();
}

// ---- Retry scope frames ------------------------------------------------------------------------

struct RetryFixture {
    // Members are initialised in the order they are declared, and the edges read the ids of the
    // four nodes, so the nodes must stay above them. The order of the edges matters too: the first
    // one leaving the Retry node leads to the attempt, the second to the give-up branch.
    WorkflowNode retry = node(K::retry, {10, 20});
    WorkflowNode attempt = node(K::log, {300, 20});
    WorkflowNode next = node(K::log, {600, 20});
    WorkflowNode giveUp = node(K::end, {300, 300});
    QList<WorkflowEdge> edges{edge(retry.id, attempt.id), edge(retry.id, giveUp.id), edge(attempt.id, next.id)};

    // Builds the list from the members at the time of the call, so a change to a node's config
    // shows up only in lists taken after it.
    QList<WorkflowNode> nodes() const { return {retry, attempt, next, giveUp}; }
};

TEST(CanvasGeometryRetry, WithoutOutgoingEdgesTheRetryCardItselfIsFramed) {
    const WorkflowNode retry = node(K::retry, {10, 20});
    // A Retry card on its own is grown by 6 on each side: 10 - 6 = 4, 20 - 6 = 14, 200 + 12 = 212
    // and 94 + 12 = 106. Scopes with an attempt node use 12 instead, as the next tests show.
    EXPECT_EQ(retryScopeFrame(retry, {retry}, {}), QRectF(4, 14, 212, 106));
}

TEST(CanvasGeometryRetry, ImmediateScopeFramesTheAttemptNodeOnly) {
    RetryFixture f;
    f.retry.config.edit().retryScope = WorkflowRetryScope::immediate;
    // The attempt card at (300, 20) is grown by 12: 288, 8, 200 + 24 = 224 and 94 + 24 = 118. The
    // card after it is left out although an edge leads there.
    EXPECT_EQ(retryScopeFrame(f.retry, f.nodes(), f.edges), QRectF(288, 8, 224, 118));
}

TEST(CanvasGeometryRetry, DownstreamScopeFramesEverythingReachableFromTheAttempt) {
    RetryFixture f;
    f.retry.config.edit().retryScope = WorkflowRetryScope::downstream;
    // attempt and next, not the give-up branch nor the Retry node.
    EXPECT_EQ(retryScopeFrame(f.retry, f.nodes(), f.edges), QRectF(288, 8, 524, 118));
}

TEST(CanvasGeometryRetry, ALoopBackToTheRetryNodeIncludesIt) {
    RetryFixture f;
    f.retry.config.edit().retryScope = WorkflowRetryScope::downstream;
    // The search follows edges out of the attempt, so this one brings it back to the Retry node,
    // whose second edge then leads on to the give-up card. That card ends at 300 + 74 = 374, which
    // with the margin of 12 makes the bottom 386 and the height 386 - 8 = 378.
    f.edges.append(edge(f.next.id, f.retry.id, H::bottom, H::top));
    // retry (10...) through next (...800), and the give-up branch reached through the Retry node.
    EXPECT_EQ(retryScopeFrame(f.retry, f.nodes(), f.edges), QRectF(-2, 8, 814, 378));
}

TEST(CanvasGeometryRetry, AnAttemptNodeThatIsGoneGivesNoFrame) {
    RetryFixture f;
    f.retry.config.edit().retryScope = WorkflowRetryScope::immediate;
    // The first edge still names the attempt although its card is not in the list. The result is
    // then empty: neither the give-up edge takes its place nor does the frame fall back to the
    // Retry card as it does without edges.
    EXPECT_EQ(retryScopeFrame(f.retry, {f.retry, f.next, f.giveUp}, f.edges), std::nullopt);
}

// ---- Drawing bounds and content size -------------------------------------------------------------

TEST(CanvasGeometryBounds, NoNodesMeansNoBoundsWhateverElseIsListed) {
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    // Both the edge and the group name ids that belong to no card, so neither has a position to
    // contribute. The empty result differs from an empty rectangle at the origin.
    EXPECT_EQ(canvasContentBounds({}, {edge(a, b)}, {group({a, b})}), std::nullopt);
}

TEST(CanvasGeometryBounds, ASingleStartNodeIsItsCard) {
    EXPECT_EQ(canvasContentBounds({node(K::start)}, {}, {}), QRectF(0, 0, 200, 74));
}

TEST(CanvasGeometryBounds, EdgeControlPointsAndGroupLabelRoomExtendTheBounds) {
    const WorkflowNode a = node(K::start, {0, 0});
    const WorkflowNode b = node(K::connect, {300, 0});
    // bottom (100, 74) -> top (400, 0): the controls stand k below the start and k above the end.
    const WorkflowEdge down = edge(a.id, b.id, H::bottom, H::top);
    const auto bounds = canvasContentBounds({a, b}, {down}, {});
    ASSERT_TRUE(bounds);
    // The distance is about 309, so k is about 139. The lower control then sits near 213, well
    // below the taller card's bottom at 134, so the bounds really come from the control points and
    // not from the cards.
    const double k = 0.45 * std::hypot(300, 74);
    EXPECT_NEAR(bounds->top(), -k, 1e-9);
    EXPECT_NEAR(bounds->bottom(), 74 + k, 1e-9);

    // The group frame (-18, -18, 536, 170) reaches 12 further up for its chip.
    EXPECT_EQ(canvasContentBounds({a, b}, {}, {group({a.id, b.id})}), QRectF(-18, -30, 536, 182));
}

TEST(CanvasGeometryBounds, EdgesWithAMissingEndAndGroupsWithoutFramesAddNothing) {
    const WorkflowNode a = node(K::start, {0, 0});
    // Had the edge counted with only its source, its control point at least 40 below (100, 74)
    // would push the bottom past 74. The group names three ids but finds one card, so it has no
    // frame and no chip room either.
    const auto bounds = canvasContentBounds({a}, {edge(a.id, QUuid::createUuid(), H::bottom, H::top)},
                                            {group({a.id, QUuid::createUuid(), QUuid::createUuid()})});
    EXPECT_EQ(bounds, QRectF(0, 0, 200, 74));
}

TEST(CanvasGeometryBounds, DuplicateNodeIdsResolveToTheFirstNodeAndNeverStop) {
    const QUuid shared = QUuid::createUuid();
    const WorkflowNode first = node(K::log, {0, 0}, shared);
    const WorkflowNode second = node(K::log, {2000, 2000}, shared);
    const WorkflowNode target = node(K::log, {400, 0});
    const QList<WorkflowEdge> edges{edge(shared, target.id)};
    const auto bounds = canvasContentBounds({first, second, target}, edges, {group({shared})});
    // The second carrier ends at 2000 + 200 = 2200 and 2000 + 94 = 2094; adding the group margin
    // of 18 gives (2218, 2112).
    ASSERT_TRUE(bounds);
    // Both carriers of the id are members of the group, whose frame reaches past the second one.
    EXPECT_EQ(bounds->bottomRight(), QPointF(2218, 2112));

    // Looking up an id gives the first carrier, so the edge starts at the right middle of the card
    // at the origin, (200, 47). Group membership instead tests each card's id against the set,
    // which is why one id can still yield two members.
    const WorkflowCanvasGeometry geometry(WorkflowDocument{{first, second, target}, edges, {group({shared})}});
    EXPECT_EQ(geometry.node(shared)->position, QPointF(0, 0));
    ASSERT_TRUE(geometry.edges()[0].shape);
    EXPECT_EQ(geometry.edges()[0].shape->start, QPointF(200, 47));
    // Both carriers of the id are members, so the group has two members and a frame.
    EXPECT_TRUE(geometry.groupFrames()[0]);
}

TEST(CanvasGeometryBounds, ContentSizeGrowsPastTheFurthestCardAndShrinksBack) {
    struct Case {
        QList<WorkflowNode> nodes;
        QSizeF size;
    };
    // The size is the furthest right and bottom card edge plus 600, but at least 4000 x 3000. For
    // the third case that is 3500 + 200 + 600 = 4300 and 2500 + 74 + 600 = 3174. In the last case
    // width and height come from different cards, and the 134 high one gives 2500 + 134 + 600 =
    // 3234.
    const std::vector<Case> cases{{{}, {4000, 3000}},
                                  {{node(K::start, {100, 100})}, {4000, 3000}},
                                  {{node(K::start, {3500, 2500})}, {4300, 3174}},
                                  {{node(K::start, {3500, 0}), node(K::connect, {0, 2500})}, {4300, 3234}}};
    for (const Case& c : cases) EXPECT_EQ(canvasContentSize(c.nodes), c.size) << c.nodes.size();
}

// ---- The per-document geometry agrees with the single functions ----------------------------------

TEST(CanvasGeometryDocument, PrecomputedGeometryMatchesTheFunctions) {
    RetryFixture f;
    const WorkflowNode branch = node(K::ifBranch, {0, 400});
    QList<WorkflowNode> nodes = f.nodes();
    nodes.append(branch);
    QList<WorkflowEdge> edges = f.edges;
    edges.append(edge(branch.id, f.next.id));
    // This edge has no target card, so it gets no shape, yet it still uses up the second label of
    // the If node. The edge after it is therefore the third one and stays unlabelled.
    edges.append(edge(branch.id, QUuid::createUuid()));
    edges.append(edge(branch.id, f.giveUp.id));
    // The second group has a single member, so the comparison below also covers a group without a
    // frame: the precomputed list keeps an empty entry there and stays in step with the document's
    // groups.
    const QList<WorkflowGroup> groups{group({f.attempt.id, f.next.id}), group({f.retry.id})};
    const WorkflowCanvasGeometry geometry(WorkflowDocument{nodes, edges, groups});

    ASSERT_EQ(geometry.edges().size(), std::size_t(edges.size()));
    for (qsizetype i = 0; i < edges.size(); ++i) {
        const auto& item = geometry.edges()[i];
        const WorkflowNode* source = geometry.node(edges[i].fromNodeId);
        const WorkflowNode* target = geometry.node(edges[i].toNodeId);
        // The precomputed edges stay in the document's order, with an entry even where an end is
        // missing. Checking this before the two calls below matters, since they dereference both
        // nodes.
        EXPECT_EQ(item.shape.has_value(), source && target) << i;
        if (!item.shape) continue;
        EXPECT_EQ(*item.shape, edgeShape(*source, edges[i].fromHandle, *target, edges[i].toHandle)) << i;
        EXPECT_EQ(item.label, edgeLabel(edges[i], *source, edges)) << i;
    }
    // The missing target does not shift the labels of the If node's later edges.
    EXPECT_EQ(geometry.edges()[5].label, std::nullopt);
    for (qsizetype i = 0; i < groups.size(); ++i)
        EXPECT_EQ(geometry.groupFrames()[i], groupFrame(groups[i], nodes)) << i;
    ASSERT_EQ(geometry.retryScopes().size(), 1u);
    EXPECT_EQ(geometry.retryScopes()[0].frame, *retryScopeFrame(f.retry, nodes, edges));
    EXPECT_EQ(geometry.contentBounds(), canvasContentBounds(nodes, edges, groups));
    EXPECT_EQ(geometry.contentSize(), canvasContentSize(nodes));
}

TEST(CanvasGeometryDocument, WhatAnEarlierVersionLendsMatchesWhatIsWorkedOutAfresh) {
    // An earlier version with a downstream scope, an immediate one, a Retry node on its own, a
    // card outside every scope and two groups; each case changes one thing from it.
    RetryFixture f;
    f.retry.config.edit().retryScope = WorkflowRetryScope::downstream;
    WorkflowNode quick = node(K::retry, {0, 600});
    quick.config.edit().retryScope = WorkflowRetryScope::immediate;
    const WorkflowNode lone = node(K::retry, {900, 400});
    const WorkflowNode aside = node(K::log, {0, 900});
    // Some cases change the document by index, so the order here counts: card 2 is next, cards 0
    // and 3 are retry and giveUp, edge 2 runs from attempt to next, and the last edge runs from
    // giveUp to aside.
    WorkflowDocument base{{f.retry, f.attempt, f.next, f.giveUp, quick, lone, aside},
                          f.edges,
                          {WorkflowGroup{QUuid::createUuid(), {f.attempt.id, f.next.id}, QStringLiteral("Pair")},
                           WorkflowGroup{QUuid::createUuid(), {lone.id, aside.id}, QString()}}};
    base.edges.append(edge(quick.id, f.giveUp.id));
    base.edges.append(edge(f.giveUp.id, aside.id));
    // Returns a reference into the document it is given, so a case alters its own copy and not the
    // base. The first card with the id wins, and a misspelt setup throws instead of quietly
    // changing nothing.
    const auto at = [](WorkflowDocument& d, const QUuid& id) -> WorkflowNode& {
        for (WorkflowNode& n : d.nodes)
            if (n.id == id) return n;
        throw std::logic_error("no such card");
    };

    struct Case {
        const char* name;
        std::function<void(WorkflowDocument&)> change;
    };
    // The cases cover both sides of reuse: changes that leave a scope as it was, such as moving a
    // card outside it, and changes that must make it be worked out again, such as a moved member,
    // a changed edge or another scope kind. Swapping two cards leaves the frames alone but shifts
    // the indexes stored with them. A new input to the geometry needs a case here.
    const std::vector<Case> cases{
        {"nothing", [](WorkflowDocument&) {}},
        {"an attempt card moves", [&](WorkflowDocument& d) { at(d, f.attempt.id).position += QPointF(40, 250); }},
        {"a card deep in the scope moves", [&](WorkflowDocument& d) { at(d, f.next.id).position = {-300, -90}; }},
        {"a Retry node moves", [&](WorkflowDocument& d) { at(d, f.retry.id).position += QPointF(-70, 15); }},
        {"the lone Retry node moves", [&](WorkflowDocument& d) { at(d, lone.id).position += QPointF(5, 5); }},
        {"a card outside every scope moves", [&](WorkflowDocument& d) { at(d, aside.id).position += QPointF(1, 1); }},
        {"a card changes kind and height", [&](WorkflowDocument& d) { at(d, f.next.id).config.edit().kind = K::connect; }},
        {"a retry count changes", [&](WorkflowDocument& d) { at(d, f.retry.id).config.edit().retryTimes = 5; }},
        {"an edge is added", [&](WorkflowDocument& d) { d.edges.append(edge(f.next.id, f.giveUp.id)); }},
        {"an edge is removed", [](WorkflowDocument& d) { d.edges.removeLast(); }},
        {"an edge leads elsewhere", [&](WorkflowDocument& d) { d.edges[2].toNodeId = aside.id; }},
        {"the lone Retry node gains an edge", [&](WorkflowDocument& d) { d.edges.append(edge(lone.id, aside.id)); }},
        {"a loop back to the Retry node", [&](WorkflowDocument& d) { d.edges.append(edge(f.next.id, f.retry.id)); }},
        {"a scope turns immediate", [&](WorkflowDocument& d) { at(d, f.retry.id).config.edit().retryScope = WorkflowRetryScope::immediate; }},
        {"a scope turns downstream", [&](WorkflowDocument& d) { at(d, quick.id).config.edit().retryScope = WorkflowRetryScope::downstream; }},
        {"a card becomes a Retry node", [&](WorkflowDocument& d) { at(d, f.attempt.id).config.edit().kind = K::retry; }},
        {"a Retry node becomes a log card", [&](WorkflowDocument& d) { at(d, f.retry.id).config.edit().kind = K::log; }},
        {"a card takes another id", [&](WorkflowDocument& d) { at(d, f.next.id).id = QUuid::createUuid(); }},
        {"a card takes the id of one in scope", [&](WorkflowDocument& d) { at(d, aside.id).id = f.next.id; }},
        {"a card is removed", [](WorkflowDocument& d) { d.nodes.removeAt(2); }},
        {"two cards swap places in the list", [](WorkflowDocument& d) { d.nodes.swapItemsAt(0, 3); }},
        {"a group takes in another card", [&](WorkflowDocument& d) { d.groups[1].nodeIds.insert(f.retry.id); }},
        {"a group is removed", [](WorkflowDocument& d) { d.groups.removeFirst(); }},
        {"a card in a group with an edge moves", [&](WorkflowDocument& d) { at(d, aside.id).position.ry() -= 333; }},
    };
    const WorkflowCanvasGeometry earlier(base);
    for (const Case& c : cases) {
        // Each case starts from a fresh copy of the base, so changes do not pile up and the
        // earlier geometry differs from the document by that one change.
        WorkflowDocument changed = base;
        c.change(changed);
        const WorkflowCanvasGeometry fresh(changed);
        // Twice over: a geometry that was lent its scopes lends them on.
        const WorkflowCanvasGeometry lent(changed, &earlier);
        const WorkflowCanvasGeometry lentOn(changed, &lent);
        for (const WorkflowCanvasGeometry* g : {&lent, &lentOn}) {
            // The sizes are asserted because the loop indexes both lists. A failed assertion
            // leaves the whole test, so later cases do not run; the case name in the message tells
            // where it stopped.
            ASSERT_EQ(g->retryScopes().size(), fresh.retryScopes().size()) << c.name;
            for (std::size_t i = 0; i < fresh.retryScopes().size(); ++i) {
                EXPECT_EQ(g->retryScopes()[i].nodeIndex, fresh.retryScopes()[i].nodeIndex) << c.name << " " << i;
                EXPECT_EQ(g->retryScopes()[i].frame, fresh.retryScopes()[i].frame) << c.name << " " << i;
            }
            ASSERT_EQ(g->edges().size(), fresh.edges().size()) << c.name;
            for (std::size_t i = 0; i < fresh.edges().size(); ++i) {
                const auto& x = g->edges()[i];
                const auto& y = fresh.edges()[i];
                EXPECT_TRUE(x.sourceIndex == y.sourceIndex && x.targetIndex == y.targetIndex) << c.name << " edge " << i;
                EXPECT_TRUE(x.shape == y.shape && x.bounds == y.bounds) << c.name << " edge " << i;
                EXPECT_EQ(x.label, y.label) << c.name << " edge " << i;
            }
            EXPECT_EQ(g->groupFrames(), fresh.groupFrames()) << c.name;
            // The ids come from the base and not from the changed document, so an id that a case
            // removed or replaced is looked up too. A stale index carried over from the earlier
            // geometry would show here.
            for (const WorkflowNode& n : base.nodes) EXPECT_EQ(g->lookup().indexOf(n.id), fresh.lookup().indexOf(n.id)) << c.name;
            EXPECT_EQ(g->contentBounds(), fresh.contentBounds()) << c.name;
        }
        // Reuse and a fresh build could agree on the same wrong frame, so the fresh one is also
        // held against the free function. Dereferencing its result relies on the cases keeping the
        // first target of every Retry node in the document.
        for (const auto& scope : fresh.retryScopes()) {
            const WorkflowNode& retry = changed.nodes[scope.nodeIndex];
            EXPECT_EQ(scope.frame, *retryScopeFrame(retry, changed.nodes, changed.edges)) << c.name;
        }
    }
}

TEST(CanvasGeometryDocument, AsynchronousTriggersAreTheSixEventWaitingKinds) {
    std::set<int> kinds;
    // Collecting the kinds over the full range of 0 to 53 also catches a kind that is wrongly
    // reported as a trigger, which checking the six expected ones alone would miss.
    for (std::size_t i = 0; i < 54; ++i)
        if (isAsynchronousTrigger(static_cast<K>(i))) kinds.insert(int(i));
    const std::set<int> expected{int(K::triggerDeviceDiscovered), int(K::triggerDeviceConnected),
                                 int(K::triggerDeviceDisconnected), int(K::triggerNotificationReceived),
                                 int(K::triggerTimer), int(K::captureAdvertisement)};
    EXPECT_EQ(kinds, expected);

    // The strip is inset by 8 at both ends, 200 - 16 = 184, and is 2 high, centred on the card's
    // top edge at 100, hence y = 99. The line runs through its middle, back at y = 100, from 8 to
    // 8 + 184 = 192.
    const QRectF strip = AsyncTriggerTopEdge::stripFor(QRectF(0, 100, 200, 94));
    EXPECT_EQ(strip, QRectF(8, 99, 184, 2));
    const auto line = AsyncTriggerTopEdge::horizontalLine(strip);
    EXPECT_EQ(line[0], QPointF(8, 100));
    EXPECT_EQ(line[1], QPointF(192, 100));
}

} // namespace
