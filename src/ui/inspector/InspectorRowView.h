#pragma once

// One row of the inspector's settings form on screen: the caption (when the row has one) 4
// points above the row's controls, bound through field bindings to the live node. Rows are built
// when the form's structure changes and then kept: `refresh` brings what the document holds now
// into the same controls without replacing them, so focus, the cursor and input in progress
// survive a commit. A control never takes back the text it has just written, yet shows any other
// change (an undo, a pick).
//
// Text rows write on every edit; number rows when editing ends (Return or leaving the field), and
// only when the user changed the text: focusing and leaving a field whose display rounds the
// stored value stores nothing. Text that does not read as a number restores the stored value.
// Steppers, pickers, segmented choices and checkboxes write on each click.
//
// For assistive technology each control of a row that shows no text of its own is named by the
// row's caption (and the caption is its label), and every control is described by its tool tip,
// or else by the row's help text.
//
// Widget names: "field.<key>" for the control, "caption.<key>" and "help.<key>" for the texts,
// "stepper.<key>", "value.<key>" and "unit.<key>" for the parts of steppers and the chunk size.
// GUI thread only.

#include "ui/inspector/FieldBinding.h"
#include "ui/inspector/InspectorRow.h"

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace ostrel {

class InspectorRowView : public QWidget {
    Q_OBJECT
public:
    // The view of `row` (a caption above its controls), or null for a row that shows nothing.
    static InspectorRowView* create(const InspectorRow& row, const FieldScope& scope,
                                    WorkflowInspectorView* panel = nullptr, QWidget* parent = nullptr);

    InspectorRowView(InspectorRow row, FieldScope scope, QWidget* parent = nullptr);

    const InspectorRow& row() const { return m_row; }
    const FieldScope& scope() const { return m_scope; }
    QLabel* captionLabel() const { return m_caption; }

    // Shows `live` (the node's current settings) in the row's controls.
    virtual void refresh(const WorkflowStepConfig& live);

    // Names and describes the controls of `view` for assistive technology, as above.
    static void nameControls(InspectorRowView& view);

protected:
    // Puts `control` below the caption.
    void setControl(QWidget* control);

private:
    InspectorRow m_row;
    FieldScope m_scope;
    QLabel* m_caption = nullptr;
    QVBoxLayout* m_column = nullptr;
};

} // namespace ostrel
