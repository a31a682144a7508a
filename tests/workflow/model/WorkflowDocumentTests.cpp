/*
 * Checks how a workflow document is read from and written to JSON. Most tests build a Json value
 * from nodeJson and edgeJson, pass it through decode and then look at which nodes, edges and
 * groups came through; the others go through text with encodeWorkflowDocument and
 * decodeWorkflowDocument. Text that is not JSON, or whose outermost value is not an object, is
 * refused with an error code, while a damaged entry inside a document is dropped without failing
 * the read. The node and edge builders make fresh ids, so tests that expect particular ids use the
 * fixed idA, idB and idC.
 */
#include "workflow/model/WorkflowDocument.h"
#include "workflow/model/WorkflowJson.h"

#include "WorkflowJsonTree.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

using namespace ostrel;
using Json = nlohmann::json;

namespace {

WorkflowNode node(WorkflowStepKind kind, double x, double y) {
    return WorkflowNode{QUuid::createUuid(), QPointF(x, y), WorkflowStepConfig(kind)};
}

// Holds only the ids of the two nodes, so both must already have the ids they will keep in the
// document.
WorkflowEdge edge(const WorkflowNode& from, const WorkflowNode& to) {
    return WorkflowEdge{QUuid::createUuid(), from.id, HandlePosition::right, to.id, HandlePosition::left};
}


// A refused read is recorded as a failure but still returns an empty document, so the test goes on
// to its own checks instead of reading the value of a failed result.
WorkflowDocument decode(const Json& value) {
    auto result = readWorkflowDocument(value);
    EXPECT_TRUE(result.hasValue());
    return result ? result.value() : WorkflowDocument();
}

// The double braces round the kind matter: a list of pairs that begin with text becomes a JSON
// object, while {x, y} stays an array of two numbers.
Json nodeJson(const std::string& nodeId, const char* kind, double x = 0, double y = 0) {
    return Json{{"id", nodeId}, {"position", {x, y}}, {"config", {{"kind", kind}}}};
}

// The handles are plain text so that a test can pass names no handle has. Each call makes a new
// edge id, so two edges between the same nodes still differ.
Json edgeJson(const std::string& from, const std::string& to, const char* fromHandle = "right",
              const char* toHandle = "left") {
    return Json{{"id", workflowUuidText(QUuid::createUuid()).toStdString()},
                {"fromNodeId", from}, {"fromHandle", fromHandle},
                {"toNodeId", to}, {"toHandle", toHandle}};
}

const std::string idA = "AAAAAAAA-0000-4000-8000-000000000001";
const std::string idB = "BBBBBBBB-0000-4000-8000-000000000002";
const std::string idC = "CCCCCCCC-0000-4000-8000-000000000003";

// Takes the value without looking whether there is one, so it is only for texts known to parse,
// such as the three above.
QUuid uuid(const std::string& text) { return *parseWorkflowUuid(QString::fromStdString(text)); }

} // namespace

TEST(WorkflowDocumentJson, EmptyObjectAndNonObjects) {
    const WorkflowDocument empty = decode(Json::object());
    EXPECT_TRUE(empty.nodes.isEmpty() && empty.edges.isEmpty() && empty.groups.isEmpty());
    // All three lists are written even when they are empty.
    EXPECT_EQ(encodeWorkflowDocument(empty, WorkflowJsonLayout::compact).value(),
              R"({"edges":[],"groups":[],"nodes":[]})");

    // These texts are valid JSON with the wrong outermost value, and must give a different error
    // from the cut-off text below.
    for (const char* text : {"[]", "3", R"("doc")", "null"}) {
        const auto result = decodeWorkflowDocument(text);
        ASSERT_FALSE(result.hasValue()) << text;
        EXPECT_EQ(result.error().code, static_cast<int>(WorkflowJsonError::notAnObject));
    }
    const auto broken = decodeWorkflowDocument(R"({"nodes": [)");
    ASSERT_FALSE(broken.hasValue());
    EXPECT_EQ(broken.error().code, static_cast<int>(WorkflowJsonError::invalidJson));
}

