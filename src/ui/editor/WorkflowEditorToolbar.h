#pragma once

// The editor frame's toolbar: four groups (simulator switch and run controls; canvas capture and
// replay export; save and share; zoom read-out, Delete and the inspector switch), each item's
// symbol, tooltip, enabling and presence taken from WorkflowEditorState at every refresh. Items
// call the frame's model; none carries a shortcut of its own (the frame's key commands do).

#include "ui/editor/WorkflowEditorState.h"

#include <map>

#include <QMenu>
#include <QPointer>
#include <QToolBar>
#include <QToolButton>

namespace ostrel {

class WorkflowViewModel;

// The Step control: its symbol with the held-step count in a cyan capsule at the top-trailing
// corner, from two held steps on.
class WorkflowStepButton : public QToolButton {
    Q_OBJECT
public:
    using QToolButton::QToolButton;
    void setBadge(std::optional<QString> badge);
    std::optional<QString> badge() const { return m_badge; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QString> m_badge;
};

class WorkflowEditorToolbar : public QToolBar {
    Q_OBJECT
public:
    WorkflowEditorToolbar(WorkflowViewModel& model, QWidget* parent = nullptr);
    ~WorkflowEditorToolbar() override;

    void refresh(const WorkflowEditorState& state);

    QToolButton* button(WorkflowToolbarItem item) const { return m_buttons.at(item).button; }
    // Whether the item is in the toolbar now (Run and Stop share a slot; Delete needs a selection).
    bool isShown(WorkflowToolbarItem item) const;
    WorkflowToolbarLook look(WorkflowToolbarItem item) const { return m_buttons.at(item).look; }
    // The share menu of the saved file (null while there is none); rebuilt when the file changes.
    QMenu* shareMenu() const { return m_shareMenu; }

signals:
    // A button was clicked, before its command runs. A click takes no focus (only Tab does), so
    // the field being typed in keeps it: the frame ends that input here for the command to take
    // along.
    void commandStarting();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Rings the button that has the keyboard's focus.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void toneDestructiveTitles();
    struct Item {
        QToolButton* button = nullptr;
        QAction* action = nullptr;
        WorkflowToolbarLook look;
        bool drawn = false;
    };
    QToolButton* add(WorkflowToolbarItem item, QToolButton* button = nullptr);
    void apply(WorkflowToolbarItem item, const WorkflowToolbarLook& look);
    void offerShare(const std::optional<QString>& currentFile);

    WorkflowViewModel& m_model;
    std::map<WorkflowToolbarItem, Item> m_buttons;
    QPointer<QMenu> m_shareMenu;
    QString m_sharedPath;
    // Over the focused button: the style's own focus frame on a flat tool button is a faint tint.
    QWidget* m_focusRing = nullptr;
};

} // namespace ostrel
