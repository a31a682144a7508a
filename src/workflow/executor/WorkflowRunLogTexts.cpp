#include "workflow/executor/WorkflowRunLogTexts.h"

#include "ble/BLEValueFormat.h"
#include "ble/GattNames.h"
#include "workflow/model/FixedDecimalText.h"
#include "workflow/model/MaskedUrlText.h"
#include "workflow/model/WorkflowStepConfig.h"

#include <cmath>

namespace ostrel {

namespace {

const QString middleDot = QStringLiteral(" \u00B7 ");

std::optional<QString> unlessEmpty(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    return text;
}

QString plural(qint64 n, const QString& word) {
    return QString::number(n) + word + (n == 1 ? QString() : QStringLiteral("s"));
}

std::optional<QString> characteristicSubtitle(const WorkflowStepConfig& c) {
    if (c.characteristicUuid.isEmpty()) return std::nullopt;
    return characteristicNameOrUuid(c.characteristicUuid);
}

std::optional<QString> timerSubtitle(const WorkflowStepConfig& c) {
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

QString crcVariantName(WorkflowCRCVariant variant) {
    switch (variant) {
    case WorkflowCRCVariant::crc8: return QStringLiteral("CRC-8");
    case WorkflowCRCVariant::crc16CCITT: return QStringLiteral("CRC-16/CCITT-FALSE");
    case WorkflowCRCVariant::crc16Modbus: return QStringLiteral("CRC-16/Modbus");
    case WorkflowCRCVariant::crc32: return QStringLiteral("CRC-32");
    }
    return {};
}

} // namespace

QString formatByteCount(qint64 count) {
    if (count < 1024) return QString::number(count) + QStringLiteral(" B");
    if (count < 1048576) return fixedDecimalText(double(count) / 1024.0, 1) + QStringLiteral(" KB");
    return fixedDecimalText(double(count) / 1048576.0, 2) + QStringLiteral(" MB");
}

QString runStepLabel(const WorkflowStepConfig& config) {
    return config.label.isEmpty() ? displayName(config.kind) : config.label;
}

QString characteristicNameOrUuid(const QString& uuid) {
    if (auto name = characteristicName(uuid)) return *name;
    return uuid;
}

std::optional<QString> runStepSubtitle(const WorkflowStepConfig& c) {
    using K = WorkflowStepKind;
    switch (c.kind) {
    case K::connect:
    case K::disconnect:
        if (!c.deviceName.isEmpty()) return c.deviceName;
        return unlessEmpty(c.deviceMac);
    case K::readCharacteristic:
    case K::writeCharacteristic:
    case K::subscribe:
    case K::unsubscribe:
    case K::waitForNotification:
    case K::readDescriptor:
    case K::writeDescriptor:
    case K::triggerNotificationReceived:
        return characteristicSubtitle(c);
    case K::setVariable:
        return unlessEmpty(c.variableName);
    case K::transform:
        return (c.transformInputName.isEmpty() ? QStringLiteral("last") : c.transformInputName) +
               QStringLiteral(" \u2192 ") +
               (c.transformOutputName.isEmpty() ? QStringLiteral("?") : c.transformOutputName);
    case K::httpRequest:
        if (c.httpUrl.isEmpty()) return std::nullopt;
        // A password typed into the URL is a credential: the run log keeps and shows it masked.
        return toRaw(c.httpMethod) + QLatin1Char(' ') + maskedUrlText(c.httpUrl);
    case K::appendCSV:
    case K::saveToFile:
        return unlessEmpty(c.filePath);
    case K::triggerDeviceDiscovered: {
        QStringList parts;
        if (!c.triggerNameMatch.isEmpty()) parts << c.triggerNameMatch;
        if (!c.triggerManufacturerHex.isEmpty()) parts << c.triggerManufacturerHex;
        if (c.triggerRssiMin) parts << QStringLiteral("\u2265 ") + QString::number(*c.triggerRssiMin);
        if (parts.isEmpty()) return QStringLiteral("any device");
        return parts.join(middleDot);
    }
    case K::triggerDeviceConnected:
    case K::triggerDeviceDisconnected:
        return c.deviceMac.isEmpty() ? QStringLiteral("any device") : c.deviceMac;
    case K::triggerTimer:
        return timerSubtitle(c);
    case K::retry:
        return QString::number(c.retryTimes < 1 ? 1 : c.retryTimes) + QStringLiteral("\u00D7");
    case K::payloadParser: {
        qint64 fields = 0;
        for (const auto& line : c.parserFieldsText.split(QLatin1Char('\n')))
            if (!line.isEmpty()) ++fields;
        return plural(fields, QStringLiteral(" field"));
    }
    case K::assertion:
        return unlessEmpty(c.assertMessage);
    case K::log:
        return unlessEmpty(c.logMessage);
    case K::expression:
        return unlessEmpty(c.expression);
    case K::counter:
        if (c.counterName.isEmpty()) return std::nullopt;
        return c.counterReset ? c.counterName + QStringLiteral(" = 0") : c.counterName;
    case K::switchCase:
        switch (c.switchSource) {
        case WorkflowIfSource::variable: return unlessEmpty(c.switchVariableName);
        case WorkflowIfSource::lastRSSI: return QStringLiteral("RSSI");
        case WorkflowIfSource::lastReadHex: return QStringLiteral("last read");
        case WorkflowIfSource::isConnected: return QStringLiteral("connected");
        }
        return std::nullopt;
    case K::stopwatch: {
        const QString name = c.stopwatchName.isEmpty() ? c.label : c.stopwatchName;
        if (name.isEmpty()) return std::nullopt;
        return (c.stopwatchAction == WorkflowStopwatchAction::start ? QStringLiteral("start ")
                                                                    : QStringLiteral("stop ")) +
               name;
    }
    case K::macNotification:
        return unlessEmpty(c.macNotifyTitle);
    case K::crc:
        if (c.crcOutputName.isEmpty()) return crcVariantName(c.crcVariant);
        return crcVariantName(c.crcVariant) + QStringLiteral(" \u2192 ") + c.crcOutputName;
    case K::jsonExtract:
        return unlessEmpty(c.jsonPath);
    case K::random:
        if (c.randomMode == WorkflowRandomMode::hexBytes) return plural(c.randomByteCount, QStringLiteral(" byte"));
        return QString::number(c.randomMin) + QStringLiteral("\u2026") + QString::number(c.randomMax);
    case K::captureAdvertisement:
        if (!c.captureAdMac.isEmpty()) return c.captureAdMac;
        if (!c.captureAdNameMatch.isEmpty()) return QStringLiteral("name~") + c.captureAdNameMatch;
        if (!c.captureAdMfgHex.isEmpty()) return QStringLiteral("mfg~") + c.captureAdMfgHex;
        return QStringLiteral("any device");
    default:
        return std::nullopt;
    }
}

std::optional<QString> resultTextOf(const WorkflowNodeResult& result, const WorkflowStepConfig* config) {
    using C = WorkflowNodeResult::Kind::Case;
    const auto& kind = result.kind;
    switch (kind.kind()) {
    case C::text:
        return kind.text();
    case C::readBytes:
        if (config) return formatValue(kind.bytes(), config->valueFormat, config->valueEndian);
        return hexText(kind.bytes());
    case C::writeProgress: {
        const auto& p = kind.progress();
        const qint64 percent = p.total > 0 ? static_cast<qint64>(double(p.sent) / double(p.total) * 100.0) : 0;
        QString text = formatByteCount(p.sent) + QStringLiteral(" / ") + formatByteCount(p.total) + middleDot +
                       QString::number(percent) + QLatin1Char('%');
        if (p.bytesPerSec > 0) text += middleDot + formatByteCount(p.bytesPerSec) + QStringLiteral("/s");
        return text;
    }
    case C::error:
    case C::ok:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace ostrel
