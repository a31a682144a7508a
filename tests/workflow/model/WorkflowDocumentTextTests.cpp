// Documents read from and written to text directly must agree byte for byte and value for value
// with the tree form the JSON library builds: files written before and after read the same, and
// every damaged text is refused or read exactly as the tree form has it. The workspace listing's
// outline of a text holds what the whole document holds of it.

#include "workflow/model/WorkflowDocument.h"
#include "workflow/model/WorkflowJson.h"

#include "WorkflowJsonTree.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <string>

using namespace ostrel;
using Json = nlohmann::json;

namespace {

// B is in lower case and the others are not, so cases that use both also cover reading either
// case. E serves as the id of every edge made by textEdge, and G is kept for groups.
const std::string textIdA = "AAAAAAAA-0000-4000-8000-000000000001";
const std::string textIdB = "bbbbbbbb-0000-4000-8000-000000000002";
const std::string textIdE = "EEEEEEEE-0000-4000-8000-00000000000E";
const std::string textIdG = "99999999-0000-4000-8000-000000000009";

// The config and position are put in as raw JSON text, so a case can pass a value of the wrong
// type or a number in a spelling that a Json value would not keep.
std::string textNode(const std::string& id, const std::string& config, const std::string& position = "[1.5, -2]") {
    return R"({"id":")" + id + R"(","position":)" + position + R"(,"config":)" + config + "}";
}
// The extra text goes in after the last member and has to bring its own leading comma. Naming a
// key again there replaces the earlier value, which is how a case turns the toHandle of left into
// middle.
std::string textEdge(const std::string& from, const std::string& to, const std::string& extra = "") {
    return R"({"id":")" + textIdE + R"(","fromNodeId":")" + from + R"(","fromHandle":"right","toNodeId":")" + to +
           R"(","toHandle":"left")" + extra + "}";
}
// Each argument is the inside of a list, with commas between the entries supplied by the caller.
std::string textDocument(const std::string& nodes, const std::string& edges = "", const std::string& groups = "") {
    return R"({"nodes":[)" + nodes + R"(],"edges":[)" + edges + R"(],"groups":[)" + groups + "]}";
}

// What the tree form makes of a text: the document, or the error's code.
struct Read {
    // Set when the text was read, with error left at 0; empty when it was refused, with error
    // holding the code.
    std::optional<WorkflowDocument> document;
    int error = 0;
};
Read throughTree(const std::string& text) {
    // The last argument turns exceptions off, so a broken text comes back as a discarded value
    // instead of throwing.
    const Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded()) return {std::nullopt, int(WorkflowJsonError::invalidJson)};
    auto document = readWorkflowDocument(value);
    if (!document) return {std::nullopt, document.error().code};
    return {document.value(), 0};
}
Read throughText(const std::string& text) {
    // fromStdString copies the full length, so texts with a zero byte in them reach the decoder
    // whole.
    auto document = decodeWorkflowDocument(QByteArray::fromStdString(text));
    if (!document) return {std::nullopt, document.error().code};
    return {document.value(), 0};
}

} // namespace

