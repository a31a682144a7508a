/*
 * Turns an `InspectorRow` into live controls for one node's setting. `InspectorRowView::create`
 * picks a view class by row type; its constructor builds the widgets, connects them and hands the
 * outermost one to `setControl`, which places it under the caption. User edits travel from a
 * control through a binding, or through the row's enum writer, into the node's settings. Changes
 * come back through `refresh`, which receives the live settings and updates the widgets without
 * writing. `create` ends by giving the focusable controls their accessible names, so a view must
 * be complete when its constructor returns.
 */
#include "ui/inspector/InspectorRowView.h"

#include "ui/inspector/InspectorNumberEdit.h"
#include "ui/inspector/InspectorNumberText.h"
#include "ui/inspector/InspectorStepper.h"
#include "ui/kit/BrandCheckbox.h"
#include "ui/kit/BrandFieldStyle.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/BrandSegmentedControl.h"
#include "ui/kit/PlainTextEditor.h"
#include "ui/kit/SymbolImage.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace ostrel {

namespace {

using StepConfig = WorkflowStepConfig;
using RowType = InspectorRowType;

QFont calloutMonospaced() { return systemFont(12, QFont::Normal, SystemFontDesign::monospaced); }

void setTextColor(QWidget* widget, const QColor& color) {
    // Toned for the scheme in force, so that captions read on the panel in both schemes.
    setSchemeTextColor(widget, color);
}

// A line edit on the brand field fill (the palette's text background), not compact.
QWidget* styledField(QLineEdit* edit) {
    // The caller lays out the returned wrapper, not the edit itself, and keeps its own pointer to
    // the edit for reading and setting text.
    return new BrandFieldStyle(edit, QColor(), false);
}

// A label that wraps to its full height and is never truncated.
QLabel* wrappingText(const QString& text, qreal size, const QColor& color, const QString& name) {
    auto* label = new QLabel(text);
    label->setObjectName(name);
    label->setFont(systemFont(size));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    // Height for width, as word wrap set it: a policy without the flag would size the label by
    // its size hint (several lines at a guessed width) and open a gap above a short line.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    setTextColor(label, color);
    return label;
}

// MARK: text

class TextRowView final : public InspectorRowView {
public:
    // `std::get` throws `std::bad_variant_access` if the row's field is not a text member, so a
    // row of this type has to carry one. The same holds for the other views that take a member out
    // of `row.field`.
    TextRowView(const InspectorRow& row, const FieldScope& scope)
        : InspectorRowView(row, scope), m_binding(scope, std::get<QString StepConfig::*>(row.field)) {
        m_edit = new QLineEdit;
        m_edit->setObjectName(QStringLiteral("field.") + row.key);
        m_edit->setPlaceholderText(row.placeholder);
        if (row.type == RowType::monospacedText) m_edit->setFont(calloutMonospaced());
        if (!row.tooltip.isEmpty()) m_edit->setToolTip(row.tooltip);
        m_edit->setText(m_binding.get());
        // `textEdited` is emitted for the user's edits but not for `setText`, so filling the edit
        // here or in `refresh` never writes the setting back.
        connect(m_edit, &QLineEdit::textEdited, this, [this](const QString& text) { m_binding.set(text); });
        setControl(styledField(m_edit));
    }

