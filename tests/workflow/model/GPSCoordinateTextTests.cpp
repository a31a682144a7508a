/*
 * Checks that coordinate text is read and written the same way whatever the locale. The checks sit
 * in two helpers that run once under the ordinary locale and again with a decimal comma set in
 * both the C library and Qt. Those settings are process-wide, so the second run saves them first
 * and puts them back at the end.
 */
#include "workflow/model/GPSCoordinateText.h"

#include "DecimalCommaLocale.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QTemporaryDir>

#include <clocale>
#include <limits>

using namespace ostrel;

namespace {

struct ParseCase {
    QString latitude;
    QString longitude;
    std::optional<GPSCoordinate> expected;
};

// Blanks around a number are trimmed, no-break and em spaces included, but line breaks are not.
// Hex floats count: 0x1p3 is 1 * 2^3 = 8. The last row passes its length so that the NUL between
// the digits stays in the string.
const ParseCase parseCases[] = {
    {" 45.5\t", "-122.25", GPSCoordinate{45.5, -122.25}},
    {QStringLiteral("\u00A045.5\u2003"), "+1e1", GPSCoordinate{45.5, 10}},
    {"0x1p3", "-.5", GPSCoordinate{8, -0.5}},
    {"90", "180", GPSCoordinate{90, 180}},
    {"-90", "-180", GPSCoordinate{-90, -180}},
    {"45.5\n", "0", std::nullopt},
    {"\n45.5", "0", std::nullopt},
    {"90.000001", "0", std::nullopt},
    {"0", "180.5", std::nullopt},
    {"inf", "0", std::nullopt},
    {"0", "nan", std::nullopt},
    {"1e400", "0", std::nullopt},
    {"45,5", "0", std::nullopt},
    {"45.5°", "0", std::nullopt},
    {"45.5 N", "0", std::nullopt},
    {"", "0", std::nullopt},
    {" \t ", "0", std::nullopt},
    {"45.5", "", std::nullopt},
    {"45.5", "abc", std::nullopt},
    {QString::fromUtf8("4\0" "5", 3), "0", std::nullopt},
};

void expectParsing() {
    for (const ParseCase& c : parseCases)
        EXPECT_EQ(parseGPSCoordinate(c.latitude, c.longitude), c.expected)
            << c.latitude.toStdString() << " / " << c.longitude.toStdString();
}

// Decimals are held to 0..10: -3 acts as 0 and 15 as 10. The tie 1234567.25 goes to the even
// digit, .2.
void expectFormatting() {
    EXPECT_EQ(formatGPSCoordinate(6, 37.7749, -122.4194), "37.774900,-122.419400");
    EXPECT_EQ(formatGPSCoordinate(-3, 37.7749, -122.4194), "38,-122");
    EXPECT_EQ(formatGPSCoordinate(15, 0.1, 2), "0.1000000000,2.0000000000");
    EXPECT_EQ(formatGPSCoordinate(2, 123.456, -500.001), "123.46,-500.00"); // not validated
    EXPECT_EQ(formatGPSCoordinate(std::numeric_limits<std::int64_t>::max(), 1, 1), "1.0000000000,1.0000000000");
    EXPECT_EQ(formatGPSCoordinate(1, 1234567.25, 0), "1234567.2,0.0"); // no grouping, exact rounding
}

} // namespace

using ostrel::test::useDecimalCommaLocale;

TEST(GPSCoordinateText, Parsing) {
    expectParsing();
    // A valid latitude does not rescue an invalid longitude.
    EXPECT_FALSE(parseGPSCoordinate("45", "x").has_value());
}

TEST(GPSCoordinateText, Formatting) {
    expectFormatting();
}

TEST(GPSCoordinateText, DecimalCommaLocaleChangesNothing) {
    QTemporaryDir folder;
    const std::string savedNumeric = std::setlocale(LC_NUMERIC, nullptr);
    const QLocale savedLocale;
    if (!useDecimalCommaLocale(folder)) GTEST_SKIP() << "no decimal-comma locale can be set up";
    // Proves the switch took effect; otherwise the checks below could pass without meeting a
    // decimal comma.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    expectParsing();
    expectFormatting();

    QLocale::setDefault(savedLocale);
    std::setlocale(LC_NUMERIC, savedNumeric.c_str());
}
