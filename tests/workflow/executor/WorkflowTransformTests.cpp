/*
 * Checks the two functions that turn raw bytes into readable values: runTransform, which applies
 * one operation to a text, and WorkflowPayloadParser::parse, which reads named fields out of a
 * payload by a line-based description. Both are called directly, without an executor, and most
 * checks are tables of inputs with the exact text expected. The two treat missing bytes
 * differently, and the tables pin this down: a transform fails with a message, while the parser
 * still returns the field with a placeholder or an empty text and fails only on a malformed line.
 */
#include "workflow/executor/WorkflowPayloadParser.h"
#include "workflow/executor/WorkflowTransform.h"

#include "DataStepTestPrinters.h"

#include <gtest/gtest.h>

using namespace ostrel;
using namespace Qt::StringLiterals;

TEST(WorkflowTransform, AppliesEachOperation) {
    using Op = WorkflowTransformOp;
    // Integers use the leading bytes and ignore the rest: 01 02 03 read as little-endian uint16 is
    // 0x0201, or 513. FE FF is 0xFFFE, which gives 65534 unsigned and -2 signed. Text loses blanks
    // and NULs at both ends, and a whole float keeps its '.0'.
    const struct {
        Op op;
        const char* input;
        // Used by the slice alone. A length of zero or less means up to the end, and a negative
        // offset counts as 0. An offset equal to the byte count gives an empty slice. The largest
        // length checks that adding it to the offset can't overflow.
        std::int64_t offset, length;
        const char* text;
    } cases[] = {
        {Op::hexToUtf8, "0x 48 69", 0, 0, "Hi"},
        {Op::hexToUtf8, "0x 20 0A 48 69 00 09", 0, 0, "Hi"},
        {Op::hexToUtf8, "", 0, 0, ""},
        {Op::hexToUtf8, "C3 A9", 0, 0, "\u00e9"},
        {Op::utf8ToHex, "Hi", 0, 0, "0x 48 69"},
        {Op::utf8ToHex, "", 0, 0, "0x "},
        {Op::utf8ToHex, "\u00e9", 0, 0, "0x C3 A9"},
        {Op::hexToUInt8, "FF 01", 0, 0, "255"},
        {Op::hexToUInt16LE, "FE FF", 0, 0, "65534"},
        {Op::hexToUInt16LE, "0x 01 02 03", 0, 0, "513"},
        {Op::hexToUInt16BE, "01 02", 0, 0, "258"},
        {Op::hexToInt16LE, "FE FF", 0, 0, "-2"},
        {Op::hexToInt16LE, "FF 7F", 0, 0, "32767"},
        {Op::hexToFloat32LE, "00 00 C0 3F", 0, 0, "1.5"},
        {Op::hexToFloat32LE, "00 00 00 40", 0, 0, "2.0"},
        {Op::hexToFloat32LE, "CD CC CC 3D", 0, 0, "0.1"},
        {Op::hexToFloat32LE, "00 00 80 7F", 0, 0, "inf"},
        {Op::hexSlice, "0x 10 20 30 40", 1, 2, "0x 20 30"},
        {Op::hexSlice, "0x 10 20 30 40", 1, 0, "0x 20 30 40"},
        {Op::hexSlice, "0x 10 20 30 40", 1, INT64_MAX, "0x 20 30 40"},
        {Op::hexSlice, "0x 10 20 30 40", 4, 1, "0x "},
        {Op::hexSlice, "0x 10 20 30 40", -9, 1, "0x 10"},
        {Op::hexSlice, "0x 10 20 30 40", 0, -3, "0x 10 20 30 40"},
    };
    for (const auto& c : cases) {
        const QString input = QString::fromUtf8(c.input);
        const auto r = runTransform(c.op, input, c.offset, c.length);
        ASSERT_TRUE(r.hasValue()) << c.input;
        const QString expected = QString::fromUtf8(c.text);
        // The output's two texts are the same for every operation.
        EXPECT_EQ(r.value(), (WorkflowDataOutput{expected, expected})) << c.input;
    }
    // A NUL inside the text is kept; only the ends are trimmed.
    EXPECT_EQ(runTransform(Op::hexToUtf8, u"00 48 00 69 00"_s, 0, 0).value().value, QString(u"H\0i"_s));
}

