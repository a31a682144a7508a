// The form as data: option tables, row builders, the value display block's condition, and the
// form every one of the 54 step kinds gets from its family's table.

#include "InspectorTestSupport.h"

#include "ui/inspector/InspectorRow.h"
#include "ui/inspector/WorkflowStepForm.h"

#include <set>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// Keeps the titles in table order, so comparing with one list catches a wrong order as well as a
// wrong text.
QStringList titles(const QList<InspectorChoice>& choices) {
    QStringList out;
    for (const InspectorChoice& c : choices) out << c.title;
    return out;
}

TEST(InspectorRowTable, OptionTablesListEveryCaseInDeclarationOrder) {
    struct Case {
        const char* name;
        QList<InspectorChoice> choices;
        QStringList titles;
    };
    // The empty-braced enum argument picks the overload of inspectorChoices by its type; the
    // answer is the whole table, not the one case passed in. The name is printed when a comparison
    // fails.
    const QList<Case> cases{
        {"if source", inspectorChoices(WorkflowIfSource{}), {"variable", "last RSSI", "last read (hex)", "isConnected"}},
        {"compare", inspectorChoices(WorkflowCompareOp{}),
         {"=", "\u2260", "<", "\u2264", ">", "\u2265", "contains", "starts with"}},
        {"transform", inspectorChoices(WorkflowTransformOp{}),
         {"hex \u2192 utf8", "utf8 \u2192 hex", "hex \u2192 uint8", "hex \u2192 uint16 (LE)", "hex \u2192 uint16 (BE)",
          "hex \u2192 int16 (LE)", "hex \u2192 float32 (LE)", "hex slice"}},
        {"method", inspectorChoices(WorkflowHttpMethod{}), {"GET", "POST", "PUT", "PATCH", "DELETE"}},
        {"timer", inspectorChoices(WorkflowTimerMode{}), {"After delay", "Next interval tick", "Exact date / time"}},
        {"retry", inspectorChoices(WorkflowRetryScope{}), {"Whole downstream", "Only next node"}},
        {"crc", inspectorChoices(WorkflowCRCVariant{}), {"CRC-8", "CRC-16/CCITT-FALSE", "CRC-16/Modbus", "CRC-32"}},
        {"format", inspectorChoices(BLEValueFormat{}),
         {"Hex", "UTF-8", "ASCII", "UInt8", "Int8", "UInt16", "Int16", "UInt32", "Int32", "Float32", "Float64"}},
        {"source", inspectorChoices(WorkflowWriteSource{}), {"Hex", "String", "Base64", "File"}},
        {"mode", writeModeChoices(), {"With response", "Without response"}},
        {"stopwatch", inspectorChoices(WorkflowStopwatchAction{}), {"Start", "Stop"}},
        {"random", inspectorChoices(WorkflowRandomMode{}), {"Integer (range)", "Hex bytes"}},
        {"base64", inspectorChoices(WorkflowBase64Mode{}), {"Encode", "Decode"}},
        {"payload", inspectorChoices(WorkflowBase64Payload{}), {"Hex bytes", "UTF-8 text"}},
        {"bitmask", inspectorChoices(WorkflowBitMaskMode{}), {"Extract", "Set"}},
        {"endian", inspectorChoices(BLEEndian{}), {"Little-endian", "Big-endian"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(titles(c.choices), c.titles) << c.name;
        // Write mode lists true first, so its values are not its positions: "With response" stands
        // at 0 and holds 1. In the other tables the value must equal the position, as with
        // "DELETE", which is fifth and holds 4.
        if (QLatin1String(c.name) == QLatin1String("mode")) continue;
        for (int i = 0; i < c.choices.size(); ++i) EXPECT_EQ(c.choices[i].value, i) << c.name;
    }
    EXPECT_EQ(writeModeChoices()[0].value, 1); // true first
}

// Compares each builder's type, key and placeholder with fixed text. The keys matter beyond this
// test: the row gallery finds its widgets by "field." followed by the key, so renaming one breaks
// that lookup too.
TEST(InspectorRowTable, RowsNameTheSettingTheyEdit) {
    struct Case {
        InspectorRow row;
        InspectorRowType type;
        const char* key;
        const char* placeholder;
    };
    using T = InspectorRowType;
    // delaySec, timerSeconds and debounceMs share the placeholder "milliseconds", but the first
    // two need the type secondsAsMilliseconds and the last needs milliseconds. The type is what
    // tells them apart here, so a swapped type fails even though the row would read the same.
    const QList<Case> cases{
        {delayMillisecondsField(), T::secondsAsMilliseconds, "delaySec", "milliseconds"},
        {timerIntervalMillisecondsField(), T::secondsAsMilliseconds, "timerSeconds", "milliseconds"},
        {millisecondsField(&C::debounceMs), T::milliseconds, "debounceMs", "milliseconds"},
        {decimalField("seconds", &C::connectTimeoutSec, 1), T::decimal, "connectTimeoutSec", "seconds"},
        {integerField("width (1\u201364)", &C::bitMaskWidth), T::integer, "bitMaskWidth", "width (1\u201364)"},
        {scanServiceUuidField(), T::monospacedText, "scanServiceUuid", "empty = scan all"},
        {anyDeviceMacField(), T::monospacedText, "deviceMac", "empty = any device"},
        {destinationVariableField(&C::jsonOutputName), T::text, "jsonOutputName", "destination variable"},
        {inputVariableField(&C::crcInputName), T::text, "crcInputName", "empty = last read"},
        {manufacturerHexField(&C::captureAdMfgHex), T::monospacedText, "captureAdMfgHex", "e.g. 4C00 (empty = any)"},
        {httpUrlField(), T::monospacedText, "httpUrl", "https://api.example.com/ingest"},
        {writeChunkSizeRow(), T::chunkSize, "writeChunkSize", "0 = auto"},
        {ifOpPicker(), T::picker, "ifOp", ""},
        {writeModePicker(), T::segmented, "writeWithResponse", ""},
        {triggerRepeatToggle(), T::checkbox, "triggerRepeat", "Repeat on every event"},
        {httpBodyEditor(), T::multiline, "httpBody", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.row.type, c.type) << c.key;
        EXPECT_EQ(c.row.key, QString::fromLatin1(c.key));
        // Placeholders hold characters outside Latin-1, such as the en dash in "width (1–64)", so
        // they are decoded as UTF-8; the keys are plain identifiers.
        EXPECT_EQ(c.row.placeholder, QString::fromUtf8(c.placeholder)) << c.key;
    }
    EXPECT_EQ(httpBodyEditor().minHeight, 60);
    EXPECT_EQ(httpBodyEditor().maxHeight, 140);
    // Checks that a tooltip exists and leaves its wording free to change.
    EXPECT_FALSE(triggerRepeatToggle().tooltip.isEmpty());
}

TEST(InspectorRowTable, StepperRangesAndValueLabels) {
    struct Case {
        InspectorRow row;
        InspectorRange range;
    };
    // Both ends of a range are compared at once. Repeats, retries and random bytes start at 1,
    // while offset, length and precision start at 0, where zero is a choice of its own.
    for (const Case& c : {Case{repeatTimesStepper(), {1, 999}}, Case{retryTimesStepper(), {1, 99}},
                          Case{randomByteCountStepper(), {1, 4096}}, Case{transformOffsetStepper(), {0, 4096}},
                          Case{transformLengthStepper(), {0, 4096}}, Case{gpsPrecisionStepper(), {0, 10}}})
        EXPECT_EQ(c.row.range, c.range) << c.row.key.toStdString();
    // For the length, 0 stands for no limit and is shown in words, while a number such as 16 is
    // shown as its digits.
    const InspectorRow length = transformLengthStepper();
    EXPECT_EQ(length.valueLabel(0), "until end");
    EXPECT_EQ(length.valueLabel(16), "16");
}

TEST(InspectorRowTable, ByteOrderShowsOnlyForMultiByteFormats) {
    const QList<InspectorRow> block = valueFormatSection();
    ASSERT_EQ(block.size(), 2);
    EXPECT_EQ(block[0].caption, "Display format");
    EXPECT_EQ(block[1].caption, "Byte order");
    // A row decides its visibility from the config handed to it, so one config taken through the
    // formats is enough and no widget has to be built.
    C config(K::readCharacteristic);
    for (BLEValueFormat format : allBLEValueFormats()) {
        config.valueFormat = format;
        EXPECT_TRUE(block[0].isVisible(config));
        // The expected answer comes from hasByteOrder, so this holds the row and that function
        // together; a new format has to be sorted in hasByteOrder for its row to follow.
        EXPECT_EQ(block[1].isVisible(config), hasByteOrder(format)) << toRaw(format).toStdString();
    }
    // Hiding the row leaves the byte order as it is.
    config.valueEndian = BLEEndian::big;
    config.valueFormat = BLEValueFormat::utf8;
    EXPECT_EQ(config.valueEndian, BLEEndian::big);
}

// What a form shows, row by row: enough to tell two forms apart.
QStringList rowSketch(const QList<InspectorRow>& rows) {
    QStringList out;
    // A sketch line is the type's number, the key and the caption. Placeholders, ranges and
    // tooltips are left out, so forms differing only in those look the same. Key and caption go in
    // through one arg call, so a percent sign in the key is not taken for a place marker.
    for (const InspectorRow& row : rows)
        out << QStringLiteral("%1 %2 %3").arg(int(row.type)).arg(row.key, row.caption);
    return out;
}

TEST(InspectorRowTable, EachKindsRowsComeFromItsFamilysFormTable) {
    // A set counts a kind once however often it turns up, so the total of 54 below means 54
    // different kinds, not 54 entries.
    std::set<int> seen;
    for (const WorkflowStepFamilyDescriptor* family : allStepFamilies()) {
        const QList<WorkflowStepFormEntry> forms = stepForms(family->family);
        // The sizes have to agree before the loop starts, because the descriptor's kinds are read
        // by the form table's index; a longer form table would run past their end.
        ASSERT_EQ(forms.size(), family->kinds.size()) << int(family->family);
        for (int i = 0; i < forms.size(); ++i) {
            const K kind = family->kinds[i].kind;
            // Kind and form are paired by position, so the form table must keep the descriptor's
            // order.
            EXPECT_EQ(forms[i].kind, kind) << toRaw(kind).toStdString();
            seen.insert(int(forms[i].kind));
            // One side finds the rows by kind, the other calls this entry's own builder; equal
            // sketches show that the lookup lands on the right entry.
            EXPECT_EQ(rowSketch(stepFormRows(kind)), rowSketch(forms[i].rows())) << toRaw(kind).toStdString();
            EXPECT_FALSE(stepFormRows(kind).isEmpty()) << toRaw(kind).toStdString();
        }
    }
    // This total has to be raised together with the tables when a step kind is added.
    EXPECT_EQ(seen.size(), 54);
    // Kinds that edit the same settings share one form.
    const QList<QList<K>> shared{{K::start, K::end, K::stopScan, K::endless},
                                 {K::discoverServices, K::discoverCharacteristics},
                                 {K::readCharacteristic, K::subscribe, K::unsubscribe},
                                 {K::triggerDeviceConnected, K::triggerDeviceDisconnected}};
    // Comparing with the first kind of a group is enough: forms equal to the first are equal to
    // one another.
    for (const QList<K>& kinds : shared)
        for (K kind : kinds) EXPECT_EQ(rowSketch(stepFormRows(kind)), rowSketch(stepFormRows(kinds[0]))) << toRaw(kind).toStdString();
}

TEST(InspectorRowTable, KindsWithoutSettingsShowOneLine) {
    // These are the four kinds grouped above as sharing one form; here the content of that form is
    // fixed.
    for (K kind : {K::start, K::end, K::stopScan, K::endless}) {
        const QList<InspectorRow> rows = stepFormRows(kind);
        // Stops the test on a wrong count, since rows[0] is read next and an empty list has no
        // such element.
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].type, InspectorRowType::plain);
        EXPECT_EQ(rows[0].placeholder, "This step has no parameters.");
        EXPECT_EQ(rows[0].fontSize, 11);
        EXPECT_FALSE(rows[0].wraps);
    }
}

} // namespace
