#include "storage/JsonRecord.h"

#include <QStringDecoder>

#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include <locale.h>

namespace ostrel {

namespace {

// Text reaches the writers as UTF-8 made from QString, which is always valid, so the writers need
// not check it again (RapidJSON 1.1's pretty writer cannot be told to).
using CompactWriter = rapidjson::Writer<rapidjson::StringBuffer>;
using PrettyWriter = rapidjson::PrettyWriter<rapidjson::StringBuffer>;

} // namespace

namespace json_detail {

std::optional<JsonRefusal> nulByteFailure(QByteArrayView text) {
    // The reader takes a NUL byte for the end of the text, and could take a text cut there for a
    // whole one; JSON has no NUL byte outside a string's escapes.
    const void* nul = text.isEmpty() ? nullptr : std::memchr(text.data(), 0, size_t(text.size()));
    if (!nul) return std::nullopt;
    return parseFailure(text, size_t(static_cast<const char*>(nul) - text.data()), rapidjson::kParseErrorNone,
                        QStringLiteral("A NUL byte is not JSON"));
}

size_t byteOrderMarkLength(QByteArrayView text) {
    return text.startsWith(QByteArrayView("\xEF\xBB\xBF", 3)) ? 3 : 0;
}

JsonRefusal parseFailure(QByteArrayView text, size_t offset, rapidjson::ParseErrorCode code, const QString& refusal,
                         bool numberTooBig) {
    const qsizetype at = std::min(qsizetype(offset), text.size());
    qsizetype line = 1;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < at; ++i) {
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    QString why = !refusal.isEmpty() ? refusal : QString::fromUtf8(rapidjson::GetParseError_En(code));
    if (why.endsWith(QLatin1Char('.'))) why.chop(1);
    JsonRefusal failure;
    failure.place = QStringLiteral("line %1, column %2").arg(line).arg(at - lineStart + 1);
    failure.message = QStringLiteral("%1 (%2).").arg(why, failure.place);
    failure.numberTooBig = numberTooBig;
    return failure;
}

namespace {

bool isJsonDigit(char c) { return c >= '0' && c <= '9'; }

// The number's value in the C locale, whatever the user's.
double realInCLocale(const char* begin, const char* end) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const std::string copy(begin, end);
    return strtod_l(copy.c_str(), nullptr, cLocale);
}

// A whole part this long may be refused by RapidJSON's reader (from 309 digits on): below its
// limit, with room to spare.
constexpr std::ptrdiff_t kLongWholePart = 300;
// An exponent past this may be refused for a zero (from 309 on).
constexpr long kLargeExponent = 300;

} // namespace

std::optional<QByteArray> numbersTheReaderTakes(QByteArrayView text) {
    std::optional<QByteArray> out;
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin;
    auto replace = [&](const char* from, const char* to, std::string_view digits) {
        if (!out) out = text.toByteArray();
        char* at = out->data() + (from - begin);
        std::memcpy(at, digits.data(), digits.size());
        std::memset(at + digits.size(), ' ', size_t(to - from) - digits.size());
    };
    while (p < end) {
        const char c = *p;
        if (c == '"') {
            // To the string's end: a number's digits inside it are its text.
            for (++p; p < end;) {
                const char s = *p;
                p += s == '\\' && end - p >= 2 ? 2 : 1;
                if (s == '"') break;
            }
            continue;
        }
        if (c != '-' && !isJsonDigit(c)) {
            ++p;
            continue;
        }
        // A number by JSON's grammar; anything else is left to the reader to refuse.
        const char* const start = p;
        const bool negative = c == '-';
        if (negative) ++p;
        if (p == end || !isJsonDigit(*p)) continue;
        const char* const whole = p;
        bool zero = true; // every digit before the exponent is 0
        if (*p == '0') ++p;
        else
            for (; p < end && isJsonDigit(*p); ++p) zero = zero && *p == '0';
        const std::ptrdiff_t wholeDigits = p - whole;
        if (p < end && *p == '.') {
            ++p;
            if (p == end || !isJsonDigit(*p)) continue;
            for (; p < end && isJsonDigit(*p); ++p) zero = zero && *p == '0';
        }
        long exponent = 0;
        if (p < end && (*p == 'e' || *p == 'E')) {
            ++p;
            bool negativeExponent = false;
            if (p < end && (*p == '+' || *p == '-')) negativeExponent = *p++ == '-';
            if (p == end || !isJsonDigit(*p)) continue;
            for (; p < end && isJsonDigit(*p); ++p)
                if (exponent <= kLargeExponent) exponent = exponent * 10 + (*p - '0');
            if (negativeExponent) exponent = -exponent;
        }
        if (zero && exponent > kLargeExponent) {
            // Zero, whatever its exponent: the shortest real zero of its sign.
            replace(start, p, negative ? std::string_view("-0.0") : std::string_view("0.0"));
        } else if (wholeDigits >= kLongWholePart) {
            const double value = realInCLocale(start, p);
            if (!std::isfinite(value)) continue;
            // The shortest digits that read back as the value, with an exponent, so that it
            // still reads as a real; at most 24 characters, well within the number's own.
            char digits[32];
            const auto written = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::scientific);
            replace(start, p, std::string_view(digits, size_t(written.ptr - digits)));
        }
    }
    return out;
}

