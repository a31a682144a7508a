// Routing after a step: parallel edges, Repeat, Foreach, If, Switch, Join, and when a run
// finishes.

#include "ExecutorHarness.h"

#include "workflow/executor/WorkflowCompareInterpretations.h"

#include <QRegularExpression>

using namespace ostrel;
using namespace ostrel::test;
using Case = WorkflowExecutionState::Case;

namespace {

// Fixture for the routing tests. They judge a route by what the run log kept: which nodes were
// visited, in what order, and with which iteration number.
class Routing : public ExecutorHarness {
protected:
    // A Log node that records its own label, so the run log shows the path taken.
    QUuid mark(const char* name) {
        return add(K::log, [name](auto& c) {
            c.label = QString::fromUtf8(name);
            c.logMessage = QString::fromUtf8(name);
        });
    }
    // Gives the iteration of each visit in log order. A node that was never visited gives an empty
    // list, which differs from a list holding 0.
    QList<qint64> iterationsOf(const QUuid& node) const {
        QList<qint64> out;
        for (const WorkflowRunStep& step : log())
            if (step.nodeId == node) out << step.iteration;
        return out;
    }
    // A Set-Variable-free way to put a variable in place before routing reads it: a Read MTU on
    // the simulated device stores "247" under the name.
    void connectSimulated(const QUuid& from, QUuid& last) {
        // Adds only the Connect node and hands its id back through last. The caller chains the
        // reading step after it, so that step runs once the simulated device is connected.
        simulator->setEnabled(true);
        const QUuid connect = add(K::connect, [](auto& c) { c.deviceMac = simMac; });
        link(from, connect);
        last = connect;
    }
};

TEST_F(Routing, OrdinaryNodesStartOneTokenPerEdgeInDocumentOrder) {
    const QUuid start = add(K::start);
    const QUuid a = mark("a"), b = mark("b"), c = mark("c");
    // b is linked before a although a was created first. The expected order follows the edges, so
    // reordering these links changes the result.
    link(start, b);
    link(start, a);
    link(start, c);
    runAndSettle();
    EXPECT_EQ(labels(), (QStringList{"Start", "b", "a", "c"}));
    EXPECT_EQ(executor->traversedEdgeIds.value().size(), 3);
}

// "× N times" on the card: the body runs N times, numbered 1 to N, then the exit once; a count
// of 0 or less takes the exit at once.
TEST_F(Routing, RepeatRunsItsBodyAsManyTimesAsItsCount) {
    const struct {
        qint64 times;
        int bodyRuns;
    } cases[] = {{3, 3}, {1, 1}, {0, 0}, {-4, 0}, {5, 5}};
    for (const auto& c : cases) {
        // Every row builds its graph anew; without the reset the nodes of earlier rows would stay
        // in the document.
        document = {};
        const QUuid start = add(K::start);
        const QUuid repeat = add(K::repeat, [&](auto& cfg) { cfg.repeatTimes = c.times; });
        const QUuid body = mark("body");
        const QUuid exit = mark("exit");
        link(start, repeat);
        // Edge order carries the meaning here: the first edge out of a Repeat is its body and the
        // second its exit. Swapping these two links would swap the roles.
        link(repeat, body);
        link(repeat, exit);
        link(body, repeat);
        runAndSettle();
        EXPECT_EQ(visits(body), c.bodyRuns) << c.times;
        EXPECT_EQ(visits(exit), 1) << c.times;
        // The exit is outside the loop, so its iteration is 0 however many passes ran.
        EXPECT_EQ(iterationsOf(exit), QList<qint64>{0});
        if (c.times == 3) {
            EXPECT_EQ(iterationsOf(body), (QList<qint64>{1, 2, 3}));
            EXPECT_EQ(resultOf(repeat), std::nullopt);
        }
        EXPECT_EQ(state(), WorkflowExecutionState::finished());
    }
}

TEST_F(Routing, RepeatWithoutAnExitEdgeEndsTheTokenAndStartsOver) {
    const QUuid start = add(K::start);
    const QUuid repeat = add(K::repeat, [](auto& c) { c.repeatTimes = 2; });
    const QUuid body = mark("body");
    link(start, repeat);
    link(repeat, body);
    link(body, repeat);
    runAndSettle();
    EXPECT_EQ(visits(body), 2);
    // One arrival from Start and one after each of the two passes make three. The third finds the
    // count used up and no exit edge, so the token ends there.
    EXPECT_EQ(visits(repeat), 3);
    EXPECT_EQ(state(), WorkflowExecutionState::finished());
}

// A line break takes precedence over commas, so "a,b" followed by a second line stays one item,
// and items are trimmed. A JSON array gives one item per element: objects are written compactly
// with sorted keys, null becomes empty text and 3.0 becomes "3". Blank text and "[]" give no
// items.
TEST_F(Routing, ForeachWalksItsItemsThenTakesTheExit) {
    const struct {
        const char* input;
        QStringList items;
    } cases[] = {
        {"1, 2, 3", {"1", "2", "3"}},
        {"a,b\n c ", {"a,b", "c"}},
        {R"([{"b":1,"a":2}, null, true, 3.0, 2.5, "x"])", {R"({"a":2,"b":1})", "", "true", "3", "2.5", "x"}},
        {"  ", {}},
        {"[]", {}},
        {"solo", {"solo"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WorkflowExecutor::parseForeachItems(QString::fromUtf8(c.input)), c.items) << c.input;
}

TEST_F(Routing, ForeachSetsItsVariablesAndResultTexts) {
    const QUuid start = add(K::start);
    QUuid last;
    connectSimulated(start, last);
    const QUuid source = add(K::mtu, [](auto& c) { c.variableName = "list"; }); // "247": one item
    const QUuid each = add(K::foreach, [](auto& c) {
        c.foreachInputName = "list";
        c.foreachIndexName = "i";
    });
    const QUuid body = add(K::log, [](auto& c) { c.logMessage = "${item}@${i}"; });
    const QUuid done = mark("done");
    chain({last, source, each});
    link(each, body);
    link(each, done);
    link(body, each);

    std::vector<QString> texts;
    // The whole result map is published whenever it changes, so the same Foreach text can arrive
    // many times. Comparing with the last one kept leaves only the real transitions.
    auto subscription = executor->nodeResults.subscribe([&](const WorkflowExecutor::NodeResults& results) {
        if (results.contains(each)) {
            const QString text = results.value(each).kind.text();
            if (texts.empty() || texts.back() != text) texts.push_back(text);
        }
    });
    runAndSettle();
    subscription.dispose();
    // The shown position counts from one while the index variable counts from zero, so the single
    // item is "1/1" here and "@0" in the body's message.
    EXPECT_EQ(texts, (std::vector<QString>{"item 1/1: 247", QString::fromUtf8("done \u00B7 1 item")}));
    EXPECT_EQ(resultOf(body), "247@0");
    EXPECT_EQ(iterationsOf(body), QList<qint64>{0});
    EXPECT_EQ(iterationsOf(done), QList<qint64>{0});
}

// An item nested as deep as the reading takes (a long text from a variable, a response or a
// file) is written back as its text and run like any other, its JSON read again by a step.
TEST_F(Routing, ForeachRunsAnItemNestedAnyDepth) {
    // Reading, writing or releasing a value this deep must not recurse once per level, or 100,000
    // levels could exhaust the stack.
    const int depth = 100'000;
    auto nested = [&](const char* inner) { return QString(depth, u'[') + QString::fromUtf8(inner) + QString(depth, u']'); };
    const QString list = u'[' + nested(R"({"b":1,"a":[2]})") + QStringLiteral(", \"x\"]");
    // The object deep inside comes back with its keys sorted, a before b, which shows that the
    // item was parsed and written again rather than cut out of the input.
    EXPECT_EQ(WorkflowExecutor::parseForeachItems(list), (QStringList{nested(R"({"a":[2],"b":1})"), QStringLiteral("x")}));

    const QUuid start = add(K::start);
    const QUuid source = add(K::setVariable, [&](auto& c) {
        c.variableName = QStringLiteral("list");
        c.variableSource = WorkflowIfSource::variable;
        c.variableLiteral = u'[' + nested(R"({"b":1,"a":[2]})") + u']';
    });
    const QUuid each = add(K::foreach, [](auto& c) { c.foreachInputName = QStringLiteral("list"); });
    const QUuid extract = add(K::jsonExtract, [&](auto& c) {
        c.jsonInputName = QStringLiteral("item");
        // Foreach removes the outermost array, so the item has exactly depth brackets around its
        // object. That many "0" steps reach the object, and ".a.0" then picks the 2. One step more
        // or less would miss it.
        QStringList path(depth, QStringLiteral("0"));
        c.jsonPath = path.join(u'.') + QStringLiteral(".a.0");
        c.jsonOutputName = QStringLiteral("v");
    });
    const QUuid done = mark("done");
    chain({start, source, each});
    link(each, extract);
    link(each, done);
    link(extract, each);
    runAndSettle();
    EXPECT_EQ(state(), WorkflowExecutionState::finished());
    EXPECT_EQ(resultOf(extract), QStringLiteral("v = 2"));
    EXPECT_EQ(visits(done), 1);
    EXPECT_EQ(resultOf(each), QString::fromUtf8("done \u00B7 1 item"));
}

TEST_F(Routing, ForeachOverNothingTakesTheExitAtOnce) {
    const QUuid start = add(K::start);
    // No step sets this variable, so there are no items: the body edge is passed over and the
    // second edge is taken on the first visit.
    const QUuid each = add(K::foreach, [](auto& c) { c.foreachInputName = "nothing"; });
    const QUuid body = mark("body");
    const QUuid done = mark("done");
    link(start, each);
    link(each, body);
    link(each, done);
    runAndSettle();
    EXPECT_EQ(visits(body), 0);
    EXPECT_EQ(visits(done), 1);
    EXPECT_EQ(resultOf(each), QString::fromUtf8("done \u00B7 0 items"));
}

TEST_F(Routing, IfTakesEdgeZeroWhenTrueAndEndsTheTokenWithoutEdgeOne) {
    const QUuid start = add(K::start);
    QUuid last;
    connectSimulated(start, last);
    const QUuid rssi = add(K::readRSSI);
    const QUuid decide = add(K::ifBranch, [](auto& c) {
        c.ifSource = WorkflowIfSource::lastRSSI;
        c.ifOp = WorkflowCompareOp::lt;
        c.ifValue = "0";
    });
    // This must stay the last node added. The rerun below changes the If through its position: of
    // start, connect, rssi, decide and yes, size() - 2 = 3 is decide.
    const QUuid yes = mark("yes");
    chain({last, rssi, decide, yes});
    runAndSettle();
    EXPECT_EQ(visits(yes), 1);
    const QString rssiText = QString::number(*executor->lastRSSI());
    // The result quotes both operands, each with its length in brackets. A reading of -60, for
    // example, would show as true with "-60"[3] < "0"[1].
    EXPECT_EQ(resultOf(decide), QString::fromUtf8("true \u00B7 \"") + rssiText + "\"[" +
                                    QString::number(rssiText.size()) + "] < \"0\"[1]");

    // The same comparison turned false has no edge 1: the token ends and the run finishes.
    document.nodes[document.nodes.size() - 2].config.edit().ifOp = WorkflowCompareOp::gt;
    runAndSettle();
    EXPECT_EQ(visits(yes), 0);
    EXPECT_TRUE(resultOf(decide)->startsWith(QString::fromUtf8("false \u00B7 ")));
    EXPECT_EQ(state(), WorkflowExecutionState::finished());
}

TEST_F(Routing, IfOnTheConnectionStateShowsIt) {
    const QUuid start = add(K::start);
    // Nothing in this graph connects, so the condition is false and the second edge is taken. The
    // result names the connection state instead of two compared operands.
    const QUuid decide = add(K::ifBranch, [](auto& c) { c.ifSource = WorkflowIfSource::isConnected; });
    const QUuid yes = mark("yes"), no = mark("no");
    link(start, decide);
    link(decide, yes);
    link(decide, no);
    runAndSettle();
    EXPECT_EQ(visits(no), 1);
    EXPECT_EQ(resultOf(decide), QString::fromUtf8("false \u00B7 not connected"));
}

// Case i leaves by edge min(i, edges - 1), and no match leaves by the last edge. In the fourth row
// the empty line is dropped but the line of two spaces counts, giving x, blank, y, 247: the match
// is case 3, and min(3, 2) sends it to e2.
TEST_F(Routing, SwitchPicksTheFirstMatchingCaseAndSharesTheLastEdgeWithTheDefault) {
    const struct {
        const char* cases;
        int edges;
        const char* target; // label of the node reached
        const char* result;
    } table[] = {
        {"1\n2\n3", 2, "e1", "default \u00B7 \"247\""},      // no match: the default is the last edge
        {"247\n2", 3, "e0", "case[0] \u00B7 \"247\""},
        {"a\n0xF7\nb", 2, "e1", "case[1] \u00B7 \"247\""},    // matches as a number; edge min(1, 1)
        {"x\n\n  \ny\n247", 3, "e2", "case[3] \u00B7 \"247\""}, // blank line is a case of its own
        {"nope", 2, "e1", "default \u00B7 \"247\""},
    };
    for (const auto& row : table) {
        document = {};
        const QUuid start = add(K::start);
        QUuid last;
        connectSimulated(start, last);
        const QUuid value = add(K::mtu, [](auto& c) { c.variableName = "v"; });
        const QUuid sw = add(K::switchCase, [&](auto& c) {
            c.switchVariableName = "v";
            c.switchCases = QString::fromUtf8(row.cases);
        });
        chain({last, value, sw});
        // The temporary byte array lives until the whole link call ends, so the pointer stays
        // valid while mark() uses it.
        for (int i = 0; i < row.edges; ++i) link(sw, mark(QStringLiteral("e%1").arg(i).toUtf8().constData()));
        runAndSettle();
        // The target has no outgoing edge, so it is the last entry of the log.
        EXPECT_EQ(labels().last(), row.target) << row.cases;
        EXPECT_EQ(resultOf(sw), QString::fromUtf8(row.result)) << row.cases;
    }
}

TEST_F(Routing, SwitchCaseLinesKeepBlankCasesAndCarriageReturnLineFeeds) {
    const QUuid start = add(K::start);
    // Three case lines meet three edges, so the case index is also the edge index. The middle line
    // holds only a space and a tab and must still equal an empty value.
    const QUuid sw = add(K::switchCase, [](auto& c) {
        c.switchVariableName = "missing"; // reads as empty text
        c.switchCases = "a\n \t\nb";
    });
    const QUuid e0 = mark("e0"), e1 = mark("e1"), e2 = mark("e2");
    link(start, sw);
    link(sw, e0);
    link(sw, e1);
    link(sw, e2);
    runAndSettle();
    EXPECT_EQ(visits(e1), 1); // the blank case matches the empty value
    EXPECT_EQ(resultOf(sw), QString::fromUtf8("case[1] \u00B7 \"\""));
}

TEST_F(Routing, SwitchWithoutEdgesRecordsNothing) {
    const QUuid start = add(K::start);
    const QUuid sw = add(K::switchCase);
    link(start, sw);
    runAndSettle();
    // With no edge to choose there is no decision to report, so the result stays unset and the
    // token simply ends.
    EXPECT_EQ(resultOf(sw), std::nullopt);
    EXPECT_EQ(state(), WorkflowExecutionState::finished());
}

TEST_F(Routing, JoinFiresOncePerCompleteSetOfArrivals) {
    const QUuid start = add(K::start);
    const QUuid a = mark("a"), b = mark("b"), c = mark("c");
    const QUuid join = add(K::join);
    const QUuid after = mark("after");
    link(start, a);
    link(start, b);
    link(start, c);
    link(a, join);
    link(b, join);
    link(c, join);
    link(join, after);
    runAndSettle();
    // Three edges lead in, and the first two arrivals are absorbed without a log entry. Only the
    // third makes a visit and sends one token on.
    EXPECT_EQ(visits(join), 1);
    EXPECT_EQ(visits(after), 1);
    EXPECT_EQ(state(), WorkflowExecutionState::finished());
}

TEST_F(Routing, AJoinThatNeverFillsLetsTheRunFinish) {
    const QUuid start = add(K::start);
    const QUuid a = mark("a"), b = mark("b"), orphan = mark("orphan");
    const QUuid join = add(K::join);
    link(start, a);
    link(start, b);
    link(a, join);
    link(b, join);
    link(orphan, join); // never reached
    runAndSettle();
    // The Join counts its incoming edges, including the one from the unreachable orphan. Two of
    // three arrivals never fire it, and the waiting ones must not keep the run open.
    EXPECT_EQ(visits(join), 0);
    EXPECT_EQ(state(), WorkflowExecutionState::finished());
}

TEST_F(Routing, AJoinInsideALoopFiresOncePerPassWithTheLastArrivalsIteration) {
    const QUuid start = add(K::start);
    const QUuid repeat = add(K::repeat, [](auto& c) { c.repeatTimes = 3; });
    const QUuid fork = add(K::parallel);
    const QUuid a = mark("a"), b = mark("b");
    const QUuid join = add(K::join);
    const QUuid exit = mark("exit");
    link(start, repeat);
    link(repeat, fork);
    link(repeat, exit);
    link(fork, a);
    link(fork, b);
    link(a, join);
    link(b, join);
    // The Join turns the two forked tokens back into one, so Repeat is entered once per pass. It
    // also has to start counting afresh after firing, or passes 2 and 3 would not fill it.
    link(join, repeat);
    runAndSettle();
    EXPECT_EQ(iterationsOf(join), (QList<qint64>{1, 2, 3}));
    EXPECT_EQ(visits(exit), 1);
}

// A node's first edge leads into a Join that still waits; its second edge leads on. The run must
// not end between the two deliveries.
TEST_F(Routing, ARunDoesNotFinishInTheMiddleOfRouting) {
    const QUuid start = add(K::start);
    const QUuid join = add(K::join);
    const QUuid other = mark("other");
    const QUuid wait = add(K::delay, [](auto& c) { c.delaySec = 1; });
    link(start, join);          // absorbed: the Join waits for a second arrival
    link(start, wait);          // delivered after the Join's absorption
    link(other, join);
    link(wait, other);
    runAndSettle();
    // Settling does not move the clock, so the one-second delay still holds its token and the run
    // must be alive.
    EXPECT_TRUE(state().is(Case::running));
    EXPECT_EQ(visits(wait), 1);
    // The delay ends, other runs, and its edge brings the Join its second arrival; only then is
    // nothing left to do.
    advance(1000);
    EXPECT_EQ(visits(join), 1);
    EXPECT_EQ(state(), WorkflowExecutionState::finished());
}

TEST_F(Routing, ARunDoesNotFinishWhenItsFirstEdgeLeadsToAMissingNode) {
    const QUuid start = add(K::start);
    const QUuid after = mark("after");
    // The edge points to an id that no node has, and is appended before the valid one so that it
    // is routed first. Its delivery comes to nothing, which must not count as the end of the run
    // while the second edge is pending.
    WorkflowEdge dangling;
    dangling.id = QUuid::createUuid();
    dangling.fromNodeId = start;
    dangling.toNodeId = QUuid::createUuid();
    document.edges.append(dangling);
    link(start, after);
    runAndSettle();
    EXPECT_EQ(visits(after), 1);
    EXPECT_EQ(state(), WorkflowExecutionState::finished());
}

// Two operands match when any shared reading agrees: text without regard to case, number, bytes,
// or the bytes read as UTF-8 text. "12 34" equals "4660" because 0x1234 is 4660, and "0x48 69"
// equals "hi" because those bytes spell "Hi".
TEST(CompareInterpretations, ReadsOperandsFourWays) {
    using CI = WorkflowExecutor::CompareInterpretations;
    const struct {
        const char* left;
        const char* right;
        bool matches;
    } cases[] = {
        {"ABC", "abc", true},      {"0x0A", "10", true},     {"0A", "10", true},   {"0x AA 01", "aa01", true},
        {"0x AA 01", "AA:01", true}, {"0x48 69", "hi", true}, {"3.4.4", "3.4.4", true}, {"hello", "world", false},
        {"12 34", "4660", true},   {"", "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CI(QString::fromUtf8(c.left)).matches(CI(QString::fromUtf8(c.right))), c.matches)
            << c.left << " / " << c.right;
    EXPECT_TRUE(CI("0x FF 02 03").contains(CI("0203")));
    // An empty operand is treated differently by the two tests: nothing contains it, yet
    // everything starts with it.
    EXPECT_FALSE(CI("abc").contains(CI("")));
    EXPECT_TRUE(CI("abc").startsWith(CI("")));
    EXPECT_FALSE(CI("3.4.4").number.has_value());
    // Separated hex digits also read as one number: 0xABCD is 171 * 256 + 205 = 43981.
    EXPECT_EQ(CI("AB:CD").number, 43981.0);
    // 0xAB cannot begin a UTF-8 sequence, so these bytes have no text reading.
    EXPECT_FALSE(CI("AB:CD").utf8.has_value());
}

} // namespace

namespace {

// The result texts of a node's run-log entries, in visit order.
QStringList rowTexts(const WorkflowRunLog& log, const QUuid& node) {
    // A visit without a result still adds a row, so positions in the list match the node's visits.
    QStringList out;
    for (const WorkflowRunStep& step : log)
        if (step.nodeId == node) out << step.resultText.value_or(QStringLiteral("<none>"));
    return out;
}

} // namespace

// Each visit of a deciding node carries its own evaluation in its run-log entry: the value it
// compared and the branch it took on that visit, not what its previous visit left as the node's
// result. The same whether the run flows freely or is walked one step at a time, where every
// entry closes while routing still waits.
TEST_F(Routing, EachDecisionEntryCarriesItsOwnEvaluation) {
    const QUuid start = add(K::start);
    const QUuid loop = add(K::repeat, [](auto& c) { c.repeatTimes = 4; }); // four passes
    const QUuid counter = add(K::counter, [](auto& c) { c.counterName = "hits"; });
    const QUuid pick = add(K::switchCase, [](auto& c) {
        c.switchVariableName = "hits";
        c.switchCases = "1\n2\nnone";
    });
    const QUuid one = mark("one"), two = mark("two");
    const QUuid big = add(K::ifBranch, [](auto& c) {
        c.ifVariableName = "hits";
        c.ifOp = WorkflowCompareOp::gte;
        c.ifValue = "4";
    });
    const QUuid yes = mark("yes"), no = mark("no");
    const QUuid items = add(K::foreach, [](auto& c) { c.foreachInputName = "hits"; }); // after the loop
    const QUuid each = mark("each");
    chain({start, loop, counter, pick});
    // The chain above already gave the loop its first edge, the body through counter. This one
    // comes second and is therefore the exit; linking it earlier would make it the body.
    link(loop, items);
    link(pick, one);
    link(pick, two);
    link(pick, big);
    link(big, yes);
    link(big, no);
    for (const QUuid& back : {one, two, yes, no}) link(back, loop);
    link(items, each);
    link(each, items);

    const QString dot = QString::fromUtf8(" \u00B7 ");
    // The counter gives 1 to 4 over the four passes. 1 and 2 match their cases; 3 and 4 match none
    // and take the last edge to the If, which is false for 3 and true for 4.
    const QStringList switchRows{"case[0]" + dot + "\"1\"", "case[1]" + dot + "\"2\"", "default" + dot + "\"3\"",
                                 "default" + dot + "\"4\""};
    const QStringList ifRows{"false" + dot + QString::fromUtf8("\"3\"[1] \u2265 \"4\"[1]"),
                             "true" + dot + QString::fromUtf8("\"4\"[1] \u2265 \"4\"[1]")};
    // After the loop hits holds "4", a single item, so the Foreach is visited twice: once for the
    // item and once to finish.
    const QStringList foreachRows{"item 1/1: 4", "done" + dot + "1 item"};
    for (const bool stepping : {false, true}) {
        SCOPED_TRACE(stepping ? "one step at a time" : "free run");
        executor->setStepMode(stepping);
        // Both rounds run the same document and expect the same rows, so a run must begin with an
        // empty log and a counter starting over.
        executor->run();
        settle();
        // The bound of 200 rounds keeps a run that never finishes from hanging the test; the state
        // check after the loop then fails.
        for (int guard = 0; guard < 200 && state().is(Case::running); ++guard) {
            if (stepping) {
                // Every entry that has closed already shows its own evaluation, though the token
                // it routes is still held.
                const QStringList shown = rowTexts(log(), pick);
                // Compares only as many rows as have closed so far, so a row showing a previous
                // visit's result is caught at once and not just at the end.
                EXPECT_EQ(shown, switchRows.mid(0, shown.size()));
                executor->singleStep();
            }
            settle();
        }
        EXPECT_EQ(state(), WorkflowExecutionState::finished());
        EXPECT_EQ(rowTexts(log(), pick), switchRows);
        EXPECT_EQ(rowTexts(log(), big), ifRows);
        EXPECT_EQ(rowTexts(log(), items), foreachRows);
        // The anchors keep out labels that merely contain one of these words. The order "no"
        // before "yes" confirms that the third pass was false and the fourth true.
        EXPECT_EQ(labels().filter(QRegularExpression("^(one|two|yes|no)$")), (QStringList{"one", "two", "no", "yes"}));
    }
}
