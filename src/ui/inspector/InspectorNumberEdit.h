#pragma once

// The inspector's number field: a line edit that writes when editing ends (Return or leaving the
// field), and only when the user changed its text since it last showed the stored value, so that
// focusing and leaving a field whose display rounds the stored value stores nothing. Text that
// does not read as a number writes nothing; either way the field then shows what is stored.
// Input in progress is left alone while the field has focus.

#include "workflow/model/WorkflowStepConfig.h"

#include <QLineEdit>

#include <functional>

namespace ostrel {

class InspectorNumberEdit final : public QLineEdit {
public:
    // The stored value's text.
    std::function<QString(const WorkflowStepConfig&)> display;
    // Reads the typed text and writes it; false for text that is not a number.
    std::function<bool(const QString&)> store;
    // The node's settings as they are now.
    std::function<WorkflowStepConfig()> live;

    explicit InspectorNumberEdit(QWidget* parent = nullptr);

    void showStored(const WorkflowStepConfig& config);
    void refresh(const WorkflowStepConfig& config);
    // Ends the input in progress without writing it: leaving the field then stores nothing.
    void dropEditing() { m_edited = false; }

private:
    void finishEditing();

    bool m_edited = false;
};

} // namespace ostrel
