/*
 * Checks how a step's settings record starts out, turns into JSON and back, compares and hashes.
 * Two helpers carry most tests: decodeConfig reads a record from literal text, and roundTrip
 * writes one as compact text and reads it again; the result is compared with a record built in
 * memory. Records are mostly compared whole, so a change in an unrelated field also fails a case.
 * The field checks walk WorkflowStepConfig::forEachField, so a new field is covered as soon as an
 * overload of changed accepts its type.
 */
#include "workflow/model/WorkflowJson.h"

#include "WorkflowJsonTree.h"
#include "workflow/model/WorkflowStepConfig.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QHash>

#include <cmath>
#include <functional>
#include <limits>

using namespace ostrel;
using Json = nlohmann::json;

namespace {

// A failed read is recorded but does not stop the test: the caller gets a default record, and its
// own comparison goes on from there.
WorkflowStepConfig decodeConfig(const char* text) {
    auto result = readWorkflowStepConfig(Json::parse(text));
    EXPECT_TRUE(result.hasValue()) << text;
    return result ? result.value() : WorkflowStepConfig();
}

// Goes through text instead of handing the Json value straight back, so number formatting and
// string escapes are tested too. The config must hold finite reals, because others cannot be
// written.
WorkflowStepConfig roundTrip(const WorkflowStepConfig& config) {
    const auto text = writeJsonText(toJson(config), WorkflowJsonLayout::compact);
    EXPECT_TRUE(text.hasValue());
    return readWorkflowStepConfig(Json::parse(text.value().toStdString())).value();
}

// A value of the field's type that differs from `v`.
QString changed(const QString& v) { return v + QStringLiteral("ü-x"); }
QStringList changed(const QStringList& v) { return v + QStringList{"a.png", "b.png"}; }
double changed(double v) { return v + 2.25; }
// Choosing between two constants differs from every input without arithmetic that could overflow:
// 1 becomes -7, and -7 becomes 9.
std::int64_t changed(std::int64_t v) { return v == -7 ? 9 : -7; }
bool changed(bool v) { return !v; }
// Case 0 becomes 1 and every other case becomes 0, so the enumeration needs cases with both
// numbers.
template <class E> requires std::is_enum_v<E>
E changed(E v) { return static_cast<E>(static_cast<int>(v) == 0 ? 1 : 0); }
// A filled optional gets a changed value and an empty one is filled with 42. The result is never
// empty, so its key has to appear in the JSON.
template <class T>
std::optional<T> changed(const std::optional<T>& v) { return v ? std::optional<T>(changed(*v)) : std::optional<T>(T(42)); }

} // namespace

TEST(WorkflowStepConfig, DefaultRecordsDifferOnlyInKindLabelAndNotificationTimeout) {
    const WorkflowStepConfig delay(WorkflowStepKind::delay);
    EXPECT_EQ(delay.label, "Delay");
    EXPECT_EQ(delay.delaySec, 1);
    EXPECT_EQ(delay.captureAdTimeoutSec, 8);
    EXPECT_FALSE(delay.triggerTimeoutSec.has_value());
    // Counts the keys written. An optional that is empty in its kind's default takes no key, so
    // this record has 115, while the notification record below, with its trigger timeout of 30,
    // has 116.
    EXPECT_EQ(toJson(delay).size(), 115u);

    const WorkflowStepConfig notification(WorkflowStepKind::triggerNotificationReceived);
    EXPECT_EQ(notification.label, "On Notification");
    EXPECT_EQ(notification.triggerTimeoutSec, 30);
    EXPECT_EQ(toJson(notification).size(), 116u);

    // Turning the delay record into the GPS default by kind and label alone shows that no other
    // field differs between the two.
    WorkflowStepConfig relabelled = delay;
    relabelled.kind = WorkflowStepKind::gps;
    relabelled.label = "GPS";
    EXPECT_EQ(relabelled, WorkflowStepConfig(WorkflowStepKind::gps));
    EXPECT_EQ(WorkflowStepConfig().kind, WorkflowStepKind::start);
}

