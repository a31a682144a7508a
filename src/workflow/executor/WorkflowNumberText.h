#pragma once

#include <QString>

namespace ostrel {

// Number texts that workflow steps write into variables. Every form here is
// independent of the user's locale: a point is always the decimal mark, so a variable written on
// one machine reads back the same on any other. (Float fields use formatFloat/formatDouble of
// ble/BLEValueFormat.h, which keep one decimal place for whole values.)

// A whole number below 1e15 in magnitude as a plain integer ("3", "-2", and "0" for -0.0);
// anything else as the shortest text that reads back as the same double ("2.5", "1e+15"),
// with "inf", "-inf" and "nan" for values that are not finite.
QString formatNumberText(double value);

} // namespace ostrel
