// The screens the main window's sections show, as the application builds them over its
// composition root: the settings screen works on the root's settings and account stores and on
// the update controller's own setting; the workflow screen edits each tab in an editor frame
// whose inspector has the GPS step's location service, map picker and primer.

#include "AppTestSupport.h"
#include "EventLoop.h"

#include "app/AppUpdater.h"
#include "app/SectionScreens.h"
#include "ui/editor/WorkflowView.h"
#include "ui/inspector/WorkflowInspectorView.h"
#include "ui/kit/BrandCheckbox.h"
#include "ui/main/RootView.h"
#include "ui/settings/AccountSettingsSection.h"
#include "ui/settings/AppearancePicker.h"
#include "ui/settings/SettingsView.h"
#include "ui/workspace/WorkflowWorkspaceView.h"
#include "workflow/executor/LocationService.h"
#include "workspace/WorkflowWorkspace.h"

#include <QTest>

namespace ostrel::test {
namespace {

class SectionScreensTest : public AppFixture {};

TEST_F(SectionScreensTest, TheSettingsScreenEditsTheRootsSettingsAndTheUpdatersOwnSetting) {
    AppContainer c(containerOptions());
    AppUpdater updater(scheduler);
    updater.setAutoCheckEnabled(false);

    std::unique_ptr<QWidget> screen(makeSectionScreen(SidebarSection::settings, c, updater, nullptr));
    auto* settings = qobject_cast<SettingsView*>(screen.get());
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(settings->property(RootView::subtitleProperty).toString(),
              QStringLiteral("Connection behavior and app information"));
    settings->resize(1200, 900);
    settings->show();

    EXPECT_FALSE(settings->autoCheckBox()->isChecked());
    QTest::mouseClick(settings->autoCheckBox(), Qt::LeftButton);
    EXPECT_TRUE(updater.autoCheckEnabled());
    updater.setAutoCheckEnabled(false);
    EXPECT_FALSE(settings->autoCheckBox()->isChecked());

    QTest::mouseClick(settings->appearancePicker()->tiles()[2], Qt::LeftButton);
    EXPECT_EQ(c.settings->relay.value().appearance, AppAppearance::dark);
    EXPECT_EQ(SettingsStore::loadSettings()->appearance, AppAppearance::dark);

    EXPECT_FALSE(settings->accountSection()->showsSignedInCard());

    // The screen goes; the controller carries on without it.
    screen.reset();
    updater.setAutoCheckEnabled(true);
    EXPECT_TRUE(updater.autoCheckEnabled());
}

TEST_F(SectionScreensTest, TheWorkflowScreenEditsEachTabInAFrameWhoseInspectorHasTheMapAndPrimer) {
    AppContainer c(containerOptions());
    AppUpdater updater(scheduler);
    updater.setAutoCheckEnabled(false);
    std::unique_ptr<QWidget> screen(makeSectionScreen(SidebarSection::workflow, c, updater, nullptr));
    auto* window = qobject_cast<WorkflowWorkspaceView*>(screen.get());
    ASSERT_NE(window, nullptr);
    window->resize(1440, 900);
    window->show();

    const WorkflowEditorTabPtr tab = c.workflowWorkspace->newTab();
    WorkflowNode gps;
    gps.id = QUuid::createUuid();
    gps.config = WorkflowStepConfig(WorkflowStepKind::gps);
    tab->bloc->load(WorkflowDocument{{gps}, {}, {}});
    tab->bloc->selectNode(gps.id);
    processEvents();
    auto* frame = qobject_cast<WorkflowView*>(window->editor());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->model().services().bloc, tab->bloc);
    ASSERT_NE(frame->inspector(), nullptr);
    const WorkflowInspectorServices& services = frame->inspector()->services();
    EXPECT_EQ(services.location, LocationService::shared());
    EXPECT_TRUE(services.makeMapPicker);
    EXPECT_TRUE(services.makeLocationPrimer);
    EXPECT_TRUE(services.ensureSavedURL);

    // Another tab gets a frame of its own.
    const WorkflowEditorTabPtr second = c.workflowWorkspace->newTab();
    processEvents();
    frame = qobject_cast<WorkflowView*>(window->editor());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->model().services().bloc, second->bloc);
}

} // namespace
} // namespace ostrel::test
