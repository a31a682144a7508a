/*
 * Runs the data steps (variables, counters, stopwatches, random values, assertions, expressions,
 * byte conversions, payload fields and JSON) through the executor and checks what they store, what
 * they show and how they fail. Most tests dispatch one node at a time outside a run, on an
 * executor whose variables and last read value carry over from call to call, so the order of calls
 * within a test matters. Time comes from a virtual clock that moves only when a test advances it.
 * The last test instead runs a whole document on the event loop, to show the steps passing values
 * on through variables.
 */
#include "DataStepTestPrinters.h"

#include "EventLoop.h"
#include "rx/Scheduler.h"
#include "workflow/executor/WorkflowDataSteps.h"
#include "workflow/executor/WorkflowExecutor.h"
#include "workflow/executor/WorkflowStepContext.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <functional>

using namespace ostrel;
using namespace Qt::StringLiterals;

namespace {

using K = WorkflowStepKind;
using Configure = std::function<void(WorkflowStepConfig&)>;

// Gives the node a fresh id, under which the executor files its result. Without a configure
// function the settings stay at their defaults, which several tests rely on.
WorkflowNode makeNode(WorkflowStepKind kind, const Configure& configure = {}) {
    WorkflowNode node{QUuid::createUuid(), QPointF(), WorkflowStepConfig(kind)};
    if (configure) configure(node.config.edit());
    return node;
}

// Runs data steps one at a time through the executor's dispatch, outside any run.
class WorkflowDataStepsTest : public ::testing::Test {
protected:
    struct Outcome {
        std::optional<QString> failure; // the step's message when it failed
        std::optional<QString> result;  // the node's recorded text, if any
        int publishes = 0;              // variable maps published by the step
    };

    // Subscribes to the variables first, then dispatches the node and collects its failure, its
    // recorded text and the number of variable updates. The subscriptions end with the call, so
    // updates from later steps are not counted here.
    Outcome step(const WorkflowNode& node) {
        Outcome outcome;
        rx::DisposeBag bag;
        // Subscribing delivers the current variables at once. That first delivery is no publish by
        // the step and must not be counted.
        bool replayed = false;
        bag += executor->variablesObservable.subscribe([&](const WorkflowExecutor::Variables&) {
            if (replayed) ++outcome.publishes;
            replayed = true;
        });
        bool completed = false;
        bag += executor->dispatchStep(node).subscribe([&](rx::Result<rx::Unit> r) {
            completed = true;
            if (!r.hasValue()) outcome.failure = r.error().message;
        });
        // The event loop is not run here, so a step that finished later would leave the outcome
        // half filled.
        EXPECT_TRUE(completed) << "data steps complete before they return";
        // A copy of the results, so the iterator taken from it stays valid while it is read.
        const auto results = executor->nodeResults.value();
        if (auto it = results.constFind(node.id); it != results.cend()) outcome.result = it->kind.text();
        return outcome;
    }

    // Makes a new node for each call, so a recorded result can't be left over from an earlier
    // step. Tests that repeat one node build it themselves.
    Outcome step(WorkflowStepKind kind, const Configure& configure) { return step(makeNode(kind, configure)); }

    // A missing variable and an empty one both read as empty text here; has() tells them apart.
    QString var(const QString& name) const { return executor->variablesObservable.value().value(name); }
    bool has(const QString& name) const { return executor->variablesObservable.value().contains(name); }
    void set(const QString& name, const QString& value) { executor->setVariable(name, value); }
    // What a step sees of the run, for setting up what earlier steps would have left.
    WorkflowStepContext run() const { return WorkflowStepContext(executor); }

    // Has to stand before the executor, whose initializer uses it: members are initialized in the
    // order they are declared.
    std::shared_ptr<rx::VirtualScheduler> clock = std::make_shared<rx::VirtualScheduler>();
    std::shared_ptr<WorkflowExecutor> executor =
        WorkflowExecutor::create(nullptr, [] { return WorkflowDocument(); }, clock);
};

} // namespace