TEST(WorkflowTransform, NamesTheOperationWhenItCannotApply) {
    using Op = WorkflowTransformOp;
    // Text that holds no hex digits is reported like input that is too short. For the slice, an
    // offset of 5 in four bytes is past the end and fails, whereas 4, exactly at the end, is
    // accepted in the test above.
    const struct {
        Op op;
        const char* input;
        std::int64_t offset;
        const char* message;
    } cases[] = {
        {Op::hexToUInt8, "xyz", 0, "hex \u2192 uint8"},
        {Op::hexToUInt16LE, "01", 0, "hex \u2192 uint16 (LE)"},
        {Op::hexToUInt16BE, "01", 0, "hex \u2192 uint16 (BE)"},
        {Op::hexToInt16LE, "", 0, "hex \u2192 int16 (LE)"},
        {Op::hexToFloat32LE, "01 02 03", 0, "hex \u2192 float32 (LE)"},
        {Op::hexSlice, "0x 10 20 30 40", 5, "hex slice"},
        {Op::hexSlice, "", INT64_MAX, "hex slice"},
    };
    for (const auto& c : cases) {
        const auto r = runTransform(c.op, QString::fromLatin1(c.input), c.offset, 0);
        ASSERT_FALSE(r.hasValue()) << c.input;
        EXPECT_EQ(r.error().message, u"Transform: input doesn't have enough bytes for "_s + QString::fromUtf8(c.message) + u'.');
    }
}

// Bytes that are all there but are no UTF-8 text are refused for what they are, not for being
// too few: four random bytes of a notification must not send the user looking for a short read.
TEST(WorkflowTransform, RefusesBytesThatAreNoUtf8ForWhatTheyAre) {
    // FF and FE occur nowhere in UTF-8. 8A is a continuation byte and can't begin a character. E2
    // announces three bytes, but only two are there.
    const char* inputs[] = {
        "0x FF FE",
        "0x C0 AF",          // overlong encoding
        "0x 8A 3F E1 07",    // four bytes, as a notification brings them
        "0x 48 69 E2 82",    // text cut inside a character
    };
    for (const char* input : inputs) {
        const auto r = runTransform(WorkflowTransformOp::hexToUtf8, QString::fromLatin1(input), 0, 0);
        ASSERT_FALSE(r.hasValue()) << input;
        EXPECT_EQ(r.error().message, u"Transform: input isn't valid UTF-8 for hex \u2192 utf8."_s) << input;
    }
}

TEST(WorkflowPayloadParser, DecodesEachFieldType) {
    // Nine bytes, at offsets 0 to 8. The rows overlap on purpose, so the same bytes are read as
    // several types.
    const QByteArray payload = QByteArray::fromHex("05FEFF48690000C03F");
    // A line gives name, offset, length, type and an optional byte order. Little-endian is the
    // default and also applies to an unknown word: 05 FE is 65029 with LE or 'xx', and 1534 with
    // BE. Type and order ignore case. Length 0 takes hex to the end, and a negative offset counts
    // as 0. A dash marks a value that can't be read, such as a uint16 at offset 8 with one byte
    // left, but a uint8 past the end and an unknown type give an empty text.
    const struct {
        const char* line;
        const char* text;
    } cases[] = {
        {"v 0 1 uint8", "5"},
        {"v 1 1 int8", "-2"},
        {"v 1 2 uint16", "65534"},
        {"v 1 2 int16", "-2"},
        {"v 1 2 INT16 be", "-257"},
        {"v 0 2 uint16 BE", "1534"},
        {"v 0 2 uint16 LE", "65029"},
        {"v 0 2 uint16 xx", "65029"},
        {"v 0 4 uint32", "1224736261"},
        {"v 0 4 int32 be", "100597576"},
        {"v 5 4 float32", "1.5"},
        {"v 3 2 utf8", "Hi"},
        {"v 3 4 utf8", "Hi"},
        {"v 1 1 utf8", "\u2014"},
        {"v 2 3 ascii", ".Hi"},
        {"v 9 4 ascii", "\u2014"},
        {"v 3 2 hex", "0x 48 69"},
        {"v 0 0 hex", "0x 05 FE FF 48 69 00 00 C0 3F"},
        {"v 9 0 hex", "0x "},
        {"v 10 1 uint8", ""},
        {"v 8 2 uint16", "\u2014"},
        {"v 0 1 bits", ""},
        {"v -4 1 uint8", "5"},
        {"v 0 -1 uint8", "5"},
        {"v +1 +1 uint8", "254"},
        {"v 0 9223372036854775807 uint8", "5"},
    };
    for (const auto& c : cases) {
        const auto parsed = WorkflowPayloadParser::parse(payload, QString::fromLatin1(c.line));
        ASSERT_FALSE(parsed.failure.has_value()) << c.line;
        ASSERT_EQ(parsed.fields.size(), 1) << c.line;
        EXPECT_EQ(parsed.fields[0].text, QString::fromUtf8(c.text)) << c.line;
    }
    // The same number twice, first little-endian and then big-endian. Field c would need bytes 9
    // to 16 but the last is 15, so it gets the dash.
    const QByteArray doubles = QByteArray::fromHex("000000000000F83F3FF8000000000000");
    EXPECT_EQ(WorkflowPayloadParser::parse(doubles, u"a 0 8 float64\nb 8 8 FLOAT64 BE\nc 9 8 float64"_s).fields,
              (QList<WorkflowPayloadParser::Field>{{u"a"_s, u"1.5"_s}, {u"b"_s, u"1.5"_s}, {u"c"_s, u"\u2014"_s}}));
}

