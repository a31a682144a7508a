/*
 * Turns step settings and enum values into the short strings that cards, chips and run logs show.
 * Numbers pass through integerText or wholeNumberText, and text settings through orText,
 * unlessEmpty or appendIfSet, which take an empty string to mean "not set". The larger builders,
 * such as notificationChips and timerSubtitle, only combine these helpers with fixed words, so a
 * change to a helper shows in several texts at once. The shared constants are namespace-scope
 * objects, so globals in other source files must not use them during their own initialisation.
 */
#include "workflow/model/WorkflowStepTexts.h"

#include "ble/GattNames.h"
#include "text/TextRules.h"
#include "workflow/model/FixedDecimalText.h"
#include "workflow/model/WorkflowStepConfig.h"

#include <QTextBoundaryFinder>

#include <cmath>

namespace ostrel {

QString characteristicNameOrUuid(const QString& uuid) {
    if (auto name = characteristicName(uuid)) return *name;
    return uuid;
}

// Both text filters are trimmed first, so a filter of spaces counts as not given. A name of "
// Sensor " with a minimum of -70 gives "name: Sensor · ≥ -70 dBm".
QString triggerFilterSummary(const WorkflowStepConfig& config) {
    QStringList parts;
    const QString name = config.triggerNameMatch.trimmed();
    if (!name.isEmpty()) parts << QStringLiteral("name: ") + name;
    const QString mfg = config.triggerManufacturerHex.trimmed();
    if (!mfg.isEmpty()) parts << QStringLiteral("mfg: ") + mfg;
    // This tests whether a minimum is present, not its value, so a minimum of 0 is still shown.
    if (config.triggerRssiMin)
        parts << QStringLiteral("≥ ") + QString::number(qlonglong(*config.triggerRssiMin)) + QStringLiteral(" dBm");
    return parts.isEmpty() ? QStringLiteral("Any device") : parts.join(QStringLiteral(" · "));
}

namespace detail {

const QString question = QStringLiteral("?");
const QString arrow = QStringLiteral(" \u2192 ");    // " → "
const QString separator = QStringLiteral(" \u00B7 "); // " · "
const QString ellipsis = QStringLiteral("\u2026");    // "…"

// Tests for emptiness without trimming, so a field of spaces is kept, unlike in
// triggerFilterSummary.
QString orText(const QString& field, const QString& fallback) {
    return field.isEmpty() ? fallback : field;
}

QString integerText(std::int64_t value) {
    return QString::number(static_cast<qint64>(value));
}

// Whole numbers only within the signed 64-bit range; anything else (only a hand-edited file can
// hold it) is shown as its real text rather than a wrapped-around integer.
QString wholeNumberText(double value) {
    // 2^63 is exact as a double while INT64_MAX is not, so the upper bound is excluded with >= and
    // the lower one, -2^63, is still allowed.
    constexpr double limit = 9223372036854775808.0; // 2^63
    // Must run before the cast below, which is undefined for a double outside the integer range.
    // NaN needs the isfinite test because both comparisons are false for it.
    if (!std::isfinite(value) || value < -limit || value >= limit) return formatDouble(value);
    return integerText(static_cast<std::int64_t>(value));
}

// Seconds shown as milliseconds, rounded half away from zero.
QString ms(double seconds) {
    // 0.0625 s is 62.5 ms and gives "63"; -0.0625 s gives "-63".
    return wholeNumberText(std::round(seconds * 1000));
}

// The fraction cut off towards zero.
QString whole(double value) {
    // 9.9 gives "9" and -9.9 gives "-9", so timeoutChip(0.5) reads "timeout 0s".
    return wholeNumberText(std::trunc(value));
}

// Only exactly 1 is singular: 0 gives "0 fields" and -1 gives "-1 fields". The word must form its
// plural with a plain "s".
QString plural(std::int64_t count, const QString& word) {
    return integerText(count) + word + (count == 1 ? QString() : QStringLiteral("s"));
}

// Splits at line feeds that stand alone as user-perceived characters, so a carriage return
// directly before a line feed forms one character with it and does not split.
QStringList nonEmptyLines(const QString& text) {
    // For "a\n\nb" the first line feed closes "a", the second finds clusterStart equal to
    // lineStart and adds nothing, and "b" is added after the loop. "a\r\nb" stays one line.
    QStringList lines;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype lineStart = 0;
    qsizetype clusterStart = 0;
    for (qsizetype next = finder.toNextBoundary(); next >= 0; next = finder.toNextBoundary()) {
        // The length test matters: a line feed that belongs to a longer cluster must not end the
        // line.
        if (next - clusterStart == 1 && text[clusterStart] == u'\n') {
            if (clusterStart > lineStart) lines.append(text.mid(lineStart, clusterStart - lineStart));
            lineStart = next;
        }
        clusterStart = next;
    }
    // The last line has no line feed to close it, so it is added here unless the text ended with
    // one.
    if (text.size() > lineStart) lines.append(text.mid(lineStart));
    return lines;
}

QString conditionSource(WorkflowIfSource source, const QString& variableName) {
    switch (source) {
    case WorkflowIfSource::variable: return orText(variableName, QStringLiteral("?"));
    case WorkflowIfSource::lastRSSI: return QStringLiteral("RSSI");
    case WorkflowIfSource::lastReadHex: return QStringLiteral("last read");
    case WorkflowIfSource::isConnected: return QStringLiteral("connected");
    }
    // Reached only by a value without a case above. With no default label, compilers that check
    // enum switches can report an enumerator that was added but not handled here.
    return {};
}

QString variableSourceWord(WorkflowIfSource source) {
    switch (source) {
    case WorkflowIfSource::variable: return QStringLiteral("variable");
    case WorkflowIfSource::lastRSSI: return QStringLiteral("last RSSI");
    case WorkflowIfSource::lastReadHex: return QStringLiteral("last read (hex)");
    case WorkflowIfSource::isConnected: return QStringLiteral("isConnected");
    }
    return {};
}

QString crcTitle(WorkflowCRCVariant variant) {
    switch (variant) {
    case WorkflowCRCVariant::crc8: return QStringLiteral("CRC-8");
    case WorkflowCRCVariant::crc16CCITT: return QStringLiteral("CRC-16/CCITT-FALSE");
    case WorkflowCRCVariant::crc16Modbus: return QStringLiteral("CRC-16/Modbus");
    case WorkflowCRCVariant::crc32: return QStringLiteral("CRC-32");
    }
    return {};
}

QString httpMethodText(WorkflowHttpMethod method) {
    return toRaw(method);
}

// Offset and width are free integers, so the last bit is computed wider than 64 bits.
QString bitRange(std::int64_t offset, std::int64_t width) {
    // Offset 4 gives "bit 4" for width 1 and "bits 4…6" for width 3. Width 0 is not treated
    // specially and gives "bits 4…3".
    if (width == 1) return QStringLiteral("bit ") + integerText(offset);
    const __int128 last = static_cast<__int128>(offset) + width - 1;
    QString lastText;
    if (last >= INT64_MIN && last <= INT64_MAX) {
        lastText = integerText(static_cast<std::int64_t>(last));
    } else {
        // QString has no conversion for 128-bit integers, so the digits are built from the last
        // one forwards. Zero lies inside the 64-bit range and does not get here, so at least one
        // digit results. Offset INT64_MAX with width 2 ends at 9223372036854775808.
        unsigned __int128 magnitude = last < 0 ? static_cast<unsigned __int128>(-last)
                                               : static_cast<unsigned __int128>(last);
        while (magnitude > 0) {
            lastText.prepend(QChar(u'0' + static_cast<int>(magnitude % 10)));
            magnitude /= 10;
        }
        if (last < 0) lastText.prepend(u'-');
    }
    return QStringLiteral("bits ") + integerText(offset) + ellipsis + lastText;
}

QString timeoutChip(double seconds) {
    return QStringLiteral("timeout ") + whole(seconds) + QStringLiteral("s");
}

QString autoScanChip(bool on) {
    return on ? QStringLiteral("auto scan \u2713") : QStringLiteral("manual scan");
}

void appendIfSet(QStringList& chips, const QString& prefix, const QString& field) {
    if (!field.isEmpty()) chips.append(prefix + field);
}

QStringList chipIfSet(const QString& prefix, const QString& field) {
    QStringList chips;
    appendIfSet(chips, prefix, field);
    return chips;
}

const QString hexPayloadPrefix = QStringLiteral("hex: ");

std::optional<QString> unlessEmpty(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    return text;
}

std::optional<QString> characteristicSubtitle(const WorkflowStepConfig& c) {
    if (c.characteristicUuid.isEmpty()) return std::nullopt;
    return characteristicNameOrUuid(c.characteristicUuid);
}

std::optional<QString> timerSubtitle(const WorkflowStepConfig& c) {
    // Keeps the value within what llround can return, as 9.2e18 lies just under 2^63. Unlike the
    // function ms, it gives no text at all beyond that range. A setting of 0.2 s yields "200".
    auto millis = [&]() -> std::optional<QString> {
        const double ms = c.timerSeconds * 1000.0;
        // Seconds too large for a whole millisecond count have no meaningful subtitle.
        if (!std::isfinite(ms) || std::fabs(ms) >= 9.2e18) return std::nullopt;
        return QString::number(std::llround(ms));
    };
    switch (c.timerMode) {
    case WorkflowTimerMode::after:
        if (auto n = millis()) return QStringLiteral("after ") + *n + QStringLiteral(" ms");
        return std::nullopt;
    case WorkflowTimerMode::interval:
        if (auto n = millis()) return QStringLiteral("every ") + *n + QStringLiteral(" ms");
        return std::nullopt;
    case WorkflowTimerMode::exactDate:
        return unlessEmpty(c.timerDateISO);
    }
    return std::nullopt;
}

// readCharacteristic, writeCharacteristic, subscribe, unsubscribe, waitForNotification, readDescriptor, writeDescriptor, triggerNotificationReceived
QString characteristicSummary(const WorkflowStepConfig& c) {
    return orText(c.characteristicUuid, QStringLiteral("no characteristic"));
}

// waitForNotification, triggerNotificationReceived
QStringList notificationChips(const WorkflowStepConfig& c) {
    // The order of the appends is the order of the chips: match, timeout, then the variable stored
    // to. A timeout of 300 gives "timeout 300s".
    QStringList chips;
    appendIfSet(chips, QStringLiteral("match "), c.notifyMatchHex);
    if (c.notifyTimeoutSec) chips.append(timeoutChip(*c.notifyTimeoutSec));
    appendIfSet(chips, QStringLiteral("\u2192 "), c.notifyStoreAs);
    return chips;
}

} // namespace detail
} // namespace ostrel
