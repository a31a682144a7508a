#pragma once

// Every setting of one workflow node, in one flat record shared by all step kinds: the node's
// kind decides which fields matter, and the others keep their values through edits, copies and
// saves. The record validates and clamps nothing; limits on what may be entered belong to the
// editors.
//
// Each step family declares its kinds' settings with their defaults in a file of its own
// (DeviceStepFamily.h, ...), and the record holds all five. `forEachField` is the one list of
// fields, made of the record's own and each family's list. Writing, reading, equality and hashing
// all walk it, so a field added to its family is stored, read back, compared and hashed without
// further edits.

#include "workflow/model/DataStepFamily.h"
#include "workflow/model/DeviceStepFamily.h"
#include "workflow/model/FlowStepFamily.h"
#include "workflow/model/OutsideStepFamily.h"
#include "workflow/model/TriggerStepFamily.h"
#include "workflow/model/WorkflowStepKind.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace ostrel {

struct WorkflowStepConfig : WorkflowDeviceStepFields,
                            WorkflowFlowStepFields,
                            WorkflowTriggerStepFields,
                            WorkflowDataStepFields,
                            WorkflowOutsideStepFields {
    // Common to every kind.
    WorkflowStepKind kind = WorkflowStepKind::start;
    QString label;
    QString comment;
    QStringList commentImages; // asset names of the comment's images

    // The defaults of the start kind.
    WorkflowStepConfig() : WorkflowStepConfig(WorkflowStepKind::start) {}
    // The defaults of `kind`: its display title as label, and a 30-second limit on the
    // notification trigger; every other default is the same for all kinds.
    explicit WorkflowStepConfig(WorkflowStepKind kind);

    static constexpr int fieldCount = 4 + WorkflowDeviceStepFields::fieldCount + WorkflowFlowStepFields::fieldCount +
                                      WorkflowTriggerStepFields::fieldCount + WorkflowDataStepFields::fieldCount +
                                      WorkflowOutsideStepFields::fieldCount;

    // Calls `visit(key, memberPointer)` for every field, the record's own first and then each
    // family's in the order the record lists the families, and
    // `visit(key, memberPointer, WorkflowNullRule::meansNone)` for the two optional fields whose
    // kind default may hold a value, so that "no value" survives being stored.
    template <class Visitor>
    static constexpr void forEachField(Visitor&& visit);

    // The card's one-line summary and its detail chips.
    QString summary() const;
    QStringList detailChips() const;

    // Field by field; reals compare numerically (0 equals -0, NaN equals nothing).
    friend bool operator==(const WorkflowStepConfig& a, const WorkflowStepConfig& b);
};

std::size_t qHash(const WorkflowStepConfig& config, std::size_t seed = 0);

template <class Visitor>
constexpr void WorkflowStepConfig::forEachField(Visitor&& visit) {
    using C = WorkflowStepConfig;
    visit("kind", &C::kind);
    visit("label", &C::label);
    visit("comment", &C::comment);
    visit("commentImages", &C::commentImages);
    WorkflowDeviceStepFields::forEachField<C>(visit);
    WorkflowFlowStepFields::forEachField<C>(visit);
    WorkflowTriggerStepFields::forEachField<C>(visit);
    WorkflowDataStepFields::forEachField<C>(visit);
    WorkflowOutsideStepFields::forEachField<C>(visit);
}

} // namespace ostrel
