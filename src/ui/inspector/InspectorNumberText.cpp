/*
 * Turns numbers into field text and typed text back into numbers through QLocale. Each direction
 * changes one option on its own copy of the caller's locale: showing leaves out group separators,
 * reading stops rejecting them. The readers trim blanks first and return nothing on failure, so a
 * caller can tell refused text from a zero.
 */
#include "ui/inspector/InspectorNumberText.h"

#include <cmath>

namespace ostrel {

namespace {

QLocale withoutGrouping(QLocale locale) {
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale;
}

// Reading accepts grouping whatever the locale's own display options say.
QLocale readingLocale(QLocale locale) {
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::RejectGroupSeparator);
    return locale;
}

} // namespace

QString integerText(std::int64_t value, const QLocale& locale) {
    return withoutGrouping(locale).toString(qlonglong(value));
}

QString decimalText(double value, int fractionDigits, const QLocale& locale) {
    const QLocale l = withoutGrouping(locale);
    QString text = l.toString(value, 'f', qMax(0, fractionDigits));
    const QString point = l.decimalPoint();
    // Without the point there is nothing to strip: at zero digits 100 would otherwise shrink to
    // "1". With two digits, 10 goes from "10.00" to "10." and then "10".
    if (fractionDigits > 0 && text.contains(point)) {
        while (text.endsWith(l.zeroDigit())) text.chop(l.zeroDigit().size());
        if (text.endsWith(point)) text.chop(point.size());
    }
    // A tiny negative value rounds to "-0".
    const QString negativeZero = l.negativeSign() + l.zeroDigit();
    if (text == negativeZero) text = l.zeroDigit();
    return text;
}

std::optional<std::int64_t> readInteger(const QString& text, const QLocale& locale) {
    bool ok = false;
    const qlonglong value = readingLocale(locale).toLongLong(text.trimmed(), &ok);
    if (!ok) return std::nullopt;
    return std::int64_t(value);
}

std::optional<double> readDecimal(const QString& text, const QLocale& locale) {
    bool ok = false;
    const double value = readingLocale(locale).toDouble(text.trimmed(), &ok);
    // The parse may succeed for "inf" or "nan", hence the second test.
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

} // namespace ostrel
