#include "workflow/executor/WorkflowJsonExtract.h"

#include "DataStepTestPrinters.h"

#include <gtest/gtest.h>

using namespace ostrel;
using namespace Qt::StringLiterals;

namespace {

QString found(const QString& json, const QString& path) {
    const auto r = WorkflowJsonExtract::extract(json, path);
    EXPECT_EQ(r.status, WorkflowJsonExtract::Status::found) << json.toStdString() << " @ " << path.toStdString();
    return r.text;
}

WorkflowJsonExtract::Status statusOf(const QString& json, const QString& path) {
    return WorkflowJsonExtract::extract(json, path).status;
}

} // namespace

TEST(WorkflowJsonExtract, WalksMembersAndIndices) {
    const QString doc = uR"({"data":{"items":[{"name":"A"},{"name":"B"}],"temp":21.5}})"_s;
    const struct {
        const char* path;
        const char* text;
    } hits[] = {
        {"data.items.0.name", "A"}, {"data..items.0.name", "A"}, {".data.items.0.name.", "A"},
        {"data.items.01.name", "B"}, {"data.items.+1.name", "B"}, {"data.temp", "21.5"},
        {"data.items.-0.name", "A"},
    };
    for (const auto& h : hits) EXPECT_EQ(found(doc, QString::fromLatin1(h.path)), QString::fromUtf8(h.text)) << h.path;

    const char* misses[] = {"data.items.2.name", "data.items.-1", "data.items.x", "Data", "data.temp.x",
                            "data.items.99999999999999999999999", "data.items. 0", "data.items.1 ", "data.items.1 .name"};
    for (const char* m : misses) EXPECT_EQ(statusOf(doc, QString::fromLatin1(m)), WorkflowJsonExtract::Status::notFound) << m;
}

TEST(WorkflowJsonExtract, RendersEachKindOfValue) {
    const struct {
        const char* json;
        const char* path;
        const char* text;
    } cases[] = {
        {R"({"a": 1})", "", R"({"a":1})"},
        {R"({ "z" : [1, 2, {"b": null}], "a": "x/y" })", "", R"({"z":[1,2,{"b":null}],"a":"x/y"})"},
        {"42", "", "42"},
        {" \"hi\" ", "", "hi"},
        {R"({"v": 2.5})", "v", "2.5"},
        {R"({"v": 7})", "v", "7"},
        {R"({"v": 2.0})", "v", "2"},
        {R"({"v": -7})", "v", "-7"},
        {R"({"v": 9007199254740993})", "v", "9007199254740993"},
        {R"({"v": 18446744073709551615})", "v", "18446744073709551615"},
        {R"({"v": -9223372036854775808})", "v", "-9223372036854775808"},
        {R"({"v": true, "w": false})", "v", "true"},
        {R"({"v": true, "w": false})", "w", "false"},
        {R"({"v": null})", "v", ""},
        {R"({"v": "line\nbreak \u00e9 \"q\""})", "v", "line\nbreak \u00e9 \"q\""},
        {R"({"v": [1, [2, 3]]})", "v.1", "[2,3]"},
        {"null", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(found(QString::fromUtf8(c.json), QString::fromLatin1(c.path)), QString::fromUtf8(c.text)) << c.json;
    EXPECT_EQ(statusOf(uR"({"v": null})"_s, u"v.x"_s), WorkflowJsonExtract::Status::notFound);
}

TEST(WorkflowJsonExtract, ShowsEveryIntegralNumberAsAPlainInteger) {
    // However the document writes it: with a fraction, an exponent, or too many digits for a
    // 64-bit integer, every digit written kept (an ID from a web service). Other numbers keep
    // their shortest form.
    const std::string e300 = "1" + std::string(300, '0');
    const struct {
        const char* number;
        std::string text;
    } cases[] = {
        {"1e15", "1000000000000000"},
        {"1000000000000000.0", "1000000000000000"},
        {"1e20", "100000000000000000000"},
        {"1.5E20", "150000000000000000000"},
        {"-2e16", "-20000000000000000"},
        {"123456789012345678901234567890", "123456789012345678901234567890"},
        {"12345678901234567890123", "12345678901234567890123"},
        {"18446744073709551616", "18446744073709551616"},
        {"-9223372036854775809", "-9223372036854775809"},
        {"-123456789012345678901234567890.0", "-123456789012345678901234567890"},
        {"1e300", e300},
        {"999999999999999.0", "999999999999999"},
        {"1000000000000000.5", "1000000000000000.5"},
        {"2.5e-300", "2.5e-300"},
        {"-0.0", "0"},
    };
    for (const auto& c : cases) {
        const QString json = QStringLiteral("{\"v\": %1}").arg(QLatin1String(c.number));
        EXPECT_EQ(found(json, u"v"_s), QString::fromStdString(c.text)) << c.number;
        EXPECT_EQ(found(QString::fromLatin1(c.number), QString()), QString::fromStdString(c.text)) << c.number;
    }
}

TEST(WorkflowJsonExtract, RefusesTextThatIsNotJson) {
    const char* cases[] = {"   ", "{", "{\"a\":1} x", "[1,]", "{'a':1}", "hi", "01", "[\"\\uDC00 half a pair\"]"};
    for (const char* c : cases) EXPECT_EQ(statusOf(QString::fromLatin1(c), QString()), WorkflowJsonExtract::Status::invalidJson) << c;
    // A NUL character ends no JSON text: what follows it is not passed over.
    EXPECT_EQ(statusOf(u"{\"a\": 2}"_s + QChar(0) + u"{\"cut"_s, QString()), WorkflowJsonExtract::Status::invalidJson);
}

