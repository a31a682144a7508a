#include "workflow/model/WorkflowJson.h"

// Documents are read with simdjson's DOM parser and written with RapidJSON's writers, straight
// between the text and the model. What is accepted is the JSON of RFC 8259 as documents have
// always been read, and the bytes written are those written before: keys sorted, the same escapes,
// reals laid out the same way.
//
// The little written here by hand bridges the libraries to those rules, each where a library does
// otherwise:
// - reals: RapidJSON lays a real out its own way ("1e21", "1.5e-7", at times a digit longer), so
//   a real's shortest digits come from std::to_chars and go out as a raw value in the old layout;
// - escapes: RapidJSON writes a control character that has no short escape as "\u001F", documents
//   have it as "\u001f"; the document's buffer gives the writer its runs of plain characters and
//   writes those escapes itself;
// - a leading byte order mark is skipped and a zero byte ends the text, as documents have always
//   been read;
// - simdjson refuses a whole number too wide for 64 bits, which JSON allows and documents have
//   read as a real; the rare text holding one is read again with such numbers written as reals;
// - nesting deeper than simdjson's default is read again with room for it;
// - simdjson tells neither what is wrong with a text it refuses nor where: RapidJSON's reader,
//   as the storage area's records use it, says both.
//
// Measured with bench/workflow/model (the 20 MB document of 5 000 nodes and 10 000 edges, both
// sides with the same buffers; medians of 21 alternated rounds of thread CPU time; three runs at
// a load of 16 to 22 on 8 cores):
//
//   read   this reader  47.6-64.5 ms   simdjson's parse 28.5-34.1 + the model's building 13.9-20.1 ms   1.12-1.20x
//   write  this writer  22.9-28.0 ms   RapidJSON's PrettyWriter from its own DOM 25.5-30.0 ms         0.88-0.93x
//
// The read above was against a parser made for each read, as this reader made one then. The
// reader now keeps its thread's parser (KeptParser below) and is measured against a parser kept
// the same way, the case simdjson's own figures describe (two runs at a load of 3 to 5 on 8
// cores; a fresh parser's parse of the same bytes was 25.6-27.4 ms):
//
//   read, parser made each time   57.7 ms   kept parser's parse 11.6 + building 20.4 ms   1.80x
//   read, parser kept             43.2-44.0 ms   kept parser's parse 11.5-11.7 + building 19.8-20.7 ms   1.36-1.38x
//
// Above the parse and the building, that reader spent most in making each node's record afresh
// (the kind's defaults, moved into the node and the moved-from record dropped), in a call to
// memcmp for each setting's key, and in a hash look-up for the key after each setting left out of
// the text. A node's record is now a copy of its kind's defaults, made once for the read; keys
// compare as words; and the field after the expected one is tried before the hash table. Before
// and after in the same period (2026-12-16, four alternated pairs of runs at a load of 1.5 to 1.8
// on 8 cores):
//
//   read, before   43.97-44.44 ms   kept parser's parse 11.53-11.62 + building 20.36-20.71 ms   1.37-1.39x
//   read, now      37.25-38.56 ms   kept parser's parse 11.56-11.72 + building 21.15-21.76 ms   1.13-1.15x
//
// Tried beside these and measured as no better: the fields' readers as plain functions of the
// field's type instead of std::function, one shared empty text for the empty settings, and the
// keys compared character by character.
//
// The one piece of JSON writing kept for speed is the document buffer's own copying of a string's plain
// characters, of indentation and of raw values (the writer's hooks below), against RapidJSON's
// loops putting one character at a time into the same buffer (best of 60 writes, load 18):
//
//   write  the buffer's copying 18.9 ms   RapidJSON's loops 38.3 ms

#include "storage/JsonRecord.h"

#include <QStringList>

#include <rapidjson/prettywriter.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace ostrel {

namespace {

// ---- UUID text --------------------------------------------------------------------------------

constexpr int uuidHyphens[] = {8, 13, 18, 23};

// A UUID as stored: 36 characters, upper-case digits.
using UuidText = std::array<char, 36>;

UuidText uuidText(const QUuid& id) {
    constexpr char upperHex[] = "0123456789ABCDEF";
    // The RFC 4122 byte order: the three leading fields most significant byte first.
    const unsigned char bytes[16] = {
        uchar(id.data1 >> 24), uchar(id.data1 >> 16), uchar(id.data1 >> 8), uchar(id.data1),
        uchar(id.data2 >> 8),  uchar(id.data2),       uchar(id.data3 >> 8), uchar(id.data3),
        id.data4[0], id.data4[1], id.data4[2], id.data4[3], id.data4[4], id.data4[5], id.data4[6], id.data4[7]};
    UuidText text;
    std::size_t at = 0;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text[at++] = '-';
        text[at++] = upperHex[bytes[i] >> 4];
        text[at++] = upperHex[bytes[i] & 0x0F];
    }
    return text;
}

