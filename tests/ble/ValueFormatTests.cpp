/*
 * Checks how raw characteristic bytes are shown as text in each value format and how typed hex
 * text is turned back into bytes. One table of cases is run twice, under the normal locale and
 * under one with a decimal comma, because the texts must not depend on the user's settings. The
 * remaining tests cover the pieces that the formats rest on: float texts that read back exactly,
 * hex parsing, the fixed-width readers and the names of the formats.
 */
#include "ble/BLEValueFormat.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

using namespace ostrel;

namespace {

// Shown in place of a value when the bytes cannot be decoded: too few for the width, not valid
// UTF-8, or no bytes at all for ASCII and numbers.
const QString dash = QStringLiteral("\u2014");

QByteArray bytes(const char* hex) {
    return QByteArray::fromHex(hex);
}

struct FormatCase {
    const char* hex;
    BLEValueFormat format;
    BLEEndian endian;
    QString expected;
};

// The table is a local static, built on the first call and shared by both tests that run it.
const std::vector<FormatCase>& formatCases() {
    using F = BLEValueFormat;
    using E = BLEEndian;
    // Empty input differs by format: hex gives the bare "0x " prefix, UTF-8 an empty text, the
    // others the dash. UTF-8 also drops zero bytes, so 48 00 69 reads "Hi". For byte order, 01 02
    // is 0x01 + 0x02 * 256 = 513 in little endian and 0x0102 = 258 in big endian.
    static const std::vector<FormatCase> cases = {
        {"01abff", F::hex, E::little, QStringLiteral("0x 01 AB FF")},
        {"", F::hex, E::little, QStringLiteral("0x ")},
        {"480069", F::utf8, E::little, QStringLiteral("Hi")},
        {"fffe", F::utf8, E::little, dash},
        {"c0af", F::utf8, E::little, dash}, // overlong encoding of "/"
        {"", F::utf8, E::little, QString()},
        {"c3a9", F::utf8, E::little, QStringLiteral("\u00E9")},
        {"41e282", F::utf8, E::little, dash},   // cut off inside a character
        {"eda080", F::utf8, E::little, dash},   // an encoded surrogate
        {"efbbbf41", F::utf8, E::little, QStringLiteral("\uFEFFA")}, // a leading byte-order mark is kept
        {"00", F::utf8, E::little, QString()},
        {"480a7e7f", F::ascii, E::little, QStringLiteral("H.~.")},
        {"1f2080ff", F::ascii, E::little, QStringLiteral(". ..")},
        {"", F::ascii, E::little, dash},
        {"ff", F::int8, E::little, QStringLiteral("-1")},
        {"80", F::int8, E::little, QStringLiteral("-128")},
        {"", F::int8, E::little, dash},
        {"ff01", F::uint8, E::little, QStringLiteral("255")},
        {"", F::uint8, E::little, dash},
        {"0102", F::uint16, E::little, QStringLiteral("513")},
        {"0102", F::uint16, E::big, QStringLiteral("258")},
        {"01", F::uint16, E::little, dash},
        {"ffff", F::int16, E::little, QStringLiteral("-1")},
        {"ffffff", F::int16, E::big, QStringLiteral("-1")}, // bytes beyond the width are ignored
        {"feffffff", F::int32, E::little, QStringLiteral("-2")},
        {"fffffffe", F::int32, E::big, QStringLiteral("-2")},
        {"ffffffff", F::uint32, E::little, QStringLiteral("4294967295")},
        {"00000080", F::int32, E::little, QStringLiteral("-2147483648")},
        {"ffffff", F::uint32, E::little, dash},
        {"0000803f", F::float32, E::little, QStringLiteral("1.0")},
        {"3f800000", F::float32, E::big, QStringLiteral("1.0")},
        {"0000c0bf", F::float32, E::little, QStringLiteral("-1.5")},
        {"cdcccc3d", F::float32, E::little, QStringLiteral("0.1")}, // shortest text of the float, not of the double
        {"0000c07f", F::float32, E::little, QStringLiteral("nan")},
        {"0000c0ff", F::float32, E::little, QStringLiteral("nan")}, // a negative NaN is still "nan"
        {"0000807f", F::float32, E::little, QStringLiteral("inf")},
        {"000080ff", F::float32, E::little, QStringLiteral("-inf")},
        {"00000080", F::float32, E::little, QStringLiteral("-0.0")},
        {"0000803f00", F::float32, E::little, QStringLiteral("1.0")},
        {"00803f", F::float32, E::little, dash},
        {"000000000000f03f", F::float64, E::little, QStringLiteral("1.0")},
        {"3ff0000000000000", F::float64, E::big, QStringLiteral("1.0")},
        {"9a9999999999b93f", F::float64, E::little, QStringLiteral("0.1")},
        {"000000000088c340", F::float64, E::little, QStringLiteral("10000.0")},
        {"182d4454fb210940", F::float64, E::little, QStringLiteral("3.141592653589793")},
        {"0000000000000000", F::float64, E::little, QStringLiteral("0.0")},
        {"00000000000000", F::float64, E::little, dash},
    };
    return cases;
}

// Prints the bytes, format and byte order of a failing row, since the line number is the same for
// all of them.
void expectAllFormatCases() {
    for (const auto& c : formatCases()) {
        EXPECT_EQ(formatValue(bytes(c.hex), c.format, c.endian), c.expected)
            << c.hex << " as " << toRaw(c.format).toStdString() << "/" << toRaw(c.endian).toStdString();
    }
}

// Switches the process to a locale that writes a decimal comma, as far as this machine has one.
class DecimalCommaLocale {
public:
    // A null name only queries the C locale. The answer is copied into a std::string because a
    // later setlocale() call may overwrite the buffer it points to.
    DecimalCommaLocale() : m_savedQt(QLocale()), m_savedC(std::setlocale(LC_NUMERIC, nullptr)) {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // Locale names vary between systems, and setlocale() returns null for one that is not
        // installed, so the loop stops at the first that works. If none does, the C locale stays
        // as it was and only Qt's default has changed.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
            if (std::setlocale(LC_NUMERIC, name)) break;
    }
    // Both settings are process-wide, so they have to be put back or the tests that follow would
    // run with a decimal comma.
    ~DecimalCommaLocale() {
        QLocale::setDefault(m_savedQt);
        std::setlocale(LC_NUMERIC, m_savedC.c_str());
    }

private:
    QLocale m_savedQt;
    std::string m_savedC;
};

} // namespace

