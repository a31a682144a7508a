#pragma once

// The step kinds fall into five families, and each family describes its kinds in one file
// (DeviceStepFamily.h, ...): the settings of each kind with their defaults, its name and palette
// section, its help entry, and the texts its node card and the run log show for its settings.
// Everything else in the model asks the registry here.
//
// A new kind therefore takes, in its family's places (DataStepFamily.h, DataStepExecution.cpp,
// WorkflowDataSections.cpp for the data family; the outside family's form is in
// WorkflowExternalSections.cpp):
// - its case at the end of `WorkflowStepKind` and its stored name at the same place in the
//   raw-text array beside it (WorkflowStepKind.h); the name is a file format and never changes;
// - its settings with their defaults in the family's fields, counted in the family's `fieldCount`
//   and each listed in its `forEachField` (a choice of its own also needs an enumeration with its
//   raw texts in WorkflowStepOptions.h);
// - its entry in the family's descriptor (`dataStepFamilyDescriptor`, ...), which every kind
//   must have;
// - its handler, a free function in the executor file of its topic, and its line in the family's
//   execution table, without which its step fails as "not available yet";
// - its inspector form in the family's section file, without which selecting its node fails.
// docs/architecture.md walks through it.

#include "workflow/model/WorkflowStepDocs.h"
#include "workflow/model/WorkflowStepKind.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace ostrel {

struct WorkflowStepConfig;

// Named colours of branch labels; the UI maps them to its palette.
enum class EdgeLabelColor { brandGreen, brandTextSecondary, brandRed };

// The label drawn on one outgoing edge of a branching step.
struct EdgeLabel {
    QString text;
    EdgeLabelColor color = EdgeLabelColor::brandGreen;
    friend bool operator==(const EdgeLabel&, const EdgeLabel&) = default;
};

// The labels of a branching step's first and second outgoing edges.
using BranchLabels = std::array<EdgeLabel, 2>;

// One branch leaving a kind in the node guide's "Common flow" strip: an optional caption, then
// its steps.
struct GuideBranch {
    std::optional<QString> label;
    QList<WorkflowStepKind> steps;
    friend bool operator==(const GuideBranch&, const GuideBranch&) = default;
};

// What the node card shows below its title for a kind, besides the settings summary.
struct WorkflowStepCardDetail {
    bool deviceRow = false;         // the device picker row
    bool characteristicRow = false; // the characteristic picker row
    bool notificationRow = false;   // the characteristic row, or "all notifiable" when the toggle is on
    bool resultLine = false;        // the last result; other kinds show one only when it is a failure
    // The result line before any run; "No read yet." for a kind without one.
    QString (*idleResult)(const WorkflowStepConfig&) = nullptr;
};

// Named colours of a node's block in the workspace's thumbnails; the UI maps them to its palette.
enum class WorkflowThumbnailTint { teal, green, danger, cyan, warning, purple, yellow, red };

enum class WorkflowStepFamily {
    device,  // scanning, connections, GATT reads and writes
    flow,    // the graph's entry and exits, loops, branches and timing gates
    trigger, // steps that wait for something the radio or the clock reports
    data,    // variables and the values computed from them
    outside, // steps that reach beyond the application: network, files, desktop, location
};

// One kind as its family describes it. The card and run-log texts are pure functions of the
// node's settings; a kind without chips or without a run-log subtitle leaves that entry empty.
struct WorkflowStepKindEntry {
    WorkflowStepKind kind;
    QString title; // the default node label, the card title, the word used in messages
    WorkflowStepCategory category;
    QString symbol; // an icon name of the symbol set the UI maps to drawn icons
    // The kind's own colour where it must stand out from its palette section's.
    std::optional<WorkflowTint> tint = std::nullopt;
    // A typical chain through the kind, the kind itself among its steps, for the node guide.
    QList<WorkflowStepKind> guideFlow = {};
    // The branches the guide draws after a kind whose branches are not its flow's continuation.
    std::optional<QList<GuideBranch>> guideBranches = std::nullopt;
    WorkflowStepCardDetail card = {};
    WorkflowThumbnailTint thumbnailTint = WorkflowThumbnailTint::teal;
    // The step's time is spent waiting (for time, an event or other branches), not working, so the
    // replay's slowest step passes over it.
    bool waits = false;
    double cardHeight = 74; // the node card's height on the canvas: 74, 94, 112, 124 or 134
    std::optional<BranchLabels> branchLabels = std::nullopt; // none for a kind that does not branch
    // The step leaves by its first two outgoing edges only, so the editor warns about a third.
    bool followsFirstTwoEdges = false;
    // Whether edges may leave the kind (End and Endless close a branch) and reach it (Start opens
    // the graph).
    bool takesOutgoingEdges = true;
    bool takesIncomingEdges = true;
    // The step waits for an event of its own, not for the step before it; its card says so along
    // its top edge.
    bool asynchronousTrigger = false;
    WorkflowStepDocs docs;
    QString (*summary)(const WorkflowStepConfig&) = nullptr;
    QStringList (*chips)(const WorkflowStepConfig&) = nullptr;
    std::optional<QString> (*runSubtitle)(const WorkflowStepConfig&) = nullptr;
};

struct WorkflowStepFamilyDescriptor {
    WorkflowStepFamily family;
    QList<WorkflowStepKindEntry> kinds; // in the order the family lists them
};

// Each family's descriptor, built once on first use.
const WorkflowStepFamilyDescriptor& deviceStepFamily();
const WorkflowStepFamilyDescriptor& flowStepFamily();
const WorkflowStepFamilyDescriptor& triggerStepFamily();
const WorkflowStepFamilyDescriptor& dataStepFamily();
const WorkflowStepFamilyDescriptor& outsideStepFamily();

// The five families in the order above.
QList<const WorkflowStepFamilyDescriptor*> allStepFamilies();

// Calls `visit(family, entry)` for every entry of every family, in order: each layer indexes its
// own registry by kind with it.
template <class Family, class Visit>
void forEachFamilyEntry(const QList<const Family*>& families, Visit&& visit) {
    for (const Family* family : families)
        for (const auto& entry : family->kinds) visit(*family, entry);
}

// The entry of `kind` and the family that holds it.
const WorkflowStepKindEntry& stepKindEntry(WorkflowStepKind kind);
WorkflowStepFamily stepFamily(WorkflowStepKind kind);

} // namespace ostrel