template <class CharAt>
std::optional<QUuid> parseUuid(qsizetype size, CharAt charAt) {
    // Each character's value as a hex digit, -1 for any other: a look-up rather than branches on
    // which range a digit lies in, which a run of random digits mispredicts half the time.
    static constexpr auto hexValues = [] {
        std::array<signed char, 256> values{};
        for (int c = 0; c < 256; ++c)
            values[std::size_t(c)] = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        return values;
    }();
    if (size != 36) return std::nullopt;
    unsigned char bytes[16];
    int out = 0;
    int high = -1;
    bool valid = true;
    for (int i = 0; i < 36; ++i) {
        const char16_t c = charAt(i);
        if (i == uuidHyphens[0] || i == uuidHyphens[1] || i == uuidHyphens[2] || i == uuidHyphens[3]) {
            valid = valid && c == u'-';
            continue;
        }
        const int v = c < 256 ? hexValues[c] : -1;
        valid = valid && v >= 0;
        if (high < 0) {
            high = v & 0x0F;
        } else {
            bytes[out++] = static_cast<unsigned char>((high << 4) | (v & 0x0F));
            high = -1;
        }
    }
    if (!valid) return std::nullopt;
    return QUuid(uint(bytes[0]) << 24 | uint(bytes[1]) << 16 | uint(bytes[2]) << 8 | bytes[3],
                 ushort(bytes[4] << 8 | bytes[5]), ushort(bytes[6] << 8 | bytes[7]), bytes[8], bytes[9], bytes[10],
                 bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
}

// ---- Field values -----------------------------------------------------------------------------

// The device layer's two enumerations keep their raw texts as Qt text; these are their UTF-8.
const QList<BLEValueFormat>& deviceEnumCases(BLEValueFormat*) { return allBLEValueFormats(); }
const QList<BLEEndian>& deviceEnumCases(BLEEndian*) { return allBLEEndians(); }

template <class E>
std::string_view deviceEnumText(E value) {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> list;
        for (const E e : deviceEnumCases(static_cast<E*>(nullptr))) {
            const auto i = static_cast<std::size_t>(e);
            if (list.size() <= i) list.resize(i + 1);
            list[i] = toRaw(e).toStdString();
        }
        return list;
    }();
    return texts[static_cast<std::size_t>(value)];
}

template <RawTextEnum E>
std::string_view enumText(E value) {
    return rawText(value);
}
std::string_view enumText(BLEValueFormat value) { return deviceEnumText(value); }
std::string_view enumText(BLEEndian value) { return deviceEnumText(value); }

template <RawTextEnum E>
std::optional<E> enumFromText(std::string_view text, E*) {
    return fromRawUtf8<E>(text);
}
std::optional<BLEValueFormat> enumFromText(std::string_view text, BLEValueFormat*) {
    return bleValueFormatFromRaw(QString::fromUtf8(text.data(), qsizetype(text.size())));
}
std::optional<BLEEndian> enumFromText(std::string_view text, BLEEndian*) {
    return bleEndianFromRaw(QString::fromUtf8(text.data(), qsizetype(text.size())));
}

// A whole number written with a fraction part ("2.0") is still that integer.
bool wholeNumber(double v, std::int64_t& out) {
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (!std::isfinite(v) || v != std::trunc(v) || v < -limit || v >= limit) return false;
    out = static_cast<std::int64_t>(v);
    return true;
}

// ---- Non-finite check before writing ----------------------------------------------------------

template <class T>
bool isFinite(const T& value) {
    if constexpr (std::is_same_v<T, double>) return std::isfinite(value);
    else if constexpr (std::is_same_v<T, std::optional<double>>) return !value || std::isfinite(*value);
    else return true;
}

// JSON has no real that is not finite, and writing one as null would lose the setting.
bool allNumbersFinite(const WorkflowDocument& document) {
    for (const WorkflowNode& node : document.nodes) {
        if (!std::isfinite(node.position.x()) || !std::isfinite(node.position.y())) return false;
        bool finite = true;
        WorkflowStepConfig::forEachField([&](const char*, auto field, WorkflowNullRule = {}) {
            finite = finite && isFinite((*node.config).*field);
        });
        if (!finite) return false;
    }
    return true;
}

// ---- Writing a document as text ---------------------------------------------------------------

// A short text (a quoted member name, a real's digits) in a block of its own: copied as the whole
// block, at once whatever its length, and only its characters kept.
struct ShortText {
    static constexpr std::size_t block = 64;
    char bytes[block] = {};
    std::size_t size = 0;
};

// Where RapidJSON's writers put the text: a QByteArray sized once for the whole document and
// grown only when that was too little, so that the text is handed over without a copy.
class DocumentTextBuffer {
public:
    using Ch = char;

    explicit DocumentTextBuffer(qsizetype reserve) {
        // Reserved first, so that the array takes that much and not the next power of two.
        reserve = std::max<qsizetype>(reserve, 64);
        m_bytes.reserve(reserve);
        m_bytes.resize(reserve);
        m_at = m_bytes.data();
        m_end = m_at + m_bytes.size();
    }

    void Put(char c) {
        if (m_at == m_end) grow(1);
        *m_at++ = c;
    }
    // The rest put characters the writer has reserved room for.
    void PutUnsafe(char c) { *m_at++ = c; }
    // The characters of `text` up to the first that a JSON string must escape; answers where
    // they end.
    const char* PutPlain(const char* text, const char* end) {
        static constexpr auto plain = [] {
            std::array<bool, 256> table{};
            for (int c = 0x20; c < 256; ++c) table[std::size_t(c)] = c != '"' && c != '\\';
            return table;
        }();
        char* out = m_at;
        while (text != end && plain[static_cast<unsigned char>(*text)]) *out++ = *text++;
        m_at = out;
        return text;
    }
    void PutFill(char c, std::size_t count) {
        static constexpr ShortText blanks = [] {
            ShortText t;
            std::fill_n(t.bytes, ShortText::block, ' ');
            return t;
        }();
        if (c == ' ' && count <= ShortText::block) return PutShort(blanks.bytes, count);
        Reserve(count);
        std::memset(m_at, c, count);
        m_at += count;
    }
    // `count` characters of a ShortText's block.
    void PutShort(const char* block, std::size_t count) {
        Reserve(ShortText::block);
        std::memcpy(m_at, block, ShortText::block);
        m_at += count;
    }
    void PutRun(const char* text, std::size_t count) {
        std::memcpy(m_at, text, count);
        m_at += count;
    }
    void Reserve(std::size_t count) {
        if (std::size_t(m_end - m_at) < count) grow(count);
    }
    void Flush() {}

