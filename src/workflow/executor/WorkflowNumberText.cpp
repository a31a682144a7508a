#include "workflow/executor/WorkflowNumberText.h"

#include <array>
#include <charconv>
#include <cmath>

namespace ostrel {

namespace {

QString nonFiniteText(double value) {
    if (std::isnan(value)) return QStringLiteral("nan");
    return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
}

QString shortestText(double value) {
    std::array<char, 64> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (ec != std::errc()) return QString();
    return QString::fromLatin1(buffer.data(), int(end - buffer.data()));
}

} // namespace

QString formatNumberText(double value) {
    if (!std::isfinite(value)) return nonFiniteText(value);
    if (value == std::trunc(value) && std::fabs(value) < 1e15) {
        // Exact: every integer below 1e15 fits a 64-bit integer; -0.0 becomes plain 0.
        return QString::number(static_cast<qint64>(value));
    }
    return shortestText(value);
}

} // namespace ostrel