// The defaults follow the kind named in the text: the second case must come back with the trigger
// timeout of 30 that a delay record lacks.
TEST(WorkflowStepConfig, KindAloneReadsAsTheDefaultRecord) {
    EXPECT_EQ(decodeConfig(R"({"kind":"delay"})"), WorkflowStepConfig(WorkflowStepKind::delay));
    EXPECT_EQ(decodeConfig(R"({"kind":"triggerNotificationReceived"})"),
              WorkflowStepConfig(WorkflowStepKind::triggerNotificationReceived));
}

// Each row adds fields to a delay record and states the change they should cause; an empty lambda
// means the value is ignored and the default stays. One bad value must neither fail the read nor
// touch the other fields.
TEST(WorkflowStepConfig, DamagedValuesKeepTheirDefaults) {
    struct Case {
        const char* fields; // added to {"kind":"delay", ...}
        std::function<void(WorkflowStepConfig&)> expected;
    };
    // The repeatTimes rows probe the limits of a signed 64-bit integer. 9223372036854775807 is the
    // largest and is taken, one more is ignored. The real -9223372036854775808.0 is exactly the
    // smallest and fits, while its positive twin is one too large. 2.0 has no fraction and reads
    // as 2, but 2.5 is ignored. Enumeration texts must match in case, and a list with one wrong
    // element is dropped whole.
    const Case cases[] = {
        {R"("delaySec":"2")", [](auto&) {}},
        {R"("delaySec":2.5)", [](auto& c) { c.delaySec = 2.5; }},
        {R"("delaySec":3)", [](auto& c) { c.delaySec = 3; }},
        {R"("repeatTimes":2.5)", [](auto&) {}},
        {R"("repeatTimes":2.0)", [](auto& c) { c.repeatTimes = 2; }},
        {R"("repeatTimes":"4")", [](auto&) {}},
        {R"("repeatTimes":9223372036854775807)", [](auto& c) { c.repeatTimes = std::numeric_limits<std::int64_t>::max(); }},
        {R"("repeatTimes":9223372036854775808)", [](auto&) {}},
        {R"("repeatTimes":-9223372036854775808)", [](auto& c) { c.repeatTimes = std::numeric_limits<std::int64_t>::min(); }},
        {R"("repeatTimes":9223372036854775808.0)", [](auto&) {}},
        {R"("repeatTimes":-9223372036854775808.0)", [](auto& c) { c.repeatTimes = std::numeric_limits<std::int64_t>::min(); }},
        {R"("repeatTimes":-9.3e18)", [](auto&) {}},
        {R"("label":null)", [](auto&) {}},
        {R"("label":"")", [](auto& c) { c.label = ""; }},
        {R"("label":7)", [](auto&) {}},
        {R"("httpMethod":"post")", [](auto&) {}},
        {R"("httpMethod":"GET")", [](auto& c) { c.httpMethod = WorkflowHttpMethod::get; }},
        {R"("valueFormat":"UInt16")", [](auto&) {}},
        {R"("valueFormat":"uint16","valueEndian":"big")", [](auto& c) { c.valueFormat = BLEValueFormat::uint16; c.valueEndian = BLEEndian::big; }},
        {R"("commentImages":["a.png",1])", [](auto&) {}},
        {R"("commentImages":["a.png","b.png"])", [](auto& c) { c.commentImages = {"a.png", "b.png"}; }},
        {R"("commentImages":"a.png")", [](auto&) {}},
        {R"("saveAppend":1)", [](auto&) {}},
        {R"("saveAppend":"true")", [](auto&) {}},
        {R"("writeWithResponse":false)", [](auto& c) { c.writeWithResponse = false; }},
        {R"("deviceMac":5)", [](auto&) {}},
        {R"("deviceMac":"SIM:01")", [](auto& c) { c.deviceMac = "SIM:01"; }},
        {R"("triggerRssiMin":-70)", [](auto& c) { c.triggerRssiMin = -70; }},
        {R"("triggerRssiMin":-70.5)", [](auto&) {}},
        {R"("scanTimeoutSec":null)", [](auto&) {}},
        {R"("captureAdTimeoutSec":"x")", [](auto&) {}},
        {R"("color":"red")", [](auto&) {}},
    };
    for (const Case& c : cases) {
        WorkflowStepConfig expected(WorkflowStepKind::delay);
        c.expected(expected);
        // The row's text is spliced in after the kind, so "delaySec":3 becomes
        // {"kind":"delay","delaySec":3}.
        const std::string text = std::string(R"({"kind":"delay",)") + c.fields + "}";
        EXPECT_EQ(decodeConfig(text.c_str()), expected) << text;
    }
}