    void refresh(const WorkflowStepConfig& live) override {
        const QString& stored = live.*m_binding.member();
        // The text just typed is already stored: leaving it alone keeps the cursor, the selection
        // and any input method composition.
        if (m_edit->text() == stored) return;
        // `setText` moves the cursor to the end, so the old position is put back, limited to the
        // new length: with the cursor at 8 and a stored text of "abc", it lands at 3.
        const int cursor = m_edit->cursorPosition();
        m_edit->setText(stored);
        m_edit->setCursorPosition(qMin(cursor, int(stored.size())));
    }

private:
    FieldBinding<QString> m_binding;
    QLineEdit* m_edit = nullptr;
};

// MARK: numbers

class NumberRowView final : public InspectorRowView {
public:
    // The edit knows nothing about the setting's type. It gets three functions: `live` fetches the
    // current settings, `display` turns them into text, and `store` parses a text and writes it.
    // The switch picks the last two by row type.
    NumberRowView(const InspectorRow& row, const FieldScope& scope) : InspectorRowView(row, scope) {
        m_edit = new InspectorNumberEdit;
        m_edit->setObjectName(QStringLiteral("field.") + row.key);
        m_edit->setPlaceholderText(row.placeholder);
        if (!row.tooltip.isEmpty()) m_edit->setToolTip(row.tooltip);
        // The scope is captured by value because the edit keeps this function after the
        // constructor's reference parameter is gone.
        m_edit->live = [scope] { return scope.liveConfig(); };
        const int digits = row.fractionDigits;
        switch (row.type) {
        case RowType::integer: {
            FieldBinding<std::int64_t> binding(scope, std::get<std::int64_t StepConfig::*>(row.field));
            m_edit->display = [m = binding.member()](const StepConfig& c) { return integerText(c.*m); };
            m_edit->store = [binding](const QString& text) {
                // Text that does not parse leaves the setting untouched, and the false result
                // tells the edit that nothing was stored. The other number types below follow the
                // same contract.
                const auto value = readInteger(text);
                if (value) binding.set(*value);
                return value.has_value();
            };
            break;
        }
        case RowType::decimal:
        case RowType::milliseconds: {
            FieldBinding<double> binding(scope, std::get<double StepConfig::*>(row.field));
            // `fractionDigits` counts only for decimal rows: a row with 2 shows two decimals at
            // most as `decimal`, but none as `milliseconds`. It limits the display alone; `store`
            // passes on the value as it was read.
            const int shown = row.type == RowType::decimal ? digits : 0;
            m_edit->display = [m = binding.member(), shown](const StepConfig& c) { return decimalText(c.*m, shown); };
            m_edit->store = [binding](const QString& text) {
                const auto value = readDecimal(text);
                if (value) binding.set(*value);
                return value.has_value();
            };
            break;
        }
        case RowType::secondsAsMilliseconds: {
            auto member = std::get<double StepConfig::*>(row.field);
            // The setting stays in seconds while the text is in milliseconds, so both directions
            // go through this binding: `millisecondsOf` for display, `set` for the parsed number.
            // A stored 0.25 therefore reads as 250.
            SecondsAsMillisecondsBinding binding(scope, member);
            m_edit->display = [member](const StepConfig& c) { return decimalText(SecondsAsMillisecondsBinding::millisecondsOf(c.*member), 0); };
            m_edit->store = [binding](const QString& text) {
                const auto value = readDecimal(text);
                if (value) binding.set(*value);
                return value.has_value();
            };
            break;
        }
        // `create` sends only the four types handled above to this class.
        default:
            break;
        }
        // Comes after the switch, so that the edit's functions are in place before it is first
        // asked to show the stored value.
        m_edit->showStored(scope.liveConfig());
        setControl(styledField(m_edit));
    }

    void refresh(const WorkflowStepConfig& live) override { m_edit->refresh(live); }

private:
    InspectorNumberEdit* m_edit = nullptr;
};

// MARK: steppers

QLabel* stepperValueLabel(const QString& key) {
    // The label has no parent yet; the layout it is added to gives it one.
    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("value.") + key);
    label->setFont(calloutMonospaced());
    return label;
}

// A step writes only the setting. The value label is set nowhere but in `refresh`, so it follows a
// step once `refresh` runs with the changed settings.
class StepperRowView final : public InspectorRowView {
public:
    StepperRowView(const InspectorRow& row, const FieldScope& scope)
        : InspectorRowView(row, scope), m_binding(scope, std::get<std::int64_t StepConfig::*>(row.field)) {
        auto* line = new QWidget;
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        m_label = stepperValueLabel(row.key);
        m_stepper = new InspectorStepper(row.range.minimum, row.range.maximum);
        m_stepper->setObjectName(QStringLiteral("field.") + row.key);
        if (!row.tooltip.isEmpty()) m_stepper->setToolTip(row.tooltip);
        layout->addWidget(m_label);
        layout->addWidget(m_stepper);
        layout->addStretch(1);
        connect(m_stepper, &InspectorStepper::stepped, this, [this](std::int64_t v) { m_binding.set(v); });
        setControl(line);
        // Gives the label its first text and the stepper its first value, so it has to follow the
        // creation of both. The call reaches this class's own override, since the object already
        // has this type while its constructor body runs.
        refresh(scope.liveConfig());
    }

    void refresh(const WorkflowStepConfig& live) override {
        const std::int64_t value = live.*m_binding.member();
        // Without a `valueLabel` a stored 16 shows as "16"; with one, the row's function decides,
        // as for the transform length, where 0 reads "until end".
        m_label->setText(row().valueLabel ? row().valueLabel(value) : QString::number(value));
        m_stepper->setValue(value);
    }

private:
    FieldBinding<std::int64_t> m_binding;
    QLabel* m_label = nullptr;
    InspectorStepper* m_stepper = nullptr;
};

