/*
 * Holds the editable values of the data steps and gives generic code a way to walk them without
 * naming each one. All kinds share one flat struct, so a record carries the random range and the
 * bit mask settings even when its step uses neither. `forEachField` takes no record: it hands a
 * visitor each field's name and member, and the visitor applies them to a record of its own. A new
 * setting therefore needs three edits that agree: the member with its default, its `visit` line at
 * the same position, and `fieldCount`.
 */
#pragma once

// The settings of the data family: variables, transforms, parsers, logs, expressions, counters,
// stopwatches, checksums, JSON, random values, Base64 and bit masks, with their defaults.
// `WorkflowStepConfig` holds them with every other family's; `forEachField` below is this family's
// part of the record's one list of fields.

#include "workflow/model/WorkflowStepFields.h"

namespace ostrel {

// Members other than the `QString`s have an initializer here, and a `QString` starts empty, so a
// default-constructed record has no indeterminate values. The fields are not private to this
// family: the device family's Read Char chips and Read MTU summary use `variableName` too, so
// renaming it breaks those templates as well.
struct WorkflowDataStepFields {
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

    // Payload Parser, Log, Expression.
    QString parserInputName;
    QString parserFieldsText;
    QString logMessage;
    QString expression;
    QString expressionOutputName;

    // Counter.
    QString counterName;
    // A `double`, unlike the integer settings around it, so a record can hold a fractional or
    // negative step such as -0.5.
    double counterDelta = 1;
    bool counterReset = false;

    // CRC.
    WorkflowCRCVariant crcVariant = WorkflowCRCVariant::crc16CCITT;
    QString crcInputName;
    QString crcOutputName;

    // JSON Extract.
    QString jsonInputName;
    QString jsonPath;
    QString jsonOutputName;

    // Stopwatch.
    QString stopwatchName; // a Start and a Stop with the same name time one stretch
    WorkflowStopwatchAction stopwatchAction = WorkflowStopwatchAction::start;
    QString stopwatchOutputName;

    // Random.
    WorkflowRandomMode randomMode = WorkflowRandomMode::intRange;
    std::int64_t randomMin = 0;
    std::int64_t randomMax = 100;
    std::int64_t randomByteCount = 4;
    QString randomOutputName;

    // Base64.
    WorkflowBase64Mode base64Mode = WorkflowBase64Mode::encode;
    WorkflowBase64Payload base64Payload = WorkflowBase64Payload::hex;
    QString base64InputName;
    QString base64OutputName;

    // Bit Mask.
    WorkflowBitMaskMode bitMaskMode = WorkflowBitMaskMode::extract;
    QString bitMaskInputName;
    std::int64_t bitMaskOffset = 0;
    std::int64_t bitMaskWidth = 1;
    std::int64_t bitMaskValue = 1;
    QString bitMaskOutputName;

    // Maintained by hand and equal to the number of `visit` calls below, 40. Being static, it is
    // not part of a record and is not visited itself. Adding one setting makes it 41.
    static constexpr int fieldCount = 40;

    // Calls `visit` for every field above, in order, with the member as one of `Config`, the whole
    // record.
    template <class Config, class Visitor>
    static constexpr void forEachField(Visitor&& visit) {
        // When `Config` inherits this member, `&Config::variableName` has the type of a pointer
        // into the base struct that declares it, not into `Config`, hence the
        // `configMember<Config>` wrapper on each line. The member types differ (`QString`,
        // `double`, `bool`, `std::int64_t`, enums), so `visit` must accept them all, as a generic
        // lambda does. It is called as an lvalue and not forwarded, because the same visitor is
        // used again on the next line.
        visit("variableName", configMember<Config>(&Config::variableName));
        visit("variableSource", configMember<Config>(&Config::variableSource));
        visit("variableLiteral", configMember<Config>(&Config::variableLiteral));
        visit("transformOp", configMember<Config>(&Config::transformOp));
        visit("transformInputName", configMember<Config>(&Config::transformInputName));
        visit("transformOutputName", configMember<Config>(&Config::transformOutputName));
        visit("transformOffset", configMember<Config>(&Config::transformOffset));
        visit("transformLength", configMember<Config>(&Config::transformLength));
        visit("parserInputName", configMember<Config>(&Config::parserInputName));
        visit("parserFieldsText", configMember<Config>(&Config::parserFieldsText));
        visit("logMessage", configMember<Config>(&Config::logMessage));
        visit("expression", configMember<Config>(&Config::expression));
        visit("expressionOutputName", configMember<Config>(&Config::expressionOutputName));
        visit("counterName", configMember<Config>(&Config::counterName));
        visit("counterDelta", configMember<Config>(&Config::counterDelta));
        visit("counterReset", configMember<Config>(&Config::counterReset));
        visit("crcVariant", configMember<Config>(&Config::crcVariant));
        visit("crcInputName", configMember<Config>(&Config::crcInputName));
        visit("crcOutputName", configMember<Config>(&Config::crcOutputName));
        visit("jsonInputName", configMember<Config>(&Config::jsonInputName));
        visit("jsonPath", configMember<Config>(&Config::jsonPath));
        visit("jsonOutputName", configMember<Config>(&Config::jsonOutputName));
        visit("stopwatchName", configMember<Config>(&Config::stopwatchName));
        visit("stopwatchAction", configMember<Config>(&Config::stopwatchAction));
        visit("stopwatchOutputName", configMember<Config>(&Config::stopwatchOutputName));
        visit("randomMode", configMember<Config>(&Config::randomMode));
        visit("randomMin", configMember<Config>(&Config::randomMin));
        visit("randomMax", configMember<Config>(&Config::randomMax));
        visit("randomByteCount", configMember<Config>(&Config::randomByteCount));
        visit("randomOutputName", configMember<Config>(&Config::randomOutputName));
        visit("base64Mode", configMember<Config>(&Config::base64Mode));
        visit("base64Payload", configMember<Config>(&Config::base64Payload));
        visit("base64InputName", configMember<Config>(&Config::base64InputName));
        visit("base64OutputName", configMember<Config>(&Config::base64OutputName));
        visit("bitMaskMode", configMember<Config>(&Config::bitMaskMode));
        visit("bitMaskInputName", configMember<Config>(&Config::bitMaskInputName));
        visit("bitMaskOffset", configMember<Config>(&Config::bitMaskOffset));
        visit("bitMaskWidth", configMember<Config>(&Config::bitMaskWidth));
        visit("bitMaskValue", configMember<Config>(&Config::bitMaskValue));
        // The last visit matches the last member declared. A new field placed after
        // `bitMaskOutputName` is visited after this line, which keeps both orders equal.
        visit("bitMaskOutputName", configMember<Config>(&Config::bitMaskOutputName));
    }
};

} // namespace ostrel
