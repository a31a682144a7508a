#pragma once

// The JSON form of step configurations and workflow documents. Writing is exact; reading is
// tolerant: a damaged document loses only the nodes, edges and groups it cannot read, and a
// node's settings need only "kind" (a bad or missing setting takes the kind's default).
//
// Files are written pretty-printed, clipboard fragments compact; both with sorted keys.

#include "rx/Error.h"
#include "rx/Result.h"
#include "workflow/model/WorkflowDocument.h"
#include "workflow/model/WorkflowStepConfig.h"

#include <QByteArray>
#include <QString>

namespace ostrel {

enum class WorkflowJsonLayout {
    compact, // clipboard fragments
    pretty,  // files: two-space indentation
};

inline const QString workflowJsonErrorDomain = QStringLiteral("WorkflowJSON");

enum class WorkflowJsonError {
    invalidJson = 1,  // the text is not JSON
    notAnObject,      // a document, node, edge, group or configuration that is not an object
    missingKind,      // a configuration without a text "kind"
    unknownKind,      // a "kind" that names no step kind
    malformedNode,    // a node without a UUID text "id", two-number "position" or "config"
    malformedEdge,    // an edge without UUID text ids or with an unknown handle
    unwritableNumber, // a real that is not finite cannot be written as JSON
};

Error toError(WorkflowJsonError error);

rx::Result<QByteArray> encodeWorkflowDocument(const WorkflowDocument& document,
                                              WorkflowJsonLayout layout);
// What a tolerant read of a document left out: the nodes, edges and groups it held that could not
// be read (an edge or group whose nodes were left out is left out too). A list that is there but
// is not a list counts as one item lost.
struct WorkflowReadLosses {
    qsizetype nodes = 0;
    qsizetype edges = 0;
    qsizetype groups = 0;

    bool any() const { return nodes > 0 || edges > 0 || groups > 0; }
    // "1 node and 2 connections", for the user; empty when nothing was lost.
    QString description() const;
};

// The document `text` holds; `losses`, when given, is told what was left out.
rx::Result<WorkflowDocument> decodeWorkflowDocument(const QByteArray& text, WorkflowReadLosses* losses = nullptr);
// The outline of the document `text` holds: the same nodes and edges as decoding the whole
// document keeps (a text that fails to decode fails here too), without their settings.
rx::Result<WorkflowOutline> decodeWorkflowOutline(const QByteArray& text);

// UUID text as stored: 36 characters, upper-case digits. Reading accepts either case and only
// the hyphenated 36-character form.
QString workflowUuidText(const QUuid& id);
std::optional<QUuid> parseWorkflowUuid(QStringView text);

} // namespace ostrel