TEST_F(WorkflowDataStepsTest, SetVariableTakesEachSource) {
    set(u"count"_s, u"7"_s);
    // The literal is first taken as the name of a variable: count gives 7. If there is none by
    // that name it is text with placeholders filled in, so v=${count} gives v=7, and an unknown
    // placeholder stays as typed. The last read value keeps its leading blank.
    const struct {
        WorkflowIfSource source;
        QString literal;
        QString value;
    } cases[] = {
        {WorkflowIfSource::variable, u"count"_s, u"7"_s},
        {WorkflowIfSource::variable, u"v=${count}"_s, u"v=7"_s},
        {WorkflowIfSource::variable, u"plain ${nope}"_s, u"plain ${nope}"_s},
        {WorkflowIfSource::lastRSSI, {}, {}},
        {WorkflowIfSource::lastReadHex, {}, u" 0x 1A 2B"_s},
        {WorkflowIfSource::isConnected, {}, u"false"_s},
    };
    run().setLastReadHex(u" 0x 1A 2B"_s);
    for (const auto& c : cases) {
        const auto out = step(K::setVariable, [&](WorkflowStepConfig& cfg) {
            cfg.variableName = u"temp"_s;
            cfg.variableSource = c.source;
            cfg.variableLiteral = c.literal;
        });
        EXPECT_EQ(out.failure, std::nullopt);
        EXPECT_EQ(var(u"temp"_s), c.value);
        EXPECT_EQ(out.result, u"temp = "_s + c.value);
        // The name and value are stored in one update, also when the value is empty.
        EXPECT_EQ(out.publishes, 1);
    }
    // Set after the table, whose cases expect no connection and no signal strength yet.
    run().setActiveMac(u"SIM:1"_s);
    run().setLastRSSI(-67);
    step(K::setVariable, [](auto& c) { c.variableName = u"c"_s, c.variableSource = WorkflowIfSource::isConnected; });
    step(K::setVariable, [](auto& c) { c.variableName = u"r"_s, c.variableSource = WorkflowIfSource::lastRSSI; });
    EXPECT_EQ(var(u"c"_s), u"true");
    EXPECT_EQ(var(u"r"_s), u"-67");

    const auto failed = step(K::setVariable, [](auto& c) { c.variableName.clear(); });
    EXPECT_EQ(failed.failure, u"Set Variable needs a destination name.");
    EXPECT_EQ(failed.result, std::nullopt);
    // The name is checked before anything is written, so observers see no update.
    EXPECT_EQ(failed.publishes, 0);
}

TEST_F(WorkflowDataStepsTest, CounterCountsResetsAndKeepsNamesExact) {
    const auto node = makeNode(K::counter, [](auto& c) { c.counterName = u"n"_s; });
    // n does not exist yet and counts as 0, and the default step is 1. The same node is then run
    // twice more to reach 3.
    EXPECT_EQ(step(node).result, u"n = 1");
    step(node);
    const auto third = step(node);
    EXPECT_EQ(third.result, u"n = 3");
    EXPECT_EQ(third.publishes, 1);
    EXPECT_FALSE(has(u"n "_s)); // a name with a trailing blank is another variable

    // A new node goes on from 3, so the count lives in the variable and not in the node.
    EXPECT_EQ(step(K::counter, [](auto& c) { c.counterName = u"n"_s, c.counterDelta = 0.5; }).result, u"n = 3.5");
    // Reset wins over the step: the result is 0 and not 9.
    EXPECT_EQ(step(K::counter, [](auto& c) { c.counterName = u"n"_s, c.counterReset = true, c.counterDelta = 9; }).result,
              u"n = 0");
    EXPECT_EQ(var(u"n"_s), u"0");

    const auto failed = step(K::counter, [](auto& c) { c.counterName.clear(); });
    EXPECT_EQ(failed.failure, u"Counter needs a variable name.");
    EXPECT_EQ(failed.publishes, 0);
}

