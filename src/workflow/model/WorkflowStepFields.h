#pragma once

// What the step families' field lists share: how a stored null reads for a field, and the one
// type every family hands its members out as.

#include "ble/BLEValueFormat.h"
#include "workflow/model/WorkflowStepOptions.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace ostrel {

// How an explicit JSON null reads for a field.
enum class WorkflowNullRule {
    keepsDefault, // null reads like an absent key
    meansNone,    // null is a stored "no value", written where the kind's default has one
};

// The whole numbers a setting's editor offers. The record stores whatever it is given; a step
// that must stay within its setting's range clamps when it runs.
struct WorkflowFieldRange {
    std::int64_t minimum = 0;
    std::int64_t maximum = 0;
    constexpr std::int64_t clamp(std::int64_t value) const {
        return value < minimum ? minimum : (value > maximum ? maximum : value);
    }
    friend bool operator==(const WorkflowFieldRange&, const WorkflowFieldRange&) = default;
};

// A family's member as a member of the whole record `Config`: the one type `forEachField` hands
// out, whichever family declares the field.
template <class Config, class T, class Family>
constexpr T Config::*configMember(T Family::*member) {
    return member;
}

} // namespace ostrel
