#pragma once

// The program's JSON records (settings, account session, sync state, bundle metadata, permission
// decisions, answers of the web services) read and written with RapidJSON: its DOM for reading,
// its writers for writing. These pieces hold what every record shares, so that a record's own code
// is only its fields.
//
// Reading takes JSON as RFC 8259 defines it, the whole text one value: text that is not UTF-8,
// a second value after the first, a number too large for a double or a cut text is refused with
// the reason and where it was met. Numbers read in full precision, and nesting of any depth reads
// without using the stack. A UTF-8 byte order mark before the text is passed over, as it always
// was: a file saved by a text editor may carry one. Only the whole mark: its first one or two
// bytes alone are bytes that are not UTF-8, refused like any other.
//
// Writing is checked: a real that is not finite (JSON has no such number) fails the whole text
// instead of writing something that reads back different. Text is written as UTF-8 from QString
// (the `std::string_view` forms take UTF-8 the caller made, such as a record's own key names).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cmath>
#include <cstdint>

#include <rapidjson/document.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace ostrel {

using JsonDocument = rapidjson::Document;
using JsonValue = rapidjson::Value;

// Parses the whole of `text` into `document`. Nothing on success, else why and where, as in
// "Missing a comma or '}' after an object member (line 3, column 7)."
std::optional<QString> parseJson(QByteArrayView text, JsonDocument& document);

// Why a text was refused, for a reader that tells a number beyond a double's range (the text is
// JSON, the value cannot be held) apart from text that is not JSON.
struct JsonRefusal {
    QString message;          // as parseJson gives it
    QString place;            // "line 3, column 7"
    bool numberTooBig = false; // the first fault met is a number beyond a double's range
};

namespace json_detail {

// Numbers reach the handler as their text and are read here (readNumber): RapidJSON 1.1's exact
// reading of reals gives a wrong value for a zero with a large negative exponent ("0e-66" read as
// -1.9e140), and its quick one is off in the last digit for some reals.
inline constexpr unsigned kParseFlags =
    rapidjson::kParseValidateEncodingFlag | rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag;
std::optional<JsonRefusal> nulByteFailure(QByteArrayView text);
// 3 when `text` begins with the whole UTF-8 byte order mark, else 0.
size_t byteOrderMarkLength(QByteArrayView text);
JsonRefusal parseFailure(QByteArrayView text, size_t offset, rapidjson::ParseErrorCode code, const QString& refusal,
                         bool numberTooBig = false);

// RapidJSON 1.1 refuses, as too big for a double, numbers JSON allows whose value a double holds:
// a zero with an exponent past 308 ("0e400") and a whole part of some 309 digits or more, whatever
// its exponent ("1" and 400 zeros, "e-390"); no flag of its reader changes that. `text` with each
// such number written again as the same value in digits the reader takes, padded with blanks to
// the same length, so that every place in it stays where it was; none when it holds no such
// number. Strings are passed over; a number beyond a double's range is left for the reader to
// refuse.
std::optional<QByteArray> numbersTheReaderTakes(QByteArrayView text);

// A number's text (already checked against JSON's grammar) as the value it names: a whole number
// that fits 64 bits as one, any other as the nearest double; `tooBig` when beyond a double.
struct Number {
    enum class Kind { negative, nonNegative, real, tooBig } kind = Kind::real;
    int64_t negative = 0;
    uint64_t nonNegative = 0;
    double real = 0;
};
Number readNumber(const char* text, size_t length);
// Whether a number's text (already checked against JSON's grammar) is a whole number written in
// digits: no exponent, and a fraction, if any, of zeros alone.
inline bool isWholeNumberText(const char* text, size_t length) {
    bool fraction = false;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == 'e' || text[i] == 'E' || (fraction && text[i] != '0')) return false;
        fraction = fraction || text[i] == '.';
    }
    return true;
}