    qsizetype written() const { return m_at - m_bytes.constData(); }
    QByteArray take() {
        m_bytes.truncate(written());
        return std::move(m_bytes);
    }

private:
    Q_DECL_COLD_FUNCTION Q_NEVER_INLINE void grow(std::size_t count) {
        const qsizetype used = written();
        m_bytes.resize(std::max(m_bytes.size() * 2, used + qsizetype(count)));
        m_at = m_bytes.data() + used;
        m_end = m_bytes.data() + m_bytes.size();
    }

    QByteArray m_bytes;
    char* m_at = nullptr;
    char* m_end = nullptr;
};

// RapidJSON's writers reserve room before a run of characters and then put them unchecked; found
// by argument-dependent lookup.
void PutReserve(DocumentTextBuffer& out, std::size_t count) { out.Reserve(count); }
void PutUnsafe(DocumentTextBuffer& out, char c) { out.PutUnsafe(c); }
// The pretty writer's indentation, at once.
void PutN(DocumentTextBuffer& out, char c, std::size_t count) { out.PutFill(c, count); }

} // namespace
} // namespace ostrel

// RapidJSON copies a string's characters one by one between its escapes, unless its writer has a
// way to copy a run of characters that need no escape at once, as it has for its own string
// buffer. This is that way for the document's buffer. It also writes the escapes of the control
// characters that have no short one, in small hex digits as documents have them ("\u001f", where
// RapidJSON would write "\u001F"); the writer escapes the rest: quote, backslash, \b \f \n \r \t.
template <>
inline bool rapidjson::Writer<ostrel::DocumentTextBuffer>::ScanWriteUnescapedString(StringStream& is, size_t length) {
    const char* p = is.src_;
    const char* end = is.head_ + length;
    while (true) {
        p = os_->PutPlain(p, end);
        if (p == end || *p == '"' || *p == '\\' || *p == '\b' || *p == '\f' || *p == '\n' || *p == '\r' || *p == '\t')
            break;
        // Within the six characters a character may take that the writer has reserved.
        constexpr char lowerHex[] = "0123456789abcdef";
        const auto c = static_cast<unsigned char>(*p++);
        const char escape[6] = {'\\', 'u', '0', '0', lowerHex[c >> 4], lowerHex[c & 0x0F]};
        os_->PutRun(escape, 6);
    }
    is.src_ = p;
    return p != end;
}

// A raw value at once: the document writer's raw values are all ShortTexts.
template <>
inline bool rapidjson::Writer<ostrel::DocumentTextBuffer>::WriteRawValue(const Ch* json, size_t length) {
    Q_ASSERT(length <= ostrel::ShortText::block);
    os_->PutShort(json, length);
    return true;
}

namespace ostrel {
namespace {

using CompactTextWriter = rapidjson::Writer<DocumentTextBuffer>;
using PrettyTextWriter = rapidjson::PrettyWriter<DocumentTextBuffer>;

// The shortest digits that read back as `number` (std::to_chars), laid out as documents have
// always had a real: "240.0", "0.0001", "1e+21", "1.5e-07" (a point and a digit after a whole
// number below 1e16, an exponent of at least two digits outside 1e-5 .. 1e16). Finite numbers
// only; `out` holds at least 32 characters. Answers the length.
std::size_t realText(double number, char* out) {
    char* o = out;
    if (std::signbit(number)) {
        *o++ = '-';
        number = -number;
    }
    if (number == 0) {
        std::memcpy(o, "0.0", 3);
        return std::size_t(o + 3 - out);
    }
    char scientific[32];
    const char* end = std::to_chars(scientific, scientific + sizeof scientific, number, std::chars_format::scientific).ptr;
    const char* e = std::find(static_cast<const char*>(scientific), end, 'e');
    char digits[24];
    int k = 0;
    for (const char* c = scientific; c != e; ++c)
        if (*c != '.') digits[k++] = *c;
    int exponent = 0;
    std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exponent);
    const int n = exponent + 1; // where the point goes, counted from the first digit
    constexpr int maxPoint = std::numeric_limits<double>::digits10;
    const auto put = [&o](const char* text, int count) {
        std::memcpy(o, text, std::size_t(count));
        o += count;
    };
    if (k <= n && n <= maxPoint) {
        put(digits, k);
        o = std::fill_n(o, n - k, '0');
        put(".0", 2);
    } else if (0 < n && n <= maxPoint) {
        put(digits, n);
        *o++ = '.';
        put(digits + n, k - n);
    } else if (-4 < n && n <= 0) {
        put("0.", 2);
        o = std::fill_n(o, -n, '0');
        put(digits, k);
    } else {
        *o++ = digits[0];
        if (k > 1) {
            *o++ = '.';
            put(digits + 1, k - 1);
        }
        const int shown = n - 1;
        put(shown < 0 ? "e-" : "e+", 2);
        const int magnitude = shown < 0 ? -shown : shown;
        if (magnitude < 10) *o++ = '0';
        o = std::to_chars(o, o + 8, magnitude).ptr;
    }
    return std::size_t(o - out);
}

// Writes one document or fragment through RapidJSON's writer W.
template <class W>
class DocumentTextWriter {
public:
    explicit DocumentTextWriter(qsizetype reserve) : m_buffer(reserve), m_writer(m_buffer) {
        if constexpr (std::is_same_v<W, PrettyTextWriter>) m_writer.SetIndent(' ', 2);
    }

    QByteArray take() { return m_buffer.take(); }

