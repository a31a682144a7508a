// The write rule of every inspector editor, on a real bloc: one undo step per effective write,
// none for an equal value or a node that is gone, reads from the copy once the node is gone,
// and the converting bindings (milliseconds, chunk size).

#include "InspectorTestSupport.h"

using namespace ostrel;
using namespace ostrel::test;

namespace {

class InspectorFieldBinding : public InspectorFixture {};

TEST_F(InspectorFieldBinding, EachEffectiveWriteIsOneUndoStepAndAnEqualWriteIsNone) {
    load({K::writeCharacteristic});
    const FieldBinding<bool> withResponse(scope(), &C::writeWithResponse);
    const FieldBinding<QString> payload(scope(), &C::writePayloadHex);
    const FieldBinding<double> timeout(scope(), &C::connectTimeoutSec);
    const FieldBinding<BLEValueFormat> format(scope(), &C::valueFormat);

    withResponse.set(true); // already true
    payload.set(QString());  // already empty
    timeout.set(10);         // already 10
    format.set(BLEValueFormat::hex);
    EXPECT_EQ(undoSteps(), 0);
    EXPECT_FALSE(bloc->isDirty.value());

    withResponse.set(false);
    payload.set("01");
    timeout.set(2.5);
    format.set(BLEValueFormat::uint16);
    EXPECT_EQ(undoSteps(), 4);
    EXPECT_TRUE(bloc->isDirty.value());
    EXPECT_EQ(live().writeWithResponse, false);
    EXPECT_EQ(live().writePayloadHex, "01");
    EXPECT_EQ(live().connectTimeoutSec, 2.5);
    EXPECT_EQ(live().valueFormat, BLEValueFormat::uint16);

    // Undone in the order made.
    bloc->undo();
    EXPECT_EQ(live().valueFormat, BLEValueFormat::hex);
    EXPECT_EQ(live().connectTimeoutSec, 2.5);
    bloc->undo();
    bloc->undo();
    EXPECT_EQ(live().writePayloadHex, "");
    EXPECT_EQ(live().writeWithResponse, false);
}

TEST_F(InspectorFieldBinding, ThreeTextEditsUndoBackToTheFirstText) {
    load({K::log});
    const FieldBinding<QString> message(scope(), &C::logMessage);
    for (const char* text : {"a", "ab", "abc"}) message.set(text);
    EXPECT_EQ(undoSteps(), 3);
    for (int i = 0; i < 3; ++i) bloc->undo();
    EXPECT_EQ(live().logMessage, "");
}

TEST_F(InspectorFieldBinding, AGoneNodeReadsFromTheCopyAndIgnoresWrites) {
    load({K::delay, K::log});
    const WorkflowNode copy = node(0);
    const FieldBinding<double> delay(FieldScope{bloc, copy}, &C::delaySec);
    const FieldBinding<QString> label(FieldScope{bloc, copy}, &C::label);
    delay.set(3);
    EXPECT_EQ(delay.get(), 3); // the live node, not the copy's 1

    bloc->selectNode(copy.id);
    bloc->deleteSelection();
    const qsizetype steps = undoSteps();
    const WorkflowDocument before = bloc->document.value();
    delay.set(7);
    label.set("renamed");
    EXPECT_EQ(undoSteps(), steps);
    EXPECT_EQ(bloc->document.value(), before);
    EXPECT_EQ(delay.get(), 1); // the copy the form was built from
    EXPECT_EQ(label.get(), displayName(K::delay));
}

TEST_F(InspectorFieldBinding, TwoBindingsOfOneFieldSeeEachOthersWrites) {
    load({K::counter});
    const FieldBinding<QString> first(scope(), &C::counterName);
    const FieldBinding<QString> second(scope(), &C::counterName);
    first.set("hits");
    EXPECT_EQ(second.get(), "hits");
}

TEST_F(InspectorFieldBinding, TheHistoryKeepsTheLatestHundredSteps) {
    load({K::repeat});
    const FieldBinding<std::int64_t> times(scope(), &C::repeatTimes);
    for (int i = 1; i <= 101; ++i) times.set(100 + i);
    EXPECT_EQ(undoSteps(), WorkflowBloc::historyLimit);
    while (bloc->canUndo.value()) bloc->undo();
    EXPECT_EQ(live().repeatTimes, 101); // the first change can no longer be undone
}

TEST_F(InspectorFieldBinding, MillisecondsRoundHalvesAwayFromZero) {
    load({K::delay});
    const SecondsAsMillisecondsBinding ms(scope(), &C::delaySec);
    const FieldBinding<double> seconds(scope(), &C::delaySec);
    struct Case {
        double seconds;
        double milliseconds;
    };
    // Each product is an exact half or near one; rounding half to even would give 1234, 12, 0, 2, -12.
    for (const Case& c : {Case{1.2345, 1235}, Case{1.2344, 1234}, Case{1.2346, 1235}, Case{0.0125, 13},
                          Case{0.0005, 1}, Case{0.0025, 3}, Case{-0.0125, -13}, Case{0.0004, 0}, Case{1.5, 1500}}) {
        seconds.set(c.seconds);
        EXPECT_EQ(ms.get(), c.milliseconds) << c.seconds;
    }
    ms.set(250);
    EXPECT_DOUBLE_EQ(live().delaySec, 0.25);
}

TEST_F(InspectorFieldBinding, ChunkSizeIsKeptWithinZeroTo4096) {
    load({K::writeCharacteristic});
    const ChunkSizeBinding chunk(scope());
    struct Case {
        std::int64_t typed;
        std::int64_t stored;
    };
    for (const Case& c : {Case{5000, 4096}, Case{-1, 0}, Case{0, 0}, Case{20, 20}, Case{4096, 4096},
                          Case{INT64_MIN, 0}, Case{INT64_MAX, 4096}}) {
        chunk.set(c.typed);
        EXPECT_EQ(live().writeChunkSize, c.stored) << c.typed;
        EXPECT_EQ(chunk.get(), c.stored);
    }
}

} // namespace
