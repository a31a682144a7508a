#pragma once

// The texts a run log shows for a node visit: the entry's label and subtitle, the text of a node's
// result, and the byte-count and hex helpers those texts use.

#include "ble/BLEValueFormat.h"
#include "workflow/executor/WorkflowRunRecords.h"
#include "workflow/model/WorkflowStepTexts.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace ostrel {

struct WorkflowStepConfig;

// "1023 B", "1.0 KB", "1.00 MB"; the same in every locale.
QString formatByteCount(qint64 count);

// The node's label as stored, or its kind's title when the label is empty.
QString runStepLabel(const WorkflowStepConfig& config);

// A short description of the node's settings, or none where its kind has none.
std::optional<QString> runStepSubtitle(const WorkflowStepConfig& config);

// The text of a node result. `config` is the node's as the current document holds it (none when
// the node has been deleted); it decides how read bytes are shown.
std::optional<QString> resultTextOf(const WorkflowNodeResult& result, const WorkflowStepConfig* config);

} // namespace ostrel