Number readNumber(const char* text, size_t length) {
    Number number;
    const char* end = text + length;
    const bool whole = std::find_if(text, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; }) == end;
    if (whole) {
        // Beyond 64 bits a whole number reads as a real, as JSON readers commonly take it.
        // Read whole or not at all: a reading that stops short names another number.
        if (*text == '-') {
            const auto read = std::from_chars(text, end, number.negative);
            if (read.ec == std::errc() && read.ptr == end) {
                number.kind = Number::Kind::negative;
                return number;
            }
        } else if (const auto read = std::from_chars(text, end, number.nonNegative); read.ec == std::errc() && read.ptr == end) {
            number.kind = Number::Kind::nonNegative;
            return number;
        }
    }
    // The C library's reading, correctly rounded, in the C locale whatever the user's; a real too
    // small for a double reads as zero (or the nearest denormal), as it always has.
    number.real = realInCLocale(text, end);
    number.kind = std::isinf(number.real) ? Number::Kind::tooBig : Number::Kind::real;
    return number;
}

} // namespace json_detail

std::optional<QString> parseJson(QByteArrayView text, JsonDocument& document) {
    std::optional<QString> failure;
    // The document is built from the reader's pieces, each string checked on the way.
    auto build = [&](JsonDocument& handler) {
        if (auto refused = json_detail::parseInto(text, handler)) failure = std::move(refused->message);
        return !failure;
    };
    document.Populate(build);
    if (failure) document.SetNull();
    return failure;
}

const JsonValue* jsonMember(const JsonValue& object, std::string_view name) {
    if (!object.IsObject()) return nullptr;
    const JsonValue* found = nullptr;
    for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
        if (std::string_view(it->name.GetString(), it->name.GetStringLength()) == name) found = &it->value;
    }
    return found;
}

const JsonValue* jsonOptionalMember(const JsonValue& object, std::string_view name) {
    const JsonValue* value = jsonMember(object, name);
    return value && !value->IsNull() ? value : nullptr;
}

QString utf8Text(const char* bytes, qsizetype size) {
    if (size >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) {
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        return decoder.decode(QByteArrayView(bytes, size));
    }
    return QString::fromUtf8(bytes, size);
}

QString jsonText(const JsonValue& string) { return utf8Text(string.GetString(), qsizetype(string.GetStringLength())); }

std::optional<QString> jsonTextMember(const JsonValue& object, std::string_view name) {
    const JsonValue* value = jsonMember(object, name);
    if (!value || !value->IsString()) return std::nullopt;
    return jsonText(*value);
}

namespace {

// The writer's steps on the writer in use; never on the empty one.
template <class Call>
auto onWriter(Call call) {
    return [call](auto& w) {
        if constexpr (std::is_same_v<std::decay_t<decltype(w)>, std::monostate>) return false;
        else return call(w);
    };
}

} // namespace

struct JsonWriter::Output {
    explicit Output(JsonLayout layout) {
        if (layout == JsonLayout::compact) {
            writer.emplace<CompactWriter>(buffer);
        } else {
            auto& pretty = writer.emplace<PrettyWriter>(buffer);
            pretty.SetIndent(' ', 2);
        }
    }

    // Runs one step of the writer while nothing has been refused; with a sink, a full piece goes
    // to it.
    template <class Step>
    void run(Step step) {
        if (ok) ok = std::visit(step, writer);
        if (ok && sink && qsizetype(buffer.GetSize()) >= pieceBytes) ok = handOver();
    }

    // Nothing refused and the value closed.
    bool whole() const {
        return ok && std::visit(onWriter([](const auto& w) { return w.IsComplete(); }), writer);
    }

    bool handOver() {
        const bool taken = sink(QByteArrayView(buffer.GetString(), qsizetype(buffer.GetSize())));
        buffer.Clear();
        return taken;
    }

    rapidjson::StringBuffer buffer;
    std::variant<std::monostate, CompactWriter, PrettyWriter> writer;
    bool ok = true;
    Sink sink;
    qsizetype pieceBytes = 0;
};

JsonWriter::JsonWriter(JsonLayout layout) : m_out(std::make_unique<Output>(layout)) {}

JsonWriter::JsonWriter(JsonLayout layout, Sink sink, qsizetype pieceBytes) : JsonWriter(layout) {
    m_out->sink = std::move(sink);
    m_out->pieceBytes = pieceBytes;
    // Room for a piece and the value that overfills it, so the buffer is reused rather than grown.
    m_out->buffer.Reserve(size_t(pieceBytes) + size_t(pieceBytes) / 4);
}