// The kind has no fallback, unlike the other fields: a wrong type, a capital letter or a leading
// blank fails the whole read.
TEST(WorkflowStepConfig, ReadingFailsOnlyWithoutAKnownKind) {
    for (const char* text : {R"([])", R"("delay")", R"({})", R"({"kind":3})", R"({"kind":"Delay"})",
                             R"({"kind":null})", R"({"kind":" delay"})"}) {
        const auto result = readWorkflowStepConfig(Json::parse(text));
        ASSERT_FALSE(result.hasValue()) << text;
        EXPECT_EQ(result.error().domain, workflowJsonErrorDomain);
        EXPECT_FALSE(result.error().message.isEmpty());
    }
}

TEST(WorkflowStepConfig, UnknownKeysAreNotWrittenBack) {
    const auto config = decodeConfig(R"({"kind":"log","color":"red","logMessage":"hi ${x}"})");
    EXPECT_EQ(config.logMessage, "hi ${x}");
    const Json written = toJson(config);
    EXPECT_FALSE(written.contains("color"));
    // The same count as a default delay record has above; the unknown color key adds nothing to
    // it.
    EXPECT_EQ(written.size(), 115u);
}

TEST(WorkflowStepConfig, EveryFieldSurvivesWritingAndReading) {
    int visited = 0;
    // The default argument lets forEachField call the lambda with or without a null rule. field is
    // a pointer to member, so one generic body serves fields of different types.
    WorkflowStepConfig::forEachField([&](const char* key, auto field, WorkflowNullRule = {}) {
        // Counted before the early return, so that kind is included when the total is compared
        // with fieldCount.
        ++visited;
        if (std::string_view(key) == "kind") return;
        WorkflowStepConfig config(WorkflowStepKind::writeCharacteristic);
        config.*field = changed(config.*field);
        // Proves that the change took effect and that equality looks at this field; without it the
        // round trip below could pass on an untouched record. A failure leaves just this call of
        // the lambda, and the next field is still visited.
        ASSERT_NE(config, WorkflowStepConfig(WorkflowStepKind::writeCharacteristic)) << key;
        EXPECT_TRUE(toJson(config).contains(key)) << key;
        EXPECT_EQ(roundTrip(config), config) << key;
    });
    EXPECT_EQ(visited, WorkflowStepConfig::fieldCount);

    // Every case of every stored enumeration reads back as itself.
    WorkflowStepConfig::forEachField([&](const char* key, auto field, WorkflowNullRule = {}) {
        using T = std::remove_cvref_t<decltype(WorkflowStepConfig().*field)>;
        // A compile-time test, because allCases and rawText would not compile for fields that are
        // not such enumerations.
        if constexpr (RawTextEnum<T>) {
            for (T value : allCases<T>()) {
                WorkflowStepConfig config(WorkflowStepKind::log);
                config.*field = value;
                EXPECT_EQ(toJson(config)[key], std::string(rawText(value))) << key;
                EXPECT_EQ(roundTrip(config).*field, value) << key;
            }
        }
    });
    for (BLEValueFormat format : allBLEValueFormats()) {
        WorkflowStepConfig config;
        config.valueFormat = format;
        EXPECT_EQ(roundTrip(config).valueFormat, format);
    }
    for (BLEEndian endian : allBLEEndians()) {
        WorkflowStepConfig config;
        config.valueEndian = endian;
        EXPECT_EQ(roundTrip(config).valueEndian, endian);
    }
}

