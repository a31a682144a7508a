/*
 * Checks how arithmetic text becomes a number, and how the Expression step turns that number or a
 * refusal into what the user sees. evaluateArithmetic gives an empty optional for text it can't
 * compute; runExpression trims and screens its text first, then returns a value with a display
 * text, or an error message. The two accept different input, so they are tested apart. No executor
 * or run is involved, and the cases don't depend on each other.
 */
#include "workflow/executor/WorkflowExpression.h"
#include "workflow/executor/WorkflowVariableSteps.h"

#include "DataStepTestPrinters.h"

#include <gtest/gtest.h>

using namespace ostrel;
using namespace Qt::StringLiterals;

// Powers group from the right, so 2 ^ 3 ^ 2 is 2 ^ 9 = 512, and bind tighter than a leading minus,
// so -2 ^ 2 is -4. Minus and division group from the left: 10 - 4 - 3 is 3.
TEST(WorkflowExpression, ComputesWithUsualPrecedence) {
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"42", 42},           {"1 + 2 * 3", 7},     {"(1 + 2) * 3", 9},   {"10 / 4", 2.5},
        {"10 - 4 - 3", 3},    {"100 / 10 / 5", 2},  {"-3 + 5", 2},        {"-(2 + 3)", -5},
        {"2 * -3", -6},       {"--4", 4},           {"+4", 4},            {"2 ^ 3 ^ 2", 512},
        {"2 ** 10", 1024},    {"-2 ^ 2", -4},       {"2 ^ -1", 0.5},      {"1.5e3 + .5", 1500.5},
        {"1E-2 * 100", 1},    {"5.", 5},            {" ( ( 7 ) ) ", 7},   {"3e+2", 300},
    };
    for (const auto& c : cases) {
        const auto value = evaluateArithmetic(QString::fromLatin1(c.text));
        ASSERT_TRUE(value.has_value()) << c.text;
        EXPECT_DOUBLE_EQ(*value, c.value) << c.text;
    }
}

// Results that are no finite number are refused like bad syntax: 1e308 * 10 exceeds the range of a
// double, and (-8) ^ 0.5 has no real value.
TEST(WorkflowExpression, RefusesMalformedTextWithoutAborting) {
    const char* cases[] = {"",    "1 +",  "()",     "2 3",     "(1",    "1)",    "1 / 0",  "1 / (2 - 2)",
                           "e",   "1e",   "1e+",    "..",      ".",     "1 ** ", "* 2",    "1 * * 2",
                           "1..2", "1e5e5", "1e308 * 10", "0 ^ -1", "(-8) ^ 0.5"};
    for (const char* c : cases) EXPECT_FALSE(evaluateArithmetic(QString::fromLatin1(c)).has_value()) << c;
}

TEST(WorkflowExpression, SurvivesHostileNesting) {
    const QString deep = QString(100000, u'(') + u'1' + QString(100000, u')');
    EXPECT_FALSE(evaluateArithmetic(deep).has_value());
    EXPECT_FALSE(evaluateArithmetic(QString(100000, u'-') + u'1').has_value());
    // Builds 2^2^2 and so on with 100000 powers. As these group from the right, each one nests
    // inside the one before, just like the brackets and signs above.
    EXPECT_FALSE(evaluateArithmetic(QStringLiteral("2") + QString(100000, u'^').replace(QStringLiteral("^"), QStringLiteral("^2"))).has_value());
    const QString modest = QString(50, u'(') + u'1' + QString(50, u')');
    EXPECT_EQ(evaluateArithmetic(modest), 1.0);
}

TEST(WorkflowExpressionStep, GivesResultTextsAndMessages) {
    EXPECT_EQ(runExpression(u" 21 * 2\t"_s, u"answer"_s).value(), (WorkflowDataOutput{u"42"_s, u"answer = 42"_s}));
    EXPECT_EQ(runExpression(u"10 / 4"_s, QString()).value(), (WorkflowDataOutput{u"2.5"_s, u"= 2.5"_s}));
    EXPECT_EQ(runExpression(u"1e15 + 0"_s, QString()).value().value, u"1e+15");

    // The step is stricter than the evaluator: "2 ^ 3" computes there but is refused here as
    // non-numeric. Messages quote the trimmed text. Trimming takes spaces and tabs but not a line
    // break, so "\n1" is refused with the break still in it.
    const struct {
        const char* text;
        const char* message;
    } failures[] = {
        {" \t ", "Expression: nothing to evaluate."},
        {"${missing} + 1", "Expression: \"${missing} + 1\" contains a non-numeric token. Check for an unresolved ${var}."},
        {"2 ^ 3", "Expression: \"2 ^ 3\" contains a non-numeric token. Check for an unresolved ${var}."},
        {" 1 + ", "Expression: \"1 +\" did not evaluate to a number."},
        {"4 / 0", "Expression: \"4 / 0\" did not evaluate to a number."},
        {"\n1", "Expression: \"\n1\" contains a non-numeric token. Check for an unresolved ${var}."},
    };
    for (const auto& f : failures) {
        const auto result = runExpression(QString::fromLatin1(f.text), u"out"_s);
        ASSERT_FALSE(result.hasValue()) << f.text;
        EXPECT_EQ(result.error().message, QString::fromLatin1(f.message));
    }
}
