#pragma once

// The built-in help entry of every step kind: what the step does, the settings a user edits on
// it, and short worked examples. The palette shows and searches these texts, and the node guide
// shows them in its "Attributes" and "Examples" sections.

#include "workflow/model/WorkflowStepKind.h"

#include <QList>
#include <QString>

namespace ostrel {

struct WorkflowStepDocs {
    struct Attribute {
        QString name;   // the setting as a user reads it; unique within one entry
        QString detail;
        const QString& id() const { return name; }
        friend bool operator==(const Attribute&, const Attribute&) = default;
    };
    struct Example {
        QString title; // unique within one entry
        QString body;  // a chain of steps joined by "→", settings in parentheses
        const QString& id() const { return title; }
        friend bool operator==(const Example&, const Example&) = default;
    };

    QString summary;
    QList<Attribute> attributes;
    QList<Example> examples;

    // The entry of `kind`; the same constant texts on every call.
    static const WorkflowStepDocs& docs(WorkflowStepKind kind);
    // The kind of every entry of the catalogue, in the order written, repeats included.
    static QList<WorkflowStepKind> documentedKinds();

    friend bool operator==(const WorkflowStepDocs&, const WorkflowStepDocs&) = default;
};

} // namespace ostrel