TEST(BLEValueFormat, RendersEveryFormat) {
    expectAllFormatCases();
}

TEST(BLEValueFormat, RendersTheSameTextsUnderADecimalCommaLocale) {
    DecimalCommaLocale german;
    // Makes sure that the switch took effect; otherwise the cases would pass without testing
    // anything new.
    ASSERT_EQ(QLocale().decimalPoint(), QStringLiteral(","));
    expectAllFormatCases();
    // The comma is skipped as a separator between hex digits and has no decimal meaning here.
    EXPECT_EQ(parseHexString(QStringLiteral("0x 01,02")), bytes("0102"));
}

TEST(BLEValueFormat, FloatsReadBackAsTheSameValue) {
    // Extremes and awkward values: the largest double, the smallest subnormal, and numbers large
    // or small enough to need an exponent. The comparison is exact, so the text must carry enough
    // digits to restore the same bits.
    const double doubles[] = {1e-300, 123456789.123, 1e21, -2.5e-7, std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::denorm_min()};
    for (double d : doubles) {
        const QString text = formatDouble(d);
        EXPECT_EQ(std::strtod(text.toLatin1().constData(), nullptr), d) << text.toStdString();
    }
    // Read back with strtof, not strtod, because the text is the shortest one for a float and need
    // not name the same double.
    const float floats[] = {3.4028235e38f, 1.17549435e-38f, 16777216.0f, 0.3f};
    for (float f : floats) {
        const QString text = formatFloat(f);
        EXPECT_EQ(std::strtof(text.toLatin1().constData(), nullptr), f) << text.toStdString();
    }
}

TEST(BLEValueFormat, ParsesHexText) {
    struct Case {
        QString text;
        const char* expected;
    };
    // Whitespace goes first, then one leading 0x, then everything that is not a hex digit; an odd
    // count gets a zero in front. "12 0x34" keeps the digits 12034 and becomes 01 20 34, and
    // "0x0x12" leaves 012 and becomes 00 12.
    const Case cases[] = {
        {QStringLiteral("0x01 02"), "0102"},
        {QStringLiteral("abc"), "0abc"},
        {QStringLiteral(" DE:AD:be:ef \n"), "deadbeef"},
        {QStringLiteral("12 0x34"), "012034"}, // only a leading 0x is dropped
        {QStringLiteral("0x0x12"), "0012"},
        {QStringLiteral("0X7f"), "7f"},
        {QStringLiteral("\t0xAB"), "ab"}, // whitespace goes before the prefix is looked for
        {QStringLiteral("de-ad, g\u00E9 zz 01"), "dead01"},
        {QString(), ""},
        {QStringLiteral("0x"), ""},
        {QStringLiteral("xyz"), ""},
        {QStringLiteral("\uFF11\uFF12"), ""}, // full-width digits are not hex digits
    };
    for (const auto& c : cases) EXPECT_EQ(parseHexString(c.text), bytes(c.expected)) << c.text.toStdString();
}