TEST(WorkflowPayloadParser, ReadsLinesCommentsAndFailures) {
    const QByteArray payload = QByteArray::fromHex("05FEFF");
    // Comment lines and empty lines are skipped, any run of tabs and spaces separates words, and
    // words after the byte order are ignored.
    const auto parsed = WorkflowPayloadParser::parse(payload, u"# header\n\n  flags 0 1 uint8\t\n\ttemp\t 1  2 int16 LE extra\n"_s);
    EXPECT_FALSE(parsed.failure.has_value());
    EXPECT_EQ(parsed.fields, (QList<WorkflowPayloadParser::Field>{{u"flags"_s, u"5"_s}, {u"temp"_s, u"-2"_s}}));
    EXPECT_EQ(parsed.resultText(), u"flags=5, temp=-2");

    // A description without any field is no failure, even when its comments are indented; the
    // result text says so instead of being empty.
    const auto comments = WorkflowPayloadParser::parse(payload, u"# only\n   # comments\n \t \n"_s);
    EXPECT_FALSE(comments.failure.has_value());
    EXPECT_TRUE(comments.fields.isEmpty());
    EXPECT_EQ(comments.resultText(), u"no fields");

    // Parsing stops at the first bad line but keeps the fields read before it: in the first row a
    // is kept, b fails and c is never reached. Offsets must be whole numbers that fit 64 bits, so
    // twenty nines are refused. A line quoted in a message is trimmed at its ends only, and the
    // tab inside it stays.
    const struct {
        const char* text;
        qsizetype fieldsBefore;
        const char* message;
    } failures[] = {
        {"a 0 1 uint8\nb one 1 uint8\nc 0 1 uint8", 1, "Parser: 'one' is not a valid offset."},
        {"a 0 x1 uint8", 0, "Parser: 'x1' is not a valid length."},
        {"a 0 1", 0, "Parser: line 'a 0 1' needs name, offset, length, type."},
        {"  a\t0  1  ", 0, "Parser: line 'a\t0  1' needs name, offset, length, type."},
        {"a 99999999999999999999 1 uint8", 0, "Parser: '99999999999999999999' is not a valid offset."},
        {"a 1.5 1 uint8", 0, "Parser: '1.5' is not a valid offset."},
    };
    for (const auto& f : failures) {
        const auto r = WorkflowPayloadParser::parse(payload, QString::fromLatin1(f.text));
        EXPECT_EQ(r.fields.size(), f.fieldsBefore) << f.text;
        ASSERT_TRUE(r.failure.has_value()) << f.text;
        EXPECT_EQ(r.failure->message, QString::fromLatin1(f.message));
    }
}