// The number edit and the stepper both write the same setting through one binding, and `refresh`
// brings the edit, the stepper and the unit text into line with it. The setting is fixed to
// `writeChunkSize`; `row.field` is not consulted here, while the range and placeholder still come
// from the row.
class ChunkSizeRowView final : public InspectorRowView {
public:
    ChunkSizeRowView(const InspectorRow& row, const FieldScope& scope) : InspectorRowView(row, scope), m_binding(scope) {
        auto* line = new QWidget;
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        m_edit = new InspectorNumberEdit;
        m_edit->setObjectName(QStringLiteral("field.") + row.key);
        m_edit->setPlaceholderText(row.placeholder);
        m_edit->setFont(calloutMonospaced());
        m_edit->live = [scope] { return scope.liveConfig(); };
        m_edit->display = [](const StepConfig& c) { return integerText(c.writeChunkSize); };
        // Copies the binding instead of capturing `this`, so the edit's function does not depend
        // on the row view.
        m_edit->store = [binding = m_binding](const QString& text) {
            const auto value = readInteger(text);
            if (value) binding.set(*value);
            return value.has_value();
        };
        auto* field = styledField(m_edit);
        // The field and the trailing stretch share the spare width equally until the field reaches
        // 90; from there on the stretch takes the rest, which keeps the stepper and unit close to
        // the field.
        field->setMaximumWidth(90);
        m_stepper = new InspectorStepper(row.range.minimum, row.range.maximum);
        m_stepper->setObjectName(QStringLiteral("stepper.") + row.key);
        m_unit = new QLabel;
        m_unit->setObjectName(QStringLiteral("unit.") + row.key);
        m_unit->setFont(systemFont(11));
        setTextColor(m_unit, brandMuted());
        layout->addWidget(field, 1);
        layout->addWidget(m_stepper);
        layout->addWidget(m_unit);
        layout->addStretch(1);
        connect(m_stepper, &InspectorStepper::stepped, this, [this](std::int64_t v) { m_binding.set(v); });
        setControl(line);
        m_edit->showStored(scope.liveConfig());
        // Needed besides `showStored`, because the stepper's value and the unit text are set only
        // in `refresh`.
        refresh(scope.liveConfig());
    }

    void refresh(const WorkflowStepConfig& live) override {
        m_edit->refresh(live);
        m_stepper->setValue(live.writeChunkSize);
        // Zero stands for an automatic size, so it gets words in place of a unit: 0 reads "auto
        // (MTU)", while 20 reads "B" beside the number.
        m_unit->setText(live.writeChunkSize == 0 ? QStringLiteral("auto (MTU)") : QStringLiteral("B"));
    }

private:
    ChunkSizeBinding m_binding;
    InspectorNumberEdit* m_edit = nullptr;
    InspectorStepper* m_stepper = nullptr;
    QLabel* m_unit = nullptr;
};

// MARK: multi-line

// The editor's border: a hairline rounded rectangle in the light grey at half opacity.
class EditorBorder final : public QWidget {
public:
    explicit EditorBorder(QWidget* content) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(4, 4, 4, 4);
        layout->addWidget(content);
        // The 4-point margin belongs to this widget and not to the editor inside, so clicks that
        // land there have to be passed on to it.
        passFrameClicksToField(this, content);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(withOpacity(brandBorder(), 0.5), 0.5));
        // A pen is centred on its path, so half of the 0.5 line would fall outside the widget and
        // be clipped. Insetting by 0.25 keeps it whole: at a width of 200 the path runs from 0.25
        // to 199.75 and the stroke covers 0 to 200.
        p.drawPath(roundedRectPath(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 5));
    }
};

// The row's heights apply to the border, not to the text area. With the border's margins of 4
// above and below, a `minHeight` of 60 leaves 52 for the editor.
class MultilineRowView final : public InspectorRowView {
public:
    MultilineRowView(const InspectorRow& row, const FieldScope& scope)
        : InspectorRowView(row, scope), m_binding(scope, std::get<QString StepConfig::*>(row.field)) {
        m_editor = new PlainTextEditor(m_binding.get());
        m_editor->setObjectName(QStringLiteral("field.") + row.key);
        m_editor->setFrameShape(QFrame::NoFrame);
        connect(m_editor, &PlainTextEditor::textEdited, this, [this](const QString& text) { m_binding.set(text); });
        auto* border = new EditorBorder(m_editor);
        border->setMinimumHeight(row.minHeight);
        border->setMaximumHeight(row.maxHeight);
        border->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        setControl(border);
    }

