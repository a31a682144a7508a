#include "workflow/model/FixedDecimalText.h"

#include "DecimalCommaLocale.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QTemporaryDir>

#include <clocale>
#include <cstdio>
#include <limits>
#include <string>

using namespace ostrel;

namespace {

struct FixedCase {
    double value;
    int decimals;
    const char* text; // what printf("%.*f") gives in the C locale
};

// Ties that the double holds exactly go to the even digit; values stored just beside a tie go
// the way they lie. QString::asprintf and QString::number round every one of the first group up.
const FixedCase fixedCases[] = {
    {0.125, 2, "0.12"},
    {0.375, 2, "0.38"},
    {1280.0 / 1024.0, 1, "1.2"},
    {1.75, 1, "1.8"},
    {12.5, 0, "12"},
    {13.5, 0, "14"},
    {0.5, 0, "0"},
    {-0.125, 2, "-0.12"},
    {-2.5, 0, "-2"},
    {1.005, 2, "1.00"},   // stored as 1.00499999...
    {0.15, 1, "0.1"},     // stored as 0.14999999...
    {2.675, 2, "2.67"},   // stored as 2.67499999...
    {1.0000000000000002, 2, "1.00"},
    {1024.0, 1, "1024.0"},
    {120000000.0 / 1048576.0, 2, "114.44"},
    {1e20, 1, "100000000000000000000.0"},
    {46.9481, 6, "46.948100"},
    {-0.0, 1, "-0.0"},
    {0.001, 0, "0"},
};

void expectFixedCases() {
    for (const auto& c : fixedCases) {
        EXPECT_EQ(fixedDecimalText(c.value, c.decimals), QString::fromLatin1(c.text)) << c.value << " to " << c.decimals;
        // The table is printf's own answer on this machine.
        char printed[400];
        std::snprintf(printed, sizeof printed, "%.*f", c.decimals, c.value);
        EXPECT_STREQ(printed, c.text) << c.value;
    }
}

TEST(FixedDecimalText, RoundsLikePrintf) {
    expectFixedCases();
}

TEST(FixedDecimalText, NotFiniteAndOutOfRangeDecimals) {
    EXPECT_EQ(fixedDecimalText(std::numeric_limits<double>::quiet_NaN(), 2), "nan");
    EXPECT_EQ(fixedDecimalText(std::numeric_limits<double>::infinity(), 2), "inf");
    EXPECT_EQ(fixedDecimalText(-std::numeric_limits<double>::infinity(), 0), "-inf");
    EXPECT_EQ(fixedDecimalText(2.5, -3), "2");
    EXPECT_EQ(fixedDecimalText(0.1, 40), "0.10000000000000001");
    EXPECT_EQ(fixedDecimalText(std::numeric_limits<double>::max(), 2).size(), 309 + 3);
}

TEST(FixedDecimalText, DecimalCommaLocaleChangesNothing) {
    const std::string savedNumeric = std::setlocale(LC_NUMERIC, nullptr);
    const QLocale savedLocale;
    QTemporaryDir folder;
    if (!ostrel::test::useDecimalCommaLocale(folder)) GTEST_SKIP() << "no decimal-comma locale can be set up";
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    for (const auto& c : fixedCases)
        EXPECT_EQ(fixedDecimalText(c.value, c.decimals), QString::fromLatin1(c.text)) << c.value;
    QLocale::setDefault(savedLocale);
    std::setlocale(LC_NUMERIC, savedNumeric.c_str());
}

} // namespace
