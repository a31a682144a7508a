/*
 * Checks the calculations behind the CRC, Base64 and bit mask steps directly, without an executor.
 * The run functions take their input as text and return either an output, made of the bare value
 * and a labelled line for display, or an error whose message is compared word for word. CRC and
 * Base64 are also given the name of the input, which appears in their error messages, with an
 * empty name shown as 'last read'. Beneath them, computeCrc() and the Base64 helpers work on raw
 * bytes and are tested over all 256 byte values.
 */
#include "workflow/executor/WorkflowBase64.h"
#include "workflow/executor/WorkflowBitMask.h"
#include "workflow/executor/WorkflowCrc.h"

#include "DataStepTestPrinters.h"

#include <gtest/gtest.h>

using namespace ostrel;
using namespace Qt::StringLiterals;

namespace {

const QString kDigits = u"0x 31 32 33 34 35 36 37 38 39"_s; // the ASCII text 123456789

// Gives an empty text for a success, so a call that unexpectedly succeeds fails the comparison
// with the expected message instead of reading an error that isn't there.
QString failureOf(const WorkflowDataResult& r) { return r.hasValue() ? QString() : r.error().message; }

} // namespace

TEST(WorkflowCrc, GivesTheCatalogueCheckValues) {
    // The number and its text can differ in byte order. CRC-16/Modbus is written low byte first,
    // so 0x4B37 becomes 37 4B, while the other three are written high byte first.
    const struct {
        WorkflowCRCVariant variant;
        std::uint32_t check;
        const char* text;
        const char* result;
    } cases[] = {
        {WorkflowCRCVariant::crc8, 0xF4, "0x F4", "CRC-8: 0x F4"},
        {WorkflowCRCVariant::crc16CCITT, 0x29B1, "0x 29 B1", "CRC-16/CCITT-FALSE: 0x 29 B1"},
        {WorkflowCRCVariant::crc16Modbus, 0x4B37, "0x 37 4B", "CRC-16/Modbus: 0x 37 4B"},
        {WorkflowCRCVariant::crc32, 0xCBF43926, "0x CB F4 39 26", "CRC-32: 0x CB F4 39 26"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(computeCrc(crcParameters(c.variant), "123456789"), c.check) << c.text;
        const auto r = runCrc(c.variant, kDigits, u"payload"_s);
        ASSERT_TRUE(r.hasValue());
        EXPECT_EQ(r.value(), (WorkflowDataOutput{QString::fromLatin1(c.text), QString::fromLatin1(c.result)}));
    }
}

TEST(WorkflowCrc, MatchesABitwiseReferenceOverEveryByte) {
    // The tables must agree with the plain shift-register definition for all byte values,
    // not just for the check string.
    QByteArray all;
    for (int i = 0; i < 256; ++i) all.append(char(i));
    // Works with the highest bit first for all variants. A reflected CRC is had by reversing the
    // bits of each input byte and then of the final register, so the polynomial is used as given,
    // without a reversed copy.
    auto bitwise = [](const WorkflowCrcParameters& p, const QByteArray& data) {
        // Width 32 needs its own case, because shifting a 32-bit value by 32 is undefined in C++.
        const std::uint32_t mask = p.width == 32 ? 0xFFFFFFFFu : (1u << p.width) - 1;
        const std::uint32_t top = 1u << (p.width - 1);
        std::uint32_t crc = p.initial;
        for (char ch : data) {
            auto byte = static_cast<std::uint8_t>(ch);
            if (p.reflected) { // reflect each input byte
                std::uint8_t r = 0;
                // Bit k moves to bit 7 - k, so 0x01 becomes 0x80.
                for (int k = 0; k < 8; ++k) if (byte & (1 << k)) r |= std::uint8_t(0x80 >> k);
                byte = r;
            }
            // Lines the byte up with the top of the register: a shift of 0 for width 8, 8 for
            // width 16 and 24 for width 32.
            crc ^= std::uint32_t(byte) << (p.width - 8);
            // The top bit is tested before the shift moves it out; the mask then drops that bit
            // for widths below 32.
            for (int k = 0; k < 8; ++k) crc = ((crc & top) ? (crc << 1) ^ p.polynomial : crc << 1) & mask;
        }
        if (p.reflected) {
            std::uint32_t r = 0;
            for (int k = 0; k < p.width; ++k) if (crc & (1u << k)) r |= 1u << (p.width - 1 - k);
            crc = r;
        }
        // The final XOR comes after the reversal; the other way round would flip the wrong bits
        // for a value that isn't symmetric.
        return (crc ^ p.finalXor) & mask;
    };
    for (auto v : {WorkflowCRCVariant::crc8, WorkflowCRCVariant::crc16CCITT, WorkflowCRCVariant::crc16Modbus,
                   WorkflowCRCVariant::crc32}) {
        const auto& p = crcParameters(v);
        EXPECT_EQ(computeCrc(p, all), bitwise(p, all)) << p.label;
        // A single zero byte adds no bits of its own, so this result rests on the initial value,
        // the polynomial and the final XOR.
        EXPECT_EQ(computeCrc(p, all.left(1)), bitwise(p, all.left(1))) << p.label;
    }
}

TEST(WorkflowCrc, NamesTheInputWhenItHasNoBytes) {
    EXPECT_EQ(failureOf(runCrc(WorkflowCRCVariant::crc32, u"xyz"_s, u"body"_s)), u"CRC: input 'body' has no bytes.");
    EXPECT_EQ(failureOf(runCrc(WorkflowCRCVariant::crc8, QString(), QString())), u"CRC: input 'last read' has no bytes.");
}

TEST(WorkflowBase64, EncodesHexAndText) {
    using M = WorkflowBase64Mode;
    using P = WorkflowBase64Payload;
    EXPECT_EQ(runBase64(M::encode, P::hex, u"01 02 03"_s, u"in"_s).value(), (WorkflowDataOutput{u"AQID"_s, u"Encode: AQID"_s}));
    EXPECT_EQ(runBase64(M::encode, P::text, u"hi"_s, u"in"_s).value().value, u"aGk=");
    EXPECT_EQ(runBase64(M::encode, P::text, u" hi\n"_s, u"in"_s).value().value, u"IGhpCg=="); // not trimmed
    EXPECT_EQ(failureOf(runBase64(M::encode, P::text, QString(), u"in"_s)), u"Base64 Encode: input 'in' has no bytes.");
    EXPECT_EQ(failureOf(runBase64(M::encode, P::hex, u"zz"_s, QString())), u"Base64 Encode: input 'last read' has no bytes.");
}

TEST(WorkflowBase64, DecodesStrictly) {
    using M = WorkflowBase64Mode;
    using P = WorkflowBase64Payload;
    // Blanks and line ends around the text are dropped before decoding; inside it they make the
    // input invalid, as the list below shows.
    EXPECT_EQ(runBase64(M::decode, P::text, u" aGk= \n"_s, u"in"_s).value(), (WorkflowDataOutput{u"hi"_s, u"Decode: hi"_s}));
    EXPECT_EQ(runBase64(M::decode, P::hex, u"AQID"_s, u"in"_s).value().value, u"0x 01 02 03");
    EXPECT_EQ(runBase64(M::decode, P::text, u"/w=="_s, u"in"_s).value().value, u"\uFFFD"); // 0xFF is not UTF-8
    // Covers the last two characters of the alphabet: + is 62 and / is 63, and the four groups
    // join to FB FF BF.
    EXPECT_EQ(runBase64(M::decode, P::hex, u"+/+/"_s, u"in"_s).value().value, u"0x FB FF BF");

    // Empty and blank input, white space inside, missing padding, padding in the wrong place or
    // too much of it, and a character outside the alphabet. All give the same message.
    const char* invalid[] = {"", "   ", "a Gk=", "aGk", "aGk=\naGk=", "a=Gk", "====", "aG==k===", "aGk*", "aGk=="};
    for (const char* text : invalid) {
        EXPECT_EQ(failureOf(runBase64(M::decode, P::hex, QString::fromLatin1(text), u"b64"_s)),
                  u"Base64 Decode: input 'b64' isn't valid Base64.")
            << text;
    }
    // Four characters long, so the length alone doesn't rule it out; the letter outside ASCII has
    // to.
    EXPECT_EQ(failureOf(runBase64(M::decode, P::text, u"aGk\u00E9"_s, QString())),
              u"Base64 Decode: input 'last read' isn't valid Base64.");
}

TEST(WorkflowBase64, RoundTripsEveryByteValue) {
    QByteArray all;
    for (int i = 0; i < 256; ++i) all.append(char(i));
    // Lengths 256 down to 252 leave remainders 1, 0, 2, 1 and 0 when divided by 3, so two, one and
    // no padding characters are all tried.
    for (int n = 0; n <= 4; ++n) {
        const QByteArray data = all.left(all.size() - n);
        EXPECT_EQ(decodeBase64Strict(encodeBase64(data)), data);
    }
}

TEST(WorkflowBitMask, ExtractsAndSetsBits) {
    using M = WorkflowBitMaskMode;
    // Bit 0 is the lowest bit of the last byte: bits 4 to 7 of AB are A, shown as 10. A negative
    // offset counts as 0 and a width of 0 as 1. Extracting past the input gives zeros. Setting
    // keeps the input's length, so bits past it are lost, but empty input counts as one byte. The
    // value is cut to the width, so -1 over four bits is F. Of a longer input only the first eight
    // bytes are used.
    const struct {
        M mode;
        const char* input;
        std::int64_t offset, width, value;
        const char* text;
        const char* result;
    } cases[] = {
        {M::extract, "0x AB", 4, 4, 0, "10", "Extract bits 4\u20267: 10"},
        {M::extract, "0x 12 34", 0, 8, 0, "52", "Extract bits 0\u20267: 52"},
        {M::extract, "0x 01", 0, 0, 0, "1", "Extract bit 0: 1"},
        {M::extract, "0x 80", -5, 1, 0, "0", "Extract bit 0: 0"},
        {M::extract, "", 3, 2, 0, "0", "Extract bits 3\u20264: 0"},
        {M::extract, "FF FF FF FF FF FF FF FF", 0, 64, 0, "18446744073709551615", "Extract bits 0\u202663: 18446744073709551615"},
        {M::extract, "0x 80 00 00 00 00 00 00 00 FF", 63, 1, 0, "1", "Extract bit 63: 1"}, // ninth byte ignored
        {M::extract, "0x AB", 56, 8, 0, "0", "Extract bits 56\u202663: 0"},
        {M::set, "0x 00", 3, 1, 1, "0x 08", "Set bit 3: 0x 08"},
        {M::set, "", 3, 1, 1, "0x 08", "Set bit 3: 0x 08"},
        {M::set, "0x 00", 8, 8, 255, "0x 00", "Set bits 8\u202615: 0x 00"},
        {M::set, "0x 00 00", 8, 8, 255, "0x FF 00", "Set bits 8\u202615: 0x FF 00"},
        {M::set, "0x FF", 0, 4, 0, "0x F0", "Set bits 0\u20263: 0x F0"},
        {M::set, "0x 00 00", 4, 4, -1, "0x 00 F0", "Set bits 4\u20267: 0x 00 F0"},
        {M::set, "0x 00 00 00 00 00 00 00 00 AA", 0, 64, -1, "0x FF FF FF FF FF FF FF FF",
         "Set bits 0\u202663: 0x FF FF FF FF FF FF FF FF"},
    };
    for (const auto& c : cases) {
        const auto r = runBitMask(c.mode, QString::fromLatin1(c.input), c.offset, c.width, c.value);
        ASSERT_TRUE(r.hasValue()) << c.input << " " << c.offset << "/" << c.width;
        EXPECT_EQ(r.value(), (WorkflowDataOutput{QString::fromLatin1(c.text), QString::fromUtf8(c.result)}))
            << c.input << " " << c.offset << "/" << c.width;
    }
}

// Offset and width are first raised to at least 0 and 1, and the message gives the raised values:
// 64 and 0 become 64 and 1, one bit too far. With both at the largest 64-bit value a plain sum
// would overflow, so the check must not rest on one.
TEST(WorkflowBitMask, RefusesRangesPastSixtyFourBits) {
    const struct {
        std::int64_t offset, width;
        const char* message;
    } cases[] = {
        {60, 8, "Bit Mask: offset + width must be \u2264 64 bits (got offset 60, width 8)."},
        {-3, 65, "Bit Mask: offset + width must be \u2264 64 bits (got offset 0, width 65)."},
        {64, 0, "Bit Mask: offset + width must be \u2264 64 bits (got offset 64, width 1)."},
        {INT64_MAX, INT64_MAX,
         "Bit Mask: offset + width must be \u2264 64 bits (got offset 9223372036854775807, width 9223372036854775807)."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failureOf(runBitMask(WorkflowBitMaskMode::extract, u"0x 01"_s, c.offset, c.width, 1)), QString::fromUtf8(c.message));
        EXPECT_EQ(failureOf(runBitMask(WorkflowBitMaskMode::set, u"0x 01"_s, c.offset, c.width, 1)), QString::fromUtf8(c.message));
    }
}
