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

// A family's member as a member of the whole record `Config`: the one type `forEachField` hands
// out, whichever family declares the field.
template <class Config, class T, class Family>
constexpr T Config::*configMember(T Family::*member) {
    return member;
}

} // namespace ostrel
