/*
 * Carries out the steps that compute on a run's variables and remembered values. A handler gathers
 * its input from the run, often leaves the computing to a helper such as runCrc, and writes the
 * outcome back. Handlers whose helper returns one value or an error end in finish, which handles
 * both outcomes in one place. The others write their variables themselves and end in
 * succeedWithText or failStep. Variables are written before the result text is recorded.
 */
#include "workflow/executor/WorkflowDataSteps.h"

#include "ble/BLEValueFormat.h"
#include "workflow/executor/WorkflowBase64.h"
#include "workflow/executor/WorkflowBitMask.h"
#include "workflow/executor/WorkflowCrc.h"
#include "workflow/executor/WorkflowJsonExtract.h"
#include "workflow/executor/WorkflowPayloadParser.h"
#include "workflow/executor/WorkflowStepHandlers.h"
#include "workflow/executor/WorkflowTransform.h"
#include "workflow/executor/WorkflowVariableSteps.h"

#include <QRandomGenerator>

#include <optional>

namespace ostrel {

using StepOperation = WorkflowExecutor::StepOperation;
using DispatchedStep = WorkflowExecutor::DispatchedStep;

namespace {

// Random values come from the operating system's generator, never from a seeded one.
std::uint64_t randomWord() { return QRandomGenerator::system()->generate64(); }

// The input of the steps that read a named variable or, without a name, the last value read.
QString inputText(const WorkflowStepContext& run, const QString& inputName) {
    if (inputName.isEmpty()) return run.lastReadHex();
    // A named variable that is not set gives empty text and does not fall back to the last read
    // value; the step's helper decides what empty input means.
    return run.findVariable(inputName).value_or(QString());
}

// The common ending of a successful step. Variables have to be written before the call, as it only
// records the text and reports success.
DispatchedStep succeedWithText(WorkflowStepContext& run, const WorkflowNode& node, const QString& resultText) {
    run.recordNodeResult(node.id, WorkflowNodeResult::Kind::text(resultText));
    return succeedStep();
}

// Stores the value under the output name (when there is one) and records the result text, or
// fails with the computed message without touching the variables.
DispatchedStep finish(WorkflowStepContext& run, const WorkflowNode& node, const WorkflowDataResult& result,
                     const QString& outputName) {
    if (!result.hasValue()) return failStep(result.error().message);
    if (!outputName.isEmpty()) run.setVariable(outputName, result.value().value);
    return succeedWithText(run, node, result.value().resultText);
}

} // namespace

DispatchedStep executeSetVariable(WorkflowStepContext& run, const WorkflowNode& node) {
    const WorkflowStepConfig& config = *node.config;
    if (config.variableName.isEmpty()) return failStep(QStringLiteral("Set Variable needs a destination name."));
    QString value;
    switch (config.variableSource) {
    // With the field "limit", an existing variable of that name is copied; if there is none, the
    // word "limit" itself is stored. The argument of value_or is evaluated in either case, so
    // interpolation runs even when the variable is found.
    case WorkflowIfSource::variable:
        // The one field names another variable or, failing that, is a literal with ${name}s.
        value = run.findVariable(config.variableLiteral).value_or(run.interpolateVariables(config.variableLiteral));
        break;
    case WorkflowIfSource::lastRSSI:
        // Without an RSSI the step still succeeds and overwrites the destination with empty text.
        value = run.lastRSSI() ? QString::number(*run.lastRSSI()) : QString();
        break;
    case WorkflowIfSource::lastReadHex: value = run.lastReadHex(); break;
    case WorkflowIfSource::isConnected:
        value = run.activeMac() ? QStringLiteral("true") : QStringLiteral("false");
        break;
    }
    run.setVariable(config.variableName, value);
    return succeedWithText(run, node, config.variableName + QStringLiteral(" = ") + value);
}

DispatchedStep executeCounter(WorkflowStepContext& run, const WorkflowNode& node) {
    const WorkflowStepConfig& config = *node.config;
    // A counter is an ordinary variable that serves as both input and output. Its current value is
    // passed as an optional, so runCounter can tell a counter that was never set from one holding
    // empty text.
    const auto result =
        runCounter(config.counterName, run.findVariable(config.counterName), config.counterDelta, config.counterReset);
    return finish(run, node, result, config.counterName);
}

DispatchedStep executeStopwatch(WorkflowStepContext& run, const WorkflowNode& node) {
    const WorkflowStepConfig& config = *node.config;
    // The node's label stands in for a missing name. The starting and the reading node must arrive
    // at the same name, so nodes with different labels need it set explicitly.
    const QString name = config.stopwatchName.isEmpty() ? config.label : config.stopwatchName;
    if (name.isEmpty()) return failStep(QStringLiteral("Stopwatch needs a name."));

    // The executor's scheduler is the clock, so timing follows the run's own time source.
    const rx::Duration now = run.scheduler()->now();
    // Any action other than start takes the path below, which needs an earlier start under the
    // same name and fails without one.
    if (config.stopwatchAction == WorkflowStopwatchAction::start) {
        run.startStopwatch(name, now);
        return succeedWithText(run, node, QStringLiteral("started ") + name);
    }
    const std::optional<rx::Duration> started = run.takeStopwatchStart(name);
    if (!started) return failStep(stopwatchNoStartMessage(name));
    // Durations count milliseconds, as Delay builds them. The variable receives the bare number so
    // that later steps can calculate with it; the unit appears only in the result text.
    const QString text = stopwatchElapsedText(double((now - *started).count()));
    if (!config.stopwatchOutputName.isEmpty()) run.setVariable(config.stopwatchOutputName, text);
    return succeedWithText(run, node, name + QStringLiteral(": ") + text + QStringLiteral(" ms"));
}

DispatchedStep executeRandom(WorkflowStepContext& run, const WorkflowNode& node) {
    const WorkflowStepConfig& config = *node.config;
    QString text;
    if (config.randomMode == WorkflowRandomMode::hexBytes) {
        const int count = randomByteCount(config.randomByteCount);
        // The array starts uninitialised, so the loops below must write every position.
        QByteArray bytes(count, Qt::Uninitialized);
        // One 64-bit word supplies up to eight bytes, lowest first. For 10 bytes two words are
        // drawn, and the second gives only its two low bytes; the inner bound on i + k prevents a
        // write past the end.
        for (int i = 0; i < count; i += 8) {
            const std::uint64_t word = randomWord();
            for (int k = 0; k < 8 && i + k < count; ++k) bytes[i + k] = char((word >> (8 * k)) & 0xFF);
        }
        text = formatValue(bytes, BLEValueFormat::hex, BLEEndian::little);
    } else {
        // The generator is passed as a function and not as one drawn word, so the helper can draw
        // again whenever it needs to.
        text = QString::number(drawUniformInt64(config.randomMin, config.randomMax, randomWord));
    }
    if (config.randomOutputName.isEmpty()) return succeedWithText(run, node, text);
    run.setVariable(config.randomOutputName, text);
    return succeedWithText(run, node, config.randomOutputName + QStringLiteral(" = ") + text);
}

DispatchedStep executeAssertion(WorkflowStepContext& run, const WorkflowNode& node) {
    // Assert uses the If settings of its node and the same evaluation, so both kinds agree on
    // every comparison. Only the message is a setting of its own.
    const WorkflowExecutor::IfVerdict verdict = run.evaluateIf(node);
    // Built before the verdict is tested because both the failure message and the success text
    // include it.
    const QString detail = assertionDetail(verdict.left, node.config->ifOp, verdict.right);
    if (!verdict.verdict) return failStep(assertionFailureMessage(node.config->assertMessage, detail));
    return succeedWithText(run, node, QStringLiteral("ok \u00B7 ") + detail);
}

DispatchedStep executeExpression(WorkflowStepContext& run, const WorkflowNode& node) {
    const WorkflowStepConfig& config = *node.config;
    // Placeholders are replaced as text before the expression is read. With n holding 3+1,
    // "${n}*2" reaches runExpression as "3+1*2", with no parentheses added.
    return finish(run, node, runExpression(run.interpolateVariables(config.expression), config.expressionOutputName),
                  config.expressionOutputName);
}

DispatchedStep executeTransform(WorkflowStepContext& run, const WorkflowNode& node) {
    const WorkflowStepConfig& config = *node.config;
    // Offset and length are passed whatever the operation is; it is up to runTransform whether
    // they matter.
    const auto result = runTransform(config.transformOp, inputText(run, config.transformInputName),
                                     config.transformOffset, config.transformLength);
    return finish(run, node, result, config.transformOutputName);
}

DispatchedStep executePayloadParser(WorkflowStepContext& run, const WorkflowNode& node) {
    const WorkflowStepConfig& config = *node.config;
    const QByteArray payload = parseHexString(inputText(run, config.parserInputName));
    // An empty payload is not rejected here but handed to the parser like any other. The result
    // can hold decoded fields and a failure at once, so both have to be looked at.
    const WorkflowPayloadParser parsed = WorkflowPayloadParser::parse(payload, config.parserFieldsText);
    // Each field is stored as soon as it is decoded, so a bad line keeps the fields before it.
    for (const auto& field : parsed.fields) run.setVariable(field.name, field.text);
    // Tested only after the fields are stored; returning earlier would lose the ones decoded
    // before the failure. When two fields share a name, the later one overwrites the earlier.
    if (parsed.failure) return failStep(parsed.failure->message);
    return succeedWithText(run, node, parsed.resultText());
}

DispatchedStep executeCRC(WorkflowStepContext& run, const WorkflowNode& node) {
    const WorkflowStepConfig& config = *node.config;
    // The input name is used twice: to fetch the text, and to let runCrc name the input in its
    // failure message.
    const auto result = runCrc(config.crcVariant, inputText(run, config.crcInputName), config.crcInputName);
    return finish(run, node, result, config.crcOutputName);
}

DispatchedStep executeBase64(WorkflowStepContext& run, const WorkflowNode& node) {
    const WorkflowStepConfig& config = *node.config;
    // The literal payload and the variable's text are both passed, and runBase64 chooses between
    // them. The input is therefore fetched even when it ends up unused.
    const auto result = runBase64(config.base64Mode, config.base64Payload, inputText(run, config.base64InputName),
                                  config.base64InputName);
    return finish(run, node, result, config.base64OutputName);
}

DispatchedStep executeBitMask(WorkflowStepContext& run, const WorkflowNode& node) {
    const WorkflowStepConfig& config = *node.config;
    const auto result = runBitMask(config.bitMaskMode, inputText(run, config.bitMaskInputName), config.bitMaskOffset,
                                   config.bitMaskWidth, config.bitMaskValue);
    // As in the other steps that end in finish, an empty output name still leaves the result
    // visible on the node.
    return finish(run, node, result, config.bitMaskOutputName);
}

DispatchedStep executeJSONExtract(WorkflowStepContext& run, const WorkflowNode& node) {
    const WorkflowStepConfig& config = *node.config;
    // This step does not use inputText: an empty name does not fall back to the last read value,
    // and an unset variable stays none instead of becoming empty text. The name is passed along
    // too, so runJsonExtract can tell the two cases apart.
    const std::optional<QString> input =
        config.jsonInputName.isEmpty() ? std::nullopt : run.findVariable(config.jsonInputName);
    const auto result = runJsonExtract(config.jsonInputName, input, config.jsonPath, config.jsonOutputName);
    return finish(run, node, result, config.jsonOutputName);
}

} // namespace ostrel
