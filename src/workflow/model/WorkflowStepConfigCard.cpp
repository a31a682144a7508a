// The texts of a node card: the one-line summary under the title and the detail chips below it.
// Pure functions of the configuration; every number is written independently of the locale.

#include "text/TextRules.h"
#include "workflow/model/FixedDecimalText.h"
#include "workflow/model/MaskedUrlText.h"
#include "workflow/model/WorkflowStepConfig.h"

#include <QTextBoundaryFinder>

#include <cmath>

namespace ostrel {

namespace {

using K = WorkflowStepKind;

const QString arrow = QStringLiteral(" \u2192 ");    // " → "
const QString separator = QStringLiteral(" \u00B7 "); // " · "
const QString ellipsis = QStringLiteral("\u2026");    // "…"

// Calls can be nested into a chain: orText(orText(name, mac), text) gives the first of the three
// that is not empty. A field of spaces counts as set.
QString orText(const QString& field, const QString& fallback) {
    return field.isEmpty() ? fallback : field;
}

QString integerText(std::int64_t value) {
    return QString::number(static_cast<qint64>(value));
}

// Whole numbers only within the signed 64-bit range; anything else (only a hand-edited file can
// hold it) is shown as its real text rather than a wrapped-around integer.
QString wholeNumberText(double value) {
    // 2^63 is exact as a double while the largest 64-bit integer is not, so the upper test
    // excludes the limit and the lower one, where -2^63 still fits, does not. Converting a value
    // outside this range to an integer would be undefined.
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (!std::isfinite(value) || value < -limit || value >= limit) return formatDouble(value);
    return integerText(static_cast<std::int64_t>(value));
}

// Seconds shown as milliseconds, rounded half away from zero.
QString ms(double seconds) {
    // For example, 1.5 gives 1500, and 0.0625 gives 62.5, shown as 63.
    return wholeNumberText(std::round(seconds * 1000));
}

// The fraction cut off towards zero.
QString whole(double value) {
    // 12.9 gives 12 and -12.9 gives -12.
    return wholeNumberText(std::trunc(value));
}

// The ending for a counted noun: only 1 goes without the "s", so 0 takes it too.
QString plural(std::int64_t count) {
    return count == 1 ? QString() : QStringLiteral("s");
}

// Splits at line feeds that stand alone as user-perceived characters, so a carriage return
// directly before a line feed forms one character with it and does not split.
QStringList nonEmptyLines(const QString& text) {
    QStringList lines;
    // Walks the text one grapheme at a time, with lineStart at the start of the current line and
    // clusterStart at the start of the current grapheme. The text "a\n\nb" gives "a" and "b".
    // Lines are not trimmed, so one made of spaces is kept, and an empty text gives no lines.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype lineStart = 0;
    qsizetype clusterStart = 0;
    for (qsizetype next = finder.toNextBoundary(); next >= 0; next = finder.toNextBoundary()) {
        // A carriage return and line feed pair is a grapheme of length 2, so it fails this test
        // and stays inside its line.
        if (next - clusterStart == 1 && text[clusterStart] == u'\n') {
            // Two line feeds in a row leave clusterStart equal to lineStart, which is how blank
            // lines are dropped.
            if (clusterStart > lineStart) lines.append(text.mid(lineStart, clusterStart - lineStart));
            lineStart = next;
        }
        clusterStart = next;
    }
    // Adds the last line when no line feed ends it; after a closing line feed lineStart equals the
    // size and nothing is added.
    if (text.size() > lineStart) lines.append(text.mid(lineStart));
    return lines;
}

// Names what a condition or switch looks at. For a variable this is the variable's own name,
// unlike variableSourceWord, which gives only the word for the source.
QString conditionSource(WorkflowIfSource source, const QString& variableName) {
    switch (source) {
    case WorkflowIfSource::variable: return orText(variableName, QStringLiteral("?"));
    case WorkflowIfSource::lastRSSI: return QStringLiteral("RSSI");
    case WorkflowIfSource::lastReadHex: return QStringLiteral("last read");
    case WorkflowIfSource::isConnected: return QStringLiteral("connected");
    }
    // Reached only by a value outside the enumerators. Leaving out a default case lets the
    // compiler warn when a new enumerator is not handled.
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
    // Offset 3 with width 1 reads "bit 3"; offset 4 with width 3 ends at 4 + 3 - 1 and reads "bits
    // 4…6".
    if (width == 1) return QStringLiteral("bit ") + integerText(offset);
    const __int128 last = static_cast<__int128>(offset) + width - 1;
    QString lastText;
    // An end that fits in 64 bits takes the ordinary path, and this includes 0, so the digit loop
    // below always starts from a nonzero magnitude and writes at least one digit.
    if (last >= INT64_MIN && last <= INT64_MAX) {
        lastText = integerText(static_cast<std::int64_t>(last));
    } else {
        // The sum of two 64-bit values is far from the 128-bit limits, so the negation cannot
        // overflow.
        unsigned __int128 magnitude = last < 0 ? static_cast<unsigned __int128>(-last)
                                               : static_cast<unsigned __int128>(last);
        // QString::number takes no 128-bit integers, so the digits are produced here, lowest
        // first, each put in front of the others. The largest 64-bit offset with width 2 ends at
        // 9223372036854775808.
        while (magnitude > 0) {
            lastText.prepend(QChar(u'0' + static_cast<int>(magnitude % 10)));
            magnitude /= 10;
        }
        if (last < 0) lastText.prepend(u'-');
    }
    return QStringLiteral("bits ") + integerText(offset) + ellipsis + lastText;
}

// The fraction is cut off, not rounded: 2.9 reads "timeout 2s".
QString timeoutChip(double seconds) {
    return QStringLiteral("timeout ") + whole(seconds) + QStringLiteral("s");
}

QString autoScanChip(bool on) {
    return on ? QStringLiteral("auto scan \u2713") : QStringLiteral("manual scan");
}

// An empty field adds no chip at all, so a prefix never stands alone on the card.
void appendIfSet(QStringList& chips, const QString& prefix, const QString& field) {
    if (!field.isEmpty()) chips.append(prefix + field);
}

// Shared by the characteristic and descriptor writes, so that both payload chips read alike.
const QString hexPayloadPrefix = QStringLiteral("hex: ");

} // namespace

// Unset names and paths are mostly replaced by a placeholder such as "?" or "no path", so a
// half-configured node still shows what it lacks. A kind that has no case here ends at the empty
// text after the switch.
QString WorkflowStepConfig::summary() const {
    const QString question = QStringLiteral("?");
    switch (kind) {
    case K::start:
    case K::end: return displayName(kind);
    case K::startScan: return orText(scanServiceUuid, QStringLiteral("all services"));
    case K::stopScan: return QStringLiteral("stop scanning");
    case K::connect:
    case K::disconnect:
        // The name wins over the address. With neither set, connecting has no target to show,
        // while disconnecting refers to the active device.
        return orText(orText(deviceName, deviceMac), kind == K::connect ? QStringLiteral("no device")
                                                                        : QStringLiteral("active device"));
    case K::discoverServices:
    case K::discoverCharacteristics: return orText(serviceUuid, QStringLiteral("all services"));
    case K::readCharacteristic:
    case K::writeCharacteristic:
    case K::subscribe:
    case K::unsubscribe:
    case K::waitForNotification:
    case K::readDescriptor:
    case K::writeDescriptor:
    case K::triggerNotificationReceived:
        return orText(characteristicUuid, QStringLiteral("no characteristic"));
    case K::repeat: return QStringLiteral("\u00D7 ") + integerText(repeatTimes) + QStringLiteral(" times");
    case K::delay: return ms(delaySec) + QStringLiteral(" ms");
    case K::parallel: return QStringLiteral("fan out");
    case K::join: return QStringLiteral("fan in");
    case K::tryCatch: return QStringLiteral("protected branch");
    case K::ifBranch:
    case K::assertion:
        // A condition on the last RSSI against -70 reads "RSSI", then the operator's symbol, then
        // "-70". ifValue is shown as entered.
        return conditionSource(ifSource, ifVariableName) + u' ' + symbol(ifOp) + u' ' + ifValue;
    case K::setVariable:
        // The name is only tested for being empty; the text tells where the value comes from, as
        // in "= last RSSI".
        if (variableName.isEmpty()) return QStringLiteral("no name");
        return QStringLiteral("= ") + variableSourceWord(variableSource);
    case K::transform:
        return orText(transformInputName, QStringLiteral("last")) + arrow + orText(transformOutputName, question);
    case K::readRSSI: return QStringLiteral("active device");
    case K::mtu:
        return variableName.isEmpty() ? QStringLiteral("read MTU") : QStringLiteral("\u2192 ") + variableName;
    // The card shows the URL as maskedUrlText returns it, not the raw setting. Keep that call when
    // changing this line, or the unmasked URL would appear on the canvas.
    case K::httpRequest: return httpMethodText(httpMethod) + u' ' + orText(maskedUrlText(httpUrl), QStringLiteral("no URL"));
    case K::appendCSV:
    case K::saveToFile: return orText(filePath, QStringLiteral("no path"));
    case K::triggerDeviceDiscovered: {
        // Every filter that is set is listed, in this fixed order. The name "Tag" with a minimum
        // of -70 reads "name~Tag · ≥-70dBm"; with no filter the node accepts any device.
        QStringList parts;
        if (!triggerNameMatch.isEmpty()) parts.append(QStringLiteral("name~") + triggerNameMatch);
        if (!triggerManufacturerHex.isEmpty()) parts.append(QStringLiteral("mfg~") + triggerManufacturerHex);
        // Tests whether a minimum is present, not its value, so a minimum of 0 is still listed.
        if (triggerRssiMin)
            parts.append(QStringLiteral("\u2265") + integerText(*triggerRssiMin) + QStringLiteral("dBm"));
        return parts.isEmpty() ? QStringLiteral("any device") : parts.join(separator);
    }
    case K::triggerDeviceConnected:
    case K::triggerDeviceDisconnected: return orText(orText(deviceName, deviceMac), QStringLiteral("any device"));
    case K::triggerTimer:
        // Both relative modes show seconds as milliseconds, so 2.5 reads "after 2500 ms" or "every
        // 2500 ms". The date is shown as stored, without being parsed.
        switch (timerMode) {
        case WorkflowTimerMode::after: return QStringLiteral("after ") + ms(timerSeconds) + QStringLiteral(" ms");
        case WorkflowTimerMode::interval: return QStringLiteral("every ") + ms(timerSeconds) + QStringLiteral(" ms");
        case WorkflowTimerMode::exactDate: return orText(timerDateISO, QStringLiteral("no date"));
        }
        // Keeps a mode outside the enumerators from running on into the next case.
        return {};
    case K::stopTimer:
        return timerName.isEmpty() ? QStringLiteral("no name") : QStringLiteral("stop '") + timerName + u'\'';
    case K::retry:
        // A count below 1 is shown as 1; the stored setting stays as it is.
        return integerText(retryTimes < 1 ? 1 : retryTimes) + QStringLiteral("\u00D7 attempts");
    case K::payloadParser: {
        // Each line that is not empty counts as one field, whether or not it could be parsed.
        const auto n = nonEmptyLines(parserFieldsText).size();
        if (n == 0) return QStringLiteral("no fields");
        return integerText(n) + QStringLiteral(" field") + plural(n);
    }
    case K::log: return orText(logMessage, QStringLiteral("no message"));
    case K::expression:
        if (expression.isEmpty()) return QStringLiteral("no expression");
        return orText(expressionOutputName, question) + QStringLiteral(" = ") + expression;
    case K::counter: {
        const QString name = orText(counterName, question);
        // A reset hides the delta, which is kept in the record but not shown.
        if (counterReset) return name + QStringLiteral(" = 0");
        // Negative numbers bring their own minus, so only zero and above need a sign: 2 reads "+2"
        // and -3 reads "-3".
        const QString sign = counterDelta >= 0 ? QStringLiteral("+") : QString();
        // Whole deltas are written as integers and the others, such as 0.5, through formatDouble.
        // The size limit keeps the value inside the range that wholeNumberText can convert.
        const bool isWhole = std::isfinite(counterDelta) && counterDelta == std::trunc(counterDelta)
                          && std::abs(counterDelta) < 9223372036854775808.0;
        return name + u' ' + sign + (isWhole ? whole(counterDelta) : formatDouble(counterDelta));
    }
    case K::switchCase: {
        QString text = QStringLiteral("switch ") + conditionSource(switchSource, switchVariableName);
        const auto n = nonEmptyLines(switchCases).size();
        // With no cases the count is left out instead of reading "0 cases"; three cases on the
        // RSSI read "switch RSSI · 3 cases".
        if (n > 0) text += separator + integerText(n) + QStringLiteral(" case") + plural(n);
        return text;
    }
    case K::stopwatch:
        return (stopwatchAction == WorkflowStopwatchAction::start ? QStringLiteral("start") : QStringLiteral("stop"))
             + u' ' + orText(stopwatchName, question);
    case K::macNotification: return orText(macNotifyTitle, QStringLiteral("no title"));
    case K::crc: return crcTitle(crcVariant) + arrow + orText(crcOutputName, question);
    case K::jsonExtract:
        return orText(jsonPath, QStringLiteral("no path")) + arrow + orText(jsonOutputName, question);
    case K::random: {
        const QString out = orText(randomOutputName, question);
        // A range of 1 to 6 stored in "x" reads "1…6 → x"; in the other mode a count of 1 reads "1
        // byte → x".
        if (randomMode == WorkflowRandomMode::intRange)
            return integerText(randomMin) + ellipsis + integerText(randomMax) + arrow + out;
        return integerText(randomByteCount) + QStringLiteral(" byte") + plural(randomByteCount) + arrow + out;
    }
    case K::captureAdvertisement:
        // Only the first filter that is set is shown, the address before the name and the name
        // before the manufacturer data. The discovery trigger differs: it joins all of its
        // filters.
        if (!captureAdMac.isEmpty()) return captureAdMac;
        if (!captureAdNameMatch.isEmpty()) return QStringLiteral("name~") + captureAdNameMatch;
        if (!captureAdMfgHex.isEmpty()) return QStringLiteral("mfg~") + captureAdMfgHex;
        return QStringLiteral("any device");
    case K::endless: return QStringLiteral("run until stopped");
    case K::base64:
        return (base64Mode == WorkflowBase64Mode::encode ? QStringLiteral("Encode") : QStringLiteral("Decode"))
             + separator + orText(base64InputName, QStringLiteral("last read")) + arrow
             + orText(base64OutputName, question);
    // Printed without scaling, unlike the delay step, whose seconds go through ms().
    case K::debounce: return QStringLiteral("wait ") + whole(debounceMs) + QStringLiteral(" ms quiet");
    case K::bitMask:
        return (bitMaskMode == WorkflowBitMaskMode::extract ? QStringLiteral("Extract") : QStringLiteral("Set"))
             + u' ' + bitRange(bitMaskOffset, bitMaskWidth) + arrow + orText(bitMaskOutputName, question);
    case K::throttle: return QStringLiteral("max 1 / ") + whole(throttleMs) + QStringLiteral(" ms");
    case K::foreach:
        // An unset item name reads "item" here, while detailChips adds no chip for it.
        return QStringLiteral("each ") + orText(foreachInputName, QStringLiteral("no array")) + arrow
             + orText(foreachItemName, QStringLiteral("item"));
    case K::gps: {
        const QString out = orText(gpsOutputName, question);
        // Manual coordinates do not appear in this mode even when they are filled in. In manual
        // mode each missing coordinate gets its own "?", so an empty latitude with longitude 13.4
        // reads "?,13.4".
        if (gpsMode == WorkflowGPSMode::currentLocation) return QStringLiteral("current location") + arrow + out;
        return orText(gpsManualLatitude, question) + u',' + orText(gpsManualLongitude, question) + arrow + out;
    }
    }
    return {};
}

// Chips appear on the card in the order they are appended, so moving a line here moves its chip.
QStringList WorkflowStepConfig::detailChips() const {
    QStringList chips;
    switch (kind) {
    case K::startScan:
        // The optional limits are tested for presence, so a stored limit of 0 still gives "timeout
        // 0s".
        if (scanTimeoutSec) chips.append(timeoutChip(*scanTimeoutSec));
        chips.append(scanAllowDuplicates ? QStringLiteral("duplicates \u2713") : QStringLiteral("no duplicates"));
        break;
    case K::connect:
        // Without a name the summary already shows the address, so the chip is added only when
        // both are set.
        if (!deviceMac.isEmpty() && !deviceName.isEmpty()) chips.append(deviceMac);
        // A limit of exactly 10 seconds gets no chip.
        if (connectTimeoutSec != 10) chips.append(timeoutChip(connectTimeoutSec));
        break;
    case K::readCharacteristic:
    case K::readDescriptor: {
        QString chip = displayName(valueFormat);
        // LE or BE is added only for formats that have a byte order; for the others valueEndian
        // has no effect on the chip.
        if (hasByteOrder(valueFormat))
            chip += separator + (valueEndian == BLEEndian::little ? QStringLiteral("LE") : QStringLiteral("BE"));
        chips.append(chip);
        break;
    }
    case K::writeCharacteristic:
        // The labels do not follow the enumerator names: the source called text is labelled as hex
        // and the one called string as text. Three sources share writePayloadHex; only the file
        // source reads a field of its own.
        switch (writeSource) {
        case WorkflowWriteSource::text: appendIfSet(chips, hexPayloadPrefix, writePayloadHex); break;
        case WorkflowWriteSource::string: appendIfSet(chips, QStringLiteral("text: "), writePayloadHex); break;
        case WorkflowWriteSource::base64: appendIfSet(chips, QStringLiteral("base64: "), writePayloadHex); break;
        case WorkflowWriteSource::file: appendIfSet(chips, QStringLiteral("file: "), writeFilePath); break;
        }
        chips.append(writeWithResponse ? QStringLiteral("with response") : QStringLiteral("no response"));
        // A chunk size of 0 or less gives no chip; 20 reads "chunk 20B".
        if (writeChunkSize >= 1) chips.append(QStringLiteral("chunk ") + integerText(writeChunkSize) + u'B');
        break;
    case K::waitForNotification:
    case K::triggerNotificationReceived:
        appendIfSet(chips, QStringLiteral("match "), notifyMatchHex);
        if (notifyTimeoutSec) chips.append(timeoutChip(*notifyTimeoutSec));
        appendIfSet(chips, QStringLiteral("\u2192 "), notifyStoreAs);
        break;
    case K::setVariable:
        // The literal is shown only for the variable source. If it is empty, the chip falls back
        // to "from: variable".
        if (variableSource == WorkflowIfSource::variable && !variableLiteral.isEmpty())
            chips.append(QStringLiteral("= ") + variableLiteral);
        else
            chips.append(QStringLiteral("from: ") + variableSourceWord(variableSource));
        break;
    case K::transform: chips.append(QStringLiteral("op: ") + transformTitle(transformOp)); break;
    case K::writeDescriptor:
        appendIfSet(chips, QStringLiteral("desc: "), descriptorUuid);
        appendIfSet(chips, hexPayloadPrefix, descriptorPayloadHex);
        break;
    case K::httpRequest:
        if (!httpHeaders.isEmpty()) {
            // Only the number of headers is shown, never their text. A setting made of nothing but
            // line feeds still gets a chip, reading "0 headers".
            const auto n = nonEmptyLines(httpHeaders).size();
            chips.append(integerText(n) + QStringLiteral(" header") + plural(n));
        }
        if (!httpBody.isEmpty()) {
            // Works on a copy, and replaces line feeds before cutting to 60 characters, so the
            // preview stays on one line.
            QString body = httpBody;
            body.replace(u'\n', u' ');
            chips.append(QStringLiteral("body: ") + firstCharacters(body, 60));
        }
        appendIfSet(chips, QStringLiteral("\u2192 "), httpStoreAs);
        break;
    case K::appendCSV: appendIfSet(chips, QStringLiteral("columns: "), csvColumns); break;
    case K::saveToFile:
        appendIfSet(chips, QStringLiteral("var: "), saveVariableName);
        chips.append(saveAppend ? QStringLiteral("append") : QStringLiteral("overwrite"));
        break;
    case K::triggerDeviceDiscovered:
    case K::triggerDeviceConnected:
    case K::triggerDeviceDisconnected:
        if (triggerTimeoutSec) chips.append(timeoutChip(*triggerTimeoutSec));
        appendIfSet(chips, QStringLiteral("\u2192 "), triggerStoreAs);
        // The three device triggers share their chips, but the scan chip belongs to discovery
        // alone.
        if (kind == K::triggerDeviceDiscovered) chips.append(autoScanChip(triggerAutoScan));
        break;
    case K::triggerTimer: appendIfSet(chips, QStringLiteral("name: "), timerName); break;
    case K::retry:
        // A delay of zero or less means no chip; otherwise it is written with two decimals.
        if (retryDelaySec > 0) chips.append(QStringLiteral("backoff ") + fixedDecimalText(retryDelaySec, 2) + u's');
        break;
    case K::payloadParser:
        appendIfSet(chips, QStringLiteral("in: "), parserInputName);
        // At most three lines become chips, while the summary counts them all: seven lines give "7
        // fields" and three chips. With fewer than three, mid returns what there is.
        chips += nonEmptyLines(parserFieldsText).mid(0, 3);
        break;
    case K::assertion: appendIfSet(chips, QStringLiteral("msg: "), assertMessage); break;
    case K::log: appendIfSet(chips, QStringLiteral("msg: "), logMessage); break;
    case K::expression: appendIfSet(chips, QStringLiteral("\u2192 "), expressionOutputName); break;
    case K::counter:
        if (counterReset)
            chips.append(QStringLiteral("reset to 0"));
        else if (counterDelta != 1)
            chips.append(QStringLiteral("delta ") + formatDouble(counterDelta));
        break;
    // Limited to three chips like the parser's fields; the full count is in the summary.
    case K::switchCase: chips += nonEmptyLines(switchCases).mid(0, 3); break;
    case K::stopwatch: appendIfSet(chips, QStringLiteral("\u2192 "), stopwatchOutputName); break;
    case K::macNotification:
        if (!macNotifyBody.isEmpty()) chips.append(macNotifyBody);
        // Only the silent setting gets a chip.
        if (!macNotifySound) chips.append(QStringLiteral("silent"));
        break;
    case K::crc: appendIfSet(chips, QStringLiteral("in: "), crcInputName); break;
    case K::jsonExtract: appendIfSet(chips, QStringLiteral("in: "), jsonInputName); break;
    case K::captureAdvertisement:
        if (captureAdTimeoutSec) chips.append(timeoutChip(*captureAdTimeoutSec));
        // The prefix "adv" reads "→ adv_*", with the star standing for the rest of each name.
        if (!captureAdPrefix.isEmpty()) chips.append(QStringLiteral("\u2192 ") + captureAdPrefix + QStringLiteral("_*"));
        chips.append(autoScanChip(captureAdAutoScan));
        break;
    case K::base64:
        chips.append(base64Payload == WorkflowBase64Payload::hex ? QStringLiteral("payload: Hex bytes")
                                                                 : QStringLiteral("payload: UTF-8 text"));
        break;
    case K::bitMask: appendIfSet(chips, QStringLiteral("in: "), bitMaskInputName); break;
    case K::foreach:
        appendIfSet(chips, QStringLiteral("item: "), foreachItemName);
        appendIfSet(chips, QStringLiteral("index \u2192 "), foreachIndexName);
        break;
    case K::gps:
        chips.append(gpsMode == WorkflowGPSMode::currentLocation ? QStringLiteral("current location")
                                                                 : QStringLiteral("manual"));
        appendIfSet(chips, QStringLiteral("\u2192 "), gpsOutputName);
        break;
    // This default also silences the compiler's warning about unhandled kinds, so a new kind shows
    // no chips until it is given a case above.
    default: break; // the kinds without chips
    }
    return chips;
}

} // namespace ostrel
