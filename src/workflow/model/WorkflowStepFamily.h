#pragma once

// The step kinds fall into five families, and each family describes its kinds whole in one file:
// the name and palette section of each kind, its help entry, and the texts its node card and the
// run log show for its settings. Everything else asks the registry here, so a new kind is an
// enumeration case and one entry in its family's file.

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
    double cardHeight = 74; // the node card's height on the canvas: 74, 94, 112, 124 or 134
    std::optional<BranchLabels> branchLabels = std::nullopt; // none for a kind that does not branch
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
