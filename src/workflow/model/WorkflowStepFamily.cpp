/*
 * Builds each family's descriptor on first use and indexes their entries by kind, so that a lookup
 * is one array access. The first lookup creates the registry, which walks `allStepFamilies` and so
 * builds whichever descriptors do not exist yet. The registry points into those descriptors
 * instead of copying entries. A descriptor's builder must therefore not look a kind up here: it
 * would re-enter a static that is still being initialised.
 */
#include "workflow/model/WorkflowStepFamily.h"

#include "workflow/model/WorkflowStepConfig.h"

#include <array>
#include <cstddef>

namespace ostrel {

namespace {

constexpr std::size_t kStepKindCount = allCases<WorkflowStepKind>().size();

// Both arrays are indexed by the kind's enum value, so the values must run from 0 without gaps:
// `start` is slot 0 and `gps`, the last of 54, is slot 53. A kind that no family lists would keep
// a null entry.
struct StepKindRegistry {
    std::array<const WorkflowStepKindEntry*, kStepKindCount> entries{};
    std::array<WorkflowStepFamily, kStepKindCount> families{};
};

// Every kind is listed by exactly one family; the registry's tests hold the families to that.
const StepKindRegistry& stepKindRegistry() {
    static const StepKindRegistry registry = [] {
        StepKindRegistry r;
        forEachFamilyEntry(allStepFamilies(), [&r](const WorkflowStepFamilyDescriptor& family,
                                                   const WorkflowStepKindEntry& entry) {
            // The address stays valid because the descriptor is a constant static that is never
            // rebuilt. A second entry for the same kind would replace the first.
            r.entries[static_cast<std::size_t>(entry.kind)] = &entry;
            r.families[static_cast<std::size_t>(entry.kind)] = family.family;
        });
        return r;
    }();
    return registry;
}

// A family's descriptor, built on first use and kept.
template <WorkflowStepFamilyDescriptor (*build)()>
const WorkflowStepFamilyDescriptor& builtOnce() {
    // Each `build` argument makes its own instantiation and with it its own static, so the
    // families do not share one descriptor.
    static const WorkflowStepFamilyDescriptor family = build();
    return family;
}

} // namespace

const WorkflowStepFamilyDescriptor& deviceStepFamily() {
    return builtOnce<&deviceStepFamilyDescriptor<WorkflowStepConfig>>();
}

const WorkflowStepFamilyDescriptor& flowStepFamily() {
    return builtOnce<&flowStepFamilyDescriptor<WorkflowStepConfig>>();
}

const WorkflowStepFamilyDescriptor& triggerStepFamily() {
    return builtOnce<&triggerStepFamilyDescriptor<WorkflowStepConfig>>();
}

const WorkflowStepFamilyDescriptor& dataStepFamily() {
    return builtOnce<&dataStepFamilyDescriptor<WorkflowStepConfig>>();
}

const WorkflowStepFamilyDescriptor& outsideStepFamily() {
    return builtOnce<&outsideStepFamilyDescriptor<WorkflowStepConfig>>();
}

QList<const WorkflowStepFamilyDescriptor*> allStepFamilies() {
    return {&deviceStepFamily(), &flowStepFamily(), &triggerStepFamily(), &dataStepFamily(),
            &outsideStepFamily()};
}

const WorkflowStepKindEntry& stepKindEntry(WorkflowStepKind kind) {
    return *stepKindRegistry().entries[static_cast<std::size_t>(kind)];
}

WorkflowStepFamily stepFamily(WorkflowStepKind kind) {
    return stepKindRegistry().families[static_cast<std::size_t>(kind)];
}

} // namespace ostrel
