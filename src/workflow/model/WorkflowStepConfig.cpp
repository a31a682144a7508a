/*
 * Builds a step configuration from its kind, and compares and hashes configurations by walking
 * forEachField. Equal records must hash alike, so each fieldHash overload has to agree with the ==
 * of its field type. The field list itself is checked at compile time.
 */
#include "workflow/model/WorkflowStepConfig.h"

#include "workflow/model/WorkflowStepFamily.h"

#include <QHash>
#include <QHashFunctions>

namespace ostrel {

namespace {

// Qt's hashes of plain values, which the record overloads below would otherwise hide.
using ::qHash;


constexpr int countFields() {
    int n = 0;
    // The defaulted third parameter lets one lambda take both the plain visits and those that pass
    // a null rule.
    WorkflowStepConfig::forEachField([&n](const char*, auto, WorkflowNullRule = {}) { ++n; });
    return n;
}
static_assert(countFields() == WorkflowStepConfig::fieldCount,
              "every field of the record must be listed once in forEachField");

// The families declare the fields, but every one is handed out as a member of the record: code
// that finds a field by comparing member pointers compares them as one type.
template <class M>
constexpr bool isRecordMember = false;
// A member pointer still typed to a family's base does not match here and falls back to false.
template <class V>
constexpr bool isRecordMember<V WorkflowStepConfig::*> = true;

constexpr bool everyFieldIsTheRecords() {
    bool all = true;
    WorkflowStepConfig::forEachField(
        [&all](const char*, auto member, WorkflowNullRule = {}) { all = all && isRecordMember<decltype(member)>; });
    return all;
}
static_assert(everyFieldIsTheRecords(), "forEachField hands every field out as a member of the whole record");

std::size_t fieldHash(double value, std::size_t seed) {
    // 0 and -0 are equal, so they must hash alike.
    return qHash(value == 0 ? 0.0 : value, seed);
}
std::size_t fieldHash(std::int64_t value, std::size_t seed) {
    return qHash(static_cast<qint64>(value), seed);
}
std::size_t fieldHash(bool value, std::size_t seed) {
    return qHash(value, seed);
}
std::size_t fieldHash(const QString& value, std::size_t seed) {
    return qHash(value, seed);
}
std::size_t fieldHash(const QStringList& value, std::size_t seed) {
    return qHashRange(value.begin(), value.end(), seed);
}
template <class E>
    requires std::is_enum_v<E>
std::size_t fieldHash(E value, std::size_t seed) {
    return qHash(static_cast<int>(value), seed);
}
// Must stay below the overloads for plain types: for a double or bool, the inner call finds only
// overloads declared before this template.
template <class T>
std::size_t fieldHash(const std::optional<T>& value, std::size_t seed) {
    // The changed seed keeps an optional holding 0 from normally hashing like an empty one.
    return value ? fieldHash(*value, seed ^ 0x9e3779b9u) : qHash(0, seed);
}

} // namespace

WorkflowStepConfig::WorkflowStepConfig(WorkflowStepKind kind)
    : kind(kind), label(displayName(kind)) {
    if (kind == WorkflowStepKind::triggerNotificationReceived) triggerTimeoutSec = 30;
}

bool operator==(const WorkflowStepConfig& a, const WorkflowStepConfig& b) {
    bool equal = true;
    WorkflowStepConfig::forEachField([&](const char*, auto member, WorkflowNullRule = {}) {
        if (equal && !(a.*member == b.*member)) equal = false;
    });
    return equal;
}

QString WorkflowStepConfig::summary() const {
    return stepKindEntry(kind).summary(*this);
}

QStringList WorkflowStepConfig::detailChips() const {
    const auto chips = stepKindEntry(kind).chips;
    return chips ? chips(*this) : QStringList();
}

std::size_t qHash(const WorkflowStepConfig& config, std::size_t seed) {
    QtPrivate::QHashCombine combine;
    WorkflowStepConfig::forEachField([&](const char*, auto member, WorkflowNullRule = {}) {
        // Combining depends on order, so swapping the values of two fields normally changes the
        // result.
        seed = combine(seed, fieldHash(config.*member, 0));
    });
    return seed;
}

} // namespace ostrel
