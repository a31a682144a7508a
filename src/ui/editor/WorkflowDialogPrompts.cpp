#include "ui/editor/WorkflowDialogPrompts.h"

#include "ui/kit/PlainText.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace ostrel {

namespace {

// The folder the last save dialog was accepted in, while the application runs.
QString& lastSaveFolder() {
    static QString folder;
    return folder;
}

} // namespace

QString WorkflowDialogPrompts::startFolder() {
    // Never the process's working folder: started from a terminal or a launcher, that is a
    // build tree or "/", not a place the user chose.
    const QString& last = lastSaveFolder();
    if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
    return QDir::homePath();
}

void WorkflowDialogPrompts::rememberSaveFolder(const QString& chosenFile) {
    lastSaveFolder() = QFileInfo(chosenFile).absolutePath();
}

std::optional<QString> WorkflowDialogPrompts::chooseSaveFile(const SaveRequest& request) {
    QFileDialog dialog(m_parent ? m_parent->window() : nullptr);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setDirectory(startFolder());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(request.nameFilter);
    dialog.setDefaultSuffix(request.defaultSuffix);
    dialog.selectFile(request.fileName);
    if (!request.acceptLabel.isEmpty()) dialog.setLabelText(QFileDialog::Accept, request.acceptLabel);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    const QString chosen = dialog.selectedFiles().first();
    rememberSaveFolder(chosen);
    return chosen;
}

void WorkflowDialogPrompts::showErrorAlert(const QString& title, const QString& message) {
    QMessageBox box(QMessageBox::Warning, title, title, QMessageBox::Ok, m_parent ? m_parent->window() : nullptr);
    box.setInformativeText(message);
    // A failure's description often holds a file's name or a peer's words.
    showPlainTexts(box);
    box.setWindowModality(Qt::WindowModal);
    box.exec();
}

} // namespace ostrel