    void beginObject() { m_writer.StartObject(); }
    void endObject() { m_writer.EndObject(); }
    void beginArray() { m_writer.StartArray(); }
    void endArray() { m_writer.EndArray(); }
    void key(std::string_view name) { m_writer.Key(name.data(), rapidjson::SizeType(name.size())); }
    // A member name that needs no escape, quoted beforehand.
    void key(const ShortText& quoted) { m_writer.RawValue(quoted.bytes, quoted.size, rapidjson::kStringType); }
    void value(std::string_view text) { m_writer.String(text.data(), rapidjson::SizeType(text.size())); }
    void value(const QString& text) {
        if (text.isEmpty()) value(std::string_view());
        else value(utf8(text));
    }
    void value(const UuidText& id) { m_writer.String(id.data(), rapidjson::SizeType(id.size())); }
    void value(double number) {
        ShortText text;
        text.size = realText(number, text.bytes);
        m_writer.RawValue(text.bytes, text.size, rapidjson::kNumberType);
    }
    void value(std::int64_t number) { m_writer.Int64(number); }
    void value(bool flag) { m_writer.Bool(flag); }
    void null() { m_writer.Null(); }

private:
    // The text's UTF-8: an ASCII text in a buffer kept from one text to the next, any other through
    // QString::toUtf8, whose mending of a lone surrogate ("?") documents have.
    std::string_view utf8(const QString& text) {
        const auto size = std::size_t(text.size());
        if (m_ascii.size() < size) m_ascii.resize(std::max(size, m_ascii.size() * 2));
        char* out = m_ascii.data();
        for (const QChar character : text) {
            const char16_t c = character.unicode();
            if (c >= 0x80) {
                m_wide = text.toUtf8();
                return {m_wide.constData(), std::size_t(m_wide.size())};
            }
            *out++ = char(c);
        }
        return {m_ascii.data(), size};
    }

    DocumentTextBuffer m_buffer;
    W m_writer;
    std::vector<char> m_ascii;
    QByteArray m_wide;
};

template <class W>
void writeValue(DocumentTextWriter<W>& out, const QString& v) { out.value(v); }
template <class W>
void writeValue(DocumentTextWriter<W>& out, const QStringList& v) {
    out.beginArray();
    for (const QString& s : v) out.value(s);
    out.endArray();
}
template <class W>
void writeValue(DocumentTextWriter<W>& out, double v) { out.value(v); }
template <class W>
void writeValue(DocumentTextWriter<W>& out, std::int64_t v) { out.value(v); }
template <class W>
void writeValue(DocumentTextWriter<W>& out, bool v) { out.value(v); }
template <class W, class E>
    requires std::is_enum_v<E>
void writeValue(DocumentTextWriter<W>& out, E v) {
    out.value(enumText(v));
}

// A setting's name, quoted: the names are plain ASCII that needs no escape.
ShortText quotedName(std::string_view name) {
    ShortText quoted;
    Q_ASSERT(name.size() + 2 <= ShortText::block);
    quoted.bytes[0] = '"';
    std::copy(name.begin(), name.end(), quoted.bytes + 1);
    quoted.bytes[name.size() + 1] = '"';
    quoted.size = name.size() + 2;
    return quoted;
}

// A configuration's members in sorted key order: each writes its key and value, or nothing where
// the key is left out (a "none" that is also the kind's default).
template <class W>
using ConfigMemberWriter = std::function<void(DocumentTextWriter<W>&, const WorkflowStepConfig&,
                                              std::optional<WorkflowStepConfig>&)>;
template <class W>
const std::vector<std::pair<std::string_view, ConfigMemberWriter<W>>>& sortedConfigMembers() {
    static const auto members = [] {
        std::vector<std::pair<std::string_view, ConfigMemberWriter<W>>> list;
        WorkflowStepConfig::forEachField([&](const char* key, auto field,
                                             WorkflowNullRule rule = WorkflowNullRule::keepsDefault) {
            list.emplace_back(key, [key = quotedName(key), field, rule](DocumentTextWriter<W>& out, const WorkflowStepConfig& config,
                                                      std::optional<WorkflowStepConfig>& kindDefaults) {
                const auto& value = config.*field;
                if constexpr (requires { value.has_value(); }) {
                    if (value) {
                        out.key(key);
                        writeValue(out, *value);
                    } else if (rule == WorkflowNullRule::meansNone) {
                        if (!kindDefaults) kindDefaults.emplace(config.kind);
                        if ((*kindDefaults).*field) {
                            out.key(key);
                            out.null();
                        }
                    }
                } else {
                    out.key(key);
                    writeValue(out, value);
                }
            });
        });
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        return list;
    }();
    return members;
}

template <class W>
void writeConfig(DocumentTextWriter<W>& out, const WorkflowStepConfig& config) {
    std::optional<WorkflowStepConfig> kindDefaults; // built only when a stored "none" needs it
    out.beginObject();
    for (const auto& [key, write] : sortedConfigMembers<W>()) write(out, config, kindDefaults);
    out.endObject();
}

template <class W>
void writeDocument(DocumentTextWriter<W>& out, const WorkflowDocument& document) {
    // Keys in sorted order, as everywhere: edges, groups, nodes.
    out.beginObject();
    out.key("edges");
    out.beginArray();
    for (const WorkflowEdge& edge : document.edges) {
        out.beginObject();
        out.key("fromHandle");
        out.value(enumText(edge.fromHandle));
        out.key("fromNodeId");
        out.value(uuidText(edge.fromNodeId));
        out.key("id");
        out.value(uuidText(edge.id));
        out.key("toHandle");
        out.value(enumText(edge.toHandle));
        out.key("toNodeId");
        out.value(uuidText(edge.toNodeId));
        out.endObject();
    }
    out.endArray();
    out.key("groups");
    out.beginArray();
    for (const WorkflowGroup& group : document.groups) {
        // Members in text order, so that writing the same group twice gives the same bytes.
        std::vector<UuidText> ids;
        ids.reserve(static_cast<size_t>(group.nodeIds.size()));
        for (const QUuid& id : group.nodeIds) ids.push_back(uuidText(id));
        std::sort(ids.begin(), ids.end());
        out.beginObject();
        out.key("id");
        out.value(uuidText(group.id));
        out.key("label");
        out.value(group.label);
        out.key("nodeIds");
        out.beginArray();
        for (const UuidText& id : ids) out.value(id);
        out.endArray();
        out.endObject();
    }
    out.endArray();
    out.key("nodes");
    out.beginArray();
    for (const WorkflowNode& node : document.nodes) {
        out.beginObject();
        out.key("config");
        writeConfig(out, *node.config);
        out.key("id");
        out.value(uuidText(node.id));
        out.key("position");
        out.beginArray();
        out.value(node.position.x());
        out.value(node.position.y());
        out.endArray();
        out.endObject();
    }
    out.endArray();
    out.endObject();
}

template <class W>
QByteArray writeDocumentText(const WorkflowDocument& document) {
    // A node's settings take a few kilobytes of text; one reservation saves most regrowing.
    DocumentTextWriter<W> out(qsizetype(document.nodes.size()) * 4096 + qsizetype(document.edges.size()) * 320 + 64);
    writeDocument(out, document);
    return out.take();
}

// ---- Reading a document from text ---------------------------------------------------------------

// Reads the parsed text into the model with the rules the header gives: where an object holds a
// key twice the last one counts; a value of the wrong type keeps the default; a damaged node, edge
// or group is left out.

using simdjson::dom::element;
using simdjson::dom::element_type;

bool readValue(element v, QString& out) {
    std::string_view text;
    if (v.get_string().get(text)) return false;
    out = QString::fromUtf8(text.data(), qsizetype(text.size()));
    return true;
}
bool readValue(element v, QStringList& out) {
    simdjson::dom::array array;
    if (v.get_array().get(array)) return false;
    QStringList list;
    list.reserve(qsizetype(array.size()));
    for (const element item : array) {
        QString text;
        if (!readValue(item, text)) return false; // one bad element spoils the whole list
        list.append(std::move(text));
    }
    out = std::move(list);
    return true;
}
bool readValue(element v, bool& out) { return !v.get_bool().get(out); }
bool readValue(element v, double& out) {
    double number = 0;
    if (v.get_double().get(number) || !std::isfinite(number)) return false;
    out = number;
    return true;
}
bool readValue(element v, std::int64_t& out) {
    switch (v.type()) {
    case element_type::INT64: return !v.get_int64().get(out);
    case element_type::DOUBLE: {
        double number = 0;
        return !v.get_double().get(number) && wholeNumber(number, out);
    }
    default: return false; // beyond int64's range (UINT64), or not a number
    }
}
template <class E>
    requires std::is_enum_v<E>
bool readValue(element v, E& out) {
    std::string_view text;
    if (v.get_string().get(text)) return false;
    const auto value = enumFromText(text, static_cast<E*>(nullptr));
    if (!value) return false;
    out = *value;
    return true;
}
template <class T>
bool readValue(element v, std::optional<T>& out) {
    T value{};
    if (!readValue(v, value)) return false;
    out = std::move(value);
    return true;
}

std::optional<QUuid> readUuid(element v) {
    std::string_view text;
    if (v.get_string().get(text)) return std::nullopt;
    return parseUuid(qsizetype(text.size()), [text](int i) {
        return static_cast<char16_t>(static_cast<unsigned char>(text[std::size_t(i)]));
    });
}

// The settings of a configuration, found by key. Each reads its member into the configuration and
// answers whether the member gives the field a value of its own; otherwise the kind's default
// stands, which `restore` puts back when an earlier member of the same key had given one.
struct ConfigFieldReader {
    std::string_view key;
    std::function<bool(element, WorkflowStepConfig&)> read;
    std::function<void(WorkflowStepConfig& to, const WorkflowStepConfig& defaults)> restore;
};
struct ConfigFieldTable {
    // Whether two keys are the same. Most keys are 8 to 24 characters long, compared as three
    // words that together cover them, without branching on the length: a call to memcmp for each
    // member of each node cost more than the rest of finding the member's field.
    static bool sameKey(std::string_view a, std::string_view b) {
        const std::size_t n = a.size();
        if (n != b.size()) return false;
        if (n < 8 || n > 24) return a == b;
        const std::size_t middle = std::min<std::size_t>(8, n - 8);
        const auto word = [](const char* at) {
            std::uint64_t w;
            std::memcpy(&w, at, sizeof w);
            return w;
        };
        return ((word(a.data()) ^ word(b.data())) | (word(a.data() + middle) ^ word(b.data() + middle)) |
                (word(a.data() + n - 8) ^ word(b.data() + n - 8))) == 0;
    }

