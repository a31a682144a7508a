/*
 * Turns workflow step configurations, nodes, edges, groups and documents into JSON values and
 * back. Writing and reading a step configuration walk the same field table, forEachField, and the
 * field's type picks the valueJson or readValue overload, so both directions stay in step. A
 * single node or edge is refused when a part is malformed, whereas a document leaves out what it
 * cannot read and goes on. Its nodes are read first, because edges and groups are then checked
 * against the ids of the nodes that were kept. Turning a tree into text is a separate last step,
 * which can fail on its own.
 */
#include "WorkflowJsonTree.h"

#include "workflow/model/RawTextEnum.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

using Json = nlohmann::json;

namespace {

std::string utf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // The size is passed along so that a NUL character inside the text does not cut it short.
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string uuidUtf8(const QUuid& id) {
    return utf8(workflowUuidText(id));
}

std::optional<QUuid> uuidFromJson(const Json& value) {
    // The type is tested first because get_ref throws when the value holds another type.
    if (!value.is_string()) return std::nullopt;
    return parseWorkflowUuid(fromUtf8(value.get_ref<const std::string&>()));
}

// An enumeration's raw text, and the value a raw text names.
template <class E>
std::string enumText(E value) {
    if constexpr (RawTextEnum<E>) return std::string(rawText(value));
    else return toRaw(value).toStdString();
}
// The unnamed pointer only tells the compiler which E is meant, so callers pass a null one. An
// enumeration that is neither a RawTextEnum nor BLEValueFormat ends up at the endian parser, so
// another one of that sort needs its own branch here and a toRaw overload for writing.
template <class E>
std::optional<E> enumFromText(const std::string& text, E*) {
    if constexpr (RawTextEnum<E>) return fromRawUtf8<E>(text);
    else if constexpr (std::is_same_v<E, BLEValueFormat>) return bleValueFormatFromRaw(QString::fromStdString(text));
    else return bleEndianFromRaw(QString::fromStdString(text));
}

// A whole number written with a fraction part ("2.0") is still that integer.
bool wholeNumber(double v, std::int64_t& out) {
    // The range is half open because 2^63 is exact as a double, while the largest int64, 2^63 - 1,
    // is not. So -2^63 passes and 2^63 is refused, which keeps the cast below defined. 2.0 gives
    // 2; 2.5 fails and leaves `out` as it was.
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (!std::isfinite(v) || v != std::trunc(v) || v < -limit || v >= limit) return false;
    out = static_cast<std::int64_t>(v);
    return true;
}

// Walks the tree depth first and stops at the first NaN or infinity. Only floating-point values
// can be either, so integers, strings, booleans and null pass.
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

// The caller must have checked that the value is an object, since get_ref throws otherwise. The
// pointer leads into that object and is valid only while the object lives unchanged; null means
// the key is absent, which differs from a key holding JSON null.
const Json* member(const Json& object, const char* key) {
    const auto& map = object.get_ref<const Json::object_t&>();
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

Json valueJson(const QString& v) {
    return utf8(v);
}
Json valueJson(const QStringList& v) {
    // Made an array explicitly, so that an empty list is written as [] and not as null.
    Json array = Json::array();
    auto& elements = array.get_ref<Json::array_t&>();
    elements.reserve(static_cast<size_t>(v.size()));
    for (const QString& s : v) elements.emplace_back(utf8(s));
    return array;
}
Json valueJson(double v) {
    return v;
}
Json valueJson(std::int64_t v) {
    return v;
}
Json valueJson(bool v) {
    return v;
}
template <class E>
    requires std::is_enum_v<E>
Json valueJson(E v) {
    return enumText(v);
}

// The readValue overloads share one contract: they return true after setting `out`, or false with
// `out` untouched. readWorkflowStepConfig ignores the result and relies on this to keep a field's
// default when the stored value does not fit.
bool readValue(const Json& j, QString& out) {
    if (!j.is_string()) return false;
    out = fromUtf8(j.get_ref<const std::string&>());
    return true;
}
bool readValue(const Json& j, QStringList& out) {
    if (!j.is_array()) return false;
    // Filled aside and moved out at the end, so a bad third element does not leave the first two
    // behind in `out`.
    QStringList list;
    list.reserve(static_cast<qsizetype>(j.size()));
    for (const Json& element : j) {
        if (!element.is_string()) return false; // one bad element spoils the whole list
        list.append(fromUtf8(element.get_ref<const std::string&>()));
    }
    out = std::move(list);
    return true;
}
bool readValue(const Json& j, bool& out) {
    if (!j.is_boolean()) return false;
    out = j.get<bool>();
    return true;
}
bool readValue(const Json& j, double& out) {
    // Integers count as numbers too, so a stored 3 is read as 3.0.
    if (!j.is_number()) return false;
    const double v = j.get<double>();
    if (!std::isfinite(v)) return false; // an overflowing literal is no usable setting
    out = v;
    return true;
}

bool readValue(const Json& j, std::int64_t& out) {
    // This test must come before is_number_integer, which is true for unsigned values as well. The
    // parser stores non-negative integers as unsigned, so 5 comes this way, and
    // 9223372036854775808 is refused here instead of wrapping to a negative number.
    if (j.is_number_unsigned()) {
        const auto v = j.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
        out = static_cast<std::int64_t>(v);
        return true;
    }
    if (j.is_number_integer()) {
        out = j.get<std::int64_t>();
        return true;
    }
    if (j.is_number_float()) {
        return wholeNumber(j.get<double>(), out);
    }
    return false;
}
template <class E>
    requires std::is_enum_v<E>
bool readValue(const Json& j, E& out) {
    if (!j.is_string()) return false;
    const auto value = enumFromText(j.get_ref<const std::string&>(), static_cast<E*>(nullptr));
    if (!value) return false;
    out = *value;
    return true;
}
template <class T>
bool readValue(const Json& j, std::optional<T>& out) {
    // Read into a plain value first, so that a value of the wrong type keeps what the optional
    // held instead of emptying it. JSON null also fails here; readWorkflowStepConfig deals with
    // null before it calls this.
    T value{};
    if (!readValue(j, value)) return false;
    out = std::move(value);
    return true;
}

} // namespace

// ---- Step configuration -----------------------------------------------------------------------

Json toJson(const WorkflowStepConfig& config) {
    Json result(Json::value_t::object);
    auto& object = result.get_ref<Json::object_t&>();
    std::optional<WorkflowStepConfig> kindDefaults; // built only when a stored "none" needs it
    WorkflowStepConfig::forEachField([&](const char* key, auto field,
                                         WorkflowNullRule rule = WorkflowNullRule::keepsDefault) {
        const auto& value = config.*field;
        // Fields with has_value are treated as optional and may be left out; the others are
        // written even when they equal the default.
        if constexpr (requires { value.has_value(); }) {
            if (value) {
                object.emplace(key, valueJson(*value));
            } else if (rule == WorkflowNullRule::meansNone) {
                // An absent key reads as the kind's default; where that default holds a value,
                // "no value" must be stored explicitly or it would not survive saving.
                if (!kindDefaults) kindDefaults.emplace(config.kind);
                // If the kind's default is 5 and the field is empty, null is written; if the
                // default is empty too, the key is left out. An empty field under keepsDefault is
                // also left out, and so reads back as the default.
                if ((*kindDefaults).*field) object.emplace(key, nullptr);
            }
        } else {
            object.emplace(key, valueJson(value));
        }
    });
    return result;
}

// The kind is the one field that must be there and be known, because it decides the defaults the
// others start from. Beyond that, a missing, unknown or mistyped entry is no error.
rx::Result<WorkflowStepConfig> readWorkflowStepConfig(const Json& value) {
    if (!value.is_object()) return toError(WorkflowJsonError::notAnObject);
    const Json* kindValue = member(value, "kind");
    if (!kindValue || !kindValue->is_string()) return toError(WorkflowJsonError::missingKind);
    const auto kind = fromRawUtf8<WorkflowStepKind>(kindValue->get_ref<const std::string&>());
    if (!kind) return toError(WorkflowJsonError::unknownKind);

    // Starts with the kind's defaults; the loop below replaces only those for which the JSON has a
    // usable value.
    WorkflowStepConfig config(*kind);
    const auto& object = value.get_ref<const Json::object_t&>();
    WorkflowStepConfig::forEachField([&](const char* key, auto field,
                                         WorkflowNullRule rule = WorkflowNullRule::keepsDefault) {
        const auto it = object.find(key);
        if (it == object.end()) return;
        // The counterpart of the explicit null that toJson writes: it empties an optional field
        // whose rule is meansNone. In other cases null counts like an absent key and the default
        // stays.
        if (it->second.is_null()) {
            if constexpr (requires { (config.*field).reset(); }) {
                if (rule == WorkflowNullRule::meansNone) (config.*field).reset();
            }
            return;
        }
        // A value of the wrong type keeps the default, silently.
        readValue(it->second, config.*field);
    });
    return config;
}

// ---- Nodes, edges, groups, documents ----------------------------------------------------------

Json toJson(const WorkflowNode& node) {
    Json result(Json::value_t::object);
    auto& object = result.get_ref<Json::object_t&>();
    object.emplace("id", uuidUtf8(node.id));
    object.emplace("position", Json::array({node.position.x(), node.position.y()}));
    object.emplace("config", toJson(*node.config));
    return result;
}

Json toJson(const WorkflowEdge& edge) {
    Json result(Json::value_t::object);
    auto& object = result.get_ref<Json::object_t&>();
    object.emplace("id", uuidUtf8(edge.id));
    object.emplace("fromNodeId", uuidUtf8(edge.fromNodeId));
    object.emplace("fromHandle", enumText(edge.fromHandle));
    object.emplace("toNodeId", uuidUtf8(edge.toNodeId));
    object.emplace("toHandle", enumText(edge.toHandle));
    return result;
}

Json toJson(const WorkflowGroup& group) {
    // Members in text order, so that writing the same group twice gives the same bytes.
    std::vector<std::string> ids;
    ids.reserve(static_cast<size_t>(group.nodeIds.size()));
    for (const QUuid& id : group.nodeIds) ids.push_back(uuidUtf8(id));
    std::sort(ids.begin(), ids.end());
    Json members = Json::array();
    for (auto& id : ids) members.emplace_back(std::move(id));

    Json result(Json::value_t::object);
    auto& object = result.get_ref<Json::object_t&>();
    object.emplace("id", uuidUtf8(group.id));
    object.emplace("nodeIds", std::move(members));
    object.emplace("label", utf8(group.label));
    return result;
}

// Nodes, edges and groups keep the document's order, and the three keys are written even when
// their lists are empty.
Json toJson(const WorkflowDocument& document) {
    Json nodes = Json::array();
    nodes.get_ref<Json::array_t&>().reserve(static_cast<size_t>(document.nodes.size()));
    for (const auto& node : document.nodes) nodes.push_back(toJson(node));
    Json edges = Json::array();
    edges.get_ref<Json::array_t&>().reserve(static_cast<size_t>(document.edges.size()));
    for (const auto& edge : document.edges) edges.push_back(toJson(edge));
    Json groups = Json::array();
    for (const auto& group : document.groups) groups.push_back(toJson(group));

    Json result(Json::value_t::object);
    auto& object = result.get_ref<Json::object_t&>();
    object.emplace("nodes", std::move(nodes));
    object.emplace("edges", std::move(edges));
    object.emplace("groups", std::move(groups));
    return result;
}

// Nothing is filled in for a node: id, position and config must all be there and readable. Other
// keys are ignored.
rx::Result<WorkflowNode> readWorkflowNode(const Json& value) {
    if (!value.is_object()) return toError(WorkflowJsonError::notAnObject);
    const Json* idValue = member(value, "id");
    const Json* positionValue = member(value, "position");
    const Json* configValue = member(value, "config");
    if (!idValue || !positionValue || !configValue) return toError(WorkflowJsonError::malformedNode);

    const auto id = uuidFromJson(*idValue);
    if (!id) return toError(WorkflowJsonError::malformedNode);
    // Exactly two numbers, x then y: [10, 20.5] is read, while [10] and [1, 2, 3] are refused.
    if (!positionValue->is_array() || positionValue->size() != 2)
        return toError(WorkflowJsonError::malformedNode);
    double xy[2];
    for (size_t i = 0; i < 2; ++i)
        if (!readValue((*positionValue)[i], xy[i])) return toError(WorkflowJsonError::malformedNode);

    auto config = readWorkflowStepConfig(*configValue);
    // The configuration's own error is passed on, so a caller can tell an unknown kind from a
    // malformed node.
    if (!config) return config.error();
    return WorkflowNode{*id, QPointF(xy[0], xy[1]), std::move(config).value()};
}

rx::Result<WorkflowEdge> readWorkflowEdge(const Json& value) {
    if (!value.is_object()) return toError(WorkflowJsonError::notAnObject);
    // Both lambdas give an empty result for an absent key and for an unusable value alike, so the
    // one test below covers the five fields.
    const auto handle = [&](const char* key) -> std::optional<HandlePosition> {
        const Json* v = member(value, key);
        if (!v || !v->is_string()) return std::nullopt;
        return fromRawUtf8<HandlePosition>(v->get_ref<const std::string&>());
    };
    const auto uuid = [&](const char* key) -> std::optional<QUuid> {
        const Json* v = member(value, key);
        return v ? uuidFromJson(*v) : std::nullopt;
    };
    const auto id = uuid("id");
    const auto from = uuid("fromNodeId");
    const auto fromHandle = handle("fromHandle");
    const auto to = uuid("toNodeId");
    const auto toHandle = handle("toHandle");
    if (!id || !from || !fromHandle || !to || !toHandle)
        return toError(WorkflowJsonError::malformedEdge);
    // Whether the two nodes exist is not checked here, as only readWorkflowDocument knows the
    // nodes.
    return WorkflowEdge{*id, *from, *fromHandle, *to, *toHandle};
}

// Lenient, unlike the node and edge readers: any object makes a group, and {} gives one with a new
// id, no members and an empty label.
rx::Result<WorkflowGroup> readWorkflowGroup(const Json& value) {
    if (!value.is_object()) return toError(WorkflowJsonError::notAnObject);
    // The random id stays when the stored one is missing or malformed, so reading such a group
    // twice gives two different ids.
    WorkflowGroup group{QUuid::createUuid(), {}, {}};
    if (const Json* v = member(value, "id"))
        if (const auto id = uuidFromJson(*v)) group.id = *id;
    if (const Json* v = member(value, "nodeIds"); v && v->is_array()) {
        // Collected aside, so that a malformed id does not leave half the members in the group;
        // repeated ids merge in the set.
        QSet<QUuid> members;
        bool allRead = true;
        for (const Json& element : *v) {
            const auto id = uuidFromJson(element);
            if (!id) {
                allRead = false; // one malformed id leaves the group without members
                break;
            }
            members.insert(*id);
        }
        if (allRead) group.nodeIds = std::move(members);
    }
    if (const Json* v = member(value, "label"); v && v->is_string())
        group.label = fromUtf8(v->get_ref<const std::string&>());
    return group;
}

// Fails only when the value is not an object. A list that is missing or is not an array is taken
// as empty.
rx::Result<WorkflowDocument> readWorkflowDocument(const Json& value) {
    if (!value.is_object()) return toError(WorkflowJsonError::notAnObject);
    WorkflowDocument document;

    if (const Json* nodes = member(value, "nodes"); nodes && nodes->is_array()) {
        document.nodes.reserve(static_cast<qsizetype>(nodes->size()));
        // A node that cannot be read is skipped without an error, and its edges and group
        // memberships go with it below, as its id is not among those kept.
        for (const Json& element : *nodes)
            if (auto node = readWorkflowNode(element)) document.nodes.append(std::move(node).value());
    }

    // Built from the nodes that were read, not from the JSON, so it must come after the loop above
    // and before edges and groups.
    QSet<QUuid> nodeIds;
    nodeIds.reserve(document.nodes.size());
    for (const auto& node : document.nodes) nodeIds.insert(node.id);

    if (const Json* edges = member(value, "edges"); edges && edges->is_array()) {
        document.edges.reserve(static_cast<qsizetype>(edges->size()));
        for (const Json& element : *edges) {
            auto edge = readWorkflowEdge(element);
            // The result is tested first because value() may only be used on a success. An edge is
            // dropped when either end names a node that was not kept.
            if (edge && nodeIds.contains(edge.value().fromNodeId)
                && nodeIds.contains(edge.value().toNodeId))
                document.edges.append(std::move(edge).value());
        }
    }

    // Groups are read as a whole: one element that is not a group drops them all.
    if (const Json* groups = member(value, "groups"); groups && groups->is_array()) {
        // Held back until all elements are read: [{}, 5] drops both because 5 is not an object. A
        // malformed id inside a group does not count as a failure here.
        QList<WorkflowGroup> read;
        bool allRead = true;
        for (const Json& element : *groups) {
            auto group = readWorkflowGroup(element);
            if (!group) {
                allRead = false;
                break;
            }
            read.append(std::move(group).value());
        }
        if (allRead) {
            for (auto& group : read) {
                // Takes out members whose nodes are gone, then asks for two at least. A group of
                // A, B and C stays with A and B when C was dropped; if B is missing too, the group
                // is left out.
                group.nodeIds.intersect(nodeIds);
                if (group.nodeIds.size() >= 2) document.groups.append(std::move(group));
            }
        }
    }
    return document;
}

rx::Result<QByteArray> writeJsonText(const Json& value, WorkflowJsonLayout layout) {
    // dump writes NaN and infinity as null without reporting it, and a node position stored that
    // way could not be read back, so the whole tree is checked first.
    if (!allNumbersFinite(value)) return toError(WorkflowJsonError::unwritableNumber);
    // An indent of 2 puts entries on lines of their own; -1 gives one line without added spaces.
    return QByteArray::fromStdString(value.dump(layout == WorkflowJsonLayout::pretty ? 2 : -1));
}

} // namespace ostrel
