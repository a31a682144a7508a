#include "workflow/model/FixedDecimalText.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ostrel {

QString fixedDecimalText(double value, int decimals) {
    if (std::isnan(value)) return QStringLiteral("nan");
    if (std::isinf(value)) return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    // The C++ library's fixed form is printf's "%.*f" in the C locale, rounding included.
    const int precision = std::clamp(decimals, 0, 17);
    char buffer[340]; // the largest double has 309 digits before the point
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    if (ec != std::errc()) return QString();
    return QString::fromLatin1(buffer, end - buffer);
}

} // namespace ostrel