    std::vector<ConfigFieldReader> fields; // in sorted key order, as documents are written
    std::unordered_map<std::string_view, std::size_t> byKey;

    // The index of `key`'s field, trying first the one after the field found last (`next`).
    std::optional<std::size_t> find(std::string_view key, std::size_t& next) const {
        if (next < fields.size() && sameKey(fields[next].key, key)) return next++;
        // A field whose key was left out (a "none" that is also its kind's default) skips one.
        if (next + 1 < fields.size() && sameKey(fields[next + 1].key, key)) {
            next += 2;
            return next - 1;
        }
        const auto it = byKey.find(key);
        if (it == byKey.end()) return std::nullopt;
        next = it->second + 1;
        return it->second;
    }
};
constexpr std::size_t maxConfigFields = 512;

const ConfigFieldTable& configFieldTable() {
    static const ConfigFieldTable table = [] {
        ConfigFieldTable t;
        WorkflowStepConfig::forEachField([&](const char* key, auto field,
                                             WorkflowNullRule rule = WorkflowNullRule::keepsDefault) {
            if (std::string_view(key) == "kind") return; // read first of all, below
            ConfigFieldReader reader;
            reader.key = key;
            // By copy and unnamed: `rule` is read only for the fields that can be none, and a
            // capture the compiler finds unused for the other fields would be warned of.
            reader.read = [=](element v, WorkflowStepConfig& into) {
                if (v.is_null()) {
                    if constexpr (requires { (into.*field).reset(); }) {
                        if (rule == WorkflowNullRule::meansNone) {
                            (into.*field).reset();
                            return true;
                        }
                    }
                    return false;
                }
                return readValue(v, into.*field);
            };
            reader.restore = [field](WorkflowStepConfig& to, const WorkflowStepConfig& defaults) { to.*field = defaults.*field; };
            t.fields.push_back(std::move(reader));
        });
        std::sort(t.fields.begin(), t.fields.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
        for (std::size_t i = 0; i < t.fields.size(); ++i) t.byKey.emplace(t.fields[i].key, i);
        Q_ASSERT(t.fields.size() <= maxConfigFields);
        return t;
    }();
    return table;
}

// The members of an object as found, kept for a second look without walking the parsed text again.
using ObjectMembers = std::vector<std::pair<std::string_view, element>>;

// A node configuration's kind: the last "kind" given, wherever it stands; nothing when the
// configuration lacks a kind it can name, which leaves the node out. Its other members go into
// `settings` when asked for.
std::optional<WorkflowStepKind> readKind(simdjson::dom::object config, ObjectMembers* settings) {
    if (settings) settings->clear();
    std::optional<std::string_view> kindText;
    for (auto it = config.begin(); it != config.end(); ++it) {
        const std::string_view key = it.key();
        if (key != "kind") {
            if (settings) settings->emplace_back(key, it.value());
            continue;
        }
        std::string_view text;
        if (it.value().get_string().get(text)) kindText.reset();
        else kindText = text;
    }
    if (!kindText) return std::nullopt;
    return fromRawUtf8<WorkflowStepKind>(*kindText);
}

// Each kind's defaults, made once for a read: a node's record starts as a copy of its kind's,
// which costs less than making the defaults afresh and moving them into the node.
class KindDefaults {
public:
    const SharedStepConfig& of(WorkflowStepKind kind) {
        auto& defaults = m_byKind[static_cast<std::size_t>(kind)];
        if (!defaults) defaults.emplace(WorkflowStepConfig(kind));
        return *defaults;
    }

private:
    std::array<std::optional<SharedStepConfig>, allCases<WorkflowStepKind>().size()> m_byKind;
};

// The settings into `config`, which holds `defaults`.
void readSettings(const ObjectMembers& settings, const WorkflowStepConfig& defaults, WorkflowStepConfig& config) {
    const ConfigFieldTable& table = configFieldTable();
    std::bitset<maxConfigFields> given;
    std::size_t next = 0;
    for (const auto& [key, value] : settings) {
        const auto i = table.find(key, next);
        if (!i) continue; // a key of no field
        if (table.fields[*i].read(value, config)) {
            given[*i] = true;
        } else if (given[*i]) {
            // The last of a key counts: one that gives no value brings the default back.
            table.fields[*i].restore(config, defaults);
            given[*i] = false;
        }
    }
}

template <bool withSettings>
using NodeRead = std::conditional_t<withSettings, WorkflowNode, WorkflowOutline::Node>;

// Appends the node, or nothing when it is damaged. The node is made in its place in the list and
// its settings read there, as a node's settings are a large record.
template <bool withSettings>
void readNode(element v, QList<NodeRead<withSettings>>& nodes, ObjectMembers& settings, KindDefaults& defaults) {
    simdjson::dom::object object;
    if (v.get_object().get(object)) return;
    std::optional<element> idValue, positionValue, configValue;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string_view key = it.key();
        if (key == "id") idValue = it.value();
        else if (key == "position") positionValue = it.value();
        else if (key == "config") configValue = it.value();
    }
    if (!idValue || !positionValue || !configValue) return;
    const std::optional<QUuid> id = readUuid(*idValue);
    if (!id) return;
    simdjson::dom::array position;
    double xy[2] = {0, 0};
    if (positionValue->get_array().get(position) || position.size() != 2) return;
    int count = 0;
    for (const element number : position)
        if (!readValue(number, xy[count++])) return;
    simdjson::dom::object config;
    if (configValue->get_object().get(config)) return;
    const auto kind = readKind(config, withSettings ? &settings : nullptr);
    if (!kind) return;
    if constexpr (withSettings) {
        const SharedStepConfig& kindDefaults = defaults.of(*kind);
        nodes.append(WorkflowNode{*id, QPointF(xy[0], xy[1]), kindDefaults});
        // edit() gives the node a record of its own, copied from its kind's defaults.
        readSettings(settings, *kindDefaults, nodes.last().config.edit());
    } else {
        nodes.append(WorkflowOutline::Node{*id, QPointF(xy[0], xy[1]), *kind});
    }
}

std::optional<WorkflowEdge> readEdge(element v) {
    simdjson::dom::object object;
    if (v.get_object().get(object)) return std::nullopt;
    std::optional<QUuid> id, from, to;
    std::optional<HandlePosition> fromHandle, toHandle;
    const auto handle = [](element value) -> std::optional<HandlePosition> {
        std::string_view text;
        if (value.get_string().get(text)) return std::nullopt;
        return fromRawUtf8<HandlePosition>(text);
    };
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string_view key = it.key();
        if (key == "id") id = readUuid(it.value());
        else if (key == "fromNodeId") from = readUuid(it.value());
        else if (key == "toNodeId") to = readUuid(it.value());
        else if (key == "fromHandle") fromHandle = handle(it.value());
        else if (key == "toHandle") toHandle = handle(it.value());
    }
    if (!id || !from || !fromHandle || !to || !toHandle) return std::nullopt;
    return WorkflowEdge{*id, *from, *fromHandle, *to, *toHandle};
}