TEST_F(WorkflowDataStepsTest, StopwatchPairsStartAndStopByName) {
    const auto start = makeNode(K::stopwatch, [](auto& c) { c.stopwatchName = u"poll"_s; });
    // No name of its own: the node's title names it.
    const auto stop = makeNode(K::stopwatch, [](auto& c) {
        // The start names itself through stopwatchName and the stop through its title; they pair
        // up because both come to the same text.
        c.label = u"poll"_s;
        c.stopwatchAction = WorkflowStopwatchAction::stop;
        c.stopwatchOutputName = u"ms"_s;
    });
    const auto started = step(start);
    EXPECT_EQ(started.result, u"started poll");
    // The start time is kept outside the variables, so starting causes no update.
    EXPECT_EQ(started.publishes, 0);
    // Nothing else moves this clock, so the measured time is exactly 153 ms.
    clock->advanceBy(rx::Duration(153));
    const auto stopped = step(stop);
    EXPECT_EQ(stopped.result, u"poll: 153 ms");
    EXPECT_EQ(var(u"ms"_s), u"153");

    // The stop consumed the start.
    const auto again = step(stop);
    // The message quotes the name looked for, and the earlier result in ms is not written again.
    EXPECT_EQ(again.failure, u"Stopwatch: no matching Start for \"poll\". Check the name pairs up.");
    EXPECT_EQ(again.publishes, 0);

    step(start);
    clock->advanceBy(rx::Duration(4));
    // Short times are shown with two decimals, 4.00, while 153 above is shown whole.
    EXPECT_EQ(step(stop).result, u"poll: 4.00 ms");

    // Both sources of a name have to be empty for this failure, since the title would stand in for
    // a missing name.
    const auto unnamed = step(K::stopwatch, [](auto& c) { c.label.clear(), c.stopwatchName.clear(); });
    EXPECT_EQ(unnamed.failure, u"Stopwatch needs a name.");

    // A new run forgets running stopwatches.
    step(start);
    // The reset drops the start made on the line before, so the stop finds no partner.
    executor->reset();
    EXPECT_EQ(step(stop).failure, u"Stopwatch: no matching Start for \"poll\". Check the name pairs up.");
}

TEST_F(WorkflowDataStepsTest, RandomDrawsWithinItsBounds) {
    const QRegularExpression hexText(u"^0x( [0-9A-F]{2})+$"_s);
    const struct {
        std::int64_t count;
        qsizetype bytes;
    } counts[] = {{0, 1}, {-3, 1}, {4, 4}, {5000, 4096}};
    // Counts below 1 are raised to 1, and 5000 is cut to the upper limit of 4096.
    for (const auto& c : counts) {
        const auto out = step(K::random, [&](auto& cfg) {
            cfg.randomMode = WorkflowRandomMode::hexBytes;
            cfg.randomByteCount = c.count;
        });
        ASSERT_TRUE(out.result.has_value());
        EXPECT_TRUE(hexText.match(*out.result).hasMatch()) << out.result->left(40).toStdString();
        // The text is 0x plus three characters for each byte, a blank and two digits: four bytes
        // make 14 characters, and (14 - 2) / 3 is 4.
        EXPECT_EQ((out.result->size() - 2) / 3, c.bytes);
        // No output name is set, so the value is shown as the node's result but stored in no
        // variable.
        EXPECT_EQ(out.publishes, 0);
    }

    // Equal bounds leave a single value, so the result is certain. Without an output name it is
    // shown bare, and with one as "r = ...".
    EXPECT_EQ(step(K::random, [](auto& c) { c.randomMin = 5, c.randomMax = 5; }).result, u"5");
    QSet<QString> seen;
    for (int i = 0; i < 400; ++i) {
        const auto out = step(K::random, [](auto& c) {
            c.randomMin = 10, c.randomMax = 1; // swapped bounds still draw from 1 to 10
            c.randomOutputName = u"r"_s;
        });
        const qint64 v = var(u"r"_s).toLongLong();
        ASSERT_TRUE(v >= 1 && v <= 10) << v;
        EXPECT_EQ(out.result, u"r = "_s + var(u"r"_s));
        seen.insert(var(u"r"_s));
    }
    EXPECT_EQ(seen.size(), 10); // every value turns up (missing one has odds of about 1e-17)
}

