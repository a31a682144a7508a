#include "workflow/executor/WorkflowVariableSteps.h"

#include "DataStepTestPrinters.h"

#include <gtest/gtest.h>

#include <deque>
#include <limits>

using namespace ostrel;
using namespace Qt::StringLiterals;

TEST(WorkflowCounterStep, CountsFromTheStoredNumber) {
    const struct {
        std::optional<QString> current;
        double delta;
        bool reset;
        const char* text;
    } cases[] = {
        {std::nullopt, 1, false, "1"},
        {u"1"_s, 1, false, "2"},
        {u"2"_s, 1, false, "3"},
        {u"1"_s, 0.5, false, "1.5"},
        {u"2.0"_s, 1, false, "3"},
        {u" 7 \t"_s, 1, false, "8"},
        {u"abc"_s, 1, false, "1"},
        {u"7\n"_s, 1, false, "1"},  // line breaks are not trimmed, so this does not read
        {u"1e3"_s, -1, false, "999"},
        {u"0.1"_s, 0.2, false, "0.30000000000000004"},
        {u"999999999999999"_s, 1, false, "1e+15"},
        {u"inf"_s, 1, false, "inf"},
        {u"41"_s, 5, true, "0"},
        {std::nullopt, -1, false, "-1"},
    };
    for (const auto& c : cases) {
        const auto r = runCounter(u"n"_s, c.current, c.delta, c.reset);
        ASSERT_TRUE(r.hasValue());
        EXPECT_EQ(r.value(), (WorkflowDataOutput{QString::fromLatin1(c.text), u"n = "_s + QString::fromLatin1(c.text)}))
            << (c.current ? c.current->toStdString() : "missing");
    }
    EXPECT_EQ(runCounter(QString(), std::nullopt, 1, false).error().message, u"Counter needs a variable name.");
}

TEST(WorkflowStopwatchStep, FormatsElapsedMilliseconds) {
    EXPECT_EQ(stopwatchElapsedText(4.5), u"4.50");
    EXPECT_EQ(stopwatchElapsedText(3.466), u"3.47");
    EXPECT_EQ(stopwatchElapsedText(0), u"0.00");
    EXPECT_EQ(stopwatchElapsedText(12.6), u"13");
    EXPECT_EQ(stopwatchElapsedText(153.2), u"153");
    EXPECT_EQ(stopwatchNoStartMessage(u"poll"_s), u"Stopwatch: no matching Start for \"poll\". Check the name pairs up.");
}

TEST(WorkflowStopwatchStep, ElapsedTextsRoundLikePrintf) {
    // "%.2f" below 10 ms, "%.0f" from there on: exact ties go to the even digit.
    const std::pair<double, const char16_t*> cases[] = {
        {12.5, u"12"}, {13.5, u"14"}, {10.5, u"10"}, {0.125, u"0.12"}, {0.375, u"0.38"}, {1.005, u"1.00"},
        {9.999, u"10.00"}, {10.0, u"10"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(stopwatchElapsedText(ms), QString::fromUtf16(text)) << ms;
}

TEST(WorkflowRandomStep, LimitsTheByteCount) {
    EXPECT_EQ(randomByteCount(0), 1);
    EXPECT_EQ(randomByteCount(-5), 1);
    EXPECT_EQ(randomByteCount(4), 4);
    EXPECT_EQ(randomByteCount(5000), 4096);
    EXPECT_EQ(randomByteCount(std::numeric_limits<std::int64_t>::max()), 4096);
}

TEST(WorkflowRandomStep, DrawsUniformlyWithoutModuloBias) {
    // A scripted source shows which words are used and which are drawn again.
    std::deque<std::uint64_t> words;
    int drawn = 0;
    auto next = [&] {
        ++drawn;
        const auto w = words.front();
        words.pop_front();
        return w;
    };

    // Range 1..10 in either order: span 10, 2^64 mod 10 = 6, so words 0..5 are rejected.
    words = {0, 5, 6, 17};
    EXPECT_EQ(drawUniformInt64(10, 1, next), 1 + 6 % 10);
    EXPECT_EQ(drawn, 3);
    EXPECT_EQ(drawUniformInt64(1, 10, next), 1 + 17 % 10);

    // Equal bounds always give that value.
    words = {123456789};
    EXPECT_EQ(drawUniformInt64(5, 5, next), 5);

    // The full 64-bit range takes one word as it is.
    constexpr auto lo = std::numeric_limits<std::int64_t>::min();
    constexpr auto hi = std::numeric_limits<std::int64_t>::max();
    words = {0xFFFFFFFFFFFFFFFFull};
    EXPECT_EQ(drawUniformInt64(lo, hi, next), -1);

    // A range just short of the full one: 2^64 mod (2^64 - 1) = 1, so only word 0 is drawn again.
    words = {0, 0, 1};
    drawn = 0;
    EXPECT_EQ(drawUniformInt64(lo + 1, hi, next), lo + 1 + 1);
    EXPECT_EQ(drawn, 3);

    // Negative bounds.
    words = {7};
    EXPECT_EQ(drawUniformInt64(-3, -1, next), -3 + 7 % 3);
}

TEST(WorkflowAssertStep, ShowsOperandsWithTheirLengths) {
    EXPECT_EQ(assertionDetail(u"42"_s, WorkflowCompareOp::gte, u"40"_s), u"\"42\"[2] \u2265 \"40\"[2]");
    EXPECT_EQ(assertionDetail(u"ok "_s, WorkflowCompareOp::eq, u"ok"_s), u"\"ok \"[3] = \"ok\"[2]");
    // A flag made of two code points and an e with a combining accent each count once.
    EXPECT_EQ(assertionDetail(u"\U0001F1E8\U0001F1ED"_s, WorkflowCompareOp::startsWith, u"e\u0301"_s),
              u"\"\U0001F1E8\U0001F1ED\"[1] starts with \"e\u0301\"[1]");
    EXPECT_EQ(assertionDetail(u"connected"_s, WorkflowCompareOp::contains, QString()), u"\"connected\"[9] contains \"\"[0]");

    EXPECT_EQ(assertionFailureMessage(QString(), u"D"_s), u"assertion failed: D");
    EXPECT_EQ(assertionFailureMessage(u"Battery low"_s, u"D"_s), u"Battery low: D");
}