// A group, or nothing when the element is not an object (which drops every group).
std::optional<WorkflowGroup> readGroup(element v) {
    simdjson::dom::object object;
    if (v.get_object().get(object)) return std::nullopt;
    std::optional<QUuid> id;
    QSet<QUuid> members;
    QString label;
    for (const auto [key, value] : object) {
        if (key == "id") {
            id = readUuid(value);
        } else if (key == "nodeIds") {
            members.clear();
            simdjson::dom::array list;
            if (value.get_array().get(list)) continue;
            for (const element item : list) {
                const auto member = readUuid(item);
                if (!member) { // one malformed id leaves the group without members
                    members.clear();
                    break;
                }
                members.insert(*member);
            }
        } else if (key == "label") {
            label.clear();
            readValue(value, label);
        }
    }
    return WorkflowGroup{id.value_or(QUuid::createUuid()), std::move(members), std::move(label)};
}

// The text with each whole number too wide for 64 bits written as a real ("…0" as "…0.0"): the
// same number, which every JSON reader holds as a real. Nothing when it holds none.
std::optional<std::string> wideWholeNumbersAsReals(std::string_view text) {
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const auto inNumber = [&](char c) { return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; };
    std::string out;
    std::size_t copied = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; i += text[i] == '\\' ? 2 : 1) {}
            ++i;
            continue;
        }
        if (!inNumber(c)) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < text.size() && inNumber(text[i])) ++i;
        const std::string_view number = text.substr(start, i - start);
        const bool negative = number.front() == '-';
        const std::string_view digits = number.substr(negative ? 1 : 0);
        if (digits.empty() || digits.front() == '0' || !std::all_of(digits.begin(), digits.end(), isDigit)) continue;
        std::int64_t integer = 0;
        std::uint64_t whole = 0;
        const auto parsed = negative ? std::from_chars(number.data(), number.data() + number.size(), integer)
                                     : std::from_chars(number.data(), number.data() + number.size(), whole);
        if (parsed.ec != std::errc::result_out_of_range) continue;
        out.append(text.substr(copied, i - copied));
        out.append(".0");
        copied = i;
    }
    if (copied == 0) return std::nullopt;
    out.append(text.substr(copied));
    return out;
}

