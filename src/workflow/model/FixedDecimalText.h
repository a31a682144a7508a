#pragma once

// Numbers shown with a fixed count of decimals ("%.1f KB", "%.2fs", "%.0f"): the text C's printf
// gives in the C locale. printf rounds the binary value it is given, so a tie in decimal that the
// double holds exactly goes to the even digit (0.125 gives "0.12", 12.5 gives "12", 1.25 "1.2"),
// while a value stored just above or below a tie goes that way. QString::asprintf and
// QString::number round decimal ties away from zero instead, so every such text goes through here.

#include <QString>

namespace ostrel {

// `value` with `decimals` digits after the point (0 to 17; out of range is clamped), "." as the
// decimal mark whatever the locale, no grouping; "inf", "-inf" and "nan" for values that are not
// finite.
QString fixedDecimalText(double value, int decimals);

} // namespace ostrel