TEST(BLEValueFormat, HexTextRoundTripsThroughTheHexFormat) {
    QByteArray all(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<char>(i);
    // The formatted text starts with "0x " and has spaces between the bytes; the parser drops
    // both, so all 256 byte values survive the trip.
    EXPECT_EQ(parseHexString(formatValue(all, BLEValueFormat::hex, BLEEndian::little)), all);
    EXPECT_EQ(hexByteStrings(bytes("00ab0f")), (QStringList{"00", "AB", "0F"}));
    EXPECT_TRUE(hexByteStrings({}).isEmpty());
    // A slice of a larger buffer starts at its own first byte.
    EXPECT_EQ(hexByteStrings(all.mid(254)), (QStringList{"FE", "FF"}));
}

TEST(BLEValueFormat, ReadersTakeTheFirstBytesInEitherOrder) {
    const QByteArray data = bytes("0102030405060708ff");
    EXPECT_EQ(readUInt16(data, false), 0x0201u);
    EXPECT_EQ(readUInt16(data, true), 0x0102u);
    EXPECT_EQ(readUInt32(data, false), 0x04030201u);
    EXPECT_EQ(readUInt32(data, true), 0x01020304u);
    EXPECT_EQ(readUInt64(data, false), 0x0807060504030201ull);
    EXPECT_EQ(readUInt64(data, true), 0x0102030405060708ull);
    // Four bytes remain from offset 5, just enough for this reader. With fewer bytes than the
    // width, as in the checks below, there is no value at all rather than a padded one.
    EXPECT_EQ(readUInt32(data.mid(5), true), 0x060708ffu);
    EXPECT_FALSE(readUInt16(bytes("01"), false));
    EXPECT_FALSE(readUInt32(bytes("010203"), true));
    EXPECT_FALSE(readUInt64(bytes("01020304050607"), false));
}

TEST(BLEValueFormat, TextAndCharacterConversions) {
    // The letter and its combining accent stay two code points, giving three bytes instead of the
    // two of a composed character.
    EXPECT_EQ(utf8Data(QStringLiteral("e\u0301")), bytes("65cc81")); // no normalisation
    EXPECT_EQ(utf8Data(QString()), QByteArray());
    // Printable ASCII is kept, up to 7E; the control byte 00 and the non-ASCII byte 80 each become
    // a dot, so the result has one character per byte.
    EXPECT_EQ(asciiCharacters(bytes("41007e80")), (QList<QChar>{u'A', u'.', u'~', u'.'}));
}

TEST(BLEValueFormat, RawValuesAndNames) {
    const QStringList raws = {"hex", "utf8", "ascii", "uint8", "int8", "uint16", "int16", "uint32", "int32", "float32", "float64"};
    const QStringList names = {"Hex", "UTF-8", "ASCII", "UInt8", "Int8", "UInt16", "Int16", "UInt32", "Int32", "Float32", "Float64"};
    // The order of the list is part of the check, as both name lists are matched by index; the
    // sizes must agree before the loop indexes them.
    ASSERT_EQ(allBLEValueFormats().size(), raws.size());
    for (int i = 0; i < raws.size(); ++i) {
        const BLEValueFormat f = allBLEValueFormats()[i];
        EXPECT_EQ(toRaw(f), raws[i]);
        EXPECT_EQ(displayName(f), names[i]);
        EXPECT_EQ(bleValueFormatFromRaw(raws[i]), f);
    }
    // Raw names are matched exactly. A display name such as "Hex" or "UTF-8" is not accepted in
    // their place, and for the byte order "Big" is refused as well.
    EXPECT_FALSE(bleValueFormatFromRaw(QStringLiteral("Hex")));
    EXPECT_FALSE(bleValueFormatFromRaw(QStringLiteral("UTF-8")));
    EXPECT_EQ(allBLEEndians(), (QList<BLEEndian>{BLEEndian::little, BLEEndian::big}));
    EXPECT_EQ(bleEndianFromRaw(QStringLiteral("big")), BLEEndian::big);
    EXPECT_EQ(toRaw(BLEEndian::little), QStringLiteral("little"));
    EXPECT_FALSE(bleEndianFromRaw(QStringLiteral("Big")));
}
