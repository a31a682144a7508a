#pragma once

// How the inspector's number fields show and read numbers: in the user's current locale (the
// default QLocale), reading its grouping and decimal separators but never showing grouping, and
// with no trailing zeros. Whole numbers are 64-bit; a text beyond that range is refused rather
// than wrapped or clamped. "inf", "nan" and the like are not numbers here.

#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>

namespace ostrel {

// `value` without grouping ("1000", "-12").
QString integerText(std::int64_t value, const QLocale& locale = QLocale());
// `value` with at most `fractionDigits` decimals and no trailing zeros ("10", "2.5"; "2,5" with a
// decimal comma). A rounded negative zero shows as "0".
QString decimalText(double value, int fractionDigits, const QLocale& locale = QLocale());

// A whole number in `text` (blanks around it allowed, grouping read); nothing for anything
// else, including fractions and values outside the 64-bit range.
std::optional<std::int64_t> readInteger(const QString& text, const QLocale& locale = QLocale());
// A finite number in `text`; nothing for anything else.
std::optional<double> readDecimal(const QString& text, const QLocale& locale = QLocale());

} // namespace ostrel