// Passes each piece on to `handler`, numbers read by readNumber, refusing a string that is not
// UTF-8 once read: RapidJSON 1.1 takes the escape of a lone second half of a UTF-16 pair
// ("\uDC00") and makes bytes of it that are no text, where the JSON readers before refused it.
template <class Handler>
struct TextCheck : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TextCheck<Handler>> {
    explicit TextCheck(Handler& h) : handler(h) {}
    bool Null() { return handler.Null(); }
    bool Bool(bool v) { return handler.Bool(v); }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
        const Number number = readNumber(s, n);
        switch (number.kind) {
        case Number::Kind::negative:
            if (number.negative >= INT32_MIN) return handler.Int(int(number.negative));
            return handler.Int64(number.negative);
        case Number::Kind::nonNegative:
            if (number.nonNegative <= UINT32_MAX) return handler.Uint(unsigned(number.nonNegative));
            return handler.Uint64(number.nonNegative);
        case Number::Kind::real:
            // A handler that can take a whole number beyond 64 bits as its digits gets them all,
            // where a double would keep only the first seventeen or so.
            if constexpr (requires { handler.WholeNumber(s, n); })
                if (std::fabs(number.real) >= 0x1p63 && isWholeNumberText(s, n)) return handler.WholeNumber(s, n);
            return handler.Double(number.real);
        case Number::Kind::tooBig: break;
        }
        refusal = QStringLiteral("Number too big to be stored in double");
        numberTooBig = true;
        return false;
    }
    bool String(const char* s, rapidjson::SizeType n, bool copy) { return text(s, n) && handler.String(s, n, copy); }
    bool Key(const char* s, rapidjson::SizeType n, bool copy) { return text(s, n) && handler.Key(s, n, copy); }
    bool StartObject() { return handler.StartObject(); }
    bool EndObject(rapidjson::SizeType n) { return handler.EndObject(n); }
    bool StartArray() { return handler.StartArray(); }
    bool EndArray(rapidjson::SizeType n) { return handler.EndArray(n); }

    bool text(const char* s, rapidjson::SizeType n) {
        if (QByteArrayView(s, qsizetype(n)).isValidUtf8()) return true;
        refusal = QStringLiteral("A string escapes half of a UTF-16 pair alone");
        return false;
    }

    Handler& handler;
    QString refusal;           // why a piece was refused here
    bool numberTooBig = false; // the piece refused is a number beyond a double's range
};

template <class Handler>
std::optional<JsonRefusal> parseInto(QByteArrayView text, Handler& handler) {
    if (auto failure = nulByteFailure(text)) return failure;
    // The whole mark and nothing less: RapidJSON's own skipping passes over a part of one too.
    const size_t mark = byteOrderMarkLength(text);
    const QByteArrayView body = text.sliced(qsizetype(mark));
    const std::optional<QByteArray> rewritten = numbersTheReaderTakes(body);
    const QByteArrayView read = rewritten ? QByteArrayView(*rewritten) : body;
    rapidjson::MemoryStream input(read.data(), size_t(read.size()));
    TextCheck<Handler> checked(handler);
    rapidjson::Reader reader;
    const rapidjson::ParseResult result = reader.Parse<kParseFlags>(input, checked);
    if (result.IsError())
        return parseFailure(text, mark + result.Offset(), result.Code(), checked.refusal,
                            checked.numberTooBig || result.Code() == rapidjson::kParseErrorNumberTooBig);
    return std::nullopt;
}

} // namespace json_detail

// Parses `text` as parseJson does, handing each piece to `handler` (a RapidJSON reader handler)
// instead of building the document: for texts too large to keep whole when only a part is wanted.
template <class Handler>
std::optional<QString> parseJsonEvents(QByteArrayView text, Handler& handler) {
    if (auto failure = json_detail::parseInto(text, handler)) return failure->message;
    return std::nullopt;
}

// As parseJsonEvents, telling why a text was refused.
template <class Handler>
std::optional<JsonRefusal> parseJsonEventsTelling(QByteArrayView text, Handler& handler) {
    return json_detail::parseInto(text, handler);
}