TEST_F(WorkflowDataStepsTest, AssertShowsBothOperandsOrFails) {
    set(u"t"_s, u"42"_s);
    const auto ok = step(K::assertion, [](auto& c) {
        c.ifVariableName = u"t"_s, c.ifOp = WorkflowCompareOp::gte, c.ifValue = u"40"_s;
    });
    EXPECT_EQ(ok.failure, std::nullopt);
    // The operands are shown in quotes with their length in square brackets.
    EXPECT_EQ(ok.result, u"ok \u00B7 \"42\"[2] \u2265 \"40\"[2]");

    // The right side is interpolated but not trimmed for display: "42 " has length 3, so the stray
    // blank can be seen. The comparison itself reads both as the number 42, and 42 is not below
    // 42.
    const auto failed = step(K::assertion, [](auto& c) {
        c.ifVariableName = u"t"_s, c.ifOp = WorkflowCompareOp::lt, c.ifValue = u"${t} "_s;
    });
    EXPECT_EQ(failed.failure, u"assertion failed: \"42\"[2] < \"42 \"[3]");

    // A message of its own replaces the words "assertion failed". The connection state ignores the
    // value, so the right side is empty, and the equals sign is just the default operator.
    const auto named = step(K::assertion, [](auto& c) {
        c.assertMessage = u"Not connected"_s, c.ifSource = WorkflowIfSource::isConnected;
    });
    EXPECT_EQ(named.failure, u"Not connected: \"not connected\"[13] = \"\"[0]");
}

TEST_F(WorkflowDataStepsTest, ExpressionEvaluatesInterpolatedText) {
    set(u"a"_s, u"21"_s);
    // The placeholder is replaced first, so what is evaluated is the text 21 * 2.
    const auto out = step(K::expression, [](auto& c) { c.expression = u"${a} * 2"_s, c.expressionOutputName = u"x"_s; });
    EXPECT_EQ(out.result, u"x = 42");
    EXPECT_EQ(var(u"x"_s), u"42");
    // Division is not whole-number division, and without an output name the result is shown with a
    // bare equals sign in front.
    EXPECT_EQ(step(K::expression, [](auto& c) { c.expression = u"10 / 4"_s; }).result, u"= 2.5");

    // The messages quote the text after interpolation: (${a} appears as (21, while the unknown
    // ${missing} stays as typed and is what makes that expression fail.
    const struct {
        const char* expression;
        const char* message;
    } failures[] = {
        {"${missing} + 1", "Expression: \"${missing} + 1\" contains a non-numeric token. Check for an unresolved ${var}."},
        {"  ", "Expression: nothing to evaluate."},
        {"(${a}", "Expression: \"(21\" did not evaluate to a number."},
    };
    for (const auto& f : failures) {
        const auto failed = step(K::expression, [&](auto& c) {
            c.expression = QString::fromLatin1(f.expression), c.expressionOutputName = u"x"_s;
        });
        EXPECT_EQ(failed.failure, QString::fromLatin1(f.message));
        EXPECT_EQ(failed.publishes, 0);
    }
    // The failing steps name x as their output too; it still holds the 42 of the first step.
    EXPECT_EQ(var(u"x"_s), u"42");
}

TEST_F(WorkflowDataStepsTest, ByteStepsReadTheLastValueOrANamedVariable) {
    run().setLastReadHex(u"0x 48 69"_s);
    set(u"digits"_s, u"0x 31 32 33 34 35 36 37 38 39"_s);

    // With no input name the step reads the last value, and the bytes 48 69 are the text Hi.
    auto out = step(K::transform, [](auto& c) { c.transformOutputName = u"s"_s; });
    EXPECT_EQ(out.result, u"Hi");
    EXPECT_EQ(var(u"s"_s), u"Hi");

    // A named input is used instead of the last read value, which stays as it was for the steps
    // below.
    out = step(K::crc, [](auto& c) {
        c.crcVariant = WorkflowCRCVariant::crc16Modbus, c.crcInputName = u"digits"_s, c.crcOutputName = u"crc"_s;
    });
    EXPECT_EQ(out.result, u"CRC-16/Modbus: 0x 37 4B");
    EXPECT_EQ(var(u"crc"_s), u"0x 37 4B");

    // The default is to encode the last read value as bytes, so 48 69 gives SGk= and not the
    // encoding of the hex text.
    out = step(K::base64, [](auto&) {});
    EXPECT_EQ(out.result, u"Encode: SGk=");
    EXPECT_EQ(out.publishes, 0);

    // The lowest eight bits of 48 69 are replaced by 21, and the byte above them is kept.
    out = step(K::bitMask, [](auto& c) {
        c.bitMaskMode = WorkflowBitMaskMode::set, c.bitMaskOffset = 0, c.bitMaskWidth = 8, c.bitMaskValue = 0x21;
        c.bitMaskOutputName = u"masked"_s;
    });
    EXPECT_EQ(out.result, u"Set bits 0\u20267: 0x 48 21");
    EXPECT_EQ(var(u"masked"_s), u"0x 48 21");

    // A missing input variable is empty text, and failures name it and write nothing.
    const struct {
        WorkflowStepKind kind;
        Configure configure;
        const char* message;
    } failures[] = {
        {K::transform, [](auto& c) { c.transformInputName = u"none"_s, c.transformOp = WorkflowTransformOp::hexToUInt8,
                                       c.transformOutputName = u"o"_s; },
         "Transform: input doesn't have enough bytes for hex \u2192 uint8."},
        {K::crc, [](auto& c) { c.crcInputName = u"none"_s, c.crcOutputName = u"o"_s; }, "CRC: input 'none' has no bytes."},
        {K::base64, [](auto& c) { c.base64Mode = WorkflowBase64Mode::decode, c.base64OutputName = u"o"_s; },
         "Base64 Decode: input 'last read' isn't valid Base64."},
        {K::bitMask, [](auto& c) { c.bitMaskOffset = 60, c.bitMaskWidth = 8, c.bitMaskOutputName = u"o"_s; },
         "Bit Mask: offset + width must be \u2264 64 bits (got offset 60, width 8)."},
    };
    // The Base64 case decodes the last read text as it stands. 0x 48 69 has blanks inside, which
    // the strict decoder refuses.
    for (const auto& f : failures) {
        const auto failed = step(f.kind, f.configure);
        EXPECT_EQ(failed.failure, QString::fromUtf8(f.message));
        EXPECT_EQ(failed.publishes, 0);
        // Uses has(), because var() would also give empty text if the step had wrongly stored an
        // empty result.
        EXPECT_FALSE(has(u"o"_s));
    }
}

