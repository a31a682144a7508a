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

// A number found in a JSON document: a whole number of any size as a plain integer, written with
// the shortest digits that read back as the same double followed by zeros ("100000000000000000000"
// for 1e20 or 100000000000000000000.0); any other number as formatNumberText.
QString formatJsonNumberText(double value);

} // namespace ostrel
