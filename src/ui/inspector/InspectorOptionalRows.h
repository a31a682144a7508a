#pragma once

// Rows for settings a step may leave unset: a timeout, the auto-stop time of a scan, a minimum
// signal strength. Such a setting is an optional number; absent means off, with no flag of its
// own. Each row is a caption with a mini switch beside it and, below, a number field that stays
// visible: disabled while the switch is off, it shows the row's fallback value.
//
// Switching on keeps a value the live node already holds, else stores the fallback; switching
// off removes the value; a number typed into the field is stored as present. A value typed, then
// switched off and on again, comes back as the fallback, not as the discarded value. Each flip
// and each accepted number is one commit; a node that has left the document gets none.
//
// Widget names: "caption.<key>", "switch.<key>" and "field.<key>". GUI thread only.

#include "ui/inspector/FieldBinding.h"
#include "ui/inspector/InspectorRow.h"

#include <cstdint>
#include <optional>

namespace ostrel {

using OptionalSecondsMember = std::optional<double> WorkflowStepConfig::*;
using OptionalIntegerMember = std::optional<std::int64_t> WorkflowStepConfig::*;

inline constexpr double optionalTimeoutFallback = 5.0;
inline constexpr double scanAutoStopFallback = 10.0;
inline constexpr std::int64_t rssiMinimumFallback = -85;

// The switch: on keeps the live value or stores `fallback`, off stores no value.
void setOptionalEnabled(bool on, OptionalSecondsMember member, double fallback, const FieldScope& scope);
void setOptionalEnabled(bool on, OptionalIntegerMember member, std::int64_t fallback, const FieldScope& scope);
// The switch of a timeout in seconds (fallback 5).
void setOptionalTimeoutEnabled(bool on, OptionalSecondsMember member, const FieldScope& scope);
// The field: stores `value` as present, whatever the switch shows.
void setOptionalTimeout(double value, OptionalSecondsMember member, const FieldScope& scope);
void setOptionalTimeout(std::int64_t value, OptionalIntegerMember member, const FieldScope& scope);

// "Timeout (s)" over a timeout in seconds: fallback 5, seconds shown with up to one decimal.
InspectorRow optionalTimeoutRow(OptionalSecondsMember member);
// `caption` over an optional number of seconds with its own fallback (the scan's auto-stop).
InspectorRow optionalDecimalRow(const QString& caption, OptionalSecondsMember member, double fallback);
// `caption` over an optional whole number (a minimum RSSI in dBm).
InspectorRow optionalIntegerRow(const QString& caption, OptionalIntegerMember member, std::int64_t fallback);

} // namespace ostrel
