#include "workflow/model/WorkflowJson.h"

#include "workflow/model/JsonTextReader.h"

#include <nlohmann/json.hpp>

#include <QHash>

#include <algorithm>
#include <bitset>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <unordered_map>

namespace ostrel {

using Json = nlohmann::json;

namespace {

// ---- UUID text --------------------------------------------------------------------------------

constexpr char upperHex[] = "0123456789ABCDEF";
constexpr int uuidHyphens[] = {8, 13, 18, 23};

std::string uuidUtf8(const QUuid& id) {
    const QByteArray bytes = id.toRfc4122();
    std::string text;
    text.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        const auto b = static_cast<unsigned char>(bytes[i]);
        text.push_back(upperHex[b >> 4]);
        text.push_back(upperHex[b & 0x0F]);
    }
    return text;
}

int hexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

template <class CharAt>
std::optional<QUuid> parseUuid(qsizetype size, CharAt charAt) {
    if (size != 36) return std::nullopt;
    QByteArray bytes(16, Qt::Uninitialized);
    int out = 0;
    int high = -1;
    for (int i = 0; i < 36; ++i) {
        const char16_t c = charAt(i);
        if (i == uuidHyphens[0] || i == uuidHyphens[1] || i == uuidHyphens[2]
            || i == uuidHyphens[3]) {
            if (c != u'-') return std::nullopt;
            continue;
        }
        const int v = hexDigit(c);
        if (v < 0) return std::nullopt;
        if (high < 0) {
            high = v;
        } else {
            bytes[out++] = static_cast<char>((high << 4) | v);
            high = -1;
        }
    }
    return QUuid::fromRfc4122(bytes);
}

// ---- Field values -----------------------------------------------------------------------------

std::string utf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

template <RawTextEnum E>
std::string enumText(E value) {
    return std::string(rawText(value));
}
std::string enumText(BLEValueFormat value) {
    return utf8(toRaw(value));
}
std::string enumText(BLEEndian value) {
    return utf8(toRaw(value));
}

template <RawTextEnum E>
std::optional<E> enumFromText(const std::string& text, E*) {
    return fromRawUtf8<E>(text);
}
std::optional<BLEValueFormat> enumFromText(const std::string& text, BLEValueFormat*) {
    return bleValueFormatFromRaw(fromUtf8(text));
}
std::optional<BLEEndian> enumFromText(const std::string& text, BLEEndian*) {
    return bleEndianFromRaw(fromUtf8(text));
}

// A whole number written with a fraction part ("2.0") is still that integer.
bool wholeNumber(double v, std::int64_t& out) {
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (!std::isfinite(v) || v != std::trunc(v) || v < -limit || v >= limit) return false;
    out = static_cast<std::int64_t>(v);
    return true;
}

// ---- Non-finite check before writing ----------------------------------------------------------

bool allNumbersFinite(const Json& value) {
    switch (value.type()) {
    case Json::value_t::number_float: return std::isfinite(value.get<double>());
    case Json::value_t::object:
        for (const auto& [key, element] : value.get_ref<const Json::object_t&>())
            if (!allNumbersFinite(element)) return false;
        return true;
    case Json::value_t::array:
        for (const Json& element : value.get_ref<const Json::array_t&>())
            if (!allNumbersFinite(element)) return false;
        return true;
    default: return true;
    }
}

template <class T>
bool isFinite(const T& value) {
    if constexpr (std::is_same_v<T, double>) return std::isfinite(value);
    else if constexpr (std::is_same_v<T, std::optional<double>>) return !value || std::isfinite(*value);
    else return true;
}

// The same check as allNumbersFinite, on the model: cheaper than walking the written tree.
bool allNumbersFinite(const WorkflowDocument& document) {
    for (const WorkflowNode& node : document.nodes) {
        if (!std::isfinite(node.position.x()) || !std::isfinite(node.position.y())) return false;
        bool finite = true;
        WorkflowStepConfig::forEachField([&](const char*, auto field, WorkflowNullRule = {}) {
            finite = finite && isFinite(node.config.*field);
        });
        if (!finite) return false;
    }
    return true;
}

rx::Result<QByteArray> dumpJson(const Json& value, WorkflowJsonLayout layout) {
    std::string text;
    try {
        text = value.dump(layout == WorkflowJsonLayout::pretty ? 2 : -1);
    } catch (const Json::exception& e) {
        return Error{workflowJsonErrorDomain, static_cast<int>(WorkflowJsonError::invalidJson),
                     QString::fromUtf8(e.what())};
    }
    return QByteArray::fromStdString(text);
}

// ---- Writing a document as text ---------------------------------------------------------------

// Writes JSON text straight from the model, without building a tree first, in the bytes that the
// JSON library's dump gives for the same document built as its tree: keys sorted, two-space
// indentation for files, the same string escapes, reals laid out as the library lays them out.
// A real's digits are the shortest that read back as it; the library's are too but for about one
// real in a thousand, which it writes a digit longer. Files written before and after read and
// compare the same.
class DocumentTextWriter {
public:
    explicit DocumentTextWriter(WorkflowJsonLayout layout) : m_pretty(layout == WorkflowJsonLayout::pretty) {}

