#include "storage/JsonRecord.h"

#include "DecimalCommaLocale.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include <cmath>
#include <cstring>
#include <limits>

using namespace ostrel;

namespace {

// What a record reader is given, and what it makes of it: refused with the reason and where, or
// read.
TEST(JsonRecord, TextIsReadAsRfc8259HasItAndARefusalSaysWhere) {
    const struct {
        QByteArray text;
        const char* failure; // none: read
    } cases[] = {
        {"{\"a\": [1, 2.5, \"x\", null, true]}", nullptr},
        {"\xEF\xBB\xBF{\"saved\": \"by an editor\"}", nullptr},
        // Only the whole byte order mark is passed over; a part of one is bytes that are not UTF-8.
        {"\xEF{\"a\":1}", "Invalid value (line 1, column 1)."},
        {"\xEF\xBB{}", "Invalid value (line 1, column 1)."},
        {"\xBB\xBF{}", "Invalid value (line 1, column 1)."},
        {"\xEF\xBB\xBF\xEF\xBB\xBF{}", "Invalid value (line 1, column 4)."},
        {"\xEF\xBB\xBF{\"a\": tr}", "Invalid value (line 1, column 12)."}, // columns count the mark's bytes
        {"  \"a value of any kind\"\n", nullptr},
        {"", "The document is empty (line 1, column 1)."},
        {QByteArray(), "The document is empty (line 1, column 1)."},
        {"{\"a\": 1,\n  \"b\": tr}", "Invalid value (line 2, column 10)."},
        {"{\"a\": 1} {}", "The document root must not be followed by other values (line 1, column 10)."},
        {QByteArray("{}\0{\"cut\": ", 11), "A NUL byte is not JSON (line 1, column 3)."},
        {"[\"\xC3\x28\"]", "Invalid encoding in string (line 1, column 3)."},
        {"[1e400]", "Number too big to be stored in double (line 1, column 2)."},
        {"{'a': 1}", "Missing a name for object member (line 1, column 2)."},
        {"[1,]", "Invalid value (line 1, column 4)."},
        {"[NaN]", "Invalid value (line 1, column 2)."},
        {"[\"\\uD83D\\uDE42\"]", nullptr},
        {"[\"a\\uDE42\"]", "A string escapes half of a UTF-16 pair alone (line 1, column 11)."},
        {"[\"\\uD83Da\"]", "The surrogate pair in string is invalid (line 1, column 3)."},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text.toStdString());
        JsonDocument document;
        const auto failure = parseJson(row.text, document);
        if (row.failure) EXPECT_EQ(failure, QString::fromUtf8(row.failure)) << failure.value_or(QString()).toStdString();
        else EXPECT_EQ(failure, std::nullopt);
    }
}

