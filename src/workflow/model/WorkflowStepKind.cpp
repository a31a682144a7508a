#include "workflow/model/WorkflowStepKind.h"

#include <cstddef>

namespace ostrel {

namespace {

struct KindPresentation {
    const char* title;
    WorkflowStepCategory category;
    const char* symbol;
};

using C = WorkflowStepCategory;

// One row per kind, in declaration order.
constexpr std::array<KindPresentation, 54> kKinds{{
    {"Start", C::control, "play.fill"},
    {"End", C::control, "stop.fill"},
    {"Start Scan", C::connection, "dot.radiowaves.left.and.right"},
    {"Stop Scan", C::connection, "stop.circle"},
    {"Connect", C::connection, "link"},
    {"Disconnect", C::connection, "xmark.circle"},
    {"Discover Services", C::connection, "list.bullet.rectangle"},
    {"Discover Characteristics", C::connection, "square.stack.3d.up"},
    {"Read Char", C::io, "arrow.down.doc"},
    {"Write Char", C::io, "arrow.up.doc"},
    {"Subscribe", C::connection, "bell.fill"},
    {"Unsubscribe", C::connection, "bell.slash"},
    {"Repeat", C::flow, "arrow.triangle.2.circlepath"},
    {"Delay", C::flow, "hourglass"},
    {"Parallel", C::flow, "arrow.triangle.branch"},
    {"Join", C::flow, "arrow.triangle.merge"},
    {"Try / Catch", C::flow, "shield.lefthalf.filled"},
    {"If", C::logic, "questionmark.diamond"},
    {"Wait Notification", C::logic, "bell.badge"},
    {"Set Variable", C::data, "tag"},
    {"Transform", C::data, "wand.and.stars"},
    {"Read RSSI", C::io, "antenna.radiowaves.left.and.right"},
    {"Read MTU", C::io, "ruler"},
    {"Read Descriptor", C::io, "doc.text.magnifyingglass"},
    {"Write Descriptor", C::io, "square.and.pencil"},
    {"HTTP Request", C::egress, "network"},
    {"Append CSV", C::egress, "tablecells"},
    {"Save File", C::egress, "square.and.arrow.down.on.square"},
    {"On Device Discovered", C::trigger, "sensor.tag.radiowaves.forward"},
    {"On Device Connected", C::trigger, "personalhotspot"},
    {"On Device Disconnected", C::trigger, "personalhotspot.slash"},
    {"On Notification", C::trigger, "bell.and.waves.left.and.right"},
    {"Timer", C::trigger, "alarm"},
    {"Stop Timer", C::trigger, "alarm.waves.left.and.right"},
    {"Retry", C::flow, "arrow.clockwise.circle"},
    {"Payload Parser", C::data, "rectangle.stack.badge.person.crop"},
    {"Assert", C::logic, "checkmark.seal"},
    {"Log", C::data, "text.bubble"},
    {"Expression", C::data, "function"},
    {"Counter", C::data, "plus.forwardslash.minus"},
    {"Switch", C::logic, "arrow.triangle.swap"},
    {"Stopwatch", C::data, "stopwatch"},
    {"Notify Desktop", C::data, "bell.badge.fill"},
    {"CRC", C::data, "checkerboard.shield"},
    {"JSON Extract", C::data, "curlybraces"},
    {"Random", C::data, "dice"},
    {"Capture Ad", C::trigger, "dot.radiowaves.up.forward"},
    {"Endless", C::control, "infinity"},
    {"Base64", C::data, "chevron.left.forwardslash.chevron.right"},
    {"Debounce", C::flow, "wave.3.right"},
    {"Bit Mask", C::data, "rectangle.split.3x1"},
    {"Throttle", C::flow, "speedometer"},
    {"Foreach", C::flow, "list.number"},
    {"GPS", C::data, "location.fill"},
}};

const KindPresentation& row(WorkflowStepKind kind) {
    return kKinds[static_cast<std::size_t>(kind)];
}

} // namespace

QString displayName(WorkflowStepKind kind) {
    return QString::fromUtf8(row(kind).title);
}

QString symbolName(WorkflowStepKind kind) {
    return QString::fromLatin1(row(kind).symbol);
}

WorkflowStepCategory category(WorkflowStepKind kind) {
    return row(kind).category;
}

WorkflowTint tint(WorkflowStepKind kind) {
    // Start and End stand out from the other control kinds so a graph's entry and exits are
    // easy to find.
    if (kind == WorkflowStepKind::start) return WorkflowTint::brandGreen;
    if (kind == WorkflowStepKind::end) return WorkflowTint::brandRed;
    return tint(category(kind));
}

WorkflowTint tint(WorkflowStepCategory category) {
    switch (category) {
    case WorkflowStepCategory::control:
    case WorkflowStepCategory::scan:
    case WorkflowStepCategory::connection:
    case WorkflowStepCategory::link: return WorkflowTint::brandCyan;
    case WorkflowStepCategory::trigger: return WorkflowTint::yellow;
    case WorkflowStepCategory::flow: return WorkflowTint::indigo;
    case WorkflowStepCategory::logic: return WorkflowTint::teal;
    case WorkflowStepCategory::discovery: return WorkflowTint::brandGreen;
    case WorkflowStepCategory::io: return WorkflowTint::blue;
    case WorkflowStepCategory::notify: return WorkflowTint::purple;
    case WorkflowStepCategory::data: return WorkflowTint::mint;
    case WorkflowStepCategory::egress: return WorkflowTint::pink;
    }
    return WorkflowTint::brandCyan;
}

} // namespace ostrel
