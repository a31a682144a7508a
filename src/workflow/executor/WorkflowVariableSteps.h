#pragma once

#include "workflow/executor/WorkflowDataOutput.h"
#include "workflow/model/WorkflowStepOptions.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace ostrel {

// The computations of the steps that work on the run's variables, apart from the run itself.

// Counter: the variable's current text (nothing when missing) read as a C-locale number after
// trimming blanks and tabs (0 when it does not read), plus `delta`; or "0" on reset.
WorkflowDataResult runCounter(const QString& name, const std::optional<QString>& current, double delta, bool reset);

// Expression: the already interpolated text is trimmed, checked to hold only digits, ".",
// operators, parentheses, blanks and exponent letters, then evaluated. The value follows the
// number-text rule; the result text is "name = value", or "= value" without an output name.
WorkflowDataResult runExpression(const QString& interpolated, const QString& outputName);

// Stopwatch: the elapsed time as "3.47" below 10 ms and "153" (rounded) from 10 ms on.
QString stopwatchElapsedText(double elapsedMs);
QString stopwatchNoStartMessage(const QString& name);

// Random: the byte count limited to 1 to 4096.
int randomByteCount(std::int64_t configured);
// A uniform draw from the inclusive range between `a` and `b` (either order) using 64-bit
// words from `next`; words that would bias the result are drawn again. The whole 64-bit range
// takes one word as it is.
std::int64_t drawUniformInt64(std::int64_t a, std::int64_t b, const std::function<std::uint64_t()>& next);

// Assert: '"42"[2] ≥ "40"[2]', lengths in user-perceived characters.
QString assertionDetail(const QString& left, WorkflowCompareOp op, const QString& right);
QString assertionFailureMessage(const QString& assertMessage, const QString& detail);

} // namespace ostrel