    void refresh(const WorkflowStepConfig& live) override { m_editor->setText(live.*m_binding.member()); }

private:
    FieldBinding<QString> m_binding;
    PlainTextEditor* m_editor = nullptr;
};

// MARK: choices

class PickerRowView final : public InspectorRowView {
public:
    PickerRowView(const InspectorRow& row, const FieldScope& scope) : InspectorRowView(row, scope) {
        m_combo = new QComboBox;
        m_combo->setObjectName(QStringLiteral("field.") + row.key);
        if (!row.tooltip.isEmpty()) m_combo->setToolTip(row.tooltip);
        // Each item carries its enumeration value as data, so the order of the choices is free and
        // need not match the order of the cases. Reads and writes go by this data, never by the
        // index.
        for (const InspectorChoice& choice : row.choices) m_combo->addItem(choice.title, choice.value);
        m_combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // `activated` is emitted when the user picks an item, not when code changes the index, so
        // `refresh` cannot cause a write. The handler reads the view's own copy of the row,
        // because the constructor's `row` parameter may no longer exist by then.
        connect(m_combo, &QComboBox::activated, this, [this](int index) {
            std::get<InspectorEnumField>(this->row().field).write(this->scope(), m_combo->itemData(index).toInt());
        });
        setControl(m_combo);
        refresh(scope.liveConfig());
    }

    void refresh(const WorkflowStepConfig& live) override {
        const int value = std::get<InspectorEnumField>(row().field).read(live);
        // `findData` returns -1 when no choice carries the stored value. The combo box then shows
        // no selection, and the setting keeps its value until the user picks something.
        const int index = m_combo->findData(value);
        if (index != m_combo->currentIndex()) {
            // Keeps `currentIndexChanged` from reaching listeners when the change comes from the
            // settings and not from the user.
            const QSignalBlocker block(m_combo);
            m_combo->setCurrentIndex(index);
        }
    }

private:
    QComboBox* m_combo = nullptr;
};

class SegmentedRowView final : public InspectorRowView {
public:
    SegmentedRowView(const InspectorRow& row, const FieldScope& scope) : InspectorRowView(row, scope) {
        std::vector<BrandSegmentedControl::Option> options;
        for (const InspectorChoice& choice : row.choices) options.push_back({choice.value, choice.title});
        // The control takes its selection at construction, so this view needs no first `refresh`,
        // unlike the pop-up picker.
        const int value = std::get<InspectorEnumField>(row.field).read(scope.liveConfig());
        m_control = new BrandSegmentedControl(std::move(options), value, BrandButtonSize::small);
        m_control->setObjectName(QStringLiteral("field.") + row.key);
        if (!row.tooltip.isEmpty()) m_control->setToolTip(row.tooltip);
        connect(m_control, &BrandSegmentedControl::selectionChanged, this, [this](const QVariant& v) {
            std::get<InspectorEnumField>(this->row().field).write(this->scope(), v.toInt());
        });
        setControl(m_control);
    }

    void refresh(const WorkflowStepConfig& live) override {
        const int value = std::get<InspectorEnumField>(row().field).read(live);
        // An unchanged value is left alone, so a `refresh` that follows the user's own choice does
        // not set the selection again.
        if (m_control->selection() != QVariant(value)) m_control->setSelection(value, true);
    }

private:
    BrandSegmentedControl* m_control = nullptr;
};

class CheckboxRowView final : public InspectorRowView {
public:
    CheckboxRowView(const InspectorRow& row, const FieldScope& scope)
        : InspectorRowView(row, scope), m_binding(scope, std::get<bool StepConfig::*>(row.field)) {
        m_box = new BrandCheckbox(row.placeholder, m_binding.get());
        m_box->setObjectName(QStringLiteral("field.") + row.key);
        if (!row.tooltip.isEmpty()) m_box->setToolTip(row.tooltip);
        // `clicked` reports user clicks and, unlike `toggled`, is not emitted by `setChecked`, so
        // a `refresh` does not write the setting.
        connect(m_box, &QAbstractButton::clicked, this, [this](bool on) { m_binding.set(on); });
        setControl(m_box);
    }

