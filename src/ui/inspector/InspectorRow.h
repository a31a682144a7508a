#pragma once

// The inspector's settings form as data. A section is a flat list of `InspectorRow`s, each
// naming what it shows (its type), its caption, the setting it edits (a member of
// `WorkflowStepConfig`), its placeholder or range, and when it is shown (a predicate over the
// node's settings). Tables of rows are built and checked without any widget; `InspectorRowView`
// turns one row into controls bound to the live node.
//
// The builders below are the shared vocabulary of every section: generic text, number, stepper,
// multi-line, picker, segmented and checkbox rows, the fixed-placeholder rows, and the help,
// warning and note lines, with their texts word for word.

#include "ui/inspector/FieldBinding.h"
#include "ui/inspector/InspectorChoices.h"
#include "workflow/model/WorkflowStepConfig.h"

#include <QColor>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

class QWidget;

namespace ostrel {

class InspectorRowView;
struct InspectorRow;
class WorkflowInspectorView;

// Builds the view of a custom row for the node of `scope`; `panel` is the inspector that shows
// it (null where a row is shown on its own).
using InspectorViewFactory =
    std::function<InspectorRowView*(const InspectorRow&, const FieldScope&, WorkflowInspectorView* panel)>;

enum class InspectorRowType {
    text,              // single-line text, written on every change
    monospacedText,    // the same in the monospaced callout face
    integer,           // whole number, written when editing ends
    decimal,           // number with at most `fractionDigits` decimals, written when editing ends
    milliseconds,      // a field stored in milliseconds, shown without decimals
    secondsAsMilliseconds, // a seconds field edited in whole milliseconds
    stepper,           // a value label and a stepper over a whole number within `range`
    multiline,         // a plain-text editor between `minHeight` and `maxHeight`
    picker,            // a pop-up menu of `choices`
    segmented,         // a segmented control of `choices`
    checkbox,          // a checkbox titled `placeholder`
    chunkSize,         // the Write step's chunk size: field, stepper and unit text
    help,              // a wrapping text line in `fontSize`, `tint` or the mid grey
    warning,           // the yellow warning triangle beside a wrapping text
    note,              // `symbol` in `tint` beside a mid-grey wrapping text; `boxed` sets it on a tinted box
    plain,             // a single text line that does not wrap (the no-parameters line)
    row,               // `children` side by side, centred, 6 points apart
    custom,            // a view that another part of the inspector builds (`makeView`)
};

// The setting a row edits. Enumerations are reached through their case position.
struct InspectorEnumField {
    std::function<int(const WorkflowStepConfig&)> read;
    std::function<void(const FieldScope&, int)> write;
};
using InspectorField = std::variant<std::monostate, QString WorkflowStepConfig::*, bool WorkflowStepConfig::*,
                                    double WorkflowStepConfig::*, std::int64_t WorkflowStepConfig::*,
                                    InspectorEnumField>;

// A stepper's bounds: the range its setting declares with its default.
using InspectorRange = WorkflowFieldRange;

struct InspectorRow {
    InspectorRowType type = InspectorRowType::plain;
    // Names the row's widgets: "field.<key>" for its control, "caption.<key>" and "help.<key>".
    // The name of the setting it edits, or a name of the line's own.
    QString key;
    QString caption;     // empty: no caption above the control
    QString placeholder; // text rows; the title of a checkbox; the text of help, warning and note lines
    QString tooltip;
    InspectorField field;
    InspectorRange range;
    int fractionDigits = 0;
    int minHeight = 0;
    int maxHeight = 0;
    QList<InspectorChoice> choices;
    // Stepper value labels: the text shown for a value (empty: the number itself).
    std::function<QString(std::int64_t)> valueLabel;
    // Lines.
    QString symbol;
    QColor tint;     // invalid: the line's default colour
    QColor textColor; // invalid: the mid grey
    qreal fontSize = 10;
    bool monospaced = false; // help and plain lines in the monospaced face
    bool boxed = false;
    bool wraps = true;
    // Shown only while this holds for the node's settings; none: always.
    std::function<bool(const WorkflowStepConfig&)> visible;
    QList<InspectorRow> children;
    InspectorViewFactory makeView;