    QByteArray take() { return std::move(m_out); }
    void reserve(qsizetype bytes) { m_out.reserve(bytes); }

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }
    // A member's key; its value follows.
    void key(std::string_view name) {
        element();
        quoted(name);
        if (m_pretty) m_out.append(": ", 2);
        else m_out.append(':');
        m_keyWritten = true;
    }
    void value(std::string_view text) {
        element();
        quoted(text);
    }
    void value(const QString& text) {
        element();
        m_out.append('"');
        bool ascii = true;
        for (QChar c : text) {
            if (c.unicode() >= 0x80) {
                ascii = false;
                break;
            }
        }
        if (ascii) {
            for (QChar c : text) escapedByte(char(c.unicode()));
        } else {
            const QByteArray bytes = text.toUtf8();
            for (char c : bytes) escapedByte(c);
        }
        m_out.append('"');
    }
    // The shortest digits that read back as `number` (std::to_chars), laid out as the library lays
    // out a real: "240.0", "0.0001", "1e+21", "1.5e-07" (a point and a digit after a whole number
    // below 1e16, an exponent of at least two digits outside 1e-5 .. 1e16). Finite numbers only.
    void value(double number) {
        element();
        if (std::signbit(number)) {
            m_out.append('-');
            number = -number;
        }
        if (number == 0) {
            m_out.append("0.0", 3);
            return;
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
        if (k <= n && n <= maxPoint) {
            m_out.append(digits, k);
            m_out.append(qsizetype(n - k), '0');
            m_out.append(".0", 2);
        } else if (0 < n && n <= maxPoint) {
            m_out.append(digits, n);
            m_out.append('.');
            m_out.append(digits + n, k - n);
        } else if (-4 < n && n <= 0) {
            m_out.append("0.", 2);
            m_out.append(qsizetype(-n), '0');
            m_out.append(digits, k);
        } else {
            m_out.append(digits[0]);
            if (k > 1) {
                m_out.append('.');
                m_out.append(digits + 1, k - 1);
            }
            const int shown = n - 1;
            m_out.append(shown < 0 ? "e-" : "e+", 2);
            char power[8];
            const int magnitude = shown < 0 ? -shown : shown;
            const char* powerEnd = std::to_chars(power, power + sizeof power, magnitude).ptr;
            if (magnitude < 10) m_out.append('0');
            m_out.append(power, powerEnd - power);
        }
    }
    void value(std::int64_t number) {
        element();
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
        m_out.append(buffer, result.ptr - buffer);
    }
    void value(bool flag) {
        element();
        if (flag) m_out.append("true", 4);
        else m_out.append("false", 5);
    }
    void null() {
        element();
        m_out.append("null", 4);
    }

private:
    // Before a value: the separator and indentation, unless the value follows its key.
    void element() {
        if (m_keyWritten) {
            m_keyWritten = false;
            return;
        }
        if (m_depth == 0) return;
        if (!m_empty) m_out.append(',');
        m_empty = false;
        if (m_pretty) {
            m_out.append('\n');
            m_out.append(qsizetype(m_depth) * 2, ' ');
        }
    }
    void open(char bracket) {
        element();
        m_out.append(bracket);
        ++m_depth;
        m_empty = true;
    }
    void close(char bracket) {
        --m_depth;
        if (!m_empty && m_pretty) {
            m_out.append('\n');
            m_out.append(qsizetype(m_depth) * 2, ' ');
        }
        m_out.append(bracket);
        m_empty = false;
    }
    void quoted(std::string_view text) {
        m_out.append('"');
        for (char c : text) escapedByte(c);
        m_out.append('"');
    }
    void escapedByte(char c) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && c != '"' && c != '\\') {
            m_out.append(c);
            return;
        }
        switch (c) {
        case '\b': m_out.append("\\b", 2); return;
        case '\t': m_out.append("\\t", 2); return;
        case '\n': m_out.append("\\n", 2); return;
        case '\f': m_out.append("\\f", 2); return;
        case '\r': m_out.append("\\r", 2); return;
        case '"': m_out.append("\\\"", 2); return;
        case '\\': m_out.append("\\\\", 2); return;
        default: {
            static constexpr char lowerHex[] = "0123456789abcdef";
            const char escape[6] = {'\\', 'u', '0', '0', lowerHex[u >> 4], lowerHex[u & 0x0F]};
            m_out.append(escape, 6);
        }
        }
    }

    QByteArray m_out;
    bool m_pretty;
    int m_depth = 0;
    bool m_empty = true;
    bool m_keyWritten = false;
};