// Parses the whole text as JSON into `parser`'s document; false when it is not JSON.
bool parseText(simdjson::dom::parser& parser, const QByteArray& bytes, element& root) {
    const char* data = bytes.constData();
    std::size_t size = std::size_t(bytes.size());
    if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
        data += 3;
        size -= 3;
    }
    // simdjson reads a little past the end: in place when the array has the room, else a copy.
    bool padded = std::size_t(bytes.capacity() - bytes.size()) >= simdjson::SIMDJSON_PADDING;
    std::string rewritten;
    bool deepened = false, cut = false, widened = false;
    while (true) {
        const simdjson::error_code error = parser.parse(data, size, !padded).get(root);
        if (!error) return true;
        if (error == simdjson::DEPTH_ERROR && !deepened) {
            deepened = true;
            // No text nests deeper than it has characters.
            if (parser.allocate(size, size + 1)) return false;
            continue;
        }
        if (!cut) {
            cut = true;
            if (const void* zero = std::memchr(data, 0, size)) {
                size = std::size_t(static_cast<const char*>(zero) - data);
                continue;
            }
        }
        if (error == simdjson::NUMBER_ERROR && !widened) {
            widened = true;
            if (auto text = wideWholeNumbersAsReals(std::string_view(data, size))) {
                rewritten = std::move(*text);
                data = rewritten.data();
                size = rewritten.size();
                padded = false;
                continue;
            }
        }
        return false;
    }
}

// The error of a text that is not JSON, with what is wrong and where when RapidJSON's reader (as
// the storage area's records use it) finds it too; simdjson's parser tells neither.
Error notJsonError(const QByteArray& text) {
    Error error = toError(WorkflowJsonError::invalidJson);
    rapidjson::BaseReaderHandler<> nothingKept;
    if (const auto why = parseJsonEvents(QByteArrayView(text), nothingKept)) error.message += u' ' + *why;
    return error;
}

// Documents up to this size keep their parser's buffers for the thread's next read; a larger one
// gives them back once read, so that one huge file does not hold its memory for the thread's life.
constexpr std::size_t kLargestKeptParse = std::size_t(64) << 20;

// The thread's parser, kept from read to read: a thread that reads again (opening, the listing,
// autosave reading back) finds the buffers it filled before instead of new ones, whose first touch
// of each page costs more than the parse itself for a large document. A read nested in another on
// the same thread (none is) would get a parser of its own.
class KeptParser {
public:
    KeptParser() : m_nested(inUse()) {
        if (!m_nested) m_parser = std::exchange(kept(), nullptr);
        if (!m_parser) m_parser = std::make_unique<simdjson::dom::parser>();
        if (!m_nested) inUse() = true;
    }
    ~KeptParser() {
        if (m_nested) return;
        inUse() = false;
        // One that went deeper than the default, or past the size kept, starts afresh next time.
        if (m_parser->capacity() <= kLargestKeptParse && m_parser->max_depth() <= simdjson::DEFAULT_MAX_DEPTH)
            kept() = std::move(m_parser);
    }
    KeptParser(const KeptParser&) = delete;
    KeptParser& operator=(const KeptParser&) = delete;
    simdjson::dom::parser& operator*() { return *m_parser; }

private:
    static std::unique_ptr<simdjson::dom::parser>& kept() {
        thread_local std::unique_ptr<simdjson::dom::parser> parser;
        return parser;
    }
    static bool& inUse() {
        thread_local bool reading = false;
        return reading;
    }
    bool m_nested;
    std::unique_ptr<simdjson::dom::parser> m_parser;
};