// Every form a number may take reads as the value it names: a whole number as one while it fits
// 64 bits (up to 2^64 - 1, down to -2^63), beyond that and with any fraction or exponent, in
// either letter case, as the nearest double.
TEST(JsonRecord, EveryNumberFormReadsAsTheValueItNames) {
    enum Kind { Negative, NonNegative, Real };
    const struct {
        const char* text;
        Kind kind;
        double real;
        quint64 whole;
        qint64 negative;
    } cases[] = {
        {"1e5", Real, 1e5, 0, 0},
        {"1E5", Real, 1e5, 0, 0},
        {"5E3", Real, 5000, 0, 0},
        {"-2E3", Real, -2000, 0, 0},
        {"-2e3", Real, -2000, 0, 0},
        {"1.5e-3", Real, 0.0015, 0, 0},
        {"1.5E-3", Real, 0.0015, 0, 0},
        {"2e+2", Real, 200, 0, 0},
        {"2E+2", Real, 200, 0, 0},
        {"0E0", Real, 0, 0, 0},
        {"7.0", Real, 7, 0, 0},
        {"0", NonNegative, 0, 0, 0},
        {"-0", Negative, 0, 0, 0},
        {"9223372036854775807", NonNegative, 0, 9223372036854775807ULL, 0},
        {"9223372036854775808", NonNegative, 0, 9223372036854775808ULL, 0},
        {"18446744073709551615", NonNegative, 0, 18446744073709551615ULL, 0},
        {"18446744073709551616", Real, 18446744073709551616.0, 0, 0},
        {"-1", Negative, 0, 0, -1},
        {"-2147483649", Negative, 0, 0, -2147483649LL},
        {"-9223372036854775807", Negative, 0, 0, -9223372036854775807LL},
        {"-9223372036854775808", Negative, 0, 0, std::numeric_limits<qint64>::min()},
        {"-9223372036854775809", Real, -9223372036854775809.0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto n = json_detail::readNumber(c.text, std::strlen(c.text));
        JsonDocument document;
        ASSERT_EQ(parseJson(QByteArray("[") + c.text + "]", document), std::nullopt);
        const JsonValue& v = document[0];
        switch (c.kind) {
        case Real:
            EXPECT_EQ(n.kind, json_detail::Number::Kind::real);
            EXPECT_EQ(n.real, c.real);
            EXPECT_TRUE(v.IsDouble());
            EXPECT_EQ(v.GetDouble(), c.real);
            break;
        case NonNegative:
            EXPECT_EQ(n.kind, json_detail::Number::Kind::nonNegative);
            EXPECT_EQ(n.nonNegative, c.whole);
            EXPECT_TRUE(v.IsUint64() && !v.IsDouble());
            EXPECT_EQ(v.GetUint64(), c.whole);
            break;
        case Negative:
            EXPECT_EQ(n.kind, json_detail::Number::Kind::negative);
            EXPECT_EQ(n.negative, c.negative);
            EXPECT_TRUE(v.IsInt64() && !v.IsDouble());
            EXPECT_EQ(v.GetInt64(), c.negative);
            break;
        }
    }
    for (const char* tooBig : {"1e400", "1E400", "-1E309"}) {
        EXPECT_EQ(json_detail::readNumber(tooBig, std::strlen(tooBig)).kind, json_detail::Number::Kind::tooBig) << tooBig;
    }
}

// Numbers JSON allows but RapidJSON's own reading refuses read as the value they name: a zero
// whatever its exponent, and a whole part too long for RapidJSON whose exponent brings the value
// back into a double's range. Beyond that range a number is told as too big, where it stands.
TEST(JsonRecord, NumbersTheReaderRefusesReadAsTheirValue) {
    const std::string zeros400(400, '0');
    const std::string maxDouble = "17976931348623157" + std::string(292, '0');
    const struct {
        std::string text;
        double real; // read as a real, this one
    } cases[] = {
        {"0e3241678901234567891", 0.0},
        {"0E+400", 0.0},
        {"-0e999", -0.0},
        {"0.000e400", 0.0},
        {"-0.0E+99999999999999999999", -0.0},
        {"1" + zeros400 + "e-390", 1e10},
        {"-1" + zeros400 + ".5e-398", -100.0},
        {maxDouble, std::numeric_limits<double>::max()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        JsonDocument document;
        // Inside a string the same text is a string, written back untouched.
        const QByteArray text = QByteArray::fromStdString("{\"items\":[{\"valu\":" + c.text + "}],\"s\":\"" + c.text + "\"}");
        ASSERT_EQ(parseJson(text, document), std::nullopt);
        const JsonValue& v = document["items"][0]["valu"];
        ASSERT_TRUE(v.IsDouble());
        EXPECT_EQ(v.GetDouble(), c.real);
        EXPECT_EQ(std::signbit(v.GetDouble()), std::signbit(c.real));
        EXPECT_EQ(jsonTextMember(document, "s"), QString::fromStdString(c.text));
    }
    const struct {
        std::string text;
        const char* failure;
    } tooBig[] = {
        {"[1e309]", "Number too big to be stored in double (line 1, column 2)."},
        {"[0, 1" + zeros400 + "]", "Number too big to be stored in double (line 1, column 5)."},
        {"[0, 1" + zeros400 + "e-80]", "Number too big to be stored in double (line 1, column 5)."},
        {"[0.1e310]", "Number too big to be stored in double (line 1, column 2)."},
        // Not a number's grammar: refused as before, wherever the zero's exponent is.
        {"[0e309x]", "Missing a comma or ']' after an array element (line 1, column 7)."},
        {"[0e]", "Miss exponent in number (line 1, column 4)."},
    };
    for (const auto& c : tooBig) {
        JsonDocument document;
        EXPECT_EQ(parseJson(QByteArray::fromStdString(c.text), document), QString::fromUtf8(c.failure)) << c.text.substr(0, 40);
    }
}

// Numbers read as the correctly rounded double, nesting of any depth reads without exhausting the
// stack, and a name given twice keeps its last value.
TEST(JsonRecord, NumbersDepthAndRepeatedNames) {
    JsonDocument document;
    ASSERT_EQ(parseJson("[784816301.33706999, 18446744073709551615, -9223372036854775808]", document), std::nullopt);
    EXPECT_EQ(document[0].GetDouble(), 784816301.33706999);
    EXPECT_EQ(document[1].GetUint64(), std::numeric_limits<quint64>::max());
    EXPECT_EQ(document[2].GetInt64(), std::numeric_limits<qint64>::min());

    // Zero however small its exponent, a real too small for a double as zero, whatever the
    // user's decimal separator.
    QTemporaryDir localeFolder;
    const std::string numeric = std::setlocale(LC_NUMERIC, nullptr);
    ASSERT_TRUE(test::useDecimalCommaLocale(localeFolder));
    const auto read = parseJson("[0e-66, -0.000e-30, 1e-400, 2.5, -0, 1.0, 123456789012345678901234567890]", document);
    std::setlocale(LC_NUMERIC, numeric.c_str());
    ASSERT_EQ(read, std::nullopt);
    const double reals[] = {0.0, -0.0, 0.0, 2.5};
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(document[i].IsDouble()) << i;
        EXPECT_EQ(document[i].GetDouble(), reals[i]) << i;
    }
    EXPECT_TRUE(document[4].IsInt64());
    EXPECT_TRUE(document[5].IsDouble());
    EXPECT_EQ(document[6].GetDouble(), 123456789012345678901234567890.0);

    const int depth = 1'000'000;
    const QByteArray deep = QByteArray(depth, '[') + QByteArray(depth, ']');
    EXPECT_EQ(parseJson(deep, document), std::nullopt);

    ASSERT_EQ(parseJson(R"({"a": 1, "b": "x", "a": "last"})", document), std::nullopt);
    EXPECT_EQ(jsonTextMember(document, "a"), QStringLiteral("last"));
    EXPECT_EQ(jsonTextMember(document, "b"), QStringLiteral("x"));
    EXPECT_EQ(jsonMember(document, "c"), nullptr);
    EXPECT_EQ(jsonMember(document["b"], "b"), nullptr); // not an object
}

// Both layouts, as the records' files have always been laid out; a real that is not finite or a
// value left open gives no text at all.
TEST(JsonRecord, WritesCompactOrPrettyAndRefusesWhatWouldNotReadBack) {
    auto record = [](JsonWriter& out) {
        out.beginObject()
            .member("text", QString::fromUtf8("\"q\" \\ \u00e9\U0001F642\n\x01"))
            .member("real", 250.0)
            .member("whole", qint64(-7))
            .member("flag", true);
        out.key("empty").beginArray().endArray();
        out.key("list").beginArray().real(0.1).null().unsignedInteger(18446744073709551615ULL).endArray();
        out.endObject();
    };
    JsonWriter compact;
    record(compact);
    EXPECT_EQ(compact.take(), QByteArray("{\"text\":\"\\\"q\\\" \\\\ \xC3\xA9\xF0\x9F\x99\x82\\n\\u0001\",\"real\":250.0,"
                                         "\"whole\":-7,\"flag\":true,\"empty\":[],\"list\":[0.1,null,18446744073709551615]}"));
    JsonWriter pretty(JsonLayout::pretty);
    record(pretty);
    EXPECT_EQ(pretty.take(), QByteArray("{\n  \"text\": \"\\\"q\\\" \\\\ \xC3\xA9\xF0\x9F\x99\x82\\n\\u0001\",\n  \"real\": 250.0,\n"
                                        "  \"whole\": -7,\n  \"flag\": true,\n  \"empty\": [],\n  \"list\": [\n    0.1,\n"
                                        "    null,\n    18446744073709551615\n  ]\n}"));

    for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        JsonWriter out;
        out.beginObject().member("a", 1.0).member("b", bad).member("c", 2.0).endObject();
        EXPECT_EQ(out.take(), std::nullopt) << bad;
    }
    JsonWriter open;
    open.beginArray().integer(1);
    EXPECT_EQ(open.take(), std::nullopt);

    // A value read is written back as it was read.
    JsonDocument document;
    ASSERT_EQ(parseJson(R"({"b":[1,2.5,"x"],"a":{}})", document), std::nullopt);
    JsonWriter again;
    again.value(document);
    EXPECT_EQ(again.take(), QByteArray(R"({"b":[1,2.5,"x"],"a":{}})"));
}