void writeValue(DocumentTextWriter& out, const QString& v) { out.value(v); }
void writeValue(DocumentTextWriter& out, const QStringList& v) {
    out.beginArray();
    for (const QString& s : v) out.value(s);
    out.endArray();
}
void writeValue(DocumentTextWriter& out, double v) { out.value(v); }
void writeValue(DocumentTextWriter& out, std::int64_t v) { out.value(v); }
void writeValue(DocumentTextWriter& out, bool v) { out.value(v); }
template <class E>
    requires std::is_enum_v<E>
void writeValue(DocumentTextWriter& out, E v) {
    out.value(std::string_view(enumText(v)));
}

// A configuration's members in the order the library's tree sorts its keys: each writes its key
// and value, or nothing where the key is left out (a "none" that is also the kind's default).
using ConfigMemberWriter = std::function<void(DocumentTextWriter&, const WorkflowStepConfig&,
                                              std::optional<WorkflowStepConfig>&)>;
const std::vector<std::pair<std::string, ConfigMemberWriter>>& sortedConfigMembers() {
    static const auto members = [] {
        std::vector<std::pair<std::string, ConfigMemberWriter>> list;
        WorkflowStepConfig::forEachField([&](const char* key, auto field,
                                             WorkflowNullRule rule = WorkflowNullRule::keepsDefault) {
            list.emplace_back(key, [key, field, rule](DocumentTextWriter& out, const WorkflowStepConfig& config,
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

void writeConfig(DocumentTextWriter& out, const WorkflowStepConfig& config) {
    std::optional<WorkflowStepConfig> kindDefaults; // built only when a stored "none" needs it
    out.beginObject();
    for (const auto& [key, write] : sortedConfigMembers()) write(out, config, kindDefaults);
    out.endObject();
}

void writeUuid(DocumentTextWriter& out, const QUuid& id) { out.value(std::string_view(uuidUtf8(id))); }

void writeDocument(DocumentTextWriter& out, const WorkflowDocument& document) {
    // Keys in sorted order, as everywhere: edges, groups, nodes.
    out.beginObject();
    out.key("edges");
    out.beginArray();
    for (const WorkflowEdge& edge : document.edges) {
        out.beginObject();
        out.key("fromHandle");
        out.value(std::string_view(enumText(edge.fromHandle)));
        out.key("fromNodeId");
        writeUuid(out, edge.fromNodeId);
        out.key("id");
        writeUuid(out, edge.id);
        out.key("toHandle");
        out.value(std::string_view(enumText(edge.toHandle)));
        out.key("toNodeId");
        writeUuid(out, edge.toNodeId);
        out.endObject();
    }
    out.endArray();
    out.key("groups");
    out.beginArray();
    for (const WorkflowGroup& group : document.groups) {
        // Members in text order, so that writing the same group twice gives the same bytes.
        std::vector<std::string> ids;
        ids.reserve(static_cast<size_t>(group.nodeIds.size()));
        for (const QUuid& id : group.nodeIds) ids.push_back(uuidUtf8(id));
        std::sort(ids.begin(), ids.end());
        out.beginObject();
        out.key("id");
        writeUuid(out, group.id);
        out.key("label");
        out.value(group.label);
        out.key("nodeIds");
        out.beginArray();
        for (const std::string& id : ids) out.value(std::string_view(id));
        out.endArray();
        out.endObject();
    }
    out.endArray();
    out.key("nodes");
    out.beginArray();
    for (const WorkflowNode& node : document.nodes) {
        out.beginObject();
        out.key("config");
        writeConfig(out, node.config);
        out.key("id");
        writeUuid(out, node.id);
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

// ---- Reading a document from text ---------------------------------------------------------------

// Reads the text straight into the model with the rules the header gives, as the library reads a
// tree: where an object holds a key twice the last one counts; a value of the wrong type keeps the
// default; a damaged node, edge or group is left out.

bool readText(JsonTextReader& in, QString& out) { return in.readString(out); }
bool readText(JsonTextReader& in, QStringList& out) {
    if (!in.beginArray()) {
        in.skipValue();
        return false;
    }
    QStringList list;
    bool allStrings = true;
    while (in.nextElement()) {
        if (!allStrings) {
            in.skipValue();
            continue;
        }
        QString element;
        if (in.readString(element)) list.append(std::move(element));
        else allStrings = false; // one bad element spoils the whole list
    }
    if (!allStrings || in.failed()) return false;
    out = std::move(list);
    return true;
}
bool readText(JsonTextReader& in, bool& out) { return in.readBool(out); }
bool readText(JsonTextReader& in, double& out) {
    JsonTextReader::Number number;
    if (!in.readNumber(number)) return false;
    const double v = number.toDouble();
    if (!std::isfinite(v)) return false;
    out = v;
    return true;
}
bool readText(JsonTextReader& in, std::int64_t& out) {
    JsonTextReader::Number number;
    if (!in.readNumber(number)) return false;
    switch (number.type) {
    case JsonTextReader::NumberType::unsigned_:
        if (number.unsigned_ > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
        out = static_cast<std::int64_t>(number.unsigned_);
        return true;
    case JsonTextReader::NumberType::integer: out = number.integer; return true;
    case JsonTextReader::NumberType::real: return wholeNumber(number.real, out);
    }
    return false;
}
template <class E>
    requires std::is_enum_v<E>
bool readText(JsonTextReader& in, E& out) {
    std::string text;
    if (!in.readString(text)) return false;
    const auto value = enumFromText(text, static_cast<E*>(nullptr));
    if (!value) return false;
    out = *value;
    return true;
}
template <class T>
bool readText(JsonTextReader& in, std::optional<T>& out) {
    T value{};
    if (!readText(in, value)) return false;
    out = std::move(value);
    return true;
}

std::optional<QUuid> readUuidText(JsonTextReader& in) {
    std::string text;
    if (!in.readString(text)) return std::nullopt;
    return parseUuid(static_cast<qsizetype>(text.size()), [&text](int i) {
        return static_cast<char16_t>(static_cast<unsigned char>(text[static_cast<size_t>(i)]));
    });
}

// The settings of a configuration, found by key. Each reads its member into a scratch
// configuration and answers whether the member gives the field a value of its own (otherwise the
// kind's default stands); the reader then moves the fields that have one into the configuration
// of the right kind, which is known only once "kind" has been read, wherever it stands.
struct ConfigFieldReader {
    std::function<bool(JsonTextReader&, WorkflowStepConfig&)> read;
    std::function<void(WorkflowStepConfig& to, WorkflowStepConfig& from)> take;
};
struct ConfigFieldTable {
    std::vector<ConfigFieldReader> fields;
    std::unordered_map<std::string_view, std::size_t> byKey;
};
constexpr std::size_t maxConfigFields = 512;

const ConfigFieldTable& configFieldTable() {
    static const ConfigFieldTable table = [] {
        ConfigFieldTable t;
        WorkflowStepConfig::forEachField([&](const char* key, auto field,
                                             WorkflowNullRule rule = WorkflowNullRule::keepsDefault) {
            if (std::string_view(key) == "kind") return; // read first of all, below
            ConfigFieldReader reader;
            reader.read = [field, rule](JsonTextReader& in, WorkflowStepConfig& into) {
                if (in.peek() == JsonTextReader::Type::null) {
                    in.readNull();
                    if constexpr (requires { (into.*field).reset(); }) {
                        if (rule == WorkflowNullRule::meansNone) {
                            (into.*field).reset();
                            return true;
                        }
                    }
                    return false;
                }
                return readText(in, into.*field);
            };
            reader.take = [field](WorkflowStepConfig& to, WorkflowStepConfig& from) { to.*field = std::move(from.*field); };
            t.byKey.emplace(key, t.fields.size());
            t.fields.push_back(std::move(reader));
        });
        Q_ASSERT(t.fields.size() <= maxConfigFields);
        return t;
    }();
    return table;
}

// A node's configuration: its kind, and into `settings`, when asked for, the whole of it. Nothing
// when it is damaged (not an object, no kind, an unknown kind), which leaves the node out.
std::optional<WorkflowStepKind> readConfigText(JsonTextReader& in, WorkflowStepConfig& scratch,
                                               std::optional<WorkflowStepConfig>* settings) {
    if (!in.beginObject()) {
        in.skipValue();
        return std::nullopt;
    }
    const ConfigFieldTable& table = configFieldTable();
    std::bitset<maxConfigFields> given;
    enum class KindText { absent, notText, text } kindState = KindText::absent;
    std::string kindText;
    std::string_view key;
    while (in.nextKey(key)) {
        if (key == "kind") {
            kindState = in.readString(kindText) ? KindText::text : KindText::notText;
            continue;
        }
        if (!settings) {
            in.skipValue();
            continue;
        }
        const auto it = table.byKey.find(key);
        if (it == table.byKey.end()) {
            in.skipValue();
            continue;
        }
        given[it->second] = table.fields[it->second].read(in, scratch);
    }
    if (in.failed() || kindState != KindText::text) return std::nullopt;
    const auto kind = fromRawUtf8<WorkflowStepKind>(kindText);
    if (!kind || !settings) return kind;
    WorkflowStepConfig& config = settings->emplace(*kind);
    for (std::size_t i = 0; i < table.fields.size(); ++i)
        if (given[i]) table.fields[i].take(config, scratch);
    return kind;
}

template <bool withSettings>
using NodeText = std::conditional_t<withSettings, WorkflowNode, WorkflowOutline::Node>;

template <bool withSettings>
std::optional<NodeText<withSettings>> readNodeText(JsonTextReader& in, WorkflowStepConfig& scratch) {
    if (!in.beginObject()) {
        in.skipValue();
        return std::nullopt;
    }
    bool hasId = false, hasPosition = false, hasConfig = false;
    std::optional<QUuid> id;
    bool positionRead = false;
    double xy[2] = {0, 0};
    std::optional<WorkflowStepKind> kind;
    std::optional<WorkflowStepConfig> config;
    std::string_view key;
    while (in.nextKey(key)) {
        if (key == "id") {
            hasId = true;
            id = readUuidText(in);
        } else if (key == "position") {
            hasPosition = true;
            positionRead = false;
            if (!in.beginArray()) {
                in.skipValue();
                continue;
            }
            int count = 0;
            bool numbers = true;
            while (in.nextElement()) {
                if (count < 2 && numbers) numbers = readText(in, xy[count]);
                else in.skipValue();
                ++count;
            }
            positionRead = count == 2 && numbers;
        } else if (key == "config") {
            hasConfig = true;
            config.reset();
            kind = readConfigText(in, scratch, withSettings ? &config : nullptr);
        } else {
            in.skipValue();
        }
    }
    if (in.failed() || !hasId || !hasPosition || !hasConfig || !id || !positionRead || !kind) return std::nullopt;
    if constexpr (withSettings) return WorkflowNode{*id, QPointF(xy[0], xy[1]), std::move(*config)};
    else return WorkflowOutline::Node{*id, QPointF(xy[0], xy[1]), *kind};
}

std::optional<WorkflowEdge> readEdgeText(JsonTextReader& in) {
    if (!in.beginObject()) {
        in.skipValue();
        return std::nullopt;
    }
    std::optional<QUuid> id, from, to;
    std::optional<HandlePosition> fromHandle, toHandle;
    const auto handle = [&]() -> std::optional<HandlePosition> {
        std::string text;
        if (!in.readString(text)) return std::nullopt;
        return fromRawUtf8<HandlePosition>(text);
    };
    std::string_view key;
    while (in.nextKey(key)) {
        if (key == "id") id = readUuidText(in);
        else if (key == "fromNodeId") from = readUuidText(in);
        else if (key == "toNodeId") to = readUuidText(in);
        else if (key == "fromHandle") fromHandle = handle();
        else if (key == "toHandle") toHandle = handle();
        else in.skipValue();
    }
    if (in.failed() || !id || !from || !fromHandle || !to || !toHandle) return std::nullopt;
    return WorkflowEdge{*id, *from, *fromHandle, *to, *toHandle};
}

// A group, or nothing when the element is not an object (which drops every group).
std::optional<WorkflowGroup> readGroupText(JsonTextReader& in) {
    if (!in.beginObject()) {
        in.skipValue();
        return std::nullopt;
    }
    std::optional<QUuid> id;
    QSet<QUuid> members;
    QString label;
    std::string_view key;
    while (in.nextKey(key)) {
        if (key == "id") {
            id = readUuidText(in);
        } else if (key == "nodeIds") {
            members.clear();
            if (!in.beginArray()) {
                in.skipValue();
                continue;
            }
            bool allRead = true;
            while (in.nextElement()) {
                if (!allRead) {
                    in.skipValue();
                    continue;
                }
                if (const auto member = readUuidText(in)) members.insert(*member);
                else allRead = false; // one malformed id leaves the group without members
            }
            if (!allRead) members.clear();
        } else if (key == "label") {
            label.clear();
            in.readString(label);
        } else {
            in.skipValue();
        }
    }
    return WorkflowGroup{id.value_or(QUuid::createUuid()), std::move(members), std::move(label)};
}

// The document, or with no settings its outline (groups are checked as JSON and left unread).
template <bool withSettings>
rx::Result<std::conditional_t<withSettings, WorkflowDocument, WorkflowOutline>> readDocumentText(const QByteArray& text) {
    JsonTextReader in(text.constData(), text.constData() + text.size());
    if (!in.beginObject()) {
        in.skipValue();
        if (!in.atEnd()) return toError(WorkflowJsonError::invalidJson);
        return toError(WorkflowJsonError::notAnObject);
    }
    std::conditional_t<withSettings, WorkflowDocument, WorkflowOutline> document;
    QList<WorkflowEdge> edges;
    QList<WorkflowGroup> groups;
    bool groupsRead = false;
    WorkflowStepConfig scratch;
    std::string_view key;
    while (in.nextKey(key)) {
        if (key == "nodes") {
            document.nodes.clear();
            if (!in.beginArray()) {
                in.skipValue();
                continue;
            }
            while (in.nextElement())
                if (auto node = readNodeText<withSettings>(in, scratch)) document.nodes.append(std::move(*node));
        } else if (key == "edges") {
            edges.clear();
            if (!in.beginArray()) {
                in.skipValue();
                continue;
            }
            while (in.nextElement())
                if (auto edge = readEdgeText(in)) edges.append(std::move(*edge));
        } else if (key == "groups" && withSettings) {
            groups.clear();
            groupsRead = false;
            if (!in.beginArray()) {
                in.skipValue();
                continue;
            }
            // Groups are read as a whole: one element that is not a group drops them all.
            bool allRead = true;
            while (in.nextElement()) {
                auto group = readGroupText(in);
                if (group && allRead) groups.append(std::move(*group));
                else allRead = false;
            }
            groupsRead = allRead;
        } else {
            in.skipValue();
        }
    }
    if (!in.atEnd()) return toError(WorkflowJsonError::invalidJson);

    QSet<QUuid> nodeIds;
    nodeIds.reserve(document.nodes.size());
    for (const auto& node : document.nodes) nodeIds.insert(node.id);
    document.edges.reserve(edges.size());
    for (WorkflowEdge& edge : edges) {
        if (!nodeIds.contains(edge.fromNodeId) || !nodeIds.contains(edge.toNodeId)) continue;
        if constexpr (withSettings) document.edges.append(std::move(edge));
        else document.edges.append(WorkflowOutline::Edge{edge.fromNodeId, edge.toNodeId});
    }
    if constexpr (withSettings) {
        if (!groupsRead) return document;
        for (auto& group : groups) {
            group.nodeIds.intersect(nodeIds);
            if (group.nodeIds.size() >= 2) document.groups.append(std::move(group));
        }
    }
    return document;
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
    const std::string text = uuidUtf8(id);
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<QUuid> parseWorkflowUuid(QStringView text) {
    return parseUuid(text.size(), [text](int i) { return text[i].unicode(); });
}

// ---- Text -------------------------------------------------------------------------------------

rx::Result<QByteArray> writeJsonText(const Json& value, WorkflowJsonLayout layout) {
    if (!allNumbersFinite(value)) return toError(WorkflowJsonError::unwritableNumber);
    return dumpJson(value, layout);
}

rx::Result<Json> parseJsonText(const QByteArray& text) {
    Json value = Json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (value.is_discarded()) return toError(WorkflowJsonError::invalidJson);
    return value;
}

rx::Result<QByteArray> encodeWorkflowDocument(const WorkflowDocument& document,
                                              WorkflowJsonLayout layout) {
    if (!allNumbersFinite(document)) return toError(WorkflowJsonError::unwritableNumber);
    DocumentTextWriter out(layout);
    // A node's settings take a few kilobytes of text; one reservation saves most regrowing.
    out.reserve(qsizetype(document.nodes.size()) * 4096 + qsizetype(document.edges.size()) * 320 + 64);
    writeDocument(out, document);
    return out.take();
}

rx::Result<WorkflowDocument> decodeWorkflowDocument(const QByteArray& text) {
    return readDocumentText<true>(text);
}

rx::Result<WorkflowOutline> decodeWorkflowOutline(const QByteArray& text) {
    return readDocumentText<false>(text);
}

} // namespace ostrel
