#include "ui/editor/run/VariableFormat.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace ostrel {
namespace {

QString u(const char* utf8) { return QString::fromUtf8(utf8); }
const QString replacement(1, QChar(QChar::ReplacementCharacter));

// The worked examples: one row per stored text, every format's result.
struct Example {
    const char* text;
    const char* bytes; // as Hex shows them
    QString ascii, utf8, string, le, be, boolean;
};

TEST(VariableFormat, WorkedExamplesInEveryFormat) {
    const QString nul(1, QChar(0));
    const QList<Example> examples{
        {"0x 48 69", "48 69", "Hi", "Hi", "Hi", "26952", "18537", "true"},
        {"abc", "61 62 63", "abc", "abc", "abc", "6513249", "6382179", "true"},
        {"ab", "AB", ".", "(invalid UTF-8)", replacement, "171", "171", "true"},
        {"42", "42", "B", "B", "B", "66", "66", "true"},
        {"7", "37", "7", "7", "7", "55", "55", "true"},
        {"0", "30", "0", "0", "0", "48", "48", "true"},
        {"00", "00", ".", nul, nul, "0", "0", "false"},
        {"0x", "30 78", "0x", "0x", "0x", "30768", "12408", "true"},
        {"0X0a0B", "0A 0B", "..", u("\n\v"), u("\n\v"), "2826", "2571", "true"},
        {"0x 80 00", "80 00", "..", "(invalid UTF-8)", replacement + nul, "128", "32768", "true"},
        {"hello world", "68 65 6C 6C 6F 20 77 6F 72 6C 64", "hello world", "hello world", "hello world",
         "(too many bytes for Int64)", "(too many bytes for Int64)", "true"},
    };
    for (const Example& e : examples) {
        const QString text = u(e.text);
        SCOPED_TRACE(e.text);
        EXPECT_EQ(formatVariableValue(text, VariableFormat::auto_), text);
        EXPECT_EQ(formatVariableValue(text, VariableFormat::hex), u(e.bytes));
        EXPECT_EQ(formatVariableValue(text, VariableFormat::ascii), e.ascii);
        EXPECT_EQ(formatVariableValue(text, VariableFormat::utf8), e.utf8);
        EXPECT_EQ(formatVariableValue(text, VariableFormat::string), e.string);
        EXPECT_EQ(formatVariableValue(text, VariableFormat::intLE), e.le);
        EXPECT_EQ(formatVariableValue(text, VariableFormat::intBE), e.be);
        EXPECT_EQ(formatVariableValue(text, VariableFormat::bool_), e.boolean);
    }
}

TEST(VariableFormat, TextsReadAsBytes) {
    const QList<std::pair<const char*, QByteArray>> cases{
        {"0x 1 2", QByteArray("\x12", 1)},          // spaces inside pairs are ignored
        {"0x 1 2 3", QByteArray("0x 1 2 3")},       // an odd digit count falls back to the text
        {"  ", QByteArray("  ")},                   // spaces only are not empty
        {"de ad BE ef", QByteArray("\xDE\xAD\xBE\xEF")},
        {"0x0x12", QByteArray("0x0x12")},           // the prefix is dropped once only
        {"12\t34", QByteArray("12\t34")},           // a tab is not a space
        {"12\n34", QByteArray("12\n34")},
        {"", QByteArray()},
    };
    for (const auto& [text, bytes] : cases) EXPECT_EQ(variableBytes(u(text)), bytes) << text;
}

// Full-width digits look like hex but are not: read as hex, their pairs would convert to no byte
// and the value would vanish. They are shown through their own UTF-8 bytes instead.
TEST(VariableFormat, FullWidthDigitsKeepTheirBytes) {
    const QString fullWidth = u("\xEF\xBC\x91\xEF\xBC\x92"); // "１２"
    EXPECT_EQ(variableBytes(fullWidth), fullWidth.toUtf8());
    EXPECT_EQ(formatVariableValue(fullWidth, VariableFormat::hex), QStringLiteral("EF BC 91 EF BC 92"));
    EXPECT_EQ(formatVariableValue(fullWidth, VariableFormat::string), fullWidth);
    // Mixed with ASCII digits, the whole text still falls back.
    const QString mixed = u("0x 12 \xEF\xBC\xA1\xEF\xBC\xA2");
    EXPECT_EQ(variableBytes(mixed), mixed.toUtf8());
    EXPECT_EQ(formatVariableValue(mixed, VariableFormat::bool_), QStringLiteral("true"));
}

TEST(VariableFormat, IntegersUseAllSixtyFourBitsAndNoMore) {
    EXPECT_EQ(formatVariableValue("ff ff ff ff ff ff ff ff", VariableFormat::intLE), "18446744073709551615");
    EXPECT_EQ(formatVariableValue("01 00 00 00 00 00 00 00", VariableFormat::intLE), "1");
    EXPECT_EQ(formatVariableValue("01 00 00 00 00 00 00 00", VariableFormat::intBE), "72057594037927936");
    EXPECT_EQ(formatVariableValue("01 00 00 00 00 00 00 00 00", VariableFormat::intBE), "(too many bytes for Int64)");
    // "0x 1 2 3" falls back to eight bytes of text, which still convert.
    EXPECT_EQ(formatVariableValue("0x 1 2 3", VariableFormat::intBE), QString::number(0x3078203120322033ULL));
}

TEST(VariableFormat, EmptyAndZeroTexts) {
    EXPECT_EQ(formatVariableValue("", VariableFormat::auto_), "");
    for (VariableFormat f : {VariableFormat::hex, VariableFormat::ascii, VariableFormat::utf8, VariableFormat::string})
        EXPECT_EQ(formatVariableValue("", f), "") << toRaw(f).toStdString();
    EXPECT_EQ(formatVariableValue("", VariableFormat::intLE), "0");
    EXPECT_EQ(formatVariableValue("", VariableFormat::intBE), "0");
    EXPECT_EQ(formatVariableValue("", VariableFormat::bool_), "false");
    EXPECT_EQ(formatVariableValue("0x 00 00", VariableFormat::bool_), "false");
    EXPECT_EQ(formatVariableValue("  ", VariableFormat::hex), "20 20");
}

TEST(VariableFormat, RawValuesLabelsAndOrder) {
    QStringList raw, labels;
    for (VariableFormat f : allCases<VariableFormat>()) {
        raw << toRaw(f);
        labels << chipLabel(f);
        EXPECT_EQ(fromRaw<VariableFormat>(toRaw(f)), f);
    }
    EXPECT_EQ(raw, QStringList({"auto", "hex", "ascii", "utf8", "string", "intLE", "intBE", "bool"}));
    EXPECT_EQ(labels, QStringList({"Raw", "Hex", "ASC", "UTF8", "Str", "LE", "BE", "T/F"}));
    EXPECT_EQ(fromRaw<VariableFormat>(u"Hex"), std::nullopt);
}

// Bytes in, strict verdict and repaired text out: each maximal ill-formed subpart is one U+FFFD.
TEST(VariableFormat, Utf8CheckAndRepair) {
    struct Case {
        QByteArray bytes;
        bool wellFormed;
        QString repaired;
    };
    const QString r = replacement;
    const QList<Case> cases{
        {"", true, ""},
        {"\xF0\x9F\x98\x80", true, u("\xF0\x9F\x98\x80")},
        {"\xF4\x8F\xBF\xBF", true, QString::fromUcs4(U"\U0010FFFF", 1)},
        {"\xEF\xBF\xBF", true, QString(QChar(0xFFFF))},
        // The standard's own example: lead bytes, truncated sequences and stray continuations.
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", false, "a" + r + r + r + "b" + r + "c" + r + r + "d"},
        {"\xC0\x80", false, r + r},             // overlong: C0 never leads
        {"\xE0\x80\x80", false, r + r + r},      // overlong three-byte form
        {"\xED\xA0\x80", false, r + r + r},      // a surrogate
        {"\xF4\x90\x80\x80", false, r + r + r + r}, // above U+10FFFF
        {"\xE2\x82", false, r},                  // truncated at the end: one subpart
        {"\xE2\x82" "A", false, r + "A"},
        {"\xF0\x9F\x98", false, r},
        {"\xFF\xFE", false, r + r},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toHex(' ').toStdString());
        EXPECT_EQ(isWellFormedUtf8(c.bytes), c.wellFormed);
        EXPECT_EQ(decodeUtf8Repairing(c.bytes), c.repaired);
        const QString hex = QString::fromLatin1(c.bytes.toHex(' '));
        EXPECT_EQ(formatVariableValue(hex.isEmpty() ? QString() : hex, VariableFormat::string), c.repaired);
        EXPECT_EQ(formatVariableValue(hex, VariableFormat::utf8), c.wellFormed ? c.repaired : "(invalid UTF-8)");
    }
}

TEST(VariableFormat, NamesSortByCodePointAfterComposition) {
    const QString composed = u("\xC3\xA9"), decomposed = u("e\xCC\x81");
    EXPECT_EQ(sortedVariableNames({"x9", "alpha", "x10", "Zeta", "_", "B"}),
              QStringList({"B", "Zeta", "_", "alpha", "x10", "x9"}));
    // A decomposed é sorts where the composed one does (after "f"), not after "e".
    EXPECT_EQ(sortedVariableNames({decomposed + "1", "f", "e"}), QStringList({"e", "f", decomposed + "1"}));
    // Both spellings kept, in code-point order of their own spelling.
    EXPECT_EQ(sortedVariableNames({composed, decomposed}), QStringList({decomposed, composed}));
    // Above U+FFFF sorts after U+FFxx, although its UTF-16 starts with a lower unit.
    const QString emoji = u("\xF0\x9F\x98\x80"), halfwidth = u("\xEF\xBD\xA1");
    EXPECT_EQ(sortedVariableNames({emoji, halfwidth}), QStringList({halfwidth, emoji}));
}

} // namespace
} // namespace ostrel
