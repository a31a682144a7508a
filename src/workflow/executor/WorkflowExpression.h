#pragma once

#include <QStringView>

#include <optional>

namespace ostrel {

// The arithmetic of the Expression step: decimal numbers (optional fraction and exponent),
// + - * / with the usual precedence, ^ and ** for powers (right-associative, above unary minus),
// unary plus and minus, parentheses and blanks. Division is always in doubles (10 / 4 is 2.5).
//
// Gives nothing for a text that is not one well-formed expression ("1 +", "()", "2 3"), for a
// division by zero, for a result that is not finite (overflow, 0 ^ -1), and for nesting deeper than a fixed limit; it never throws or aborts, so any
// text a user types or a variable supplies is safe to hand to it.
std::optional<double> evaluateArithmetic(QStringView text);

} // namespace ostrel