// The member of `object` named `name`; none when `object` is not an object or has no such member.
// Where a name is given twice (only a hand-edited file does that), the last one counts, as it
// always did.
const JsonValue* jsonMember(const JsonValue& object, std::string_view name);
// The member as jsonMember finds it, none also when it is null: a record's optional field may be
// left out or written as null, and both mean it has no value.
const JsonValue* jsonOptionalMember(const JsonValue& object, std::string_view name);

// A JSON string's UTF-8 as text, every character kept: QString::fromUtf8 drops a leading U+FEFF
// as if it were a byte order mark, which inside a string it is not.
QString utf8Text(const char* bytes, qsizetype size);
// The text of a string value.
QString jsonText(const JsonValue& string);
// The text of the member `name` of `object`; none when it is missing or not a string.
std::optional<QString> jsonTextMember(const JsonValue& object, std::string_view name);

enum class JsonLayout {
    compact, // no blanks at all
    pretty,  // a member or element per line, two-space indentation, "key": value
};

// Writes one JSON value, piece by piece, in the order the calls come: a record writes its keys in
// the order its file promises. Once a piece is refused, the rest is ignored and take() gives none.
class JsonWriter {
public:
    explicit JsonWriter(JsonLayout layout = JsonLayout::compact);
    // Hands the text to `sink` in pieces of about `pieceBytes` as they fill, instead of keeping it
    // whole: a long file never needs its whole text in memory. The sink answers false to stop the
    // writing (a failed write); finish() hands it the last piece.
    using Sink = std::function<bool(QByteArrayView piece)>;
    JsonWriter(JsonLayout layout, Sink sink, qsizetype pieceBytes = 256 * 1024);
    ~JsonWriter();
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    JsonWriter& key(std::string_view utf8);
    JsonWriter& key(const char* utf8) { return key(std::string_view(utf8)); }
    JsonWriter& key(const QString& name);
    JsonWriter& text(std::string_view utf8);
    JsonWriter& text(const char* utf8) { return text(std::string_view(utf8)); }
    JsonWriter& text(const QString& text);
    // A real, written as the shortest digits that read back as it ("250.0", "0.1"); one that is not
    // finite is refused.
    JsonWriter& real(double value);
    JsonWriter& integer(qint64 value);
    JsonWriter& unsignedInteger(quint64 value);
    JsonWriter& boolean(bool value);
    JsonWriter& null();
    // A value already written as JSON text (by a compact JsonWriter), put in as it is: in the
    // pretty layout it keeps its own layout, so a deep value stays on one line.
    JsonWriter& raw(std::string_view json);
    // A value read before, written as it is, or with every object's keys in the order of their
    // UTF-8 bytes (a name given twice keeping its last value): the same value then always gives
    // the same text. Any depth the reading takes is written: the walk keeps its own stack.
    enum class KeyOrder { asRead, sorted };
    JsonWriter& value(const JsonValue& value, KeyOrder order = KeyOrder::asRead);

    // A member: its key, then its value.
    template <class T>
    JsonWriter& member(std::string_view name, const T& value) {
        key(name);
        return write(value);
    }

    // The text written: none when a piece was refused or the value is not whole.
    std::optional<QByteArray> take();
    // With a sink: hands it the rest of the text; false when a piece was refused, the value is not
    // whole or the sink stopped.
    bool finish();

private:
    JsonWriter& write(const QString& v) { return text(v); }
    JsonWriter& write(const char* v) { return text(std::string_view(v)); }
    JsonWriter& write(bool v) { return boolean(v); }
    JsonWriter& write(double v) { return real(v); }
    JsonWriter& write(int v) { return integer(v); }
    JsonWriter& write(qint64 v) { return integer(v); }

    struct Output;
    std::unique_ptr<Output> m_out;
};

} // namespace ostrel