TEST(WorkflowDocumentText, ReadsWhatTheTreeFormReads) {
    const std::string a = textNode(textIdA, R"({"kind":"counter","counterName":"n"})");
    const std::string b = textNode(textIdB, R"({"kind":"log","logMessage":"hi"})");
    // The brackets sit under a key the document does not know, so they are only passed over. A
    // reader that called itself once per level could run out of stack at this depth.
    std::string deep(100000, '[');
    deep += std::string(100000, ']');
    // No case states its expected result: whatever the tree form makes of the text is the answer.
    // The library reads a whole number beyond 64 bits as a real but refuses a real too large for a
    // double, so 18446744073709551616 and 1e400 part ways. When a key is given twice the last one
    // counts, even if it is damaged. Every group object here has an id, because a missing one is
    // made up afresh on each read and the two documents would then never be equal. Texts with a
    // zero byte give their length, since the string would otherwise end there.
    const std::pair<const char*, std::string> cases[] = {
        // Texts that are JSON, or nearly.
        {"empty object", "{}"},
        {"white space and a byte order mark", "\xEF\xBB\xBF \n\t{ } \r\n"},
        {"nothing", ""},
        {"white space only", "  "},
        {"an array", "[]"},
        {"a string", R"("doc")"},
        {"unclosed", R"({"nodes": [)"},
        {"trailing comma", R"({"a":1,})"},
        {"missing colon", R"({"a" 1})"},
        {"leading zero", R"({"a":01})"},
        {"bare point", R"({"a":1.})"},
        {"bare minus", R"({"a":-})"},
        {"bare exponent", R"({"a":1e})"},
        {"raw control character", "{\"a\":\"\x01\"}"},
        {"lone high surrogate", R"({"a":"\uD800"})"},
        {"lone low surrogate", R"({"a":"\uDC00"})"},
        {"high surrogate then a letter", R"({"a":"\uD800\u0041"})"},
        {"surrogate pair and escapes", R"({"a":"\u0000\ud83d\ude80 \/ \" \\ \b\f\n\r\t"})"},
        {"unknown escape", R"({"a":"\q"})"},
        {"overlong UTF-8", "{\"a\":\"\xC0\xAF\"}"},
        {"UTF-8 surrogate", "{\"a\":\"\xED\xA0\x80\"}"},
        {"UTF-8 beyond U+10FFFF", "{\"a\":\"\xF4\x90\x80\x80\"}"},
        {"truncated UTF-8", "{\"a\":\"\xE2\x82\"}"},
        {"good UTF-8", "{\"a\":\"gr\xC3\xBC\xC3\x9F \xE2\x9C\x93 \xF0\x9F\x9A\x80\"}"},
        {"a second value", "{} x"},
        {"two objects", "{}{}"},
        {"cut literal", R"({"a":tru})"},
        {"cut null", R"({"a":nul})"},
        {"missing comma", R"({"a":[1 2]})"},
        {"real too large", R"({"a":1e400})"},
        {"real too small", R"({"a":1e-400})"},
        {"whole number beyond 64 bits", R"({"a":18446744073709551616})"},
        {"whole numbers beyond 64 bits among texts that look like them",
         R"({"a\"12345678901234567890123":"\\",  "b":[-123456789012345678901234,"x\"98765432109876543210"],"c":"99999999999999999999"})"},
        {"whole numbers beyond 64 bits in a document",
         textDocument(textNode(textIdA, R"({"kind":"repeat","comment":"\\","repeatTimes":123456789012345678901234567890,"label":"\"18446744073709551616\""})",
                               "[-99999999999999999999999,18446744073709551616]"))},
        {"a whole number beyond 64 bits and a broken one", R"({"a":123456789012345678901234567890,"b":0123456789012345678901})"},
        {"a whole number beyond 64 bits then a zero byte", std::string("{\"a\":123456789012345678901234567890}\0{", 38)},
        {"a zero byte after the value", std::string("{\"a\":1}\0x", 9)},
        {"a zero byte inside", std::string("{\"a\":1\0}", 9)},
        {"a real too large for a setting", textDocument(textNode(textIdA, R"({"kind":"delay","delaySec":1e400,"repeatTimes":-1e999})"))},
        {"deep nesting", R"({"a":)" + deep + "}"},
        {"deep nesting left open", R"({"a":)" + std::string(100000, '[') + "}"},
        // Documents, whole and damaged.
        {"two nodes and an edge", textDocument(a + "," + b, textEdge(textIdA, textIdB))},
        {"members in any order", R"({"groups":[],"edges":[)" + textEdge(textIdA, textIdB) + R"(],"nodes":[)" + a + "," + b + "]}"},
        {"nodes given twice, the last not a list", R"({"nodes":[)" + a + R"(],"nodes":{}})"},
        {"nodes given twice, the last a list", R"({"nodes":[)" + a + R"(],"nodes":[)" + b + "]}"},
        {"nodes not a list", R"({"nodes":"x","edges":[)" + textEdge(textIdA, textIdB) + "]}"},
        {"a node that is not an object", textDocument("3," + a)},
        {"a node without id", textDocument(R"({"position":[0,0],"config":{"kind":"log"}})")},
        {"a node with a bad id", textDocument(textNode("not-a-uuid", R"({"kind":"log"})"))},
        {"a node with its id twice, the last bad", textDocument(R"({"id":")" + textIdA + R"(","id":"x","position":[0,0],"config":{"kind":"log"}})")},
        {"a position of one number", textDocument(textNode(textIdA, R"({"kind":"log"})", "[1]"))},
        {"a position of three numbers", textDocument(textNode(textIdA, R"({"kind":"log"})", "[1,2,3]"))},
        {"a position with a text", textDocument(textNode(textIdA, R"({"kind":"log"})", R"(["1",2])"))},
        {"a position of whole and huge numbers", textDocument(textNode(textIdA, R"({"kind":"log"})", "[18446744073709551617,-9223372036854775809]"))},
        {"a position that is not a list", textDocument(textNode(textIdA, R"({"kind":"log"})", "{}"))},
        {"config not an object", textDocument(textNode(textIdA, "[]"))},
        {"config without kind", textDocument(textNode(textIdA, R"({"label":"x"})"))},
        {"config with a kind that is not text", textDocument(textNode(textIdA, R"({"kind":3})"))},
        {"config with an unknown kind", textDocument(textNode(textIdA, R"({"kind":"teleport"})"))},
        {"config given twice, the last damaged", textDocument(R"({"id":")" + textIdA + R"(","position":[0,0],"config":{"kind":"log"},"config":{}})")},
        {"kind after the settings", textDocument(textNode(textIdA, R"({"counterName":"c","repeatTimes":3,"kind":"repeat"})"))},
        {"kind twice", textDocument(textNode(textIdA, R"({"kind":"counter","counterName":"c","kind":"log"})"))},
        {"settings of the wrong type keep the default",
         textDocument(textNode(textIdA, R"({"kind":"repeat","repeatTimes":"3","delaySec":"1","label":5,"commentImages":["a",1],"valueFormat":"nope"})"))},
        {"whole numbers written as reals",
         textDocument(textNode(textIdA, R"({"kind":"repeat","repeatTimes":4.0})") + "," + textNode(textIdB, R"({"kind":"repeat","repeatTimes":1e3})"))},
        {"whole numbers that do not fit",
         textDocument(textNode(textIdA, R"({"kind":"repeat","repeatTimes":9223372036854775808})") + "," +
                  textNode(textIdB, R"({"kind":"repeat","repeatTimes":-9223372036854775809})"))},
        {"a fraction where a whole number goes", textDocument(textNode(textIdA, R"({"kind":"repeat","repeatTimes":2.5})"))},
        {"the largest and smallest whole numbers",
         textDocument(textNode(textIdA, R"({"kind":"repeat","repeatTimes":9223372036854775807})") + "," +
                  textNode(textIdB, R"({"kind":"repeat","repeatTimes":-9223372036854775808})"))},
        {"a setting given twice, the last of the wrong type", textDocument(textNode(textIdA, R"({"kind":"counter","counterName":"a","counterName":7})"))},
        {"a setting given twice, the last null", textDocument(textNode(textIdA, R"({"kind":"counter","counterName":"a","counterName":null})"))},
        {"null where null means none", textDocument(textNode(textIdA, R"({"kind":"triggerNotificationReceived","triggerTimeoutSec":null})"))},
        {"null where null keeps the default", textDocument(textNode(textIdA, R"({"kind":"delay","delaySec":null})"))},
        {"text lists and unknown settings",
         textDocument(textNode(textIdA, R"({"kind":"log","commentImages":["x.jpg","y.jpg"],"unknown":{"deep":[1,{"a":null}]}})"))},
        {"escaped keys", textDocument(textNode(textIdA, R"({"kin\u0064":"log","label":"caf\u00e9 \ud83d\ude80"})"))},
        {"edges to nodes that are gone", textDocument(a, textEdge(textIdA, textIdB))},
        {"an edge with a bad handle", textDocument(a + "," + b, textEdge(textIdA, textIdB, R"(,"toHandle":"middle")"))},
        {"an edge without an id", textDocument(a + "," + b, R"({"fromNodeId":")" + textIdA + R"(","fromHandle":"right","toNodeId":")" + textIdB + R"(","toHandle":"left"})")},
        {"an edge that is not an object", textDocument(a + "," + b, "null," + textEdge(textIdA, textIdB))},
        {"a group", textDocument(a + "," + b, "", R"({"id":")" + textIdG + R"(","label":"G","nodeIds":[")" + textIdA + R"(",")" + textIdB + R"("]})")},
        {"a group with a bad member", textDocument(a + "," + b, "", R"({"id":")" + textIdG + R"(","label":"G","nodeIds":[")" + textIdA + R"(","x"]})")},
        {"a group with members not in a list", textDocument(a + "," + b, "", R"({"id":")" + textIdG + R"(","nodeIds":"x"})")},
        {"a group whose label is not text", textDocument(a + "," + b, "", R"({"id":")" + textIdG + R"(","label":1,"nodeIds":[")" + textIdA + R"(",")" + textIdB + R"("]})")},
        {"a group with one member left", textDocument(a, "", R"({"id":")" + textIdG + R"(","nodeIds":[")" + textIdA + R"(",")" + textIdB + R"("]})")},
        {"a group that is not an object drops them all",
         textDocument(a + "," + b, "", R"({"id":")" + textIdG + R"(","nodeIds":[")" + textIdA + R"(",")" + textIdB + R"("]},7)")},
        {"groups not a list", R"({"nodes":[)" + a + "," + b + R"(],"groups":{}})"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        const Read expected = throughTree(text);
        const Read actual = throughText(text);
        // The codes are compared as well as the outcome, so a text that is not JSON may not be
        // reported as one that is not an object, or the other way round.
        EXPECT_EQ(actual.error, expected.error);
        EXPECT_EQ(actual.document.has_value(), expected.document.has_value());
        // Reading an empty optional is undefined, and a mismatch has already been reported by the
        // check above.
        if (actual.document && expected.document) {
            EXPECT_EQ(*actual.document, *expected.document);
        }
        // The listing's outline keeps the same nodes and edges, and refuses the same texts.
        const auto outline = decodeWorkflowOutline(QByteArray::fromStdString(text));
        // The outline must refuse a text even when the fault lies in a part it does not keep, such
        // as a setting of a node.
        EXPECT_EQ(outline.hasValue(), actual.document.has_value());
        if (!outline) {
            EXPECT_EQ(outline.error().code, actual.error);
        } else if (actual.document) {
            // The expected outline is built from the document just read, so the two readers must
            // agree on which damaged nodes and edges to drop.
            EXPECT_EQ(outline.value(), WorkflowOutline(*actual.document));
        }
    }
}

