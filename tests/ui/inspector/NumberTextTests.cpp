// Numbers as the inspector's fields show and read them, in an English and a decimal-comma locale.

#include "InspectorTestSupport.h"

#include "ui/inspector/InspectorNumberText.h"

#include <limits>

using namespace ostrel;

namespace {

// The two locales swap the roles of comma and dot, so a text valid in one is either refused or
// read differently in the other.
const QLocale english(QLocale::English, QLocale::UnitedStates);
const QLocale german(QLocale::German, QLocale::Germany);

TEST(InspectorNumberText, DecimalsShowAtMostTheirDigitsWithoutTrailingZerosOrGrouping) {
    struct Case {
        double value;
        int digits;
        const char* english;
        const char* german;
    };
    // 1500 at zero digits guards against trimming zeros that belong to the whole part, and -0.0001
    // at two digits rounds to zero, which must not keep its minus sign.
    for (const Case& c : {Case{10, 1, "10", "10"}, Case{2.5, 1, "2.5", "2,5"}, Case{2.25, 2, "2.25", "2,25"},
                          Case{0.125, 3, "0.125", "0,125"}, Case{1.5, 3, "1.5", "1,5"}, Case{12345.5, 1, "12345.5", "12345,5"},
                          Case{1500, 0, "1500", "1500"}, Case{-0.0001, 2, "0", "0"}, Case{-3.75, 2, "-3.75", "-3,75"}}) {
        EXPECT_EQ(decimalText(c.value, c.digits, english), QString::fromUtf8(c.english)) << c.value;
        EXPECT_EQ(decimalText(c.value, c.digits, german), QString::fromUtf8(c.german)) << c.value;
    }
    // QLocale groups thousands by default, so these fail if the grouping is left on.
    EXPECT_EQ(integerText(1000, english), "1000");
    EXPECT_EQ(integerText(-1234567, german), "-1234567");
}

TEST(InspectorNumberText, TextIsReadInTheLocaleWithItsGrouping) {
    struct Case {
        const char* text;
        std::optional<double> english;
        std::optional<double> german;
    };
    // In German the dot of "2.5" is a group separator with one digit after it, so the text is
    // refused instead of becoming 25. "1e400" exceeds the range of a double, and words for
    // infinity or NaN count as no number.
    for (const Case& c : {Case{"2.5", 2.5, std::nullopt}, Case{"2,5", std::nullopt, 2.5}, Case{"1,234.5", 1234.5, std::nullopt},
                          Case{"1.234,5", std::nullopt, 1234.5}, Case{" 7 ", 7, 7}, Case{"-0.5", -0.5, std::nullopt}, Case{"-0,5", std::nullopt, -0.5},
                          Case{"1e3", 1000, 1000}, Case{"abc", std::nullopt, std::nullopt}, Case{"", std::nullopt, std::nullopt},
                          Case{"inf", std::nullopt, std::nullopt}, Case{"-inf", std::nullopt, std::nullopt},
                          Case{"nan", std::nullopt, std::nullopt}, Case{"1e400", std::nullopt, std::nullopt}}) {
        EXPECT_EQ(readDecimal(QString::fromUtf8(c.text), english), c.english) << c.text;
        EXPECT_EQ(readDecimal(QString::fromUtf8(c.text), german), c.german) << c.text;
    }
}

TEST(InspectorNumberText, WholeNumbersAreSixtyFourBitAndRefuseOverflow) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
    };
    // Both 64-bit limits must survive exactly, which a detour through double would break; one past
    // the maximum gives no value. 4294967296 is 2^32 and would turn into 0 if cut to 32 bits.
    for (const Case& c : {Case{"42", 42}, Case{"-5", -5}, Case{"1,000", 1000}, Case{"9223372036854775807", INT64_MAX},
                          Case{"-9223372036854775808", INT64_MIN}, Case{"9223372036854775808", std::nullopt},
                          Case{"99999999999999999999", std::nullopt}, Case{"2.5", std::nullopt}, Case{"x", std::nullopt},
                          Case{"4294967296", std::int64_t(4294967296)}}) {
        EXPECT_EQ(readInteger(QString::fromUtf8(c.text), english), c.value) << c.text;
    }
    // With a decimal comma, "1,000" is a fraction, refused even though its digits after the comma
    // are all zero.
    EXPECT_EQ(readInteger("1.000", german), 1000);
    EXPECT_EQ(readInteger("1,000", german), std::nullopt);
}

} // namespace
