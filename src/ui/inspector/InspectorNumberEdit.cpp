#include "ui/inspector/InspectorNumberEdit.h"

namespace ostrel {

InspectorNumberEdit::InspectorNumberEdit(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::textEdited, this, [this] { m_edited = true; });
    connect(this, &QLineEdit::editingFinished, this, [this] { finishEditing(); });
}

void InspectorNumberEdit::showStored(const WorkflowStepConfig& config) {
    const QString shown = display(config);
    if (shown != text()) setText(shown);
    m_edited = false;
}

void InspectorNumberEdit::refresh(const WorkflowStepConfig& config) {
    // Input in progress stays until editing ends.
    if (m_edited && hasFocus()) return;
    showStored(config);
}

void InspectorNumberEdit::finishEditing() {
    if (m_edited) {
        m_edited = false;
        // Unreadable text writes nothing; either way the field then shows what is stored.
        store(text());
    }
    showStored(live());
}

} // namespace ostrel
