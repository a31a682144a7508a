#pragma once

#include "workflow/executor/WorkflowDataOutput.h"
#include "workflow/model/WorkflowStepOptions.h"

#include <QString>

#include <cstdint>

namespace ostrel {

// One fixed conversion of the Transform step applied to its input text (hex text for every
// operation except utf8ToHex, which takes the text's own UTF-8 bytes). `offset` and `length`
// are read by hexSlice only. The stored value and the result text are the same text.
WorkflowDataResult runTransform(WorkflowTransformOp op, const QString& input, std::int64_t offset, std::int64_t length);

} // namespace ostrel
