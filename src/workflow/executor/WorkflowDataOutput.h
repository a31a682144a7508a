#pragma once

#include "rx/Error.h"
#include "rx/Result.h"

#include <QString>

namespace ostrel {

// What a data step computes before its handler touches the run: the text to store under the
// output name (when it has one) and the node's result text. Failures carry the user-facing
// message in `Error::message`; the handler turns it into the step's failure.
struct WorkflowDataOutput {
    QString value;
    QString resultText;

    friend bool operator==(const WorkflowDataOutput&, const WorkflowDataOutput&) = default;
};

using WorkflowDataResult = rx::Result<WorkflowDataOutput>;

inline Error workflowDataFailure(QString message) {
    return Error{QStringLiteral("WorkflowExecutionError"), 0, std::move(message)};
}

// How failure messages name a step's input: its variable name, or "last read" for the last
// value read from a device.
inline QString workflowInputLabel(const QString& inputName) {
    return inputName.isEmpty() ? QStringLiteral("last read") : inputName;
}

} // namespace ostrel
