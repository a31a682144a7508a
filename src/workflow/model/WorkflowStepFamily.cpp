#include "workflow/model/WorkflowStepFamily.h"

#include "workflow/model/WorkflowStepConfig.h"

#include <array>
#include <cstddef>

namespace ostrel {

namespace {

constexpr std::size_t kStepKindCount = allCases<WorkflowStepKind>().size();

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
            r.entries[static_cast<std::size_t>(entry.kind)] = &entry;
            r.families[static_cast<std::size_t>(entry.kind)] = family.family;
        });
        return r;
    }();
    return registry;
}

} // namespace

const WorkflowStepFamilyDescriptor& deviceStepFamily() {
    static const WorkflowStepFamilyDescriptor family = deviceStepFamilyDescriptor<WorkflowStepConfig>();
    return family;
}

const WorkflowStepFamilyDescriptor& flowStepFamily() {
    static const WorkflowStepFamilyDescriptor family = flowStepFamilyDescriptor<WorkflowStepConfig>();
    return family;
}

const WorkflowStepFamilyDescriptor& triggerStepFamily() {
    static const WorkflowStepFamilyDescriptor family = triggerStepFamilyDescriptor<WorkflowStepConfig>();
    return family;
}

const WorkflowStepFamilyDescriptor& dataStepFamily() {
    static const WorkflowStepFamilyDescriptor family = dataStepFamilyDescriptor<WorkflowStepConfig>();
    return family;
}

const WorkflowStepFamilyDescriptor& outsideStepFamily() {
    static const WorkflowStepFamilyDescriptor family = outsideStepFamilyDescriptor<WorkflowStepConfig>();
    return family;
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
