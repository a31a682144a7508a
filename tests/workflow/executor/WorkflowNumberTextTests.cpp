#include "workflow/executor/WorkflowNumberText.h"

#include "DataStepTestPrinters.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <clocale>
#include <cmath>
#include <limits>

using namespace ostrel;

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

TEST(WorkflowNumberText, ReadsWholeCLocaleNumbersOnly) {
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"7", 7.0},       {"-2.5", -2.5},   {"1e3", 1000.0},        {"0x1A", 26.0},
        {"", std::nullopt}, {" 7", std::nullopt}, {"7 ", std::nullopt}, {"abc", std::nullopt},
        {"2,5", std::nullopt}, {"1.2.3", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseCNumber(QString::fromLatin1(c.text)), c.value) << c.text;
    EXPECT_TRUE(std::isinf(*parseCNumber(u"inf")));
    EXPECT_TRUE(std::isnan(*parseCNumber(u"nan")));
    EXPECT_EQ(parseCNumber(u"\u0661"), std::nullopt); // a non-ASCII digit is not a number here
}

TEST(WorkflowNumberText, IgnoresTheProcessLocale) {
    // Under a locale with a decimal comma the texts must not change. The C library's locale is
    // switched where the machine has one installed; Qt's default locale always is.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous ? previous : "C";
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
        if (std::setlocale(LC_ALL, name)) break;
    }
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(formatNumberText(2.5), u"2.5");
    EXPECT_EQ(formatNumberText(1234567.0), u"1234567");
    EXPECT_EQ(parseCNumber(u"2.5"), 2.5);
    EXPECT_EQ(parseCNumber(u"2,5"), std::nullopt);
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(WorkflowNumberText, TrimsOnlyBlanksAndTabs) {
    EXPECT_EQ(trimBlanksAndTabs(u" \t7 \t"), u"7");
    EXPECT_EQ(trimBlanksAndTabs(u"\n7\n"), u"\n7\n");
    EXPECT_EQ(trimBlanksAndTabs(u"   "), u"");
}