// A text that is not JSON is refused saying what is wrong and where, so that a hand-edited file
// can be mended.
TEST(WorkflowDocumentText, ATextThatIsNotJsonIsRefusedSayingWhere) {
    const struct {
        std::string text;
        const char* where;
    } cases[] = {
        {"{\n  \"nodes\": [\n    {\"id\": 1,}\n  ]\n}", "(line 3, column 14)."},
        {"{\"a\": tru}", "(line 1, column 10)."},
        {std::string("{\"a\":1\0}", 9), "(line 1, column 7)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto document = decodeWorkflowDocument(QByteArray::fromStdString(c.text));
        ASSERT_FALSE(document.hasValue());
        EXPECT_EQ(document.error().code, int(WorkflowJsonError::invalidJson));
        EXPECT_TRUE(document.error().message.startsWith(u"The workflow could not be read because it is not valid JSON. "));
        // Only the start and end of the message are fixed, which leaves the wording between them
        // free to change.
        EXPECT_TRUE(document.error().message.endsWith(QLatin1String(c.where))) << document.error().message.toStdString();
    }
}

// Only the whole byte order mark is passed over: a part of one is bytes that are not UTF-8.
TEST(WorkflowDocumentText, OnlyAWholeByteOrderMarkIsPassedOver) {
    const std::string document = textDocument(textNode(textIdA, R"({"kind":"log"})"));
    // Shows that the document is sound behind a whole mark, so the refusals below can only come
    // from what is put in front of it.
    ASSERT_TRUE(decodeWorkflowDocument(QByteArray::fromStdString("\xEF\xBB\xBF" + document)).hasValue());
    // The first two are a mark cut short and the third is one without its first byte. The last is
    // two whole marks: the first is passed over, and the second is then neither white space nor
    // the start of a value.
    for (const std::string mark : {"\xEF", "\xEF\xBB", "\xBB\xBF", "\xEF\xBB\xBF\xEF\xBB\xBF"}) {
        // The marks are not printable, so a failure names them in hexadecimal.
        SCOPED_TRACE(QByteArray::fromStdString(mark).toHex().toStdString());
        // A bare object is tried along with the full document, so the refusal does not hang on
        // what follows the mark.
        for (const std::string& text : {mark + document, mark + "{}", mark + "{\"a\":1}"}) {
            const auto read = decodeWorkflowDocument(QByteArray::fromStdString(text));
            ASSERT_FALSE(read.hasValue()) << text;
            EXPECT_EQ(read.error().code, int(WorkflowJsonError::invalidJson));
            EXPECT_FALSE(decodeWorkflowOutline(QByteArray::fromStdString(text)).hasValue());
        }
    }
}

// A whole-number setting read from each form a number may take, the reals among them checked
// against 2^63 where they are turned into a whole number: the largest double below it and the
// smallest at or above -2^63 read, their neighbours beyond do not.
TEST(WorkflowDocumentText, WholeNumbersReadFromEveryFormUpToTheEdgesOf64Bits) {
    // The table uses 3 to say that the number was refused and the default stayed. If the default
    // changed, those rows would no longer mean that, so it is checked first.
    ASSERT_EQ(WorkflowStepConfig(WorkflowStepKind::repeat).repeatTimes, 3);
    // The two edges are not alike. -2^63 is itself a 64-bit whole number and a double, so it
    // reads; 2^63 is a double but one more than the largest whole number, so it does not. Doubles
    // lie 1024 apart just below 2^63, which is why 9.223372036854775807e18 cannot be held exactly
    // and becomes 2^63. Turning a double outside the range into a whole number is undefined in
    // C++, so the check has to come before the conversion.
    const struct {
        const char* text;
        std::int64_t read; // 3, the default: refused
    } cases[] = {
        {"1e5", 100000},
        {"1E5", 100000},
        {"5E3", 5000},
        {"-2E3", -2000},
        {"2E+2", 200},
        {"1.5e-3", 3},
        {"1.5E3", 1500},
        {"9223372036854774784.0", 9223372036854774784LL}, // 2^63 - 1024, the largest double below
        {"9.223372036854774784E18", 9223372036854774784LL},
        {"9223372036854775808.0", 3}, // 2^63
        {"9.223372036854775807e18", 3}, // rounds to 2^63
        {"9223372036854777856.0", 3},
        {"-9223372036854775808.0", std::numeric_limits<std::int64_t>::min()}, // -2^63
        {"-9.223372036854775808E18", std::numeric_limits<std::int64_t>::min()},
        {"-9223372036854777856.0", 3}, // the next double below -2^63
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775808", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The number goes in as text, because the tests turn on its spelling: 9223372036854775807
        // reads, while the same digits as a real round up and are refused.
        const std::string text = textDocument(textNode(textIdA, std::string(R"({"kind":"repeat","repeatTimes":)") + c.text + "}"));
        const auto document = decodeWorkflowDocument(QByteArray::fromStdString(text));
        ASSERT_TRUE(document.hasValue());
        // A refused setting leaves its node in place; only the setting falls back.
        ASSERT_EQ(document.value().nodes.size(), 1);
        EXPECT_EQ(document.value().nodes[0].config->repeatTimes, c.read);
    }
}

TEST(WorkflowDocumentText, AGroupWithoutAnIdGetsAFreshOne) {
    const std::string text = textDocument(textNode(textIdA, R"({"kind":"log"})") + "," + textNode(textIdB, R"({"kind":"log"})"), "",
                                      R"({"nodeIds":[")" + textIdA + R"(",")" + textIdB + R"("]})");
    // Two reads of one text: the ids must differ from each other, so a constant or one worked out
    // from the members would fail.
    const auto first = decodeWorkflowDocument(QByteArray::fromStdString(text));
    const auto second = decodeWorkflowDocument(QByteArray::fromStdString(text));
    // Also keeps the lines below from indexing an empty list.
    ASSERT_EQ(first.value().groups.size(), 1);
    EXPECT_FALSE(first.value().groups[0].id.isNull());
    EXPECT_NE(first.value().groups[0].id, second.value().groups[0].id);
}

TEST(WorkflowDocumentText, WritesTheBytesTheLibraryDumps) {
    WorkflowDocument document;
    // Holds what a writer has to treat specially: the quote and backslash, the short escapes,
    // control characters without one, 0x7F, and characters of two and four bytes. The lone
    // surrogate is added as a QChar because UTF-8 cannot carry it, and both writers must turn it
    // into the same bytes.
    const QString awkward = QString::fromUtf8("\"\\/\b\f\n\r\t\x01\x1f\x7f gr\xC3\xBC\xC3\x9F \xF0\x9F\x9A\x80") +
                            QChar(0xD800) + QStringLiteral("end");
    // Both zeros, the smallest and largest positive doubles, and values on either side of the
    // change to exponent form. For these the library's own form is already the shortest;
    // WritesEachRealInItsShortestForm has those where it is not.
    const double reals[] = {0.0, -0.0, 1e21, 1e-7, 123456789.125, 5e-324, 1.7976931348623157e308, -2.5, 240.0};
    const auto kinds = allCases<WorkflowStepKind>();
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        // The offsets 0, 3 and 5 put different reals in x, y and the delay of one node. The first
        // node gets 0.0, 1e-7 and 5e-324.
        WorkflowNode n{QUuid::createUuid(), QPointF(reals[i % std::size(reals)], reals[(i + 3) % std::size(reals)]),
                       WorkflowStepConfig(kinds[i])};
        if (i % 3 == 0) n.config.edit().label = awkward;
        if (i % 4 == 0) n.config.edit().commentImages = {QStringLiteral("a.jpg"), awkward};
        // Node 5 gets the largest whole number, nodes 0 and 10 the smallest.
        if (i % 5 == 0) n.config.edit().repeatTimes = i % 2 ? std::numeric_limits<std::int64_t>::max()
                                                     : std::numeric_limits<std::int64_t>::min();
        if (i % 6 == 0) n.config.edit().triggerTimeoutSec.reset();
        // Comes after the reset, so where both apply, as at node 0, the value wins. Node 6 keeps
        // no timeout, and node 7 gets -2.5.
        if (i % 7 == 0) n.config.edit().triggerTimeoutSec = reals[i % std::size(reals)];
        n.config.edit().delaySec = reals[(i + 5) % std::size(reals)];
        document.nodes.append(n);
    }
    for (qsizetype i = 1; i < document.nodes.size(); ++i)
        document.edges.append(WorkflowEdge{QUuid::createUuid(), document.nodes[i - 1].id, HandlePosition::bottom,
                                           document.nodes[i].id, HandlePosition::top});
    document.groups.append(WorkflowGroup{QUuid::createUuid(), {document.nodes[0].id, document.nodes[1].id}, awkward});
    // A group without members would not survive a read, but the writer does not filter. This
    // document is only written, never read back.
    document.groups.append(WorkflowGroup{QUuid::createUuid(), {}, QString()});

    // The empty document covers how empty lists are laid out in each form.
    const WorkflowDocument documents[] = {WorkflowDocument(), document};
    for (const WorkflowDocument& d : documents) {
        // For the library's dump, an indent of 2 gives one entry per line and -1 gives everything
        // on one line without spaces.
        for (const auto& [layout, indent] : {std::pair{WorkflowJsonLayout::pretty, 2}, std::pair{WorkflowJsonLayout::compact, -1}}) {
            SCOPED_TRACE(indent);
            const std::string expected = toJson(d).dump(indent);
            EXPECT_EQ(encodeWorkflowDocument(d, layout).value().toStdString(), expected);
        }
    }
}