TEST(WorkflowDocumentJson, WritesSortedKeysUpperCaseIdsAndPositionPairs) {
    WorkflowDocument document;
    document.nodes = {node(WorkflowStepKind::start, 100, 200), node(WorkflowStepKind::delay, 400, 200)};
    document.edges = {edge(document.nodes[0], document.nodes[1])};
    const QByteArray text = encodeWorkflowDocument(document, WorkflowJsonLayout::pretty).value();

    // Two spaces of indent, and sorted keys at both levels: edges comes first in the document and
    // fromHandle first in the edge, ahead of fromNodeId.
    EXPECT_TRUE(text.startsWith("{\n  \"edges\": [\n    {\n      \"fromHandle\": \"right\",\n"));
    EXPECT_LT(text.indexOf("\"edges\""), text.indexOf("\"groups\""));
    EXPECT_LT(text.indexOf("\"groups\""), text.indexOf("\"nodes\""));
    EXPECT_TRUE(text.contains(workflowUuidText(document.nodes[0].id).toLatin1()));
    // Qt's own text form is lower case, so finding it here would mean that an id was written
    // without workflowUuidText.
    EXPECT_FALSE(text.contains(document.nodes[0].id.toString(QUuid::WithoutBraces).toLatin1()));

    const Json value = Json::parse(text.toStdString());
    EXPECT_EQ(value["nodes"][1]["position"], Json::array({400.0, 200.0}));
    // Nothing in this test sets a delay or a label, so these two are the defaults of the kind,
    // written out like any other value.
    EXPECT_EQ(value["nodes"][1]["config"]["delaySec"], 1.0);
    EXPECT_EQ(value["nodes"][0]["config"]["label"], "Start");
    EXPECT_EQ(value["edges"][0]["toHandle"], "left");
    EXPECT_EQ(decode(value), document);
}

TEST(WorkflowDocumentJson, WritingReadingWritingGivesTheSameBytes) {
    WorkflowDocument document;
    // Takes the kinds at 0, 9, 18, 27, 36 and 45, so there must be at least 46 of them. Positions
    // run from (0, 0) to (52.5, -5).
    for (int i = 0; i < 6; ++i) document.nodes.append(node(allCases<WorkflowStepKind>()[i * 9], i * 10.5, -i));
    document.nodes[2].config.edit().comment = QStringLiteral("Ünïcode \"quoted\"\nline");
    // An optional setting that was cleared has to come back cleared, not as the default of its
    // kind.
    document.nodes[3].config.edit().captureAdTimeoutSec.reset();
    document.edges = {edge(document.nodes[0], document.nodes[1]), edge(document.nodes[1], document.nodes[1])};
    // A QSet has no order of its own, so equal bytes after a round trip need the writer to put the
    // members in a settled order.
    document.groups = {WorkflowGroup{QUuid::createUuid(),
                                     {document.nodes[0].id, document.nodes[1].id, document.nodes[4].id},
                                     "Setup"}};
    for (auto layout : {WorkflowJsonLayout::pretty, WorkflowJsonLayout::compact}) {
        const QByteArray first = encodeWorkflowDocument(document, layout).value();
        const WorkflowDocument read = decodeWorkflowDocument(first).value();
        EXPECT_EQ(read, document);
        EXPECT_EQ(encodeWorkflowDocument(read, layout).value(), first);
    }
}

TEST(WorkflowDocumentJson, DamagedNodesTakeTheirEdgesAndMembershipsAlong) {
    Json noKind = nodeJson(idC, "delay");
    noKind["config"].erase("kind");
    // Node C is lost for want of a kind. Of the five edges, A to C and C to B go with it, which
    // leaves A to B, A to A and A to B. The first group is down to one member and is dropped; the
    // second still has A and B.
    const Json value{
        {"nodes", {nodeJson(idA, "start"), noKind, nodeJson(idB, "end")}},
        {"edges", {edgeJson(idA, idC), edgeJson(idA, idB), edgeJson(idC, idB), edgeJson(idA, idA),
                   edgeJson(idA, idB)}},
        {"groups", {{{"id", idA}, {"nodeIds", {idA, idC}}, {"label", "lost"}},
                    {{"id", idB}, {"nodeIds", {idA, idB, idC}}, {"label", "kept"}}}},
    };
    const WorkflowDocument document = decode(value);
    ASSERT_EQ(document.nodes.size(), 2);
    EXPECT_EQ(document.nodes[0].id, uuid(idA));
    EXPECT_EQ(document.nodes[1].id, uuid(idB));
    // Self edges and repeated edges are kept; edges touching the lost node are not.
    ASSERT_EQ(document.edges.size(), 3);
    EXPECT_EQ(document.edges[0].toNodeId, uuid(idB));
    EXPECT_EQ(document.edges[1].toNodeId, uuid(idA));
    EXPECT_EQ(document.edges[2].toNodeId, uuid(idB));
    ASSERT_EQ(document.groups.size(), 1);
    EXPECT_EQ(document.groups[0].label, "kept");
    EXPECT_EQ(document.groups[0].nodeIds, (QSet<QUuid>{uuid(idA), uuid(idB)}));
}

