// The forms of the flow steps: the start and the two ends, loops, waits, branches, retries, rate
// limits, and the logic steps (conditions, assertions, switches, notification waits). Rows that
// follow another setting come and go with it; the setting behind a hidden row keeps its value.

#include "ui/inspector/InspectorOptionalRows.h"
#include "ui/inspector/WorkflowStepForm.h"

namespace ostrel {

namespace {

using Config = WorkflowStepConfig;
using Kind = WorkflowStepKind;

// The caption of the compared variable's name in the three comparing sections.
const QString kVariableNameCaption = QStringLiteral("Variable name");

// Takes the source itself rather than the settings, because If and Assert keep theirs in ifSource
// while Switch keeps its own in switchSource.
bool sourceIs(WorkflowIfSource source, WorkflowIfSource wanted) { return source == wanted; }

// Rows 1 to 5 of If and Assert: the source, the variable's name for `variable`, then either the
// operator and the value or, for `isConnected`, the line that says what is tested instead.
QList<InspectorRow> comparisonRows(InspectorRow sourcePicker, InspectorRow valueField, const QString& connectedText) {
    // True for every source except isConnected, so a source added to the enum later gets the
    // operator and value rows unless this test is changed too. With `variable` the rows shown are
    // 1, 2, 3 and 4; with `lastReadHex` they are 1, 3 and 4; with `isConnected` they are 1 and 5.
    const auto compared = [](const Config& c) { return c.ifSource != WorkflowIfSource::isConnected; };
    return {
        labeled(QStringLiteral("Compare"), std::move(sourcePicker)),
        shownWhen([](const Config& c) { return sourceIs(c.ifSource, WorkflowIfSource::variable); },
                  labeled(kVariableNameCaption, textField(QStringLiteral("name"), &Config::ifVariableName))),
        shownWhen(compared, labeled(QStringLiteral("Operator"), ifOpPicker())),
        shownWhen(compared, labeled(QStringLiteral("Value"), std::move(valueField))),
        shownWhen([](const Config& c) { return sourceIs(c.ifSource, WorkflowIfSource::isConnected); },
                  helpText(QStringLiteral("isConnected"), connectedText)),
    };
}

// Tests ifSource, so it fits only forms that compare through that setting. If and Assert both
// append it last, below their own help text.
InspectorRow lastReadHexNote() {
    return shownWhen([](const Config& c) { return sourceIs(c.ifSource, WorkflowIfSource::lastReadHex); },
                     ifLastReadHexNote());
}

// The list has seven rows whatever the settings are; the conditions decide which of them show. A
// `variable` source shows five (source, name, operator, value, edges), `lastReadHex` also five
// (the note in place of the name), and `isConnected` three.
QList<InspectorRow> ifBranchRows() {
    QList<InspectorRow> rows = comparisonRows(ifSourcePicker(), ifValueField(),
                                              QStringLiteral("True branch fires when a device is currently connected."));
    // Appended without a condition, since the meaning of the two edges is the same for every
    // source.
    rows << helpText(QStringLiteral("edges"),
                     QStringLiteral("Edge 1 = true, edge 2 = false. Numeric ops parse both sides as numbers."))
         << lastReadHexNote();
    return rows;
}

// An assertion keeps its comparison in the same settings as If (ifSource, ifVariableName,
// ifValue), so a change to how those are stored or tested touches both forms. It adds the failure
// message, which stays visible for every source.
QList<InspectorRow> assertionRows() {
    // The source picker and the value field are passed in because they differ from those of If;
    // the conditions around them are shared and live in comparisonRows().
    QList<InspectorRow> rows =
        comparisonRows(assertionSourcePicker(), monospacedTextField(QStringLiteral("expected value"), &Config::ifValue),
                       QStringLiteral("Assertion passes when a device is currently connected."));
    rows << labeled(QStringLiteral("Failure message"), assertMessageField())
         << helpText(QStringLiteral("failure"),
                     QStringLiteral("Fails the step (and any wrapping Try/Catch or Retry catches it) when the "
                                    "comparison is false."))
         << lastReadHexNote();
    return rows;
}

// Uses switchSource and switchVariableName, not the settings of If, which is why it doesn't go
// through comparisonRows(). As the help text has it, the case lines "A" and "B" need three
// outgoing edges: the first for A, the second for B and the third for everything else.
QList<InspectorRow> switchCaseRows() {
    // No operator, value, connected line or hex note, whatever the source.
    return {
        labeled(QStringLiteral("Compare"), switchSourcePicker()),
        shownWhen([](const Config& c) { return sourceIs(c.switchSource, WorkflowIfSource::variable); },
                  labeled(kVariableNameCaption, textField(QStringLiteral("name"), &Config::switchVariableName))),
        labeled(QStringLiteral("Cases (one value per line)"), switchCasesEditor()),
        helpText(QStringLiteral("edges"),
                 QStringLiteral("The Nth outgoing edge maps to the Nth case line. If no case matches, the LAST "
                                "outgoing edge fires as the default \u2014 wire one extra edge for that fall-through.")),
    };
}

// Five of the six rows show at a time when the scope is one of the two tested here, because the
// two scope texts exclude each other.
QList<InspectorRow> retryRows() {
    // Makes a condition for one scope. The inner lambda must capture the scope by value: the rows
    // are kept and tested long after this function has returned, when a reference to the parameter
    // would dangle.
    const auto scopeIs = [](WorkflowRetryScope scope) {
        return [scope](const Config& c) { return c.retryScope == scope; };
    };
    // The two scope texts can share the key "retryScope" because their conditions are never true
    // together. If both could show, one form would hold two rows with the same key.
    return {
        labeled(QStringLiteral("Attempts"), retryTimesStepper()),
        labeled(QStringLiteral("Pause between attempts (s)"),
                decimalField(QStringLiteral("seconds"), &Config::retryDelaySec, 2)),
        labeled(QStringLiteral("Retry scope"), retryScopePicker()),
        shownWhen(scopeIs(WorkflowRetryScope::immediate),
                  helpText(QStringLiteral("retryScope"),
                           QStringLiteral("Only the node directly connected to edge 0 will retry. Failures further "
                                          "downstream fall through."))),
        shownWhen(scopeIs(WorkflowRetryScope::downstream),
                  helpText(QStringLiteral("retryScope"),
                           QStringLiteral("Every node reachable from edge 0 is covered. Any failure restarts the "
                                          "protected branch from the top."))),
        helpText(QStringLiteral("edges"),
                 QStringLiteral("Edge 1 = protected branch. Edge 2 = give-up branch when attempts are exhausted.")),
    };
}

// Rows are listed in the order the step is set up: which characteristic to listen to, how to read
// the value, what it must begin with, how long to wait and where the result goes.
QList<InspectorRow> waitForNotificationRows() {
    // Ticking the box hides the UUID row, since no single characteristic is then awaited. The UUID
    // is not cleared, so unticking brings the earlier one back.
    QList<InspectorRow> rows{
        withTooltip(QStringLiteral("Wait for the next notification on any characteristic the device supports."),
                    checkbox(QStringLiteral("All notifiable characteristics"), &Config::subscribeAllChars)),
        shownWhen([](const Config& c) { return !c.subscribeAllChars; },
                  labeled(QStringLiteral("Characteristic UUID"), characteristicUuidField())),
    };
    rows << valueFormatSection();
    // The timeout row and the name field are given the notification step's own settings by pointer
    // to member, so other steps can use the same helpers without sharing a value.
    rows << labeled(QStringLiteral("Match prefix (hex)"), notifyMatchHexField())
         << optionalTimeoutRow(&Config::notifyTimeoutSec)
         << labeled(QStringLiteral("Store as"), optionalVariableNameField(&Config::notifyStoreAs));
    return rows;
}

} // namespace

// Pairs the flow kinds with the functions that build their rows. Forms with conditional rows have
// a named function above; the lambdas here return rows that are the same for any settings. A new
// conditional form needs its conditions wrapped in shownWhen(), because the function itself is
// never given the settings.
QList<WorkflowStepFormEntry> flowStepForms() {
    using Rows = QList<InspectorRow>;
    return {
        {Kind::start, noParameterRows},
        {Kind::end, noParameterRows},
        {Kind::endless, noParameterRows},
        {Kind::repeat,
         [] {
             // The text ties meaning to the order of the outgoing edges, so it has to change
             // together with the way the step chooses its edge.
             return Rows{labeled(QStringLiteral("Iterations"), repeatTimesStepper()),
                         helpText(QStringLiteral("edges"),
                                  QStringLiteral("First outgoing edge = loop body. Second outgoing edge (if wired) = where to "
                                                 "go after the loop completes."))};
         }},
        {Kind::delay,
         [] {
             // The delay has a field function of its own, while debounce and throttle pass their
             // setting to the general millisecondsField().
             return Rows{labeled(QStringLiteral("Delay (ms)"), delayMillisecondsField())};
         }},
        {Kind::parallel,
         [] {
             // Help text is the whole form here, as it is for join and try/catch. Those three pass
             // 11 as the third argument; the other help rows in this table leave it at its
             // default.
             return Rows{helpText(QStringLiteral("edges"),
                                  QStringLiteral("Spawns one branch per outgoing edge. All branches run concurrently."), 11)};
         }},
        {Kind::join,
         [] {
             // Nothing to set: the number of tokens to wait for follows from the edges drawn on
             // the canvas, as the text says.
             return Rows{helpText(QStringLiteral("edges"),
                                  QStringLiteral("Waits until every incoming edge has delivered a token, then continues."), 11)};
         }},
        {Kind::tryCatch,
         [] {
             return Rows{helpText(QStringLiteral("edges"),
                                  QStringLiteral("Edge 1 = protected branch. Edge 2 = catch \u2014 fires if anything downstream "
                                                 "of the protected edge errors."),
                                  11)};
         }},
        {Kind::ifBranch, ifBranchRows},
        {Kind::waitForNotification, waitForNotificationRows},
        {Kind::retry, retryRows},
        {Kind::assertion, assertionRows},
        {Kind::switchCase, switchCaseRows},
        {Kind::debounce,
         [] {
             // By the text's rule, with a quiet period of 300 ms and tokens at 0, 100 and 200 ms,
             // each token starts the wait again, and the step continues once, at 500 ms, with the
             // third token.
             return Rows{labeled(QStringLiteral("Quiet period (ms)"), millisecondsField(&Config::debounceMs)),
                         helpText(QStringLiteral("debounce"),
                                  QStringLiteral("Waits until no new token has arrived for this many milliseconds, then "
                                                 "continues with the latest one. A burst of notifications collapses into a "
                                                 "single downstream fire once the stream goes quiet."))};
         }},
        {Kind::throttle,
         [] {
             // The counterpart of debounce, acting on the first token rather than the last. With a
             // cooldown of 300 ms, a token at 0 ms passes at once, those at 100 and 200 ms are
             // dropped, and one at 350 ms passes again.
             return Rows{labeled(QStringLiteral("Cooldown (ms)"), millisecondsField(&Config::throttleMs)),
                         helpText(QStringLiteral("throttle"),
                                  QStringLiteral("The first token through fires downstream immediately, then further tokens are "
                                                 "dropped until the cooldown elapses. Caps how often a path runs without "
                                                 "waiting for the stream to go quiet."))};
         }},
        {Kind::foreach,
         [] {
             // The item name and the index name are separate settings, and only the index is
             // offered as optional. An array of three elements runs the body three times before
             // the done edge is taken.
             return Rows{labeled(QStringLiteral("Array variable"), foreachInputField()),
                         labeled(QStringLiteral("Item variable"), textField(QStringLiteral("item"), &Config::foreachItemName)),
                         labeled(QStringLiteral("Index variable (optional)"),
                                 optionalDestinationVariableField(&Config::foreachIndexName)),
                         helpText(QStringLiteral("edges"),
                                  QStringLiteral("Edge 0 = body (runs once per element with the item and index set as "
                                                 "variables); edge 1 = done. Wire the body's end back to this node, like "
                                                 "Repeat."))};
         }},
    };
}

} // namespace ostrel