TEST_F(WorkflowDataStepsTest, PayloadParserStoresFieldsOneByOne) {
    run().setLastReadHex(u"0x 05 FE FF"_s);
    const auto out = step(K::payloadParser, [](auto& c) {
        // A line holds name, offset, length and type; blank lines and those starting with # are
        // skipped. temp takes the bytes FE FF with the low byte first, which is 0xFFFE or -2; high
        // byte first would give -257.
        c.parserFieldsText = u"# header\n\nflags 0 1 uint8\ntemp 1 2 int16"_s;
    });
    EXPECT_EQ(out.result, u"flags=5, temp=-2");
    // One update for each field and not one for the whole payload, which is why a failure part of
    // the way through can leave some fields stored.
    EXPECT_EQ(out.publishes, 2);
    EXPECT_EQ(var(u"flags"_s), u"5");
    EXPECT_EQ(var(u"temp"_s), u"-2");

    set(u"p"_s, u"0x 09"_s);
    const auto failed = step(K::payloadParser, [](auto& c) {
        c.parserInputName = u"p"_s, c.parserFieldsText = u"a 0 1 uint8\nb one 1 uint8"_s;
    });
    EXPECT_EQ(failed.failure, u"Parser: 'one' is not a valid offset.");
    // The one update is field a, whose line was read before the bad offset on the next line was
    // reached.
    EXPECT_EQ(failed.publishes, 1);
    EXPECT_EQ(var(u"a"_s), u"9"); // written before the bad line, and kept
}

