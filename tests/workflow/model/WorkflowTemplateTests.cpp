/*
 * Builds the workflow templates of the catalogue and checks the resulting documents. kCatalogue
 * lists the expected id and sizes in catalogue order and drives a parameterised test, while the
 * other tests pick single templates through byId. Each build hands out new identities, so graphs
 * are compared through edgeEnds, which replaces ids with node positions. Many expectations address
 * nodes by position, so inserting a node into a template shifts the ones behind it.
 */
#include "workflow/model/WorkflowTemplate.h"

#include "workflow/model/WorkflowJson.h"

#include "QtPrinting.h"

#include <gtest/gtest.h>

using namespace ostrel;

namespace {

struct Expected {
    const char* id;
    int nodes;
    int edges;
};

// Row i describes WorkflowTemplate::all()[i], so order counts. A plain chain or tree of n nodes
// has n - 1 edges, as with 7 and 6. parallel-sensors has 13 edges for 12 nodes, which means that
// some of its paths meet again.
constexpr Expected kCatalogue[] = {
    {"template.read-battery", 7, 6},
    {"template.reliable-connect", 6, 5},
    {"template.periodic-poll", 5, 4},
    {"template.parallel-sensors", 12, 13},
    {"template.resilient-webhook", 10, 9},
    {"template.notify-logger", 9, 8},
    {"template.low-battery-desktop-alert", 13, 12},
    {"template.connect-read-benchmark", 16, 16},
    {"template.notification-counter-milestones", 14, 13},
    {"template.fetch-iterate-json", 7, 7},
    {"template.throttle-mask-encode", 7, 6},
};

// Covers nodes and edges but not groups, whose ids have to be compared separately.
QSet<QUuid> identities(const WorkflowDocument& doc) {
    QSet<QUuid> ids;
    for (const auto& n : doc.nodes) ids.insert(n.id);
    for (const auto& e : doc.edges) ids.insert(e.id);
    return ids;
}

// Node positions in the document of each edge's ends: the structure without identities.
QList<std::pair<qsizetype, qsizetype>> edgeEnds(const WorkflowDocument& doc) {
    QList<std::pair<qsizetype, qsizetype>> ends;
    auto index = [&](const QUuid& id) {
        for (qsizetype i = 0; i < doc.nodes.size(); ++i)
            if (doc.nodes[i].id == id) return i;
        // An end that matches no node becomes -1, which the document test takes as a dangling
        // edge. The cast gives both returns of the lambda the same type.
        return qsizetype(-1);
    };
    for (const auto& e : doc.edges) ends.append({index(e.fromNodeId), index(e.toNodeId)});
    return ends;
}

// The targets (1-based node numbers) of a node's outgoing edges, in edge order.
QList<qsizetype> outgoing(const WorkflowDocument& doc, qsizetype nodeNumber) {
    // Node number 2 is position 1, so an edge from position 1 to position 5 is reported as target
    // 6.
    QList<qsizetype> targets;
    for (const auto& [from, to] : edgeEnds(doc))
        if (from == nodeNumber - 1) targets.append(to + 1);
    return targets;
}

// An unknown id throws, so a misspelt one fails the test instead of checking some other template.
const WorkflowTemplate& byId(const char* id) {
    for (const auto& t : WorkflowTemplate::all())
        if (t.id == QLatin1String(id)) return t;
    throw std::runtime_error("no template");
}

} // namespace

TEST(WorkflowTemplates, TheCatalogueHoldsElevenTemplatesInOrder) {
    const auto& all = WorkflowTemplate::all();
    // Asserted first, because the loop indexes both lists up to 10.
    ASSERT_EQ(all.size(), 11);
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(all[i].id, QLatin1String(kCatalogue[i].id));
        EXPECT_EQ(all[i].tags.size(), 3) << kCatalogue[i].id;
        EXPECT_FALSE(all[i].name.isEmpty());
        EXPECT_FALSE(all[i].icon.isEmpty());
    }
    EXPECT_EQ(all[4].name, QStringLiteral("Resilient Read with Webhook Alert"));
    EXPECT_EQ(all[4].tags, (QStringList{"try/catch", "http", "assert"}));
    EXPECT_EQ(all[10].summary, QStringLiteral("A 5 Hz timer feeds Throttle (1/sec) \u2192 Bit Mask \u2192 Base64 encode. "
                                              "Runs with no device; shows the rate-limit in action."));
}

// The parameter is an index used for both kCatalogue and WorkflowTemplate::all().
class EveryTemplate : public ::testing::TestWithParam<int> {};