JsonWriter::~JsonWriter() = default;

JsonWriter& JsonWriter::beginObject() {
    m_out->run(onWriter([](auto& w) { return w.StartObject(); }));
    return *this;
}

JsonWriter& JsonWriter::endObject() {
    m_out->run(onWriter([](auto& w) { return w.EndObject(); }));
    return *this;
}

JsonWriter& JsonWriter::beginArray() {
    m_out->run(onWriter([](auto& w) { return w.StartArray(); }));
    return *this;
}

JsonWriter& JsonWriter::endArray() {
    m_out->run(onWriter([](auto& w) { return w.EndArray(); }));
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view utf8) {
    m_out->run(onWriter([utf8](auto& w) { return w.Key(utf8.data(), rapidjson::SizeType(utf8.size())); }));
    return *this;
}

JsonWriter& JsonWriter::key(const QString& name) {
    const QByteArray utf8 = name.toUtf8();
    return key(std::string_view(utf8.constData(), size_t(utf8.size())));
}

JsonWriter& JsonWriter::text(std::string_view utf8) {
    m_out->run(onWriter([utf8](auto& w) { return w.String(utf8.data(), rapidjson::SizeType(utf8.size())); }));
    return *this;
}

JsonWriter& JsonWriter::text(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return this->text(std::string_view(utf8.constData(), size_t(utf8.size())));
}

JsonWriter& JsonWriter::real(double value) {
    m_out->run(onWriter([value](auto& w) { return w.Double(value); }));
    return *this;
}

JsonWriter& JsonWriter::integer(qint64 value) {
    m_out->run(onWriter([value](auto& w) { return w.Int64(value); }));
    return *this;
}

JsonWriter& JsonWriter::unsignedInteger(quint64 value) {
    m_out->run(onWriter([value](auto& w) { return w.Uint64(value); }));
    return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
    m_out->run(onWriter([value](auto& w) { return w.Bool(value); }));
    return *this;
}

JsonWriter& JsonWriter::null() {
    m_out->run(onWriter([](auto& w) { return w.Null(); }));
    return *this;
}

JsonWriter& JsonWriter::raw(std::string_view json) {
    m_out->run(onWriter([json](auto& w) { return w.RawValue(json.data(), json.size(), rapidjson::kObjectType); }));
    return *this;
}

JsonWriter& JsonWriter::value(const JsonValue& value, KeyOrder order) {
    // A value read may nest as deep as its text (the reading takes any depth), deeper than the
    // call stack holds: the walk keeps its containers on a stack of its own, and RapidJSON's
    // writers keep theirs on the heap. Scalars alone go to the writer whole.
    struct Open {
        const JsonValue* container;
        std::vector<const JsonValue::Member*> members; // an object's, in the order written
        rapidjson::SizeType next = 0;
    };
    auto name = [](const JsonValue::Member* m) { return std::string_view(m->name.GetString(), m->name.GetStringLength()); };
    std::vector<Open> open;
    auto begin = [&](const JsonValue& v) {
        if (v.IsArray()) {
            beginArray();
            open.push_back(Open{&v, {}, 0});
        } else if (v.IsObject()) {
            beginObject();
            Open object{&v, {}, 0};
            object.members.reserve(v.MemberCount());
            for (const auto& member : v.GetObject()) object.members.push_back(&member);
            if (order == KeyOrder::sorted) {
                std::stable_sort(object.members.begin(), object.members.end(),
                                 [&](auto* a, auto* b) { return name(a) < name(b); });
                // A name given twice: the last one counts.
                auto last = std::unique(object.members.rbegin(), object.members.rend(),
                                        [&](auto* a, auto* b) { return name(a) == name(b); });
                object.members.erase(object.members.begin(), last.base());
            }
            open.push_back(std::move(object));
        } else {
            m_out->run(onWriter([&v](auto& w) { return v.Accept(w); }));
        }
    };
    begin(value);
    while (!open.empty() && m_out->ok) {
        Open& top = open.back();
        if (top.container->IsArray()) {
            if (top.next == top.container->Size()) {
                endArray();
                open.pop_back();
            } else {
                begin((*top.container)[top.next++]); // `top` is not used after this: the stack may grow
            }
        } else if (top.next == top.members.size()) {
            endObject();
            open.pop_back();
        } else {
            const JsonValue::Member* member = top.members[top.next++];
            key(name(member));
            begin(member->value);
        }
    }
    return *this;
}

std::optional<QByteArray> JsonWriter::take() {
    if (!m_out->whole()) return std::nullopt;
    return QByteArray(m_out->buffer.GetString(), qsizetype(m_out->buffer.GetSize()));
}

bool JsonWriter::finish() {
    return m_out->whole() && m_out->sink && m_out->handOver();
}

} // namespace ostrel