// A real is written in the fewest digits that read back as it, where the library's own
// formatting gives one digit more, and reads back as the same number.
TEST(WorkflowDocumentText, WritesEachRealInItsShortestForm) {
    // The exponent has at least two digits, as in 1e-07, and a whole value keeps its .0, so that
    // 240.0 still reads as a real.
    const struct {
        double real;
        const char* written;
    } cases[] = {
        {914.446362515413, "914.446362515413"},
        {3.036493369621807e+16, "3.036493369621807e+16"},
        {-2.522923758208279e-228, "-2.522923758208279e-228"},
        {1e-7, "1e-07"},
        {0.0001, "0.0001"},
        {240.0, "240.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        WorkflowDocument document;
        WorkflowNode node{QUuid::createUuid(), QPointF(c.real, 0), WorkflowStepConfig(WorkflowStepKind::delay)};
        node.config.edit().delaySec = c.real;
        document.nodes.append(node);
        const QByteArray text = encodeWorkflowDocument(document, WorkflowJsonLayout::compact).value();
        // The colon and comma pin down the whole number, so a longer one that merely contains
        // these digits does not match. The coordinate follows a bracket, not a colon, so the match
        // is the delay.
        EXPECT_TRUE(text.contains(QByteArray(":") + c.written + ",")) << text.toStdString();
        const auto read = decodeWorkflowDocument(text);
        ASSERT_TRUE(read.hasValue());
        // Document equality compares reals exactly, so a single lost digit in either the
        // coordinate or the delay would show.
        EXPECT_EQ(read.value(), document);
    }
}

// A text is written as UTF-8 however few of its characters lie beyond ASCII, so the document
// opens again with the same text: the characters at each end of the one-, two-, three- and
// four-byte forms, each alone in a text of ASCII around it.
TEST(WorkflowDocumentText, ACharacterBeyondAsciiIsWrittenAsUtf8AndReadBack) {
    // 0xFF is also the last character of Latin-1, where text could still be held at one byte per
    // character and be taken for finished UTF-8 by mistake.
    const struct {
        char32_t character;
        const char* utf8;
    } cases[] = {
        {0x7F, "\x7F"},          {0x80, "\xC2\x80"},         {0xFF, "\xC3\xBF"},
        {0x7FF, "\xDF\xBF"},     {0x800, "\xE0\xA0\x80"},    {0xFFFD, "\xEF\xBF\xBD"},
        {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.character));
        // fromUcs4 turns the last two characters into surrogate pairs, which the writer has to
        // join into one four-byte form.
        const QString text = QStringLiteral("a") + QString::fromUcs4(&c.character, 1) + QStringLiteral("b");
        WorkflowDocument document;
        WorkflowNode node{QUuid::createUuid(), QPointF(0, 0), WorkflowStepConfig(WorkflowStepKind::log)};
        node.config.edit().label = text;
        document.nodes.append(node);
        for (const WorkflowJsonLayout layout : {WorkflowJsonLayout::pretty, WorkflowJsonLayout::compact}) {
            const QByteArray written = encodeWorkflowDocument(document, layout).value();
            // The quotes on both sides make sure that the character stands in the text as its own
            // bytes and not as an escape, with nothing added around it.
            EXPECT_TRUE(written.contains(QByteArray("\"a") + c.utf8 + "b\"")) << written.toStdString();
            const auto read = decodeWorkflowDocument(written);
            ASSERT_TRUE(read.hasValue()) << read.error().message.toStdString();
            ASSERT_EQ(read.value().nodes.size(), 1);
            EXPECT_EQ(read.value().nodes[0].config->label, text);
        }
    }
}