TEST_P(EveryTemplate, BuildsAWellFormedDocumentWithFreshIdentities) {
    const Expected& expected = kCatalogue[GetParam()];
    const auto& t = WorkflowTemplate::all()[GetParam()];
    // Built twice from the same template, so that the two results can be compared for equal
    // structure and separate identities.
    const WorkflowDocument a = t.buildDocument();
    const WorkflowDocument b = t.buildDocument();
    EXPECT_EQ(a.nodes.size(), expected.nodes);
    EXPECT_EQ(a.edges.size(), expected.edges);
    EXPECT_TRUE(a.groups.isEmpty());
    EXPECT_EQ(std::count_if(a.nodes.cbegin(), a.nodes.cend(),
                            [](const WorkflowNode& n) { return n.config->kind == WorkflowStepKind::start; }),
              1);
    // Both ends of each edge must resolve to a node; edgeEnds gives -1 for one that does not.
    for (const auto& [from, to] : edgeEnds(a)) {
        EXPECT_GE(from, 0);
        EXPECT_GE(to, 0);
    }
    for (const auto& n : a.nodes) EXPECT_EQ(n.config->label, displayName(n.config->kind));

    // Same structure and settings, no identity in common.
    ASSERT_EQ(a.nodes.size(), b.nodes.size());
    for (qsizetype i = 0; i < a.nodes.size(); ++i) {
        EXPECT_EQ(a.nodes[i].config, b.nodes[i].config);
        EXPECT_EQ(a.nodes[i].position, b.nodes[i].position);
    }
    EXPECT_EQ(edgeEnds(a), edgeEnds(b));
    // Not a single node or edge id may be shared, or two documents made from one template could be
    // confused.
    EXPECT_FALSE(identities(a).intersects(identities(b)));

    // Stored and read back, every setting survives, "no time limit" included.
    const auto reread = decodeWorkflowDocument(encodeWorkflowDocument(a, WorkflowJsonLayout::pretty).value());
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread.value(), a);
}

// Names the cases t1 to t11, as index 10 gives t11. The template ids cannot serve, because
// GoogleTest does not allow their dots and hyphens in test names. The range has to grow with
// kCatalogue.
INSTANTIATE_TEST_SUITE_P(Catalogue, EveryTemplate, ::testing::Range(0, 11),
                         [](const auto& info) { return std::string("t") + std::to_string(info.param + 1); });

// The order of a node's outgoing edges is part of what a template promises, so the lists are
// compared in sequence and not as sets.
TEST(WorkflowTemplates, BranchingNodesListTheirBranchesInEdgeOrder) {
    EXPECT_EQ(outgoing(byId("template.reliable-connect").buildDocument(), 2), (QList<qsizetype>{3, 6}));
    EXPECT_EQ(outgoing(byId("template.parallel-sensors").buildDocument(), 5), (QList<qsizetype>{6, 7, 8}));
    EXPECT_EQ(outgoing(byId("template.resilient-webhook").buildDocument(), 3), (QList<qsizetype>{4, 9}));
    EXPECT_EQ(outgoing(byId("template.low-battery-desktop-alert").buildDocument(), 8), (QList<qsizetype>{9, 12}));
    EXPECT_EQ(outgoing(byId("template.connect-read-benchmark").buildDocument(), 5), (QList<qsizetype>{6, 15}));
    EXPECT_EQ(outgoing(byId("template.notification-counter-milestones").buildDocument(), 10),
              (QList<qsizetype>{11, 12, 13, 14}));
    // The edge to node 6 comes before the one to node 5 here, so outgoing must keep the edge order
    // and not sort.
    EXPECT_EQ(outgoing(byId("template.fetch-iterate-json").buildDocument(), 4), (QList<qsizetype>{6, 5}));

    const auto benchmark = byId("template.connect-read-benchmark").buildDocument();
    EXPECT_EQ(benchmark.edges[13].fromHandle, HandlePosition::bottom);
    EXPECT_EQ(benchmark.edges[13].toHandle, HandlePosition::bottom);
}

// Branches that run at once never hand a value on through `lastReadHex`, which holds whichever
// branch's read finished last: a step of such a branch that takes the last read value must have
// the branch's own read right before it, and nothing else in flight may read meanwhile. So in the
// snapshot each read keeps its own value under its own name.
TEST(WorkflowTemplates, ParallelBranchesKeepTheValueOfTheirOwnRead) {
    const auto doc = byId("template.parallel-sensors").buildDocument();
    // nodes[5] and nodes[6] are node numbers 6 and 7, the first two branch targets of node 5 in
    // the test above. Each stores its value under its own variable name.
    EXPECT_EQ(doc.nodes[5].config->characteristicUuid, QStringLiteral("2A19"));
    EXPECT_EQ(doc.nodes[5].config->variableName, QStringLiteral("battery"));
    EXPECT_EQ(doc.nodes[6].config->characteristicUuid, QStringLiteral("2A6E"));
    EXPECT_EQ(doc.nodes[6].config->variableName, QStringLiteral("temperature"));
    EXPECT_EQ(doc.nodes[8].config->variableSource, WorkflowIfSource::lastRSSI); // its one RSSI read
    for (const auto& t : WorkflowTemplate::all()) {
        const WorkflowDocument d = t.buildDocument();
        const bool parallel = std::any_of(d.nodes.cbegin(), d.nodes.cend(),
                                          [](const WorkflowNode& n) { return n.config->kind == WorkflowStepKind::parallel; });
        if (!parallel) continue;
        for (const auto& n : d.nodes) {
            const WorkflowStepConfig& c = *n.config;
            // Stricter than the rule above: in a template with a parallel step no node may take
            // the last read value, even right after its own read. A transform counts when its
            // input name is empty, the others when their source is lastReadHex.
            const bool takesLastRead =
                (c.kind == WorkflowStepKind::setVariable && c.variableSource == WorkflowIfSource::lastReadHex) ||
                (c.kind == WorkflowStepKind::transform && c.transformInputName.isEmpty()) ||
                ((c.kind == WorkflowStepKind::ifBranch || c.kind == WorkflowStepKind::assertion) &&
                 c.ifSource == WorkflowIfSource::lastReadHex);
            EXPECT_FALSE(takesLastRead) << t.id.toStdString() << ": " << toRaw(c.kind).toStdString();
        }
    }
}

