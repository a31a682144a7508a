/*
 * Turns doubles into text without consulting the locale. formatJsonNumberText takes whole values
 * from 1e15 up itself and passes the rest to formatNumberText, so the two differ only for those
 * large whole numbers.
 */
#include "workflow/executor/WorkflowNumberText.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace ostrel {

namespace {

QString nonFiniteText(double value) {
    // NaN is tested first because it compares false with 0 and would otherwise come out as "inf".
    if (std::isnan(value)) return QStringLiteral("nan");
    return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
}

// Without a format argument, to_chars picks the shorter of fixed and scientific notation, which is
// why 1e15 gives "1e+15".
QString shortestText(double value) {
    std::array<char, 64> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (ec != std::errc()) return QString();
    return QString::fromLatin1(buffer.data(), int(end - buffer.data()));
}

// A whole, finite value as plain decimal digits.
QString plainIntegerText(double value) {
    // The scientific form supplies the shortest digits, and the exponent tells how many zeros
    // follow. For 1.5e20 the text is "1.5e+20": digits "15", fraction 1, exponent 20, so 19 zeros
    // are appended.
    std::array<char, 64> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    if (ec != std::errc()) return QString();
    const std::string_view text(buffer.data(), std::size_t(end - buffer.data()));
    const std::size_t e = text.find('e');
    int exponent = 0;
    // from_chars does not accept a leading plus sign, so it is stepped over.
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
    std::string digits;
    bool negative = false;
    for (char c : text.substr(0, e)) {
        if (c == '-') negative = true;
        else if (c != '.') digits += c;
    }
    const int fraction = int(digits.size()) - 1;
    if (exponent < fraction) {
        // Not reached for a whole value; the exact expansion stays correct anyway.
        auto [fixedEnd, fixedEc] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                                 std::chars_format::fixed, 0);
        if (fixedEc != std::errc()) return QString();
        return QString::fromLatin1(buffer.data(), int(fixedEnd - buffer.data()));
    }
    digits.append(std::size_t(exponent - fraction), '0');
    return QString::fromLatin1(negative ? "-" : "") + QString::fromLatin1(digits.data(), qsizetype(digits.size()));
}

} // namespace

QString formatJsonNumberText(double value) {
    // The isfinite test is needed: infinity equals its own trunc and exceeds 1e15, but its text
    // has no exponent for plainIntegerText to find.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) >= 1e15) return plainIntegerText(value);
    return formatNumberText(value);
}

QString formatNumberText(double value) {
    if (!std::isfinite(value)) return nonFiniteText(value);
    if (value == std::trunc(value) && std::fabs(value) < 1e15) {
        // Exact: every integer below 1e15 fits a 64-bit integer; -0.0 becomes plain 0.
        return QString::number(static_cast<qint64>(value));
    }
    return shortestText(value);
}

} // namespace ostrel
