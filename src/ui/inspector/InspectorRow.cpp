/*
 * Builds the row descriptions of the inspector form: the kind of row, the setting it edits, its
 * key, placeholder, range and choices. No widget is made here; a custom row carries a factory for
 * one. fieldRow serves plain members, choiceRow enums and lineRow text without a setting, and the
 * named functions feed them a member and a text. labeled, shownWhen and withTooltip then add to a
 * finished row. Rows travel by value, so adding to one leaves the caller's copy unchanged.
 */
#include "ui/inspector/InspectorRow.h"

#include "ui/kit/BrandPalette.h"

namespace ostrel {

namespace {

using C = WorkflowStepConfig;
using T = InspectorRowType;

// `Owner` is the record or the step family that declares the field; `forEachField` hands every
// field out as a member of the record.
template <class V, class Owner>
QString keyOfMember(V Owner::*field) {
    // A pointer to a member of a base converts implicitly to a pointer to a member of the derived
    // record. Without this step a field declared in a step family could not be compared with what
    // forEachField hands out.
    V C::*member = field;
    QString key;
    // Goes through all fields and keeps the name of the one whose member pointer matches. The type
    // test is made at compile time because pointers to members of different types cannot be
    // compared. A member that forEachField does not list ends with an empty key.
    C::forEachField([&](const char* name, auto m, auto...) {
        if constexpr (std::is_same_v<decltype(m), V C::*>)
            if (m == member) key = QString::fromLatin1(name);
    });
    return key;
}

template <class V, class Owner>
InspectorRow fieldRow(InspectorRowType type, V Owner::*field, QString placeholder = {}) {
    // Brings a family's field to the record's type, so row.field holds the same kind of pointer
    // wherever the field is declared.
    V C::*member = field;
    InspectorRow row;
    row.type = type;
    row.key = keyOfMember(member);
    row.field = member;
    // Carries whatever text the row type needs: a hint for text and number fields, the title for a
    // checkbox. Range, heights and digits keep their defaults until the caller sets them.
    row.placeholder = std::move(placeholder);
    return row;
}

template <class E, class Owner>
InspectorRow choiceRow(InspectorRowType type, E Owner::*member, QList<InspectorChoice> choices) {
    InspectorRow row;
    row.type = type;
    row.key = fieldKey(member);
    row.field = enumField(member);
    row.choices = std::move(choices);
    return row;
}

template <class E, class Owner>
InspectorRow pickerOf(E Owner::*member) {
    // E{} is not the step's setting. It is the same value on each call, so the list of choices
    // depends on the enum's type alone.
    return choiceRow(T::picker, member, inspectorChoices(E{}));
}

template <class E, class Owner>
InspectorRow segmentsOf(E Owner::*member) {
    // Takes the same choices as pickerOf; only the row type differs, so a setting can move between
    // the two forms without touching its list.
    return choiceRow(T::segmented, member, inspectorChoices(E{}));
}

// A line has no member to take a key from, so the caller must name one. Its text travels in
// placeholder, the same slot that fields use for their hint.
InspectorRow lineRow(InspectorRowType type, QString key, QString text) {
    InspectorRow row;
    row.type = type;
    row.key = std::move(key);
    row.placeholder = std::move(text);
    return row;
}

} // namespace

// These four overloads give other files the key of a plain member, since the template behind them
// is local to this file. The custom output file row gets its key this way.
QString fieldKey(QString C::*member) { return keyOfMember(member); }
QString fieldKey(bool C::*member) { return keyOfMember(member); }
QString fieldKey(double C::*member) { return keyOfMember(member); }
QString fieldKey(std::int64_t C::*member) { return keyOfMember(member); }

// MARK: layout

InspectorRow labeled(const QString& caption, InspectorRow row) {
    row.caption = caption;
    return row;
}

// Adds a condition instead of replacing the one already there. In shownWhen(B, shownWhen(A, row))
// the row shows only if both hold, and A is asked first, so B may rely on A being true.
InspectorRow shownWhen(std::function<bool(const WorkflowStepConfig&)> predicate, InspectorRow row) {
    if (row.visible) {
        // The earlier predicate is moved out and then kept by value inside the new one, so it
        // lives as long as the row does. Overwriting row.visible directly would lose the inner
        // condition.
        auto first = std::move(row.visible);
        row.visible = [first, predicate](const C& c) { return first(c) && predicate(c); };
    } else {
        row.visible = std::move(predicate);
    }
    return row;
}

InspectorRow withTooltip(const QString& tooltip, InspectorRow row) {
    row.tooltip = tooltip;
    return row;
}

// The group edits no setting of its own, so its key comes from the caller; the children keep their
// own keys and members.
InspectorRow hstackRow(QString key, QList<InspectorRow> children) {
    InspectorRow row;
    row.type = T::row;
    row.key = std::move(key);
    row.children = std::move(children);
    return row;
}

// Leaves row.field unset, because the factory decides what the view edits. A caller that wants the
// member on record adds it afterwards, as outputFileRow does.
InspectorRow customRow(QString key, InspectorViewFactory makeView) {
    InspectorRow row;
    row.type = T::custom;
    row.key = std::move(key);
    row.makeView = std::move(makeView);
    return row;
}

// MARK: text rows

InspectorRow textField(const QString& placeholder, QString C::*member) { return fieldRow(T::text, member, placeholder); }
InspectorRow monospacedTextField(const QString& placeholder, QString C::*member) {
    return fieldRow(T::monospacedText, member, placeholder);
}
InspectorRow destinationVariableField(QString C::*member) {
    return textField(QStringLiteral("destination variable"), member);
}
InspectorRow optionalDestinationVariableField(QString C::*member) {
    return textField(QStringLiteral("destination variable (optional)"), member);
}
InspectorRow optionalVariableNameField(QString C::*member) {
    return textField(QStringLiteral("variable name (optional)"), member);
}
InspectorRow inputVariableField(QString C::*member) { return textField(QStringLiteral("empty = last read"), member); }
InspectorRow nameMatchField(QString C::*member) { return textField(QStringLiteral("substring (empty = any)"), member); }
InspectorRow manufacturerHexField(QString C::*member) {
    return monospacedTextField(QStringLiteral("e.g. 4C00 (empty = any)"), member);
}
InspectorRow scanServiceUuidField() { return monospacedTextField(QStringLiteral("empty = scan all"), &C::scanServiceUuid); }
InspectorRow serviceUuidField() { return monospacedTextField(QStringLiteral("empty = all services"), &C::serviceUuid); }
InspectorRow deviceNameField() { return textField(QStringLiteral("e.g. Ostrel-01"), &C::deviceName); }
// This row and the next edit the same member and therefore share a key. They differ only in what
// an empty field is said to mean, so the choice between them has to match how the step treats an
// empty address.
InspectorRow activeDeviceMacField() { return monospacedTextField(QStringLiteral("empty = active device"), &C::deviceMac); }
InspectorRow anyDeviceMacField() { return monospacedTextField(QStringLiteral("empty = any device"), &C::deviceMac); }
InspectorRow characteristicUuidField() {
    return monospacedTextField(QStringLiteral("characteristic UUID"), &C::characteristicUuid);
}
InspectorRow ifValueField() { return monospacedTextField(QStringLiteral("right-hand value"), &C::ifValue); }
InspectorRow setVariableLiteralField() { return textField(QStringLiteral("source variable or literal"), &C::variableLiteral); }
InspectorRow notifyMatchHexField() { return monospacedTextField(QStringLiteral("empty = any payload"), &C::notifyMatchHex); }
InspectorRow httpUrlField() { return monospacedTextField(QStringLiteral("https://api.example.com/ingest"), &C::httpUrl); }
InspectorRow csvColumnsField() { return textField(QStringLiteral("temp, battery, rssi"), &C::csvColumns); }
// Shares timerName and its key with the stop row below: one step names its timer, the other names
// the timer to stop, and the hint tells the user which is meant.
InspectorRow timerNameField() { return textField(QStringLiteral("e.g. poll (empty = use label)"), &C::timerName); }
InspectorRow stopTimerNameField() { return textField(QStringLiteral("name of the Timer to stop"), &C::timerName); }
InspectorRow assertMessageField() { return textField(QStringLiteral("optional failure message"), &C::assertMessage); }
InspectorRow stopwatchNameField() { return textField(QStringLiteral("e.g. write (empty = use label)"), &C::stopwatchName); }
InspectorRow stopwatchOutputField() {
    return textField(QStringLiteral("variable for elapsed ms (optional)"), &C::stopwatchOutputName);
}
// The ${var} here is literal hint text; nothing is substituted while the row is built.
InspectorRow macNotifyTitleField() { return textField(QStringLiteral("title (supports ${var})"), &C::macNotifyTitle); }
InspectorRow jsonInputField() { return textField(QStringLiteral("source variable (e.g. response)"), &C::jsonInputName); }
InspectorRow jsonPathField() { return monospacedTextField(QStringLiteral("e.g. data.battery or items.0.name"), &C::jsonPath); }
InspectorRow captureAdMacField() {
    return monospacedTextField(QStringLiteral("AA:BB:CC:DD:EE:FF (empty = match by name/mfg)"), &C::captureAdMac);
}
InspectorRow foreachInputField() {
    return textField(QStringLiteral("e.g. items (JSON array or comma list)"), &C::foreachInputName);
}

// MARK: number rows

InspectorRow integerField(const QString& placeholder, std::int64_t C::*member) {
    return fieldRow(T::integer, member, placeholder);
}

// The digit count is kept beside the row and not applied to the value, so building the row rounds
// nothing.
InspectorRow decimalField(const QString& placeholder, double C::*member, int fractionDigits) {
    InspectorRow row = fieldRow(T::decimal, member, placeholder);
    row.fractionDigits = fractionDigits;
    return row;
}

// For a member that already holds milliseconds. A member in seconds needs the other row type, used
// by the two functions below, although the placeholder is the same.
InspectorRow millisecondsField(double C::*member) {
    return fieldRow(T::milliseconds, member, QStringLiteral("milliseconds"));
}

// The setting is in seconds but the user reads and types milliseconds: a delay of 0.5 corresponds
// to 500 in the field. The row type carries that difference, so it must not be swapped for the
// plain milliseconds type.
InspectorRow delayMillisecondsField() {
    return fieldRow(T::secondsAsMilliseconds, &C::delaySec, QStringLiteral("milliseconds"));
}

InspectorRow timerIntervalMillisecondsField() {
    return fieldRow(T::secondsAsMilliseconds, &C::timerSeconds, QStringLiteral("milliseconds"));
}

// MARK: steppers

InspectorRow integerStepper(std::int64_t C::*member, InspectorRange range, std::function<QString(std::int64_t)> valueLabel) {
    InspectorRow row = fieldRow(T::stepper, member);
    row.range = range;
    row.valueLabel = std::move(valueLabel);
    return row;
}

// The limits of these steppers come from the record that declares the members, so a range changed
// there reaches the form with no edit here.
InspectorRow repeatTimesStepper() { return integerStepper(&C::repeatTimes, C::repeatTimesRange); }
InspectorRow retryTimesStepper() { return integerStepper(&C::retryTimes, C::retryTimesRange); }
InspectorRow randomByteCountStepper() { return integerStepper(&C::randomByteCount, C::randomByteCountRange); }
InspectorRow transformOffsetStepper() { return integerStepper(&C::transformOffset, C::transformOffsetRange); }
InspectorRow transformLengthStepper() {
    // Changes only the label: 0 reads "until end" and 4 reads "4", while the setting itself stays
    // a plain number.
    return integerStepper(&C::transformLength, C::transformLengthRange, [](std::int64_t v) {
        return v == 0 ? QStringLiteral("until end") : QString::number(v);
    });
}
InspectorRow gpsPrecisionStepper() { return integerStepper(&C::gpsPrecision, C::gpsPrecisionRange); }

// MARK: multi-line editors

InspectorRow multilineEditor(QString C::*member, int minHeight, int maxHeight) {
    InspectorRow row = fieldRow(T::multiline, member);
    row.minHeight = minHeight;
    row.maxHeight = maxHeight;
    return row;
}

// The two numbers in these editors are the height limits, minimum first: this one may grow from 50
// to 96.
InspectorRow macNotifyBodyEditor() { return multilineEditor(&C::macNotifyBody, 50, 96); }
InspectorRow logMessageEditor() { return multilineEditor(&C::logMessage, 50, 96); }
InspectorRow httpHeadersEditor() { return multilineEditor(&C::httpHeaders, 56, 96); }
InspectorRow httpBodyEditor() { return multilineEditor(&C::httpBody, 60, 140); }
InspectorRow switchCasesEditor() { return multilineEditor(&C::switchCases, 80, 180); }
InspectorRow parserFieldsEditor() { return multilineEditor(&C::parserFieldsText, 100, 200); }

// MARK: pickers and segmented choices

InspectorRow ifSourcePicker() { return pickerOf(&C::ifSource); }
// Same member, key and choices as ifSourcePicker, because an assertion keeps its source in the
// setting that the If step uses. A change to the choices of that enum shows in both.
InspectorRow assertionSourcePicker() { return pickerOf(&C::ifSource); }
InspectorRow switchSourcePicker() { return pickerOf(&C::switchSource); }
InspectorRow setVariableSourcePicker() { return pickerOf(&C::variableSource); }
InspectorRow ifOpPicker() { return pickerOf(&C::ifOp); }
InspectorRow transformOpPicker() { return pickerOf(&C::transformOp); }
InspectorRow httpMethodPicker() { return pickerOf(&C::httpMethod); }
InspectorRow timerModePicker() { return pickerOf(&C::timerMode); }
InspectorRow retryScopePicker() { return pickerOf(&C::retryScope); }
InspectorRow crcVariantPicker() { return pickerOf(&C::crcVariant); }
InspectorRow valueFormatPicker() { return pickerOf(&C::valueFormat); }

InspectorRow writeSourcePicker() { return segmentsOf(&C::writeSource); }
// The setting is a bool, not an enum, so choiceRow does not fit and the row is put together by
// hand.
InspectorRow writeModePicker() {
    InspectorRow row;
    row.type = T::segmented;
    row.key = fieldKey(&C::writeWithResponse);
    row.choices = writeModeChoices();
    // Translates between the bool and the choice values: true reads as 1 and false as 0, and on
    // the way back anything but 0 means with response. The values in writeModeChoices have to keep
    // to this pairing, or the wrong segment would be marked.
    row.field = InspectorEnumField{[](const C& c) { return c.writeWithResponse ? 1 : 0; },
                                   [](const FieldScope& scope, int value) {
                                       // The binding is made anew for each write from the scope
                                       // passed in, so the description itself is tied to no
                                       // particular node.
                                       FieldBinding<bool>(scope, &C::writeWithResponse).set(value != 0);
                                   }};
    return row;
}
InspectorRow stopwatchActionPicker() { return segmentsOf(&C::stopwatchAction); }
InspectorRow randomModePicker() { return segmentsOf(&C::randomMode); }
InspectorRow base64ModePicker() { return segmentsOf(&C::base64Mode); }
InspectorRow base64PayloadPicker() { return segmentsOf(&C::base64Payload); }
InspectorRow bitMaskModePicker() { return segmentsOf(&C::bitMaskMode); }
InspectorRow valueEndianPicker() { return segmentsOf(&C::valueEndian); }

// MARK: checkboxes

InspectorRow checkbox(const QString& title, bool C::*member) { return fieldRow(T::checkbox, member, title); }

InspectorRow triggerRepeatToggle() {
    return withTooltip(
        QStringLiteral("When on, the trigger re-arms after each match so this branch fires every time the event "
                       "happens \u2014 until you stop the workflow. When off, the trigger fires once and the branch "
                       "continues."),
        checkbox(QStringLiteral("Repeat on every event"), &C::triggerRepeat));
}

// MARK: composite rows

InspectorRow writeChunkSizeRow() {
    // Has a row type of its own and, unlike integerField, carries a range. The value 0 stands for
    // automatic, as the hint says, so it must stay enterable.
    InspectorRow row = fieldRow(T::chunkSize, &C::writeChunkSize, QStringLiteral("0 = auto"));
    row.range = C::writeChunkSizeRange;
    return row;
}

QList<InspectorRow> valueFormatSection() {
    // The byte order row is always part of the list; its predicate decides from the settings
    // whether it shows. Hiding it does not touch valueEndian, so the chosen order is still there
    // when a format with a byte order is picked again.
    return {labeled(QStringLiteral("Display format"), valueFormatPicker()),
            shownWhen([](const C& c) { return hasByteOrder(c.valueFormat); },
                      labeled(QStringLiteral("Byte order"), valueEndianPicker()))};
}

// MARK: lines

InspectorRow helpText(QString key, const QString& text, qreal fontSize, QColor color) {
    // Size and colour are taken as given, so one row type covers help lines of different looks.
    InspectorRow row = lineRow(T::help, std::move(key), text);
    row.fontSize = fontSize;
    row.textColor = color;
    return row;
}

// Sets no box; ifLastReadHexNote shows how a caller adds one to the finished row.
InspectorRow noteLine(QString key, const QString& symbol, const QColor& tint, const QString& text) {
    InspectorRow row = lineRow(T::note, std::move(key), text);
    row.symbol = symbol;
    row.tint = tint;
    return row;
}

InspectorRow withoutResponseWarning() {
    InspectorRow row = lineRow(T::warning, QStringLiteral("withoutResponseWarning"),
                            QStringLiteral("Without-response writes don't return ATT errors. A peripheral rejection "
                                           "(e.g. Write Not Permitted) won't appear in the run log \u2014 switch to "
                                           "With response if you need to detect failures."));
    row.symbol = QStringLiteral("exclamationmark.triangle.fill");
    row.tint = brandWarning();
    // Colours the words as well as the symbol. The CCCD warning below sets only the tint and
    // leaves its text colour at the default.
    row.textColor = brandWarning();
    return row;
}

InspectorRow cccdWriteWarning() {
    InspectorRow row = lineRow(T::warning, QStringLiteral("cccdWriteWarning"),
                            QStringLiteral("Your system blocks writes to the CCCD (0x2902). Use a Subscribe step instead "
                                           "\u2014 BlueZ manages that descriptor."));
    row.symbol = QStringLiteral("exclamationmark.triangle.fill");
    row.tint = brandWarning();
    return row;
}

InspectorRow ifLastReadHexNoteLine() {
    // The boxed variant below is built from this row, so the wording and the key exist once and
    // both variants share them.
    return noteLine(QStringLiteral("ifLastReadHexNote"), QStringLiteral("info.circle.fill"), brandCyan(),
                    QStringLiteral("Last read is hex like \"0x 64\". To compare against a decimal (e.g. battery < 20), "
                                   "put a Transform node first (hexToUInt8 / hexToUInt16LE) and compare against its "
                                   "variable. To compare hex, prefix both sides with 0x."));
}

InspectorRow ifLastReadHexNote() {
    InspectorRow row = ifLastReadHexNoteLine();
    // The box is the only difference from the plain line. As the key is the same too, a form that
    // tells its rows apart by key should use one variant, not both.
    row.boxed = true;
    return row;
}

InspectorRow noParametersLine() {
    InspectorRow row = lineRow(T::plain, QStringLiteral("noParameters"), QStringLiteral("This step has no parameters."));
    row.fontSize = 11;
    // The sentence is short and fixed, so it stays on a single line.
    row.wraps = false;
    return row;
}

} // namespace ostrel
