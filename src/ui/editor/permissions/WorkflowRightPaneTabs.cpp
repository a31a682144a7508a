/*
 * Switches the side pane between a "Nothing selected" placeholder and the permission panel. One
 * content widget exists at a time; setTab destroys the old one and builds the next, so the bloc,
 * mirrors, store and lock state are kept here to construct a panel whenever it is needed.
 */
#include "ui/editor/permissions/WorkflowRightPaneTabs.h"

#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/BrandSegmentedControl.h"
#include "ui/kit/StatusViews.h"
#include "ui/main/ScreenWidgets.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace ostrel {

WorkflowRightPaneTabs::WorkflowRightPaneTabs(std::shared_ptr<WorkflowBloc> bloc,
                                             WorkflowPermissionPanel::DocumentMirror& doc,
                                             WorkflowPermissionPanel::FileMirror& currentFile, bool locked,
                                             WorkflowPermissionStore* store, QWidget* parent)
    : QWidget(parent), m_bloc(std::move(bloc)), m_doc(&doc), m_currentFile(&currentFile), m_store(store),
      m_locked(locked) {
    setObjectName(QStringLiteral("rightPaneTabs"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(12, 10, 12, 10);
    m_control = new BrandSegmentedControl({{int(Tab::inspector), QStringLiteral("Inspector")},
                                           {int(Tab::permission), QStringLiteral("Permissions")}},
                                          int(Tab::inspector), BrandButtonSize::small, this);
    m_control->setAccessibleName(QStringLiteral("Side panel"));
    connect(m_control, &BrandSegmentedControl::selectionChanged, this,
            [this](const QVariant& value) { setTab(Tab(value.toInt())); });
    bar->addWidget(m_control);
    column->addLayout(bar);
    column->addWidget(makeDivider(Qt::Horizontal, this));
    m_tab = Tab::permission; // so that the first setTab builds the content
    // Runs after the bar and the divider are in the column, so the content lands below them.
    setTab(Tab::inspector);
}

void WorkflowRightPaneTabs::setTab(Tab tab) {
    if (tab == m_tab && m_content) return;
    // Set before the control is touched: if that raises selectionChanged, the nested call finds
    // this tab current with the old content still in place and returns.
    m_tab = tab;
    if (m_control->selection().toInt() != int(tab)) m_control->setSelection(int(tab));
    // Immediate deletion also takes the widget out of the layout and resets the guarded pointer;
    // on the first call it is null and this does nothing.
    delete m_content.data();
    // The panel takes both mirrors by reference, so if either is gone the placeholder is shown
    // instead, even for the permission tab.
    if (tab == Tab::inspector || !m_doc || !m_currentFile) {
        m_content = new EmptyStateView(QStringLiteral("slider.horizontal.3"), QStringLiteral("Nothing selected"),
                                       QStringLiteral("Pick a node on the canvas to edit its configuration, or drag "
                                                      "from the palette to add one."),
                                       this);
    } else {
        m_content = new WorkflowPermissionPanel(m_bloc, *m_doc, *m_currentFile, m_locked, m_store, this);
    }
    // The cast holds because the constructor installs a QVBoxLayout. The stretch of 1 gives the
    // content the remaining height.
    static_cast<QVBoxLayout*>(layout())->addWidget(m_content, 1);
}

// Remembered even with no panel open, since setTab passes it to the next one.
void WorkflowRightPaneTabs::setLocked(bool locked) {
    m_locked = locked;
    if (auto* panel = permissionPanel()) panel->setLocked(locked);
}

void WorkflowRightPaneTabs::paintEvent(QPaintEvent*) {
    // The control background at half strength, as the inspector beside it paints it.
    QPainter p(this);
    fillRectInBands(p, rect(), withOpacity(palette().color(QPalette::Window), 0.5));
}

} // namespace ostrel