TEST(WorkflowTemplates, SettingsAreThoseOfTheCatalogue) {
    const auto alert = byId("template.low-battery-desktop-alert").buildDocument();
    EXPECT_EQ(alert.nodes[2].config->deviceMac, QStringLiteral("${ad_mac}"));
    // Set by the template: the default for an advertisement capture is 8 seconds.
    EXPECT_EQ(alert.nodes[1].config->captureAdTimeoutSec, 15.0);
    EXPECT_EQ(alert.nodes[8].config->macNotifyBody,
              QStringLiteral("${ad_name} (${ad_mac}) is at ${battery}% \u2014 consider charging."));
    // In the other templates a connect step must leave the address empty; the alert is skipped
    // because it fills its address from a variable.
    for (const auto& t : WorkflowTemplate::all()) {
        if (t.id == QLatin1String("template.low-battery-desktop-alert")) continue;
        // The loop binds to a member of the temporary document, which keeps the whole document
        // alive until the loop ends.
        for (const auto& n : t.buildDocument().nodes) {
            if (n.config->kind == WorkflowStepKind::connect) {
                EXPECT_TRUE(n.config->deviceMac.isEmpty()) << qPrintable(t.id);
            }
        }
    }
    const auto milestones = byId("template.notification-counter-milestones").buildDocument();
    // Three cases, one per line. This is node number 10, which has four outgoing edges in the
    // branching test, one more than it has cases.
    EXPECT_EQ(milestones.nodes[9].config->switchCases, QStringLiteral("1\n10\n100"));
    EXPECT_FALSE(milestones.nodes[6].config->triggerTimeoutSec);
    const auto fetch = byId("template.fetch-iterate-json").buildDocument();
    EXPECT_TRUE(fetch.nodes[1].config->httpUrl.startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(fetch.nodes[1].config->httpUrl.endsWith(QStringLiteral("/posts")));
    EXPECT_EQ(fetch.nodes[1].config->httpMethod, WorkflowHttpMethod::get);
}

TEST(WorkflowTemplates, InstantiatingRenewsIdentitiesAndDropsDanglingParts) {
    WorkflowDocument doc = byId("template.read-battery").buildDocument();
    // An id that belongs to no node, used below to make one edge and one group member dangle.
    const QUuid stranger = QUuid::createUuid();
    // Its start exists and its target does not. Appended last, it leaves the first 6 of now 7
    // edges as the expected remainder.
    doc.edges.append(WorkflowEdge{QUuid::createUuid(), doc.nodes[0].id, HandlePosition::right, stranger,
                                  HandlePosition::left});
    // The first group keeps its three members and must survive. The second is left with one known
    // node once the stranger is gone, and is dropped altogether.
    doc.groups = {WorkflowGroup{QUuid::createUuid(), {doc.nodes[0].id, doc.nodes[1].id, doc.nodes[2].id}, "three"},
                  WorkflowGroup{QUuid::createUuid(), {doc.nodes[3].id, stranger}, "half gone"}};

    const WorkflowDocument copy = WorkflowTemplate::instantiate(doc);
    ASSERT_EQ(copy.nodes.size(), doc.nodes.size());
    for (qsizetype i = 0; i < doc.nodes.size(); ++i) {
        EXPECT_EQ(copy.nodes[i].config, doc.nodes[i].config);
        EXPECT_EQ(copy.nodes[i].position, doc.nodes[i].position);
    }
    EXPECT_EQ(copy.edges.size(), doc.edges.size() - 1);
    EXPECT_EQ(edgeEnds(copy), edgeEnds(doc).mid(0, doc.edges.size() - 1));
    EXPECT_FALSE(identities(copy).intersects(identities(doc)));
    ASSERT_EQ(copy.groups.size(), 1);
    // Checked on its own, because identities does not collect group ids.
    EXPECT_NE(copy.groups[0].id, doc.groups[0].id);
    // The members must be the new ids of the nodes at the same positions; the old ids would point
    // at nothing in the copy.
    EXPECT_EQ(copy.groups[0].nodeIds, (QSet<QUuid>{copy.nodes[0].id, copy.nodes[1].id, copy.nodes[2].id}));
    EXPECT_EQ(copy.groups[0].label, QString());
}