    void refresh(const WorkflowStepConfig& live) override {
        const bool on = live.*m_binding.member();
        if (m_box->isChecked() != on) {
            // `setChecked` does emit `toggled`; blocking it keeps a change that came from the
            // settings from looking like a new one to listeners.
            const QSignalBlocker block(m_box);
            m_box->setChecked(on);
        }
    }

private:
    FieldBinding<bool> m_binding;
    BrandCheckbox* m_box = nullptr;
};

// MARK: lines

class NoteBox final : public QWidget {
public:
    explicit NoteBox(QColor tint) : m_tint(std::move(tint)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(roundedRectPath(QRectF(rect()), 6), withOpacity(m_tint, 0.08));
    }

private:
    QColor m_tint;
};

// Serves the help, plain, warning and note types. Their content is fixed when built: there is no
// `refresh` override, so the base class's empty one applies and later setting changes do not alter
// the text.
class LineRowView final : public InspectorRowView {
public:
    LineRowView(const InspectorRow& row, const FieldScope& scope) : InspectorRowView(row, scope) {
        const QColor textColor = row.textColor.isValid() ? row.textColor : brandMuted();
        const QString name = QStringLiteral("help.") + row.key;
        const QFont font = systemFont(row.fontSize, QFont::Normal,
                                      row.monospaced ? SystemFontDesign::monospaced : SystemFontDesign::standard);
        if (row.type == RowType::help) {
            QLabel* label = wrappingText(row.placeholder, row.fontSize, textColor, name);
            // Replaces the standard face that `wrappingText` has set, so that a help row's
            // `monospaced` flag takes effect.
            label->setFont(font);
            setControl(label);
            return;
        }
        if (row.type == RowType::plain) {
            auto* label = new QLabel(row.placeholder);
            label->setObjectName(name);
            label->setTextFormat(Qt::PlainText);
            label->setFont(font);
            setTextColor(label, textColor);
            setControl(label);
            return;
        }
        // Warning and note rows both arrive here and differ only in their data. The box paints its
        // background in the row's tint, and the padding of 8 keeps the content off its edge;
        // unboxed lines get neither.
        QWidget* line = row.boxed ? new NoteBox(row.tint) : new QWidget;
        auto* layout = new QHBoxLayout(line);
        const int pad = row.boxed ? 8 : 0;
        layout->setContentsMargins(pad, pad, pad, pad);
        layout->setSpacing(6);
        auto* icon = new SymbolView(row.symbol, 10, QFont::Normal, row.tint.isValid() ? row.tint : brandWarning());
        icon->setObjectName(QStringLiteral("symbol.") + row.key);
        icon->setProperty("symbol", row.symbol);
        // Aligned to the top, the icon stays beside the first line when the text wraps, and the
        // text's stretch of 1 gives it the remaining width.
        layout->addWidget(icon, 0, Qt::AlignTop);
        layout->addWidget(wrappingText(row.placeholder, row.fontSize, textColor, name), 1);
        setControl(line);
    }
};

// Each child is a complete row view with its own caption, binding and control, built by `create`
// for the same scope. The widget tree owns the children; `m_children` only remembers which ones to
// refresh.
class HStackRowView final : public InspectorRowView {
public:
    HStackRowView(const InspectorRow& row, const FieldScope& scope, WorkflowInspectorView* panel)
        : InspectorRowView(row, scope) {
        auto* line = new QWidget;
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        for (const InspectorRow& child : row.children) {
            // `create` returns null for a custom child without a factory, or whose factory returns
            // null; such a child is left out of both the layout and the list.
            if (auto* view = InspectorRowView::create(child, scope, panel)) {
                m_children.append(view);
                layout->addWidget(view, 0, Qt::AlignVCenter);
            }
        }
        setControl(line);
    }

    void refresh(const WorkflowStepConfig& live) override {
        // Passes the settings on to every child. A child's `visible` predicate is not evaluated
        // here or while the line is built.
        for (InspectorRowView* child : m_children) child->refresh(live);
    }

private:
    QList<InspectorRowView*> m_children;
};

} // namespace

// The row and scope are stored by value, which lets the subclasses' handlers use `row()` and
// `scope()` for as long as the view lives. The body reads `m_row` because the parameter has been
// moved from. The caption enters the column here, before a subclass calls `setControl`, and so
// sits above the control.
InspectorRowView::InspectorRowView(InspectorRow row, FieldScope scope, QWidget* parent)
    : QWidget(parent), m_row(std::move(row)), m_scope(std::move(scope)) {
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(4);
    if (!m_row.caption.isEmpty()) {
        m_caption = fieldCaption(m_row.caption, this);
        m_caption->setObjectName(QStringLiteral("caption.") + m_row.key);
        m_column->addWidget(m_caption);
    }
}

