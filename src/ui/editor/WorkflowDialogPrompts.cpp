#include "ui/editor/WorkflowDialogPrompts.h"

#include <QFileDialog>
#include <QMessageBox>

namespace ostrel {

std::optional<QString> WorkflowDialogPrompts::chooseSaveFile(const SaveRequest& request) {
    QFileDialog dialog(m_parent ? m_parent->window() : nullptr);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(request.nameFilter);
    dialog.setDefaultSuffix(request.defaultSuffix);
    dialog.selectFile(request.fileName);
    if (!request.acceptLabel.isEmpty()) dialog.setLabelText(QFileDialog::Accept, request.acceptLabel);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first();
}

void WorkflowDialogPrompts::showErrorAlert(const QString& title, const QString& message) {
    QMessageBox box(QMessageBox::Warning, title, title, QMessageBox::Ok, m_parent ? m_parent->window() : nullptr);
    box.setInformativeText(message);
    box.setWindowModality(Qt::WindowModal);
    box.exec();
}

} // namespace ostrel
