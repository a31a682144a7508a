#pragma once

// Every setting of one workflow node, in one flat record shared by all step kinds: the node's
// kind decides which fields matter, and the others keep their values through edits, copies and
// saves. The record validates and clamps nothing; limits on what may be entered belong to the
// editors.
//
// `forEachField` is the one list of fields. Writing, reading, equality and hashing all walk it,
// so a field added there is stored, read back, compared and hashed without further edits.

#include "ble/BLEValueFormat.h"
#include "workflow/model/WorkflowStepKind.h"
#include "workflow/model/WorkflowStepOptions.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace ostrel {

// How an explicit JSON null reads for a field.
enum class WorkflowNullRule {
    keepsDefault, // null reads like an absent key
    meansNone,    // null is a stored "no value", written where the kind's default has one
};

struct WorkflowStepConfig {
    // Common to every kind.
    WorkflowStepKind kind = WorkflowStepKind::start;
    QString label;
    QString comment;
    QStringList commentImages; // asset names of the comment's images

    // Device and GATT steps.
    QString deviceMac;
    QString deviceName;
    double connectTimeoutSec = 10;
    QString serviceUuid;
    std::optional<double> discoverTimeoutSec;
    QString characteristicUuid;
    bool subscribeAllChars = false;
    std::optional<double> subscribeTimeoutSec;
    BLEValueFormat valueFormat = BLEValueFormat::hex;
    BLEEndian valueEndian = BLEEndian::little;
    QString writePayloadHex;
    bool writeWithResponse = true;
    WorkflowWriteSource writeSource = WorkflowWriteSource::text;
    QString writeFilePath;
    std::int64_t writeChunkSize = 0; // 0: the connection's maximum write length

    // Start Scan.
    QString scanServiceUuid;
    std::optional<double> scanTimeoutSec;
    bool scanAllowDuplicates = true;

    // Repeat and Delay.
    std::int64_t repeatTimes = 3;
    double delaySec = 1;

    // If and Assert.
    WorkflowIfSource ifSource = WorkflowIfSource::variable;
    QString ifVariableName;
    WorkflowCompareOp ifOp = WorkflowCompareOp::eq;
    QString ifValue;

    // Set Variable.
    QString variableName;
    WorkflowIfSource variableSource = WorkflowIfSource::lastReadHex;
    QString variableLiteral;

    // Transform.
    WorkflowTransformOp transformOp = WorkflowTransformOp::hexToUtf8;
    QString transformInputName;
    QString transformOutputName;
    std::int64_t transformOffset = 0;
    std::int64_t transformLength = 0;

    // Wait Notification.
    QString notifyMatchHex;
    std::optional<double> notifyTimeoutSec;
    QString notifyStoreAs;

    // Read Descriptor and Write Descriptor.
    QString descriptorUuid;
    QString descriptorPayloadHex;

    // HTTP Request.
    QString httpUrl;
    WorkflowHttpMethod httpMethod = WorkflowHttpMethod::post;
    QString httpHeaders;
    QString httpBody;
    QString httpStoreAs;
    double httpTimeoutSec = 15;

    // Append CSV and Save File.
    QString filePath;
    QString csvColumns;
    QString saveVariableName;
    bool saveAppend = false;

    // Device triggers.
    QString triggerNameMatch;
    QString triggerManufacturerHex;
    std::optional<std::int64_t> triggerRssiMin;
    bool triggerAutoScan = true;
    std::optional<double> triggerTimeoutSec; // 30 by default on the notification trigger
    QString triggerStoreAs;
    bool triggerRepeat = false;

    // Timer and Stop Timer.
    WorkflowTimerMode timerMode = WorkflowTimerMode::after;
    double timerSeconds = 1;
    QString timerDateISO;
    QString timerName;

    // Retry.
    std::int64_t retryTimes = 3;
    double retryDelaySec = 0.5;
    WorkflowRetryScope retryScope = WorkflowRetryScope::downstream;

    // Payload Parser, Assert, Log, Expression.
    QString parserInputName;
    QString parserFieldsText;
    QString assertMessage;
    QString logMessage;
    QString expression;
    QString expressionOutputName;

    // Counter.
    QString counterName;
    double counterDelta = 1;
    bool counterReset = false;

    // Switch.
    WorkflowIfSource switchSource = WorkflowIfSource::variable;
    QString switchVariableName;
    QString switchCases;

    // Stopwatch.
    QString stopwatchName;
    WorkflowStopwatchAction stopwatchAction = WorkflowStopwatchAction::start;
    QString stopwatchOutputName;

    // Notify Desktop.
    QString macNotifyTitle;
    QString macNotifyBody;
    bool macNotifySound = true;

    // CRC.
    WorkflowCRCVariant crcVariant = WorkflowCRCVariant::crc16CCITT;
    QString crcInputName;
    QString crcOutputName;

    // JSON Extract.
    QString jsonInputName;
    QString jsonPath;
    QString jsonOutputName;

