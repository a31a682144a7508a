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

std::optional<QString> nulByteFailure(QByteArrayView text) {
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

QString parseFailure(QByteArrayView text, size_t offset, rapidjson::ParseErrorCode code, const QString& refusal) {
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
    return QStringLiteral("%1 (line %2, column %3).").arg(why).arg(line).arg(at - lineStart + 1);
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
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const std::string copy(text, length);
    number.real = strtod_l(copy.c_str(), nullptr, cLocale);
    number.kind = std::isinf(number.real) ? Number::Kind::tooBig : Number::Kind::real;
    return number;
}

} // namespace json_detail

std::optional<QString> parseJson(QByteArrayView text, JsonDocument& document) {
    std::optional<QString> failure;
    // The document is built from the reader's pieces, each string checked on the way.
    auto build = [&](JsonDocument& handler) {
        failure = json_detail::parseInto(text, handler);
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
    if (order == KeyOrder::asRead || !(value.IsObject() || value.IsArray())) {
        m_out->run(onWriter([&value](auto& w) { return value.Accept(w); }));
        return *this;
    }
    if (value.IsArray()) {
        beginArray();
        for (const JsonValue& element : value.GetArray()) this->value(element, order);
        return endArray();
    }
    std::vector<const JsonValue::Member*> members;
    members.reserve(value.MemberCount());
    for (const auto& member : value.GetObject()) members.push_back(&member);
    auto name = [](const JsonValue::Member* m) { return std::string_view(m->name.GetString(), m->name.GetStringLength()); };
    std::stable_sort(members.begin(), members.end(), [&](auto* a, auto* b) { return name(a) < name(b); });
    beginObject();
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i + 1 < members.size() && name(members[i]) == name(members[i + 1])) continue; // the last one counts
        key(name(members[i]));
        this->value(members[i]->value, order);
    }
    return endObject();
}

std::optional<QByteArray> JsonWriter::take() {
    if (!m_out->whole()) return std::nullopt;
    return QByteArray(m_out->buffer.GetString(), qsizetype(m_out->buffer.GetSize()));
}

bool JsonWriter::finish() {
    return m_out->whole() && m_out->sink && m_out->handOver();
}

} // namespace ostrel
