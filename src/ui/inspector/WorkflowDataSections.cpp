// The forms of the data steps: variables, transforms, parsers, logs, expressions, counters,
// stopwatches, checksums, JSON, random values, Base64 and bit masks. Values are stored as typed: a
// bit width of 80 or a minimum above the maximum is the run's to report, not the form's.

#include "ui/inspector/WorkflowStepForm.h"

namespace ostrel {

namespace {

using Config = WorkflowStepConfig;
using Kind = WorkflowStepKind;

// The two phrases of the Base64 help line that name what the bytes are.
const QString kBase64HexPhrase = QStringLiteral("hex bytes");
// Serves both directions, as the input when encoding and as the result when decoding; the hex
// phrase is used for encoding only.
const QString kBase64TextPhrase = QStringLiteral("UTF-8 text");

QList<InspectorRow> transformRows() {
    // The predicate is evaluated against the config it is given, not against the choice at the
    // time the rows are built, so one form serves every operation.
    const auto slicing = [](const Config& c) { return c.transformOp == WorkflowTransformOp::hexSlice; };
    // All five rows are in the list whatever the operation is; shownWhen ties the last two to
    // hexSlice. Nothing here resets the offset or length when another operation is picked.
    return {
        labeled(QStringLiteral("Operation"), transformOpPicker()),
        labeled(QStringLiteral("Input variable"), inputVariableField(&Config::transformInputName)),
        labeled(QStringLiteral("Output variable"), destinationVariableField(&Config::transformOutputName)),
        shownWhen(slicing, labeled(QStringLiteral("Offset (bytes)"), transformOffsetStepper())),
        shownWhen(slicing, labeled(QStringLiteral("Length (bytes)"), transformLengthStepper())),
    };
}

QList<InspectorRow> payloadParserRows() {
    // A line in this format is `temp 2 2 int16 LE`: the field temp starts at offset 2, is 2 bytes
    // long and is read as a little-endian signed number. The byte order is in brackets because it
    // may be left out.
    InspectorRow format = helpText(QStringLiteral("parser"),
                                   QStringLiteral("name  offset  length  type  [LE|BE]\n"
                                                  "Types: hex, utf8, ascii, uint8/int8, uint16/int16, uint32/int32, "
                                                  "float32, float64. length 0 = to end."));
    // Set before the row is copied into the returned list; a change after that would not reach the
    // form. The fixed-width font suits a text that describes columns.
    format.monospaced = true;
    return {labeled(QStringLiteral("Input variable"), inputVariableField(&Config::parserInputName)),
            labeled(QStringLiteral("Fields (one per line)"), parserFieldsEditor()), format};
}

// The step has one variable for both reading and writing, so there is no output row. As the help
// text describes it, a variable at 5 with a Delta of 2 becomes 7, and one without a number counts
// from 0. Ticking the reset hides Delta, which has no part in a reset.
QList<InspectorRow> counterRows() {
    return {
        labeled(QStringLiteral("Variable name"), textField(QStringLiteral("counter name"), &Config::counterName)),
        checkbox(QStringLiteral("Reset to 0"), &Config::counterReset),
        shownWhen([](const Config& c) { return !c.counterReset; },
                  labeled(QStringLiteral("Delta"), decimalField(QStringLiteral("amount"), &Config::counterDelta, 3))),
        helpText(QStringLiteral("counter"),
                 QStringLiteral("Reads the variable as a number (defaulting to 0), adds Delta, writes the result back. "
                                "Pair with Timer + Append CSV to count events over time.")),
    };
}

QList<InspectorRow> randomRows() {
    // Makes a predicate for one mode. The inner lambda captures the mode by value, because the
    // rows keep it after this function has returned.
    const auto modeIs = [](WorkflowRandomMode mode) { return [mode](const Config& c) { return c.randomMode == mode; }; };
    // Min and Max belong to the integer mode and Byte count to the hex mode, while the output
    // variable applies to both. Both ends are inclusive, so 1 and 6 allow six different values.
    return {
        labeled(QStringLiteral("Mode"), randomModePicker()),
        shownWhen(modeIs(WorkflowRandomMode::intRange),
                  labeled(QStringLiteral("Min (inclusive)"), integerField(QStringLiteral("min"), &Config::randomMin))),
        shownWhen(modeIs(WorkflowRandomMode::intRange),
                  labeled(QStringLiteral("Max (inclusive)"), integerField(QStringLiteral("max"), &Config::randomMax))),
        shownWhen(modeIs(WorkflowRandomMode::hexBytes), labeled(QStringLiteral("Byte count"), randomByteCountStepper())),
        labeled(QStringLiteral("Output variable"), destinationVariableField(&Config::randomOutputName)),
        helpText(QStringLiteral("random"),
                 QStringLiteral("Integer mode writes a number; bytes mode writes a hex string in the same `0x XX XX "
                                "\u2026` format that Read Char uses, so a downstream Write Char accepts it directly.")),
    };
}

// The Base64 help line for one direction and payload.
QString base64HelpText(WorkflowBase64Mode mode, WorkflowBase64Payload payload) {
    // The payload names the unencoded side in both directions: what goes in when encoding, what
    // comes out when decoding.
    const bool hex = payload == WorkflowBase64Payload::hex;
    if (mode == WorkflowBase64Mode::encode)
        return QStringLiteral("Reads the input as ") + (hex ? kBase64HexPhrase : kBase64TextPhrase) +
               QStringLiteral(" and stores the Base64 string.");
    // Decoding with the text payload gives "Decodes the Base64 input and stores it as UTF-8
    // text."; with hex the ending is "a hex byte string."
    return QStringLiteral("Decodes the Base64 input and stores it as ") +
           (hex ? QStringLiteral("a hex byte string") : kBase64TextPhrase) + QStringLiteral(".");
}

QList<InspectorRow> base64Rows() {
    // These four rows show for every choice. The loops below append 2 × 2 = 4 help rows, which
    // share one key but have conditions that exclude each other. Their predicates capture mode and
    // payload by value, since they are called after the loops have ended.
    QList<InspectorRow> rows{
        labeled(QStringLiteral("Direction"), base64ModePicker()),
        labeled(QStringLiteral("Payload bytes are"), base64PayloadPicker()),
        labeled(QStringLiteral("Input variable"), inputVariableField(&Config::base64InputName)),
        labeled(QStringLiteral("Output variable"), optionalDestinationVariableField(&Config::base64OutputName)),
    };
    // One line for each pair of choices, the one that matches shown.
    for (WorkflowBase64Mode mode : {WorkflowBase64Mode::encode, WorkflowBase64Mode::decode})
        for (WorkflowBase64Payload payload : {WorkflowBase64Payload::hex, WorkflowBase64Payload::text})
            rows << shownWhen([mode, payload](const Config& c) { return c.base64Mode == mode && c.base64Payload == payload; },
                              helpText(QStringLiteral("base64"), base64HelpText(mode, payload)));
    return rows;
}

// Offsets count from the lowest bit of the whole input, read as one big-endian number. Following
// the help texts, input bytes 12 34 with offset 4 and width 8 select 0x23, so extract stores 35;
// set with the value 255 gives 1F F4, with the outer bits unchanged.
QList<InspectorRow> bitMaskRows() {
    const auto modeIs = [](WorkflowBitMaskMode mode) { return [mode](const Config& c) { return c.bitMaskMode == mode; }; };
    // Offset and width serve both directions, and the value appears only for set. The two help
    // rows share a key, and each is bound to its own mode, so they never show together.
    return {
        labeled(QStringLiteral("Direction"), bitMaskModePicker()),
        labeled(QStringLiteral("Input variable"), inputVariableField(&Config::bitMaskInputName)),
        labeled(QStringLiteral("Bit offset (0 = LSB)"), integerField(QStringLiteral("offset"), &Config::bitMaskOffset)),
        labeled(QStringLiteral("Field width (bits)"),
                integerField(QStringLiteral("width (1\u201364)"), &Config::bitMaskWidth)),
        shownWhen(modeIs(WorkflowBitMaskMode::set),
                  labeled(QStringLiteral("Value to write"), integerField(QStringLiteral("value"), &Config::bitMaskValue))),
        labeled(QStringLiteral("Output variable"), optionalDestinationVariableField(&Config::bitMaskOutputName)),
        shownWhen(modeIs(WorkflowBitMaskMode::extract),
                  helpText(QStringLiteral("bitMask"),
                           QStringLiteral("Reads the input as big-endian hex bytes and stores the selected bit field "
                                          "as a decimal number."))),
        shownWhen(modeIs(WorkflowBitMaskMode::set),
                  helpText(QStringLiteral("bitMask"),
                           QStringLiteral("Writes the value into the selected bit field, leaving other bits intact, and "
                                          "stores the result as hex bytes (Write-ready)."))),
    };
}

} // namespace

QList<WorkflowStepFormEntry> dataStepForms() {
    using Rows = QList<InspectorRow>;
    // Each entry pairs a step kind with a function that builds its rows, so the rows are made when
    // that function is called and not with the table. Short forms are written in place as lambdas
    // without captures; those that need helpers or loops have a named function above. A new data
    // step needs its own entry here.
    return {
        {Kind::setVariable,
         [] {
             // The last field takes a variable's name or a literal, and shows only while the
             // source is `variable`; any other source hides it.
             return Rows{labeled(QStringLiteral("Variable name"), textField(QStringLiteral("destination"), &Config::variableName)),
                         labeled(QStringLiteral("Source"), setVariableSourcePicker()),
                         shownWhen([](const Config& c) { return c.variableSource == WorkflowIfSource::variable; },
                                   labeled(QStringLiteral("Source variable or literal"), setVariableLiteralField()))};
         }},
        {Kind::transform, transformRows},
        {Kind::payloadParser, payloadParserRows},
        {Kind::log,
         [] {
             // The ${name} in the help is plain text for the reader; nothing is substituted while
             // the form is built.
             return Rows{labeled(QStringLiteral("Message"), logMessageEditor()),
                         helpText(QStringLiteral("log"),
                                  QStringLiteral("Reference variables with ${name}. The message is recorded against this node in "
                                                 "the run log on every pass."))};
         }},
        {Kind::expression,
         [] {
             // The placeholder doubles as an example: with a = 2 and b = 3, the usual precedence
             // gives 2 + 3 * 2 = 8.
             return Rows{labeled(QStringLiteral("Expression"),
                                 monospacedTextField(QStringLiteral("${a} + ${b} * 2"), &Config::expression)),
                         labeled(QStringLiteral("Output variable"), optionalDestinationVariableField(&Config::expressionOutputName)),
                         helpText(QStringLiteral("expression"),
                                  QStringLiteral("Arithmetic only: + \u2212 \u00D7 \u00F7 and parentheses. Reference variables "
                                                 "with ${name}. Result is stored as the destination variable's new value."))};
         }},
        {Kind::counter, counterRows},
        {Kind::stopwatch,
         [] {
             // Start and Stop are separate nodes linked by nothing but the Name, so a differing
             // name leaves a Stop without its Start. Only a stop has an elapsed time to store,
             // hence the condition on the output field.
             return Rows{labeled(QStringLiteral("Action"), stopwatchActionPicker()),
                         labeled(QStringLiteral("Name"), stopwatchNameField()),
                         shownWhen([](const Config& c) { return c.stopwatchAction == WorkflowStopwatchAction::stop; },
                                   labeled(QStringLiteral("Store as"), stopwatchOutputField())),
                         helpText(QStringLiteral("stopwatch"),
                                  QStringLiteral("Pair a Start and a Stop with the same Name. The Stop node records the elapsed "
                                                 "milliseconds and (optionally) writes the value to a variable for downstream "
                                                 "nodes."))};
         }},
        {Kind::crc,
         [] {
             // The input counts as hex, not as characters: "31 32" stands for the two bytes 0x31
             // and 0x32, not for five characters of text.
             return Rows{labeled(QStringLiteral("Algorithm"), crcVariantPicker()),
                         labeled(QStringLiteral("Input variable"), inputVariableField(&Config::crcInputName)),
                         labeled(QStringLiteral("Output variable"), optionalDestinationVariableField(&Config::crcOutputName)),
                         helpText(QStringLiteral("crc"),
                                  QStringLiteral("Reads the input variable as a hex string, computes the checksum, writes a hex "
                                                 "string. Pair with Write Char to send a payload with a trailing CRC "
                                                 "byte/halfword/word."))};
         }},
        {Kind::jsonExtract,
         [] {
             // For {"items":[{"name":"a"}]} the path `items.0.name` takes the key items, then the
             // first array element, then the key name, and ends at "a". Array indexes start at 0.
             return Rows{labeled(QStringLiteral("Input variable"), jsonInputField()),
                         labeled(QStringLiteral("Path"), jsonPathField()),
                         labeled(QStringLiteral("Output variable"), destinationVariableField(&Config::jsonOutputName)),
                         helpText(QStringLiteral("json"),
                                  QStringLiteral("Dotted path into the JSON: `data.battery`, `items.0.name`, "
                                                 "`headers.content-type`. Numeric segments index arrays; everything else is "
                                                 "treated as an object key. Pair with the HTTP node's \"Store as\" output."))};
         }},
        {Kind::random, randomRows},
        {Kind::base64, base64Rows},
        {Kind::bitMask, bitMaskRows},
    };
}

} // namespace ostrel