// An empty timeout means no limit and must stay distinct from a missing key, which reads as the
// kind's default. Where that default holds a value, 8 for capture and 30 for notification, the
// empty one is therefore written as null.
TEST(WorkflowStepConfig, NoTimeoutSurvivesSaving) {
    WorkflowStepConfig capture(WorkflowStepKind::captureAdvertisement);
    capture.captureAdTimeoutSec.reset();
    EXPECT_TRUE(toJson(capture).at("captureAdTimeoutSec").is_null());
    EXPECT_FALSE(roundTrip(capture).captureAdTimeoutSec.has_value());

    WorkflowStepConfig listener(WorkflowStepKind::triggerNotificationReceived);
    listener.triggerTimeoutSec.reset();
    EXPECT_TRUE(toJson(listener).at("triggerTimeoutSec").is_null());
    EXPECT_EQ(roundTrip(listener), listener);

    // Where the kind's default has no value, "none" is simply left out, as for every optional.
    const WorkflowStepConfig connected(WorkflowStepKind::triggerDeviceConnected);
    EXPECT_FALSE(toJson(connected).contains("triggerTimeoutSec"));
    EXPECT_FALSE(toJson(connected).contains("scanTimeoutSec"));
    WorkflowStepConfig thirty = connected;
    thirty.triggerTimeoutSec = 30;
    EXPECT_EQ(roundTrip(thirty).triggerTimeoutSec, 30);

    // Files without the keys still read the kinds' defaults.
    EXPECT_EQ(decodeConfig(R"({"kind":"captureAdvertisement"})").captureAdTimeoutSec, 8);
    EXPECT_EQ(decodeConfig(R"({"kind":"triggerNotificationReceived"})").triggerTimeoutSec, 30);
    EXPECT_FALSE(decodeConfig(R"({"kind":"triggerNotificationReceived","triggerTimeoutSec":null})")
                     .triggerTimeoutSec.has_value());
}

TEST(WorkflowStepConfig, EqualityAndHashing) {
    WorkflowStepConfig a(WorkflowStepKind::delay);
    WorkflowStepConfig b = a;
    // 0.0 and -0.0 compare equal although their bits differ. The hash has to agree, or a hash set
    // could hold two equal records.
    a.delaySec = 0.0;
    b.delaySec = -0.0;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));

    b.httpUrl = "https://example.org"; // a field Delay never uses still counts
    EXPECT_NE(a, b);

    WorkflowStepConfig nan = a;
    nan.delaySec = std::nan("");
    // NaN differs from itself, and the record's equality passes that on.
    EXPECT_FALSE(nan == nan);

    QSet<WorkflowStepConfig> set{WorkflowStepConfig(WorkflowStepKind::log), WorkflowStepConfig(WorkflowStepKind::log),
                                 WorkflowStepConfig(WorkflowStepKind::crc)};
    EXPECT_EQ(set.size(), 2);
}

// JSON has no notation for infinity, and nlohmann's own dump would put null in its place. toJson
// still takes the value here; the refusal comes from writeJsonText.
TEST(WorkflowStepConfig, RealsThatAreNotFiniteAreNotWritten) {
    WorkflowStepConfig config(WorkflowStepKind::delay);
    config.delaySec = std::numeric_limits<double>::infinity();
    const auto text = writeJsonText(toJson(config), WorkflowJsonLayout::pretty);
    ASSERT_FALSE(text.hasValue());
    EXPECT_EQ(text.error().code, static_cast<int>(WorkflowJsonError::unwritableNumber));
}