// Makes this view the owner of the control. The subclasses here call it once, at the end of
// construction; a second call would add another control below the first and not replace it.
void InspectorRowView::setControl(QWidget* control) {
    control->setParent(this);
    m_column->addWidget(control);
}

// The default for rows whose content does not depend on the settings, so that callers can refresh
// a row of any type.
void InspectorRowView::refresh(const WorkflowStepConfig&) {}

// The result is null only for a custom row without a factory or whose factory returns null, so
// callers must check it. With no `parent` the view comes back unparented and the caller has to
// place or delete it. The switch has no default, which lets a compiler warn when a new row type
// lacks a case.
InspectorRowView* InspectorRowView::create(const InspectorRow& row, const FieldScope& scope,
                                           WorkflowInspectorView* panel, QWidget* parent) {
    InspectorRowView* view = nullptr;
    switch (row.type) {
    case RowType::text:
    case RowType::monospacedText: view = new TextRowView(row, scope); break;
    case RowType::integer:
    case RowType::decimal:
    case RowType::milliseconds:
    case RowType::secondsAsMilliseconds: view = new NumberRowView(row, scope); break;
    case RowType::stepper: view = new StepperRowView(row, scope); break;
    case RowType::multiline: view = new MultilineRowView(row, scope); break;
    case RowType::picker: view = new PickerRowView(row, scope); break;
    case RowType::segmented: view = new SegmentedRowView(row, scope); break;
    case RowType::checkbox: view = new CheckboxRowView(row, scope); break;
    case RowType::chunkSize: view = new ChunkSizeRowView(row, scope); break;
    case RowType::help:
    case RowType::warning:
    case RowType::note:
    case RowType::plain: view = new LineRowView(row, scope); break;
    case RowType::row: view = new HStackRowView(row, scope, panel); break;
    case RowType::custom: view = row.makeView ? row.makeView(row, scope, panel) : nullptr; break;
    }
    // Runs on the finished view because it searches the widget tree; controls added later are not
    // covered.
    if (view) nameControls(*view);
    if (view && parent) view->setParent(parent);
    return view;
}

// Gives keyboard-reachable controls a name and description for assistive technology, without
// overwriting any that are already set. The name comes from a button's own text, then its tool
// tip, then the caption; the description from the tool tip, then the row's help text.
void InspectorRowView::nameControls(InspectorRowView& view) {
    const QString key = view.row().key;
    // A row that lays its caption out itself (beside a switch, over a comment) names it so too.
    QLabel* caption = view.captionLabel();
    if (!caption && !key.isEmpty()) caption = view.findChild<QLabel*>(QStringLiteral("caption.") + key);
    const auto* help = key.isEmpty() ? nullptr : view.findChild<QLabel*>(QStringLiteral("help.") + key);
    // The search is recursive, so for a row of children it also reaches their controls. Those
    // already went through this function in their own `create`, and the names they received there
    // are kept.
    for (QWidget* control : view.findChildren<QWidget*>()) {
        // Tests the tab bit of the focus policy: `Qt::StrongFocus` contains it and passes, while
        // `Qt::ClickFocus` and `Qt::NoFocus` do not, which leaves out labels and plain containers.
        if (!(control->focusPolicy() & Qt::TabFocus)) continue;
        if (control->accessibleDescription().isEmpty()) {
            if (!control->toolTip().isEmpty()) control->setAccessibleDescription(control->toolTip());
            else if (help) control->setAccessibleDescription(help->text());
        }
        if (!control->accessibleName().isEmpty()) continue;
        // A button that reads a text of its own is named by it; one that shows a symbol only, by
        // its tool tip.
        if (const auto* button = qobject_cast<QAbstractButton*>(control)) {
            if (!button->text().isEmpty()) continue;
            if (!button->toolTip().isEmpty()) {
                control->setAccessibleName(button->toolTip());
                continue;
            }
        }
        // Buttons with neither text nor tool tip get this far as well and take the caption, like
        // any other control. Without a caption the control stays unnamed.
        if (!caption) continue;
        control->setAccessibleName(caption->text());
        // A label has one buddy, so the first control named by the caption gets it; further
        // controls in the row share the name only.
        if (!caption->buddy()) caption->setBuddy(control);
    }
}

} // namespace ostrel