TEST(WorkflowDocumentJson, StrictNodesAndEdges) {
    struct Case {
        const char* what;
        Json node;
        bool kept;
    };
    Json lowerCase = nodeJson("aaaaaaaa-0000-4000-8000-00000000000a", "log");
    // QUuid::fromString would take the braces, so this id is refused by the stricter parsing of
    // the document reader.
    Json braces = nodeJson("{AAAAAAAA-0000-4000-8000-00000000000A}", "log");
    Json onePosition = nodeJson(idC, "log");
    onePosition["position"] = {1.0};
    Json threePositions = nodeJson(idC, "log");
    threePositions["position"] = {1.0, 2.0, 3.0};
    Json textPosition = nodeJson(idC, "log");
    textPosition["position"] = {"1", 2};
    Json noConfig = nodeJson(idC, "log");
    noConfig.erase("config");
    // Kinds are matched exactly, capitals included.
    Json titleKind = nodeJson(idC, "Log");
    const Case cases[] = {
        {"lower-case id", lowerCase, true},    {"braced id", braces, false},
        {"one coordinate", onePosition, false}, {"three coordinates", threePositions, false},
        {"text coordinate", textPosition, false}, {"no config", noConfig, false},
        {"title as kind", titleKind, false},   {"not an object", Json::array({1, 2}), false},
    };
    for (const Case& c : cases) {
        // A good node always stands beside the one under test, so a count of 1 shows that only the
        // damaged node was dropped and the document was still read.
        const auto document = decode(Json{{"nodes", {nodeJson(idA, "start"), c.node}}});
        EXPECT_EQ(document.nodes.size(), c.kept ? 2 : 1) << c.what;
    }

    const Json nodes = {nodeJson(idA, "start"), nodeJson(idB, "end")};
    // Only the fourth edge holds up: center is no handle, Right has a capital, C is not among the
    // nodes, and 5 is not an object.
    const Json edges = {edgeJson(idA, idB, "center"), edgeJson(idA, idB, "Right"),
                        edgeJson(idA, idC), edgeJson(idA, idB, "bottom", "top"), Json(5)};
    const auto document = decode(Json{{"nodes", nodes}, {"edges", edges}});
    ASSERT_EQ(document.edges.size(), 1);
    EXPECT_EQ(document.edges[0].fromHandle, HandlePosition::bottom);
    EXPECT_EQ(document.edges[0].toHandle, HandlePosition::top);
}

TEST(WorkflowDocumentJson, NodesThatAreNotAnArrayLeaveNothing) {
    // The node itself is sound but stands where a list should be, so no node is read, and the edge
    // and the group have nothing left to refer to.
    const auto document = decode(Json{{"nodes", nodeJson(idA, "start")},
                                      {"edges", {edgeJson(idA, idA)}},
                                      {"groups", {{{"nodeIds", {idA, idA}}}}}});
    EXPECT_TRUE(document.nodes.isEmpty() && document.edges.isEmpty() && document.groups.isEmpty());
}

TEST(WorkflowDocumentJson, DuplicateNodeIdsAreBothKept) {
    const auto document = decode(Json{{"nodes", {nodeJson(idA, "start"), nodeJson(idA, "end")}}});
    ASSERT_EQ(document.nodes.size(), 2);
    EXPECT_EQ(document.nodes[1].config->kind, WorkflowStepKind::end);
}