TEST_F(WorkflowDataStepsTest, JsonExtractFindsPathsOrSaysWhyNot) {
    set(u"resp"_s, uR"({"data":{"items":[{"name":"A"}],"temp":21.5,"none":null}})"_s);
    // Without an output name the path itself labels the result, and no variable is written.
    auto out = step(K::jsonExtract, [](auto& c) { c.jsonInputName = u"resp"_s, c.jsonPath = u"data.temp"_s; });
    EXPECT_EQ(out.result, u"data.temp = 21.5");
    EXPECT_EQ(out.publishes, 0);
    out = step(K::jsonExtract, [](auto& c) {
        // A number in the path picks an array element, counted from 0.
        c.jsonInputName = u"resp"_s, c.jsonPath = u"data.items.0.name"_s, c.jsonOutputName = u"n"_s;
    });
    EXPECT_EQ(out.result, u"n = A");
    EXPECT_EQ(var(u"n"_s), u"A");
    // A JSON null is a value that was found: it succeeds as empty text and overwrites the A left
    // in n by the step before.
    out = step(K::jsonExtract, [](auto& c) {
        c.jsonInputName = u"resp"_s, c.jsonPath = u"data.none"_s, c.jsonOutputName = u"n"_s;
    });
    EXPECT_EQ(out.result, u"n = ");
    EXPECT_EQ(var(u"n"_s), u"");

    set(u"blank"_s, u"  "_s);
    // A missing variable is reported as empty, while one that holds only blanks counts as text and
    // fails as invalid JSON. An index past the end of the array is a path not found.
    const struct {
        Configure configure;
        const char* message;
    } failures[] = {
        {[](auto& c) { c.jsonInputName = u"resp"_s, c.jsonPath = u"data.items.1.name"_s; },
         "JSON Extract: path \"data.items.1.name\" not found in resp."},
        {[](auto& c) { c.jsonInputName = u"missing"_s; }, "JSON Extract: variable \"missing\" is empty."},
        {[](auto& c) { c.jsonInputName = u"blank"_s; }, "JSON Extract: variable \"blank\" is not valid JSON."},
        {[](auto&) {}, "JSON Extract: set the source variable name (typically your HTTP node's \"Store as\")."},
    };
    for (const auto& f : failures) {
        // The output name is added to all the cases, so the check below shows that a failure
        // leaves it unset.
        const auto failed = step(makeNode(K::jsonExtract, [&](auto& c) {
            f.configure(c);
            c.jsonOutputName = u"o"_s;
        }));
        EXPECT_EQ(failed.failure, QString::fromLatin1(f.message));
        EXPECT_FALSE(has(u"o"_s));
    }
}

TEST(WorkflowDataStepsRun, DataStepsFeedEachOtherInARun) {
    // Start → Set Variable → Counter → Expression → Assert (fails, counted) → JSON Extract.
    WorkflowDocument document;
    QList<WorkflowNode>& nodes = document.nodes;
    nodes.append(makeNode(K::start));
    nodes.append(makeNode(K::setVariable, [](auto& c) {
        c.variableName = u"body"_s, c.variableSource = WorkflowIfSource::variable, c.variableLiteral = u"{\"v\":[1,2]}"_s;
    }));
    nodes.append(makeNode(K::counter, [](auto& c) { c.counterName = u"n"_s, c.counterDelta = 20; }));
    nodes.append(makeNode(K::expression, [](auto& c) { c.expression = u"${n} * 2 + 2"_s, c.expressionOutputName = u"x"_s; }));
    // Fails on purpose: x is 42 by then, compared with 41 by the default operator, equality.
    nodes.append(makeNode(K::assertion, [](auto& c) { c.ifVariableName = u"x"_s, c.ifValue = u"41"_s; }));
    nodes.append(makeNode(K::jsonExtract, [](auto& c) { c.jsonInputName = u"body"_s, c.jsonPath = u"v.1"_s; }));
    // Links each node to the next in the list, so the list order is the order of the run and node
    // i has log entry i.
    for (qsizetype i = 0; i + 1 < nodes.size(); ++i)
        document.edges.append(WorkflowEdge{QUuid::createUuid(), nodes[i].id, HandlePosition::right, nodes[i + 1].id,
                                           HandlePosition::left});

    // No scheduler is passed in, unlike in the fixture, so the run needs the event loop and the
    // test has to wait for it to finish. The lambda holds its own copy of the document.
    auto executor = WorkflowExecutor::create(nullptr, [document] { return document; });
    executor->run();
    ASSERT_TRUE(test::waitUntil([&] { return executor->state.value().is(WorkflowExecutionState::Case::finished); }));

    const WorkflowRunLog log = executor->stepRuns.value();
    // Six entries, the start included. The indexing below depends on this, so a mismatch ends the
    // test here.
    ASSERT_EQ(log.size(), 6);
    EXPECT_EQ(log[1].resultText, u"body = {\"v\":[1,2]}");
    EXPECT_EQ(log[2].resultText, u"n = 20");
    EXPECT_EQ(log[3].resultText, u"x = 42");
    EXPECT_EQ(log[4].outcome, WorkflowRunStep::Outcome::error(u"assertion failed: \"42\"[2] = \"41\"[2]"_s));
    // The JSON step after the failed assertion still ran, and index 1 of [1,2] is 2. The failure
    // is counted once and does not stop the chain.
    EXPECT_EQ(log[5].resultText, u"v.1 = 2");
    EXPECT_EQ(executor->errorCount.value(), 1);
}