    // Random.
    WorkflowRandomMode randomMode = WorkflowRandomMode::intRange;
    std::int64_t randomMin = 0;
    std::int64_t randomMax = 100;
    std::int64_t randomByteCount = 4;
    QString randomOutputName;

    // Capture Ad.
    QString captureAdMac;
    QString captureAdNameMatch;
    QString captureAdMfgHex;
    std::optional<double> captureAdTimeoutSec = 8;
    bool captureAdAutoScan = true;
    QString captureAdPrefix = QStringLiteral("ad");

    // Base64.
    WorkflowBase64Mode base64Mode = WorkflowBase64Mode::encode;
    WorkflowBase64Payload base64Payload = WorkflowBase64Payload::hex;
    QString base64InputName;
    QString base64OutputName;

    // Debounce.
    double debounceMs = 300;

    // Bit Mask.
    WorkflowBitMaskMode bitMaskMode = WorkflowBitMaskMode::extract;
    QString bitMaskInputName;
    std::int64_t bitMaskOffset = 0;
    std::int64_t bitMaskWidth = 1;
    std::int64_t bitMaskValue = 1;
    QString bitMaskOutputName;

    // Throttle.
    double throttleMs = 500;

    // Foreach.
    QString foreachInputName;
    QString foreachItemName = QStringLiteral("item");
    QString foreachIndexName;

    // GPS.
    WorkflowGPSMode gpsMode = WorkflowGPSMode::currentLocation;
    QString gpsManualLatitude;
    QString gpsManualLongitude;
    QString gpsOutputName = QStringLiteral("location");
    std::int64_t gpsPrecision = 6;
    double gpsTimeoutSec = 10;

    // The defaults of the start kind.
    WorkflowStepConfig() : WorkflowStepConfig(WorkflowStepKind::start) {}
    // The defaults of `kind`: its display title as label, and a 30-second limit on the
    // notification trigger; every other default is the same for all kinds.
    explicit WorkflowStepConfig(WorkflowStepKind kind);

    static constexpr int fieldCount = 121;

    // Calls `visit(key, memberPointer)` for every field in declaration order, and
    // `visit(key, memberPointer, WorkflowNullRule::meansNone)` for the two optional fields whose
    // kind default may hold a value, so that "no value" survives being stored.
    template <class Visitor>
    static constexpr void forEachField(Visitor&& visit);

    // The card's one-line summary and its detail chips.
    QString summary() const;
    QStringList detailChips() const;

    // Field by field; reals compare numerically (0 equals -0, NaN equals nothing).
    friend bool operator==(const WorkflowStepConfig& a, const WorkflowStepConfig& b);
};

std::size_t qHash(const WorkflowStepConfig& config, std::size_t seed = 0);

