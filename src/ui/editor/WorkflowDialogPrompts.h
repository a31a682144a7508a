#pragma once

// The editor frame's prompts as the desktop shows them: Qt's own save dialog (not the platform's,
// so filter, suffix, name and accept label look the same everywhere) and a warning message box,
// both modal over the frame's window. A save dialog opens in the folder the last one was accepted
// in, or in the user's home before any.

#include "ui/editor/WorkflowViewModel.h"

#include <QPointer>
#include <QWidget>

namespace ostrel {

class WorkflowDialogPrompts final : public WorkflowEditorPrompts {
public:
    explicit WorkflowDialogPrompts(QWidget* parent) : m_parent(parent) {}

    std::optional<QString> chooseSaveFile(const SaveRequest& request) override;
    void showErrorAlert(const QString& title, const QString& message) override;

    // Where the next save dialog opens.
    static QString startFolder();
    static void rememberSaveFolder(const QString& chosenFile);

private:
    QPointer<QWidget> m_parent;
};

} // namespace ostrel