// The document, or with no settings its outline (groups are left unread).
template <bool withSettings>
rx::Result<std::conditional_t<withSettings, WorkflowDocument, WorkflowOutline>> readDocumentText(const QByteArray& text,
                                                                                                 WorkflowReadLosses* losses = nullptr) {
    WorkflowReadLosses lost;
    // A list that is there but is no list loses what it held: at least one item.
    auto countList = [](const std::optional<element>& value, simdjson::dom::array& list) -> qsizetype {
        if (!value) return 0;
        if (value->get_array().get(list)) return value->is_null() ? 0 : 1;
        return qsizetype(list.size());
    };
    KeptParser kept;
    simdjson::dom::parser& parser = *kept;
    element root;
    if (!parseText(parser, text, root)) return notJsonError(text);
    simdjson::dom::object object;
    if (root.get_object().get(object)) return toError(WorkflowJsonError::notAnObject);

    // As the last of a key given twice counts, each list is read once all keys are seen.
    std::optional<element> nodesValue, edgesValue, groupsValue;
    for (const auto [key, value] : object) {
        if (key == "nodes") nodesValue = value;
        else if (key == "edges") edgesValue = value;
        else if (key == "groups") groupsValue = value;
    }

    std::conditional_t<withSettings, WorkflowDocument, WorkflowOutline> document;
    simdjson::dom::array list;
    lost.nodes = countList(nodesValue, list);
    if (nodesValue && !nodesValue->get_array().get(list)) {
        document.nodes.reserve(qsizetype(list.size()));
        ObjectMembers settings;
        KindDefaults defaults;
        for (const element item : list) readNode<withSettings>(item, document.nodes, settings, defaults);
    }
    lost.nodes -= document.nodes.size();
    QSet<QUuid> nodeIds;
    nodeIds.reserve(document.nodes.size());
    for (const auto& node : document.nodes) nodeIds.insert(node.id);

    lost.edges = countList(edgesValue, list);
    if (edgesValue && !edgesValue->get_array().get(list)) {
        document.edges.reserve(qsizetype(list.size()));
        for (const element item : list) {
            auto edge = readEdge(item);
            if (!edge || !nodeIds.contains(edge->fromNodeId) || !nodeIds.contains(edge->toNodeId)) continue;
            if constexpr (withSettings) document.edges.append(std::move(*edge));
            else document.edges.append(WorkflowOutline::Edge{edge->fromNodeId, edge->toNodeId});
        }
    }

    lost.edges -= document.edges.size();

    if constexpr (withSettings) {
        // Groups are read as a whole: one element that is not a group drops them all.
        lost.groups = countList(groupsValue, list);
        auto done = [&] {
            lost.groups -= document.groups.size();
            if (losses) *losses = lost;
            return document;
        };
        if (!groupsValue || groupsValue->get_array().get(list)) return done();
        QList<WorkflowGroup> groups;
        for (const element item : list) {
            auto group = readGroup(item);
            if (!group) return done();
            groups.append(std::move(*group));
        }
        for (auto& group : groups) {
            const qsizetype named = group.nodeIds.size();
            group.nodeIds.intersect(nodeIds);
            if (group.nodeIds.size() >= 2) document.groups.append(std::move(group));
            // A group of fewer than two nodes is none; only one that lost nodes here is lost.
            else if (named < 2 || lost.nodes == 0) --lost.groups;
        }
        return done();
    } else {
        if (losses) *losses = lost;
        return document;
    }
}

} // namespace

Error toError(WorkflowJsonError error) {
    QString message;
    switch (error) {
    case WorkflowJsonError::invalidJson:
        message = QStringLiteral("The workflow could not be read because it is not valid JSON.");
        break;
    case WorkflowJsonError::notAnObject:
        message = QStringLiteral("The workflow could not be read because it is not a JSON object.");
        break;
    case WorkflowJsonError::missingKind:
        message = QStringLiteral("A step could not be read because its kind is missing.");
        break;
    case WorkflowJsonError::unknownKind:
        message = QStringLiteral("A step could not be read because its kind is unknown.");
        break;
    case WorkflowJsonError::malformedNode:
        message = QStringLiteral("A node could not be read because its id, position or settings are damaged.");
        break;
    case WorkflowJsonError::malformedEdge:
        message = QStringLiteral("A connection could not be read because its ends are damaged.");
        break;
    case WorkflowJsonError::unwritableNumber:
        message = QStringLiteral("The workflow could not be written because a number in it is not finite.");
        break;
    }
    return Error{workflowJsonErrorDomain, static_cast<int>(error), message};
}

QString workflowUuidText(const QUuid& id) {
    const UuidText text = uuidText(id);
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

std::optional<QUuid> parseWorkflowUuid(QStringView text) {
    return parseUuid(text.size(), [text](int i) { return text[i].unicode(); });
}

rx::Result<QByteArray> encodeWorkflowDocument(const WorkflowDocument& document,
                                              WorkflowJsonLayout layout) {
    if (!allNumbersFinite(document)) return toError(WorkflowJsonError::unwritableNumber);
    if (layout == WorkflowJsonLayout::pretty) return writeDocumentText<PrettyTextWriter>(document);
    return writeDocumentText<CompactTextWriter>(document);
}

rx::Result<WorkflowDocument> decodeWorkflowDocument(const QByteArray& text, WorkflowReadLosses* losses) {
    return readDocumentText<true>(text, losses);
}

QString WorkflowReadLosses::description() const {
    QStringList parts;
    auto count = [&](qsizetype n, const char* one, const char* many) {
        if (n > 0) parts += n == 1 ? QStringLiteral("1 %1").arg(QLatin1String(one)) : QStringLiteral("%1 %2").arg(n).arg(QLatin1String(many));
    };
    count(nodes, "node", "nodes");
    count(edges, "connection", "connections");
    count(groups, "group", "groups");
    if (parts.size() > 1) {
        const QString last = parts.takeLast();
        return parts.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
    }
    return parts.value(0);
}

rx::Result<WorkflowOutline> decodeWorkflowOutline(const QByteArray& text) {
    return readDocumentText<false>(text);
}

} // namespace ostrel
