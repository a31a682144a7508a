#include "workflow/model/GPSCoordinateText.h"

#include "text/TextRules.h"
#include "workflow/model/FixedDecimalText.h"
#include "workflow/model/WorkflowStepConfig.h"

#include <QByteArray>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace ostrel {

namespace {

// The C library's own conversion, pinned to the C locale so that a decimal-comma user locale
// changes nothing.
std::optional<double> parseNumber(QStringView text) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const QStringView trimmed = trimBlanks(text);
    if (trimmed.isEmpty() || !cLocale) return std::nullopt;
    // strtod skips leading white space (line breaks included) by itself; here that is an error.
    const char16_t first = trimmed.front().unicode();
    if (first == u' ' || (first >= u'\t' && first <= u'\r')) return std::nullopt;

    const QByteArray bytes = trimmed.toUtf8();
    char* end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, cLocale);
    if (end != bytes.constData() + bytes.size()) return std::nullopt; // not consumed whole
    return value;
}

} // namespace

std::optional<GPSCoordinate> parseGPSCoordinate(const QString& latitude, const QString& longitude) {
    const auto lat = parseNumber(latitude);
    if (!lat) return std::nullopt;
    const auto lon = parseNumber(longitude);
    if (!lon) return std::nullopt;
    if (!std::isfinite(*lat) || !std::isfinite(*lon)) return std::nullopt;
    if (std::abs(*lat) > 90 || std::abs(*lon) > 180) return std::nullopt;
    return GPSCoordinate{*lat, *lon};
}

QString formatGPSCoordinate(std::int64_t precision, double latitude, double longitude) {
    const int digits = static_cast<int>(WorkflowStepConfig::gpsPrecisionRange.clamp(precision));
    return fixedDecimalText(latitude, digits) + u',' + fixedDecimalText(longitude, digits);
}

} // namespace ostrel