// A value read is written back at any depth the reading takes, as read or with its keys sorted,
// without using the stack for its depth.
TEST(JsonRecord, AValueOfAnyDepthIsWrittenBack) {
    const int depth = 300'000;
    QByteArray text;
    for (int i = 0; i < depth; ++i) text += i % 2 ? "{\"z\":0,\"k\":" : "[";
    text += "\"end\"";
    for (int i = depth - 1; i >= 0; --i) text += i % 2 ? "}" : ",null]";
    JsonDocument document;
    ASSERT_EQ(parseJson(text, document), std::nullopt);
    JsonWriter asRead;
    asRead.value(document);
    EXPECT_EQ(asRead.take(), text);

    QByteArray sortedText = text;
    sortedText.replace("{\"z\":0,\"k\":", "{\"k\":");
    sortedText.replace("}", ",\"z\":0}");
    JsonWriter sorted;
    sorted.value(document, JsonWriter::KeyOrder::sorted);
    EXPECT_EQ(sorted.take(), sortedText);
}

// A long text handed over in pieces as they fill is the same text; a sink that stops stops the
// writing, and the writing reports it.
TEST(JsonRecord, ALongTextGoesToTheSinkInPieces) {
    auto list = [](JsonWriter& out) {
        out.beginArray();
        for (int i = 0; i < 1000; ++i) out.beginObject().member("n", i).member("text", QStringLiteral("x")).endObject();
        out.endArray();
    };
    JsonWriter whole(JsonLayout::pretty);
    list(whole);
    QByteArray joined;
    int pieces = 0;
    JsonWriter inPieces(JsonLayout::pretty, [&](QByteArrayView piece) {
        EXPECT_LT(piece.size(), 300);
        joined += piece;
        ++pieces;
        return true;
    }, 256);
    list(inPieces);
    EXPECT_TRUE(inPieces.finish());
    EXPECT_EQ(joined, whole.take());
    EXPECT_GT(pieces, 100);

    int offered = 0;
    JsonWriter stopped(JsonLayout::compact, [&](QByteArrayView) { return ++offered < 3; }, 256);
    list(stopped);
    EXPECT_FALSE(stopped.finish());
    EXPECT_EQ(offered, 3);
}

} // namespace
