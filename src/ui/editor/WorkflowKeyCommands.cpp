/*
 * Holds the editor's shortcut table and the rule that enables each row. WorkflowView builds one
 * action per row and later pairs actions with rows by index, so the table's order must stay fixed
 * while the program runs. On each refresh it passes the current editor state through the rule to
 * switch those actions on or off.
 */
#include "ui/editor/WorkflowKeyCommands.h"

#include "ui/kit/KeyText.h"

namespace ostrel {

const QList<WorkflowKeyBinding>& workflowKeyBindings() {
    using C = WorkflowKeyCommand;
    // The printed keys come from the sequence itself, in the desktop's own key names.
    const auto row = [](C command, const QKeySequence& keys, const QString& settingsName) {
        // An empty settings name leaves the printed keys empty too, as for deleteForward.
        return WorkflowKeyBinding{command, keys, settingsName.isEmpty() ? QString() : keyText(keys), settingsName};
    };
    // Built once, on the first call, so references to its rows stay valid afterwards.
    static const QList<WorkflowKeyBinding> rows = {
        row(C::undo, QKeySequence(Qt::CTRL | Qt::Key_Z), QStringLiteral("Undo")),
        row(C::redo, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QStringLiteral("Redo")),
        row(C::deleteBackward, QKeySequence(Qt::Key_Backspace), QStringLiteral("Delete selection")),
        row(C::deleteForward, QKeySequence(Qt::Key_Delete), QString()),
        row(C::duplicate, QKeySequence(Qt::CTRL | Qt::Key_D), QStringLiteral("Duplicate node")),
        row(C::copy, QKeySequence(Qt::CTRL | Qt::Key_C), QStringLiteral("Copy selection")),
        row(C::cut, QKeySequence(Qt::CTRL | Qt::Key_X), QStringLiteral("Cut selection")),
        row(C::paste, QKeySequence(Qt::CTRL | Qt::Key_V), QStringLiteral("Paste")),
        row(C::run, QKeySequence(Qt::CTRL | Qt::Key_R), QStringLiteral("Run workflow")),
        row(C::stop, QKeySequence(Qt::CTRL | Qt::Key_Period), QStringLiteral("Stop workflow")),
        row(C::save, QKeySequence(Qt::CTRL | Qt::Key_S), QStringLiteral("Save workflow")),
    };
    return rows;
}

const WorkflowKeyBinding& workflowKeyBinding(WorkflowKeyCommand command) {
    for (const WorkflowKeyBinding& row : workflowKeyBindings())
        if (row.command == command) return row;
    // Reached only by a command with no row, which would then come back as undo.
    return workflowKeyBindings().first();
}

QList<WorkflowKeyBinding> workflowShortcutReference() {
    using C = WorkflowKeyCommand;
    QList<WorkflowKeyBinding> rows;
    for (C command : {C::save, C::run, C::stop, C::undo, C::redo, C::copy, C::cut, C::paste, C::duplicate,
                      C::deleteBackward})
        rows.append(workflowKeyBinding(command));
    return rows;
}

bool workflowKeyCommandEnabled(const WorkflowEditorState& s, WorkflowKeyCommand command) {
    using C = WorkflowKeyCommand;
    // Must come before the lock test: in a locked editor with nodes selected, stop gives true and
    // copy gives false.
    if (command == C::stop) return s.isLocked();
    if (s.isLocked()) return false;
    const bool typing = s.isTextFieldFocused;
    switch (command) {
    case C::undo: return s.canUndo && !typing;
    case C::redo: return s.canRedo && !typing;
    case C::deleteBackward:
    case C::deleteForward: return s.hasSelection() && !typing;
    // No typing test here, nor for run and save: these act while a text field has focus.
    case C::duplicate: return s.selectedNode.has_value();
    case C::copy:
    case C::cut: return !s.selectedNodes.isEmpty() && !typing;
    case C::paste: return !typing;
    case C::run: return s.hasStartNode() && s.runActionAvailable;
    case C::save: return s.hasNodes();
    // Answered above; listed so that the switch names every command.
    case C::stop: break;
    }
    return false;
}

} // namespace ostrel
