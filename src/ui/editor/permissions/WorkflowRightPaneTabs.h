#pragma once

// What the editor's right pane shows while no node is selected and no run is shown: two tabs,
// "Inspector" (which only says that nothing is selected) and "Permissions" (the permission
// panel). It starts on Inspector every time the frame builds it, and the chosen tab lives only
// as long as the view. Main thread only.

#include "ui/editor/permissions/WorkflowPermissionPanel.h"

#include <QPointer>
#include <QWidget>

namespace ostrel {

class BrandSegmentedControl;

class WorkflowRightPaneTabs : public QWidget {
    Q_OBJECT
public:
    enum class Tab { inspector, permission };

    // `store` none: the application's shared store.
    WorkflowRightPaneTabs(std::shared_ptr<WorkflowBloc> bloc, WorkflowPermissionPanel::DocumentMirror& doc,
                          WorkflowPermissionPanel::FileMirror& currentFile, bool locked,
                          WorkflowPermissionStore* store = nullptr, QWidget* parent = nullptr);

    Tab tab() const { return m_tab; }
    void setTab(Tab tab);
    void setLocked(bool locked);

    BrandSegmentedControl* tabControl() const { return m_control; }
    // The view under the tabs now: the empty state, or the permission panel.
    QWidget* content() const { return m_content; }
    WorkflowPermissionPanel* permissionPanel() const { return qobject_cast<WorkflowPermissionPanel*>(m_content); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<WorkflowBloc> m_bloc;
    QPointer<WorkflowPermissionPanel::DocumentMirror> m_doc;
    QPointer<WorkflowPermissionPanel::FileMirror> m_currentFile;
    WorkflowPermissionStore* m_store;
    bool m_locked;
    Tab m_tab = Tab::inspector;
    BrandSegmentedControl* m_control = nullptr;
    QPointer<QWidget> m_content;
};

} // namespace ostrel