// A number JSON allows is read, however RapidJSON's own reading would take it; one beyond a
// double's range is told as such, not as text that is not JSON.
TEST(WorkflowJsonExtract, ReadsEveryNumberJsonAllowsAndTellsOneTooBig) {
    EXPECT_EQ(found(uR"({"items":[{"valu":0e3241678901234567891}]})"_s, u"items.0.valu"_s), u"0");
    EXPECT_EQ(found(uR"({"items":[{"valu":0e3241678901234567891}]})"_s, u"items"_s), uR"([{"valu":0.0}])"_s);
    // A whole number beyond 64 bits keeps its digits in a container written back too.
    EXPECT_EQ(found(uR"({"ids": [12345678901234567890123, 1.5]})"_s, QString()), uR"({"ids":[12345678901234567890123,1.5]})"_s);
    EXPECT_EQ(found(u"[-0.0E+500, 1"_s + QString(400, u'0') + u"e-398]"_s, u"1"_s), u"100");

    for (const QString& tooBig : {u"1e400"_s, uR"({"a": [-1E309]})"_s, u"[1"_s + QString(400, u'0') + u"]"_s})
        EXPECT_EQ(statusOf(tooBig, u"a"_s), WorkflowJsonExtract::Status::numberTooBig) << tooBig.left(40).toStdString();
    // The first fault met is the one told.
    EXPECT_EQ(statusOf(u"[1e400, x]"_s, QString()), WorkflowJsonExtract::Status::numberTooBig);
    EXPECT_EQ(statusOf(u"[x, 1e400]"_s, QString()), WorkflowJsonExtract::Status::invalidJson);

    const auto step = runJsonExtract(u"resp"_s, uR"({"a": 1,
 "big": 2e308})"_s, u"a"_s, QString());
    ASSERT_FALSE(step.hasValue());
    EXPECT_EQ(step.error().message,
              u"JSON Extract: variable \"resp\" holds a number too big to be stored in double (line 2, column 9)."_s);
}

TEST(WorkflowJsonExtract, HandlesDeepNestingWithoutExhaustingTheStack) {
    const int depth = 200000;
    const QString deep = QString(depth, u'[') + u"7"_s + QString(depth, u']');
    EXPECT_EQ(found(deep, QString()), deep);
    QString path;
    for (int i = 0; i < depth; ++i) path += u".0"_s;
    EXPECT_EQ(found(deep, path), u"7");
    EXPECT_EQ(statusOf(QString(depth, u'['), QString()), WorkflowJsonExtract::Status::invalidJson);
    // Brackets inside strings are text, not nesting.
    const QString inString = u"{\"s\":\""_s + QString(2000, u'[') + u"\\\"\"}"_s;
    EXPECT_EQ(found(inString, u"s"_s), QString(2000, u'[') + u'"');
}

TEST(WorkflowJsonExtract, LetsTheLastRepeatedMemberCount) {
    const QString doc = uR"({"a":{"b":1},"a":{"c":2},"v":1,"v":[3]})"_s;
    EXPECT_EQ(statusOf(doc, u"a.b"_s), WorkflowJsonExtract::Status::notFound);
    EXPECT_EQ(found(doc, u"a.c"_s), u"2");
    EXPECT_EQ(found(doc, u"v"_s), u"[3]");
}

TEST(WorkflowJsonExtractStep, GivesResultTextsAndMessages) {
    const std::optional<QString> body = uR"({"data":{"temp":21.5}})"_s;
    EXPECT_EQ(runJsonExtract(u"resp"_s, body, u"data.temp"_s, QString()).value(),
              (WorkflowDataOutput{u"21.5"_s, u"data.temp = 21.5"_s}));
    EXPECT_EQ(runJsonExtract(u"resp"_s, body, u"data.temp"_s, u"t"_s).value(), (WorkflowDataOutput{u"21.5"_s, u"t = 21.5"_s}));
    EXPECT_EQ(runJsonExtract(u"resp"_s, std::optional<QString>(u"42"_s), QString(), QString()).value().resultText, u" = 42");

    const struct {
        QString input;
        std::optional<QString> value;
        QString path;
        const char* message;
    } failures[] = {
        {QString(), body, u"a"_s, "JSON Extract: set the source variable name (typically your HTTP node's \"Store as\")."},
        {u"resp"_s, std::nullopt, u"a"_s, "JSON Extract: variable \"resp\" is empty."},
        {u"resp"_s, QString(), u"a"_s, "JSON Extract: variable \"resp\" is empty."},
        {u"resp"_s, u"  "_s, u"a"_s, "JSON Extract: variable \"resp\" is not valid JSON."},
        {u"resp"_s, body, u"data.Temp"_s, "JSON Extract: path \"data.Temp\" not found in resp."},
        {u"resp"_s, body, u"..x"_s, "JSON Extract: path \"..x\" not found in resp."},
    };
    for (const auto& f : failures) {
        const auto r = runJsonExtract(f.input, f.value, f.path, u"out"_s);
        ASSERT_FALSE(r.hasValue()) << f.message;
        EXPECT_EQ(r.error().message, QString::fromUtf8(f.message));
    }
}
