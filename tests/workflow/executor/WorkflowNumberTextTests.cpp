/*
 * Checks that formatNumberText gives the same text for a double whatever locale the process runs
 * under, and that counter and expression steps read such texts back by the same rule. A table
 * fixes the expected texts first; then a few are repeated with a decimal comma set in both the C
 * library and Qt. Those settings are process-wide, so the second test saves and restores them.
 */
#include "workflow/executor/WorkflowNumberText.h"

#include "workflow/executor/WorkflowVariableSteps.h"

#include "DataStepTestPrinters.h"
#include "DecimalCommaLocale.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QTemporaryDir>

#include <clocale>
#include <string>
#include <cmath>
#include <limits>

using namespace ostrel;
using namespace Qt::StringLiterals;

using ostrel::test::useDecimalCommaLocale;

// Whole numbers print plainly up to 999999999999999, and 1e15 already takes the exponent form.
// Other values get the shortest text that reads back as the same double. Zero and NaN lose their
// sign.
TEST(WorkflowNumberText, FollowsTheIntegerThenShortestRule) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {3.0, "3"},
        {-2.0, "-2"},
        {-0.0, "0"},
        {2.5, "2.5"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {999999999999999.0, "999999999999999"},
        {1e15, "1e+15"},
        {-1e15, "-1e+15"},
        {1.5e300, "1.5e+300"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::nan(""), "nan"},
        {-std::nan(""), "nan"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatNumberText(c.value), QString::fromLatin1(c.text)) << c.text;
}

TEST(WorkflowNumberText, DecimalCommaLocaleChangesNothing) {
    QTemporaryDir folder;
    // Copied into a string because a later setlocale call may overwrite the buffer it returned.
    const std::string savedNumeric = std::setlocale(LC_NUMERIC, nullptr);
    const QLocale savedLocale;
    if (!useDecimalCommaLocale(folder)) GTEST_SKIP() << "no decimal-comma locale can be set up";
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    EXPECT_EQ(formatNumberText(2.5), u"2.5");
    EXPECT_EQ(formatNumberText(1234567.0), u"1234567");
    EXPECT_EQ(formatNumberText(1.5e20), u"1.5e+20");
    // Counting and arithmetic read stored texts back the same way.
    EXPECT_EQ(runCounter(u"n"_s, u"2.5"_s, 1, false).value().value, u"3.5");
    // "2,5" is not a number even under this locale, so the count starts from 0 and one step gives
    // 1.
    EXPECT_EQ(runCounter(u"n"_s, u"2,5"_s, 1, false).value().value, u"1");
    EXPECT_EQ(runExpression(u"1.5 * 3"_s, QString()).value().value, u"4.5");

    QLocale::setDefault(savedLocale);
    std::setlocale(LC_NUMERIC, savedNumeric.c_str());
}
