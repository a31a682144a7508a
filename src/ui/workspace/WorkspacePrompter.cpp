#include "ui/workspace/WorkspacePrompter.h"

#include "ui/kit/PlainText.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace ostrel {

namespace {

class MessageBoxPrompter final : public WorkspacePrompter {
public:
    explicit MessageBoxPrompter(QWidget* parent) : m_parent(parent) {}

    int ask(const WorkspaceAlert& alert) override {
        QMessageBox box(m_parent ? m_parent->window() : nullptr);
        box.setIcon(QMessageBox::Warning);
        box.setText(alert.message);
        box.setInformativeText(alert.informativeText);
        // The explanation is often an error's description, which is never markup.
        showPlainTexts(box);
        QList<QAbstractButton*> buttons;
        QPushButton* preferred = nullptr;
        for (qsizetype i = 0; i < alert.buttons.size(); ++i) {
            const auto& spec = alert.buttons[i];
            // Roles only order the buttons on screen the way the alert lists them.
            QPushButton* button = box.addButton(spec.title, i == 0 ? QMessageBox::AcceptRole : QMessageBox::ActionRole);
            if (!spec.key.isEmpty()) button->setShortcut(spec.key);
            // The first button is the default unless it destroys: then the first that does not.
            // A destructive button is not pressed by Return even when it has the focus.
            if (spec.destructive) button->setAutoDefault(false);
            else if (!preferred) preferred = button;
            if (spec.key == QKeySequence(Qt::Key_Escape)) box.setEscapeButton(button);
            buttons << button;
        }
        // Without one set, the box would take its accepting button, the destructive one here.
        if (preferred) box.setDefaultButton(preferred);
        box.exec();
        return int(buttons.indexOf(box.clickedButton()));
    }

private:
    QPointer<QWidget> m_parent;
};

} // namespace

std::shared_ptr<WorkspacePrompter> messageBoxPrompter(QWidget* parent) {
    return std::make_shared<MessageBoxPrompter>(parent);
}

} // namespace ostrel
