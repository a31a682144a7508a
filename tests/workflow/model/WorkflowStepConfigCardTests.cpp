#include "workflow/model/WorkflowStepConfig.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <functional>
#include <limits>

using namespace ostrel;
using K = WorkflowStepKind;

namespace {

struct CardCase {
    K kind;
    std::function<void(WorkflowStepConfig&)> set;
    QString summary;
    QStringList chips;
};

void expectCard(const CardCase& c, int row) {
    WorkflowStepConfig config(c.kind);
    if (c.set) c.set(config);
    EXPECT_EQ(config.summary(), c.summary) << "row " << row << " (" << toRaw(c.kind).toStdString() << ")";
    EXPECT_EQ(config.detailChips(), c.chips) << "row " << row << " (" << toRaw(c.kind).toStdString() << ")";
}

} // namespace

TEST(WorkflowStepCard, DefaultRecordOfEveryKind) {
    const CardCase cases[] = {
        {K::start, {}, "Start", {}},
        {K::end, {}, "End", {}},
        {K::startScan, {}, "all services", {"duplicates ✓"}},
        {K::stopScan, {}, "stop scanning", {}},
        {K::connect, {}, "no device", {}},
        {K::disconnect, {}, "active device", {}},
        {K::discoverServices, {}, "all services", {}},
        {K::discoverCharacteristics, {}, "all services", {}},
        {K::readCharacteristic, {}, "no characteristic", {"Hex"}},
        {K::writeCharacteristic, {}, "no characteristic", {"with response"}},
        {K::subscribe, {}, "no characteristic", {}},
        {K::unsubscribe, {}, "no characteristic", {}},
        {K::repeat, {}, "× 3 times", {}},
        {K::delay, {}, "1000 ms", {}},
        {K::parallel, {}, "fan out", {}},
        {K::join, {}, "fan in", {}},
        {K::tryCatch, {}, "protected branch", {}},
        {K::ifBranch, {}, "? = ", {}},
        {K::waitForNotification, {}, "no characteristic", {}},
        {K::setVariable, {}, "no name", {"from: last read (hex)"}},
        {K::transform, {}, "last → ?", {"op: hex → utf8"}},
        {K::readRSSI, {}, "active device", {}},
        {K::mtu, {}, "read MTU", {}},
        {K::readDescriptor, {}, "no characteristic", {"Hex"}},
        {K::writeDescriptor, {}, "no characteristic", {}},
        {K::httpRequest, {}, "POST no URL", {}},
        {K::appendCSV, {}, "no path", {}},
        {K::saveToFile, {}, "no path", {"overwrite"}},
        {K::triggerDeviceDiscovered, {}, "any device", {"auto scan ✓"}},
        {K::triggerDeviceConnected, {}, "any device", {}},
        {K::triggerDeviceDisconnected, {}, "any device", {}},
        {K::triggerNotificationReceived, {}, "no characteristic", {}},
        {K::triggerTimer, {}, "after 1000 ms", {}},
        {K::stopTimer, {}, "no name", {}},
        {K::retry, {}, "3× attempts", {"backoff 0.50s"}},
        {K::payloadParser, {}, "no fields", {}},
        {K::assertion, {}, "? = ", {}},
        {K::log, {}, "no message", {}},
        {K::expression, {}, "no expression", {}},
        {K::counter, {}, "? +1", {}},
        {K::switchCase, {}, "switch ?", {}},
        {K::stopwatch, {}, "start ?", {}},
        {K::macNotification, {}, "no title", {}},
        {K::crc, {}, "CRC-16/CCITT-FALSE → ?", {}},
        {K::jsonExtract, {}, "no path → ?", {}},
        {K::random, {}, "0…100 → ?", {}},
        {K::captureAdvertisement, {}, "any device", {"timeout 8s", "→ ad_*", "auto scan ✓"}},
        {K::endless, {}, "run until stopped", {}},
        {K::base64, {}, "Encode · last read → ?", {"payload: Hex bytes"}},
        {K::debounce, {}, "wait 300 ms quiet", {}},
        {K::bitMask, {}, "Extract bit 0 → ?", {}},
        {K::throttle, {}, "max 1 / 500 ms", {}},
        {K::foreach, {}, "each no array → item", {"item: item"}},
        {K::gps, {}, "current location → location", {"current location", "→ location"}},
    };
    ASSERT_EQ(std::size(cases), 54u);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].kind, allCases<K>()[i]);
        expectCard(cases[i], static_cast<int>(i));
    }
}