// The files earlier builds wrote read as the tree form reads them, and write again to the same bytes.
TEST(WorkflowDocumentText, ReadsTheFilesEarlierBuildsWrote) {
    const QDir fixtures(QStringLiteral(OSTREL_WORKFLOW_MODEL_FIXTURES "/documents"));
    // The folder is listed instead of naming the files, so a fixture added there is covered
    // without a change here.
    const QStringList names = fixtures.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    // Without this, a wrong path would give no files and the test would pass having checked
    // nothing.
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        QFile file(fixtures.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const Read expected = throughTree(bytes.toStdString());
        ASSERT_TRUE(expected.document.has_value());
        // Two readers that both dropped everything would agree, so the file must yield at least
        // one node.
        EXPECT_FALSE(expected.document->nodes.isEmpty());
        const auto read = decodeWorkflowDocument(bytes);
        ASSERT_TRUE(read.hasValue()) << read.error().message.toStdString();
        EXPECT_EQ(read.value(), *expected.document);
        // The layout is told from the file name alone: a name containing fragment is compact, as
        // every-kind-fragment.json is, and all others are pretty. A new fixture has to be named to
        // match.
        const auto layout = name.contains(QStringLiteral("fragment")) ? WorkflowJsonLayout::compact : WorkflowJsonLayout::pretty;
        // The ids, the order of entries and the spelling of each number must all survive the read
        // for the bytes to come out the same.
        EXPECT_EQ(encodeWorkflowDocument(read.value(), layout).value().toStdString(), bytes.toStdString());
    }
}
