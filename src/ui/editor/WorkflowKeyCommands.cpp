#include "ui/editor/WorkflowKeyCommands.h"

namespace ostrel {

const QList<WorkflowKeyBinding>& workflowKeyBindings() {
    using C = WorkflowKeyCommand;
    static const QList<WorkflowKeyBinding> rows = {
        {C::undo, QKeySequence(Qt::CTRL | Qt::Key_Z), QStringLiteral("\u2318Z"), QStringLiteral("Undo")},
        {C::redo, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QStringLiteral("\u21E7\u2318Z"),
         QStringLiteral("Redo")},
        {C::deleteBackward, QKeySequence(Qt::Key_Backspace), QStringLiteral("\u232B"),
         QStringLiteral("Delete selection")},
        {C::deleteForward, QKeySequence(Qt::Key_Delete), QString(), QString()},
        {C::duplicate, QKeySequence(Qt::CTRL | Qt::Key_D), QStringLiteral("\u2318D"), QStringLiteral("Duplicate node")},
        {C::copy, QKeySequence(Qt::CTRL | Qt::Key_C), QStringLiteral("\u2318C"), QStringLiteral("Copy selection")},
        {C::cut, QKeySequence(Qt::CTRL | Qt::Key_X), QStringLiteral("\u2318X"), QStringLiteral("Cut selection")},
        {C::paste, QKeySequence(Qt::CTRL | Qt::Key_V), QStringLiteral("\u2318V"), QStringLiteral("Paste")},
        {C::run, QKeySequence(Qt::CTRL | Qt::Key_R), QStringLiteral("\u2318R"), QStringLiteral("Run workflow")},
        {C::stop, QKeySequence(Qt::CTRL | Qt::Key_Period), QStringLiteral("\u2318."), QStringLiteral("Stop workflow")},
        {C::save, QKeySequence(Qt::CTRL | Qt::Key_S), QStringLiteral("\u2318S"), QStringLiteral("Save workflow")},
    };
    return rows;
}

const WorkflowKeyBinding& workflowKeyBinding(WorkflowKeyCommand command) {
    for (const WorkflowKeyBinding& row : workflowKeyBindings())
        if (row.command == command) return row;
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
    if (command == C::stop) return s.isLocked();
    if (s.isLocked()) return false;
    const bool typing = s.isTextFieldFocused;
    switch (command) {
    case C::undo: return s.canUndo && !typing;
    case C::redo: return s.canRedo && !typing;
    case C::deleteBackward:
    case C::deleteForward: return s.hasSelection() && !typing;
    case C::duplicate: return s.selectedNode.has_value();
    case C::copy:
    case C::cut: return !s.selectedNodes.isEmpty() && !typing;
    case C::paste: return !typing;
    case C::run: return s.hasStartNode() && s.runActionAvailable;
    case C::save: return s.hasNodes();
    case C::stop: break;
    }
    return false;
}

} // namespace ostrel