TEST(WorkflowDocumentJson, GroupsAreReadTolerantlyButAsAWhole) {
    const Json nodes = {nodeJson(idA, "start"), nodeJson(idB, "end"), nodeJson(idC, "log")};

    // Only members given: a fresh id each time, an empty label.
    const Json bare = {{"nodes", nodes}, {"groups", {{{"nodeIds", {idA, idB}}}}}};
    // Read twice from the same value, to show that the missing id is made up during the read and
    // not derived from the content.
    const auto first = decode(bare), second = decode(bare);
    ASSERT_EQ(first.groups.size(), 1);
    ASSERT_EQ(second.groups.size(), 1);
    EXPECT_TRUE(first.groups[0].label.isEmpty());
    EXPECT_FALSE(first.groups[0].id.isNull());
    EXPECT_NE(first.groups[0].id, second.groups[0].id);

    const Json valid = {{"id", idC}, {"nodeIds", {idA, idB}}, {"label", 4}};
    // One entry that is not an object costs the valid group beside it too.
    EXPECT_TRUE(decode(Json{{"nodes", nodes}, {"groups", {valid, 3}}}).groups.isEmpty());
    EXPECT_TRUE(decode(Json{{"nodes", nodes}, {"groups", valid}}).groups.isEmpty());

    // A member that is not an id costs only its own group, although A and B alone would be enough
    // for one. The label 4 costs nothing and reads as empty.
    const Json malformedMember = {{"nodeIds", {idA, idB, "not-a-uuid"}}};
    const auto mixed = decode(Json{{"nodes", nodes}, {"groups", {malformedMember, valid}}});
    ASSERT_EQ(mixed.groups.size(), 1);
    EXPECT_EQ(mixed.groups[0].id, uuid(idC));
    EXPECT_TRUE(mixed.groups[0].label.isEmpty());

    // Members are counted once each, so naming A twice makes a group of one, which is too small to
    // keep.
    const Json single = {{"nodeIds", {idA, idA}}};
    EXPECT_TRUE(decode(Json{{"nodes", nodes}, {"groups", {single}}}).groups.isEmpty());
}

TEST(WorkflowDocument, EqualityFollowsOrderExceptForGroupMembers) {
    const WorkflowNode a = node(WorkflowStepKind::start, 0, 0), b = node(WorkflowStepKind::end, 1, 0);
    WorkflowDocument one{{a, b}, {}, {WorkflowGroup{QUuid::createUuid(), {a.id, b.id}, "g"}}};
    WorkflowDocument two = one;
    two.groups[0].nodeIds = QSet<QUuid>{b.id, a.id};
    EXPECT_EQ(one, two);
    // Equal documents must hash alike, so the hash may not depend on the order in which members
    // were inserted.
    EXPECT_EQ(qHash(one), qHash(two));

    two.nodes = {b, a};
    EXPECT_NE(one, two);

    WorkflowDocument moved = one;
    // QPointF's own comparison is fuzzy and takes 0 and 1e-12 as equal, so this holds only if
    // coordinates are compared exactly.
    moved.nodes[0].position.setX(1e-12); // a tiny move is still a move
    EXPECT_NE(one, moved);
}

TEST(WorkflowJsonUuid, ReadsEitherCaseWritesUpperCase) {
    const QUuid id = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
    EXPECT_EQ(workflowUuidText(id), "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(parseWorkflowUuid(u"0f8fad5b-d9cb-469f-a165-70867728950e"), id);
    EXPECT_EQ(parseWorkflowUuid(u"0F8FAD5B-D9CB-469F-A165-70867728950E"), id);
    // In turn: braces, no dashes, one digit short, a letter that is not hexadecimal, and nothing
    // at all.
    for (const char16_t* text : {u"{0F8FAD5B-D9CB-469F-A165-70867728950E}", u"0F8FAD5BD9CB469FA16570867728950E",
                                 u"0F8FAD5B-D9CB-469F-A165-70867728950", u"0F8FAD5B-D9CB-469F-A165-70867728950G", u""})
        EXPECT_FALSE(parseWorkflowUuid(QStringView(text)).has_value());
}

TEST(WorkflowDocumentJson, NonFiniteNumbersFailTheWriteInsteadOfBecomingNull) {
    // JSON has no form for NaN or infinity, and the JSON library writes null for them. The three
    // documents put such a number in each place a real can stand: a coordinate, a plain setting
    // and an optional one, where null would pass for no value.
    WorkflowDocument position{{node(WorkflowStepKind::start, std::nan(""), 0)}, {}, {}};
    WorkflowDocument setting{{node(WorkflowStepKind::retry, 0, 0)}, {}, {}};
    setting.nodes[0].config.edit().retryDelaySec = -std::numeric_limits<double>::infinity();
    WorkflowDocument optional{{node(WorkflowStepKind::subscribe, 0, 0)}, {}, {}};
    optional.nodes[0].config.edit().subscribeTimeoutSec = std::numeric_limits<double>::infinity();
    for (const auto& document : {position, setting, optional}) {
        for (auto layout : {WorkflowJsonLayout::pretty, WorkflowJsonLayout::compact}) {
            const auto result = encodeWorkflowDocument(document, layout);
            ASSERT_FALSE(result.hasValue());
            EXPECT_EQ(result.error().code, static_cast<int>(WorkflowJsonError::unwritableNumber));
        }
        // The tree form can hold the number, so there the refusal has to come when the tree is
        // written as text.
        EXPECT_FALSE(writeJsonText(toJson(document), WorkflowJsonLayout::compact).hasValue());
    }
}