    bool isVisible(const WorkflowStepConfig& config) const { return !visible || visible(config); }
};

// The name `forEachField` gives a member, or an empty text for none.
QString fieldKey(QString WorkflowStepConfig::*member);
QString fieldKey(bool WorkflowStepConfig::*member);
QString fieldKey(double WorkflowStepConfig::*member);
QString fieldKey(std::int64_t WorkflowStepConfig::*member);
// `Owner` is the record or the step family that declares the field.
template <class E, class Owner>
QString fieldKey(E Owner::*member);

template <class E, class Owner>
InspectorEnumField enumField(E Owner::*member);

// Layout.
InspectorRow labeled(const QString& caption, InspectorRow row);
InspectorRow shownWhen(std::function<bool(const WorkflowStepConfig&)> predicate, InspectorRow row);
InspectorRow withTooltip(const QString& tooltip, InspectorRow row);
InspectorRow hstackRow(QString key, QList<InspectorRow> children);
InspectorRow customRow(QString key, InspectorViewFactory makeView);

// Text rows.
InspectorRow textField(const QString& placeholder, QString WorkflowStepConfig::*member);
InspectorRow monospacedTextField(const QString& placeholder, QString WorkflowStepConfig::*member);
InspectorRow destinationVariableField(QString WorkflowStepConfig::*member);
InspectorRow optionalDestinationVariableField(QString WorkflowStepConfig::*member);
InspectorRow optionalVariableNameField(QString WorkflowStepConfig::*member);
InspectorRow inputVariableField(QString WorkflowStepConfig::*member);
InspectorRow nameMatchField(QString WorkflowStepConfig::*member);
InspectorRow manufacturerHexField(QString WorkflowStepConfig::*member);
InspectorRow scanServiceUuidField();
InspectorRow serviceUuidField();
InspectorRow deviceNameField();
InspectorRow activeDeviceMacField();
InspectorRow anyDeviceMacField();
InspectorRow characteristicUuidField();
InspectorRow ifValueField();
InspectorRow setVariableLiteralField();
InspectorRow notifyMatchHexField();
InspectorRow httpUrlField();
InspectorRow csvColumnsField();
InspectorRow timerNameField();
InspectorRow stopTimerNameField();
InspectorRow assertMessageField();
InspectorRow stopwatchNameField();
InspectorRow stopwatchOutputField();
InspectorRow macNotifyTitleField();
InspectorRow jsonInputField();
InspectorRow jsonPathField();
InspectorRow captureAdMacField();
InspectorRow foreachInputField();

// Number rows.
InspectorRow integerField(const QString& placeholder, std::int64_t WorkflowStepConfig::*member);
InspectorRow decimalField(const QString& placeholder, double WorkflowStepConfig::*member, int fractionDigits);
InspectorRow millisecondsField(double WorkflowStepConfig::*member);
InspectorRow delayMillisecondsField();
InspectorRow timerIntervalMillisecondsField();

// Steppers, each with the range and value label of its setting.
InspectorRow integerStepper(std::int64_t WorkflowStepConfig::*member, InspectorRange range,
                            std::function<QString(std::int64_t)> valueLabel = {});
InspectorRow repeatTimesStepper();
InspectorRow retryTimesStepper();
InspectorRow randomByteCountStepper();
InspectorRow transformOffsetStepper();
InspectorRow transformLengthStepper(); // "until end" for 0
InspectorRow gpsPrecisionStepper();

// Multi-line editors, each with its heights.
InspectorRow multilineEditor(QString WorkflowStepConfig::*member, int minHeight, int maxHeight);
InspectorRow macNotifyBodyEditor();
InspectorRow logMessageEditor();
InspectorRow httpHeadersEditor();
InspectorRow httpBodyEditor();
InspectorRow switchCasesEditor();
InspectorRow parserFieldsEditor();

// Pop-up pickers.
InspectorRow ifSourcePicker();
InspectorRow assertionSourcePicker();
InspectorRow switchSourcePicker();
InspectorRow setVariableSourcePicker();
InspectorRow ifOpPicker();
InspectorRow transformOpPicker();
InspectorRow httpMethodPicker();
InspectorRow timerModePicker();
InspectorRow retryScopePicker();
InspectorRow crcVariantPicker();
InspectorRow valueFormatPicker();

// Segmented choices.
InspectorRow writeSourcePicker();
InspectorRow writeModePicker();
InspectorRow stopwatchActionPicker();
InspectorRow randomModePicker();
InspectorRow base64ModePicker();
InspectorRow base64PayloadPicker();
InspectorRow bitMaskModePicker();
InspectorRow valueEndianPicker();

// Checkboxes.
InspectorRow checkbox(const QString& title, bool WorkflowStepConfig::*member);
InspectorRow triggerRepeatToggle();

// Composite rows.
InspectorRow writeChunkSizeRow();
// The display-format picker, then "Byte order" only for the formats that span several bytes.
QList<InspectorRow> valueFormatSection();

// Lines.
InspectorRow helpText(QString key, const QString& text, qreal fontSize = 10, QColor color = QColor());
InspectorRow noteLine(QString key, const QString& symbol, const QColor& tint, const QString& text);
InspectorRow withoutResponseWarning();
InspectorRow cccdWriteWarning();
InspectorRow ifLastReadHexNoteLine();
InspectorRow ifLastReadHexNote(); // the same line, boxed
InspectorRow noParametersLine();

// MARK: templates

template <class E, class Owner>
QString fieldKey(E Owner::*field) {
    E WorkflowStepConfig::*member = field;
    QString key;
    WorkflowStepConfig::forEachField([&](const char* name, auto m, auto...) {
        if constexpr (std::is_same_v<decltype(m), E WorkflowStepConfig::*>)
            if (m == member) key = QString::fromLatin1(name);
    });
    return key;
}

template <class E, class Owner>
InspectorEnumField enumField(E Owner::*field) {
    E WorkflowStepConfig::*member = field;
    return {[member](const WorkflowStepConfig& c) { return int(c.*member); },
            [member](const FieldScope& scope, int value) { FieldBinding<E>(scope, member).set(E(value)); }};
}

} // namespace ostrel