template <class Visitor>
constexpr void WorkflowStepConfig::forEachField(Visitor&& visit) {
    using C = WorkflowStepConfig;
    visit("kind", &C::kind);
    visit("label", &C::label);
    visit("comment", &C::comment);
    visit("commentImages", &C::commentImages);
    visit("deviceMac", &C::deviceMac);
    visit("deviceName", &C::deviceName);
    visit("connectTimeoutSec", &C::connectTimeoutSec);
    visit("serviceUuid", &C::serviceUuid);
    visit("discoverTimeoutSec", &C::discoverTimeoutSec);
    visit("characteristicUuid", &C::characteristicUuid);
    visit("subscribeAllChars", &C::subscribeAllChars);
    visit("subscribeTimeoutSec", &C::subscribeTimeoutSec);
    visit("valueFormat", &C::valueFormat);
    visit("valueEndian", &C::valueEndian);
    visit("writePayloadHex", &C::writePayloadHex);
    visit("writeWithResponse", &C::writeWithResponse);
    visit("writeSource", &C::writeSource);
    visit("writeFilePath", &C::writeFilePath);
    visit("writeChunkSize", &C::writeChunkSize);
    visit("scanServiceUuid", &C::scanServiceUuid);
    visit("scanTimeoutSec", &C::scanTimeoutSec);
    visit("scanAllowDuplicates", &C::scanAllowDuplicates);
    visit("repeatTimes", &C::repeatTimes);
    visit("delaySec", &C::delaySec);
    visit("ifSource", &C::ifSource);
    visit("ifVariableName", &C::ifVariableName);
    visit("ifOp", &C::ifOp);
    visit("ifValue", &C::ifValue);
    visit("variableName", &C::variableName);
    visit("variableSource", &C::variableSource);
    visit("variableLiteral", &C::variableLiteral);
    visit("transformOp", &C::transformOp);
    visit("transformInputName", &C::transformInputName);
    visit("transformOutputName", &C::transformOutputName);
    visit("transformOffset", &C::transformOffset);
    visit("transformLength", &C::transformLength);
    visit("notifyMatchHex", &C::notifyMatchHex);
    visit("notifyTimeoutSec", &C::notifyTimeoutSec);
    visit("notifyStoreAs", &C::notifyStoreAs);
    visit("descriptorUuid", &C::descriptorUuid);
    visit("descriptorPayloadHex", &C::descriptorPayloadHex);
    visit("httpUrl", &C::httpUrl);
    visit("httpMethod", &C::httpMethod);
    visit("httpHeaders", &C::httpHeaders);
    visit("httpBody", &C::httpBody);
    visit("httpStoreAs", &C::httpStoreAs);
    visit("httpTimeoutSec", &C::httpTimeoutSec);
    visit("filePath", &C::filePath);
    visit("csvColumns", &C::csvColumns);
    visit("saveVariableName", &C::saveVariableName);
    visit("saveAppend", &C::saveAppend);
    visit("triggerNameMatch", &C::triggerNameMatch);
    visit("triggerManufacturerHex", &C::triggerManufacturerHex);
    visit("triggerRssiMin", &C::triggerRssiMin);
    visit("triggerAutoScan", &C::triggerAutoScan);
    visit("triggerTimeoutSec", &C::triggerTimeoutSec, WorkflowNullRule::meansNone);
    visit("triggerStoreAs", &C::triggerStoreAs);
    visit("triggerRepeat", &C::triggerRepeat);
    visit("timerMode", &C::timerMode);
    visit("timerSeconds", &C::timerSeconds);
    visit("timerDateISO", &C::timerDateISO);
    visit("timerName", &C::timerName);
    visit("retryTimes", &C::retryTimes);
    visit("retryDelaySec", &C::retryDelaySec);
    visit("retryScope", &C::retryScope);
    visit("parserInputName", &C::parserInputName);
    visit("parserFieldsText", &C::parserFieldsText);
    visit("assertMessage", &C::assertMessage);
    visit("logMessage", &C::logMessage);
    visit("expression", &C::expression);
    visit("expressionOutputName", &C::expressionOutputName);
    visit("counterName", &C::counterName);
    visit("counterDelta", &C::counterDelta);
    visit("counterReset", &C::counterReset);
    visit("switchSource", &C::switchSource);
    visit("switchVariableName", &C::switchVariableName);
    visit("switchCases", &C::switchCases);
    visit("stopwatchName", &C::stopwatchName);
    visit("stopwatchAction", &C::stopwatchAction);
    visit("stopwatchOutputName", &C::stopwatchOutputName);
    visit("macNotifyTitle", &C::macNotifyTitle);
    visit("macNotifyBody", &C::macNotifyBody);
    visit("macNotifySound", &C::macNotifySound);
    visit("crcVariant", &C::crcVariant);
    visit("crcInputName", &C::crcInputName);
    visit("crcOutputName", &C::crcOutputName);
    visit("jsonInputName", &C::jsonInputName);
    visit("jsonPath", &C::jsonPath);
    visit("jsonOutputName", &C::jsonOutputName);
    visit("randomMode", &C::randomMode);
    visit("randomMin", &C::randomMin);
    visit("randomMax", &C::randomMax);
    visit("randomByteCount", &C::randomByteCount);
    visit("randomOutputName", &C::randomOutputName);
    visit("captureAdMac", &C::captureAdMac);
    visit("captureAdNameMatch", &C::captureAdNameMatch);
    visit("captureAdMfgHex", &C::captureAdMfgHex);
    visit("captureAdTimeoutSec", &C::captureAdTimeoutSec, WorkflowNullRule::meansNone);
    visit("captureAdAutoScan", &C::captureAdAutoScan);
    visit("captureAdPrefix", &C::captureAdPrefix);
    visit("base64Mode", &C::base64Mode);
    visit("base64Payload", &C::base64Payload);
    visit("base64InputName", &C::base64InputName);
    visit("base64OutputName", &C::base64OutputName);
    visit("debounceMs", &C::debounceMs);
    visit("bitMaskMode", &C::bitMaskMode);
    visit("bitMaskInputName", &C::bitMaskInputName);
    visit("bitMaskOffset", &C::bitMaskOffset);
    visit("bitMaskWidth", &C::bitMaskWidth);
    visit("bitMaskValue", &C::bitMaskValue);
    visit("bitMaskOutputName", &C::bitMaskOutputName);
    visit("throttleMs", &C::throttleMs);
    visit("foreachInputName", &C::foreachInputName);
    visit("foreachItemName", &C::foreachItemName);
    visit("foreachIndexName", &C::foreachIndexName);
    visit("gpsMode", &C::gpsMode);
    visit("gpsManualLatitude", &C::gpsManualLatitude);
    visit("gpsManualLongitude", &C::gpsManualLongitude);
    visit("gpsOutputName", &C::gpsOutputName);
    visit("gpsPrecision", &C::gpsPrecision);
    visit("gpsTimeoutSec", &C::gpsTimeoutSec);
}

} // namespace ostrel
