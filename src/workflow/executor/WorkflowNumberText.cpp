#include "workflow/executor/WorkflowNumberText.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <stdlib.h>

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

std::optional<double> parseCNumber(QStringView text) {
    if (text.isEmpty()) return std::nullopt;
    // strtod of the C library follows the process locale; only the C locale's point is wanted,
    // so the text is checked to hold nothing but ASCII and read with strtod_l in the C locale.
    QByteArray ascii;
    ascii.reserve(text.size());
    for (QChar c : text) {
        if (c.unicode() == 0 || c.unicode() > 0x7F) return std::nullopt;
        ascii.append(char(c.unicode()));
    }
    // strtod skips leading white space; a whole-text read must not.
    if (std::isspace(static_cast<unsigned char>(ascii.front()))) return std::nullopt;
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    char* end = nullptr;
    const double value = strtod_l(ascii.constData(), &end, cLocale);
    if (end != ascii.constData() + ascii.size()) return std::nullopt;
    return value;
}

QStringView trimBlanksAndTabs(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

} // namespace ostrel