TEST(WorkflowStepCard, RoundingOfTimesAndCounts) {
    const CardCase cases[] = {
        {K::delay, [](auto& c) { c.delaySec = 0.0004; }, "0 ms", {}},
        {K::delay, [](auto& c) { c.delaySec = 0.0625; }, "63 ms", {}},
        {K::delay, [](auto& c) { c.delaySec = -0.0625; }, "-63 ms", {}},
        {K::throttle, [](auto& c) { c.throttleMs = 499.9; }, "max 1 / 499 ms", {}},
        {K::debounce, [](auto& c) { c.debounceMs = -0.5; }, "wait 0 ms quiet", {}},
        {K::triggerTimer, [](auto& c) { c.timerMode = WorkflowTimerMode::interval; c.timerSeconds = 2.5; }, "every 2500 ms", {}},
        {K::triggerTimer, [](auto& c) { c.timerMode = WorkflowTimerMode::exactDate; }, "no date", {}},
        {K::retry, [](auto& c) { c.retryTimes = 0; c.retryDelaySec = 0; }, "1× attempts", {}},
        {K::retry, [](auto& c) { c.retryTimes = -4; c.retryDelaySec = 0.25; }, "1× attempts", {"backoff 0.25s"}},
        {K::retry, [](auto& c) { c.retryDelaySec = 0.125; }, "3× attempts", {"backoff 0.12s"}},
        {K::connect, [](auto& c) { c.connectTimeoutSec = 10.5; }, "no device", {"timeout 10s"}},
        {K::startScan, [](auto& c) { c.scanTimeoutSec = 12.9; c.scanAllowDuplicates = false; }, "all services", {"timeout 12s", "no duplicates"}},
        {K::counter, [](auto& c) { c.counterName = "hits"; c.counterDelta = -1; }, "hits -1", {"delta -1.0"}},
        {K::counter, [](auto& c) { c.counterName = "hits"; c.counterDelta = 0.5; }, "hits +0.5", {"delta 0.5"}},
        {K::counter, [](auto& c) { c.counterName = "hits"; c.counterDelta = 2; }, "hits +2", {"delta 2.0"}},
        {K::counter, [](auto& c) { c.counterName = "hits"; c.counterDelta = -1.25; c.counterReset = true; }, "hits = 0", {"reset to 0"}},
        {K::bitMask, [](auto& c) { c.bitMaskMode = WorkflowBitMaskMode::set; c.bitMaskOffset = 4; c.bitMaskWidth = 4; c.bitMaskOutputName = "flags"; }, "Set bits 4…7 → flags", {}},
        {K::bitMask, [](auto& c) { c.bitMaskOffset = 3; c.bitMaskWidth = 0; }, "Extract bits 3…2 → ?", {}},
        {K::bitMask, [](auto& c) { c.bitMaskOffset = std::numeric_limits<std::int64_t>::max(); c.bitMaskWidth = 3; },
         "Extract bits 9223372036854775807…9223372036854775809 → ?", {}},
        {K::random, [](auto& c) { c.randomMode = WorkflowRandomMode::hexBytes; c.randomByteCount = 1; c.randomOutputName = "r"; }, "1 byte → r", {}},
        {K::random, [](auto& c) { c.randomMode = WorkflowRandomMode::hexBytes; c.randomByteCount = 0; }, "0 bytes → ?", {}},
        // Values only a hand-edited file can hold still give a text.
        {K::delay, [](auto& c) { c.delaySec = std::numeric_limits<double>::infinity(); }, "inf ms", {}},
        {K::throttle, [](auto& c) { c.throttleMs = 1e30; }, "max 1 / 1e+30 ms", {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) expectCard(cases[i], static_cast<int>(i));
}

TEST(WorkflowStepCard, DevicesConditionsAndSources) {
    const CardCase cases[] = {
        {K::connect, [](auto& c) { c.deviceMac = "SIM:01"; }, "SIM:01", {}},
        {K::connect, [](auto& c) { c.deviceMac = "SIM:01"; c.deviceName = "Thermo"; }, "Thermo", {"SIM:01"}},
        {K::disconnect, [](auto& c) { c.deviceMac = "SIM:01"; c.deviceName = "Thermo"; }, "Thermo", {}},
        {K::triggerDeviceConnected, [](auto& c) { c.deviceMac = "SIM:02"; c.triggerTimeoutSec = 5.5; c.triggerStoreAs = "dev"; }, "SIM:02", {"timeout 5s", "→ dev"}},
        {K::ifBranch, [](auto& c) { c.ifOp = WorkflowCompareOp::startsWith; c.ifValue = "ab"; }, "? starts with ab", {}},
        {K::assertion, [](auto& c) { c.ifSource = WorkflowIfSource::lastRSSI; c.ifOp = WorkflowCompareOp::gte; c.ifValue = "-70"; c.assertMessage = "weak"; }, "RSSI ≥ -70", {"msg: weak"}},
        {K::triggerDeviceDiscovered, [](auto& c) { c.triggerRssiMin = -70; }, "≥-70dBm", {"auto scan ✓"}},
        {K::triggerDeviceDiscovered, [](auto& c) { c.triggerRssiMin = -70; c.triggerNameMatch = "Sensor"; c.triggerAutoScan = false; }, "name~Sensor · ≥-70dBm", {"manual scan"}},
        {K::triggerDeviceDiscovered, [](auto& c) { c.triggerManufacturerHex = "4C00"; }, "mfg~4C00", {"auto scan ✓"}},
        {K::setVariable, [](auto& c) { c.variableName = "x"; c.variableSource = WorkflowIfSource::variable; c.variableLiteral = "42"; }, "= variable", {"= 42"}},
        {K::setVariable, [](auto& c) { c.variableName = "x"; c.variableSource = WorkflowIfSource::isConnected; }, "= isConnected", {"from: isConnected"}},
        {K::readCharacteristic, [](auto& c) { c.valueFormat = BLEValueFormat::uint16; }, "no characteristic", {"UInt16 · LE"}},
        {K::readDescriptor, [](auto& c) { c.valueFormat = BLEValueFormat::float64; c.valueEndian = BLEEndian::big; }, "no characteristic", {"Float64 · BE"}},
        {K::readCharacteristic, [](auto& c) { c.valueFormat = BLEValueFormat::int8; c.valueEndian = BLEEndian::big; }, "no characteristic", {"Int8"}},
        {K::writeCharacteristic, [](auto& c) { c.characteristicUuid = "2A37"; c.writePayloadHex = "01 02"; c.writeWithResponse = false; c.writeChunkSize = 20; }, "2A37", {"hex: 01 02", "no response", "chunk 20B"}},
        {K::writeCharacteristic, [](auto& c) { c.writeSource = WorkflowWriteSource::file; c.writePayloadHex = "01"; }, "no characteristic", {"with response"}},
        {K::writeCharacteristic, [](auto& c) { c.writeSource = WorkflowWriteSource::file; c.writeFilePath = "ostrel-asset:fw.bin"; }, "no characteristic", {"file: ostrel-asset:fw.bin", "with response"}},
        {K::writeDescriptor, [](auto& c) { c.descriptorUuid = "2902"; c.descriptorPayloadHex = "0100"; }, "no characteristic", {"desc: 2902", "hex: 0100"}},
        {K::waitForNotification, [](auto& c) { c.notifyMatchHex = "AA"; c.notifyTimeoutSec = 3.9; c.notifyStoreAs = "v"; }, "no characteristic", {"match AA", "timeout 3s", "→ v"}},
        {K::captureAdvertisement, [](auto& c) { c.captureAdNameMatch = "Tag"; c.captureAdTimeoutSec.reset(); c.captureAdPrefix = ""; c.captureAdAutoScan = false; }, "name~Tag", {"manual scan"}},
        {K::gps, [](auto& c) { c.gpsMode = WorkflowGPSMode::manualInput; c.gpsManualLatitude = "${lat}"; c.gpsOutputName = ""; }, "${lat},? → ?", {"manual"}},
        {K::httpRequest, [](auto& c) { c.httpMethod = WorkflowHttpMethod::delete_; c.httpUrl = "https://x.test/${id}"; c.httpStoreAs = "resp"; }, "DELETE https://x.test/${id}", {"→ resp"}},
        // The card is drawn into replay videos and PNG exports: a password in the URL is masked.
        {K::httpRequest, [](auto& c) { c.httpUrl = "https://bob:hunter2@x.test/a"; }, "POST https://bob:••••••••@x.test/a", {}},
        {K::base64, [](auto& c) { c.base64Mode = WorkflowBase64Mode::decode; c.base64Payload = WorkflowBase64Payload::text; c.base64InputName = "in"; }, "Decode · in → ?", {"payload: UTF-8 text"}},
        {K::mtu, [](auto& c) { c.variableName = "mtu"; }, "→ mtu", {}},
        {K::stopTimer, [](auto& c) { c.timerName = "poll"; }, "stop 'poll'", {}},
        {K::macNotification, [](auto& c) { c.macNotifyBody = "Body"; c.macNotifySound = false; }, "no title", {"Body", "silent"}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) expectCard(cases[i], static_cast<int>(i));
}

TEST(WorkflowStepCard, LinesCountUserPerceivedCharacters) {
    const CardCase cases[] = {
        {K::payloadParser, [](auto& c) { c.parserFieldsText = "\n\n"; }, "no fields", {}},
        {K::payloadParser, [](auto& c) { c.parserFieldsText = "a\n\nb"; c.parserInputName = "p"; }, "2 fields", {"in: p", "a", "b"}},
        {K::payloadParser, [](auto& c) { c.parserFieldsText = "t 0 1 uint8"; }, "1 field", {"t 0 1 uint8"}},
        {K::payloadParser, [](auto& c) { c.parserFieldsText = "a\nb\nc\nd\ne\n"; }, "5 fields", {"a", "b", "c"}},
        // A carriage return and line feed form one character, which does not split.
        {K::switchCase, [](auto& c) { c.switchCases = "1\r\n2"; c.switchSource = WorkflowIfSource::lastRSSI; }, "switch RSSI · 1 case", {"1\r\n2"}},
        {K::switchCase, [](auto& c) { c.switchCases = "1\n2\n3"; }, "switch ? · 3 cases", {"1", "2", "3"}},
        {K::httpRequest, [](auto& c) { c.httpHeaders = "\n\n"; }, "POST no URL", {"0 headers"}},
        {K::httpRequest, [](auto& c) { c.httpHeaders = "A: 1\nB: 2\n"; }, "POST no URL", {"2 headers"}},
        {K::httpRequest, [](auto& c) { c.httpHeaders = " "; c.httpBody = "{\n\"a\":1}"; }, "POST no URL", {"1 header", "body: { \"a\":1}"}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) expectCard(cases[i], static_cast<int>(i));

    WorkflowStepConfig http(K::httpRequest);
    http.httpBody = QString(59, u'x') + QStringLiteral("yz");
    EXPECT_EQ(http.detailChips(), QStringList{"body: " + QString(59, u'x') + "y"});
    // Sixty characters, not sixty code units: a flag is one character of four code units.
    http.httpBody = QString(59, u'x') + QStringLiteral("\U0001F1E9\U0001F1EAzz");
    EXPECT_EQ(http.detailChips(), QStringList{"body: " + QString(59, u'x') + QStringLiteral("\U0001F1E9\U0001F1EA")});
}

TEST(WorkflowStepCard, NumbersIgnoreTheUserLocale) {
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    WorkflowStepConfig retry(K::retry);
    retry.retryDelaySec = 1.5;
    WorkflowStepConfig counter(K::counter);
    counter.counterDelta = 1234.5;
    WorkflowStepConfig delay(K::delay);
    delay.delaySec = 1234.567;
    EXPECT_EQ(retry.detailChips(), QStringList{"backoff 1.50s"});
    EXPECT_EQ(counter.summary(), "? +1234.5");
    EXPECT_EQ(delay.summary(), "1234567 ms");
    QLocale::setDefault(saved);
}
