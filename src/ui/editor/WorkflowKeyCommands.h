#pragma once

// The workflow editor's keys: one table of commands with their key sequences (Ctrl where the
// product's other platform uses Command), the names and printed keys the settings screen lists,
// and the rule that says when each command acts. The editor frame makes one window shortcut per
// row; the settings screen's reference is read from the same rows.

#include "ui/editor/WorkflowEditorState.h"

#include <QKeySequence>
#include <QList>
#include <QString>

namespace ostrel {

enum class WorkflowKeyCommand {
    undo, redo, deleteBackward, deleteForward, duplicate, copy, cut, paste, run, stop, save
};

struct WorkflowKeyBinding {
    WorkflowKeyCommand command;
    QKeySequence keys;
    // As the settings screen prints it (the desktop's key names: Ctrl+Shift+Z, Backspace) and names
    // it; empty where it is not listed.
    QString printedKeys;
    QString settingsName;
};

// The eleven rows, in the editor's order.
const QList<WorkflowKeyBinding>& workflowKeyBindings();
const WorkflowKeyBinding& workflowKeyBinding(WorkflowKeyCommand command);
// The rows the settings screen lists, in its order (Forward Delete is not among them).
QList<WorkflowKeyBinding> workflowShortcutReference();

// Whether the command acts in `state`: editing keys do nothing while locked (Stop works only
// then), and those that a text field also answers do nothing while one has focus.
bool workflowKeyCommandEnabled(const WorkflowEditorState& state, WorkflowKeyCommand command);

} // namespace ostrel
