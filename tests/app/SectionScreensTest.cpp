// The screens the main window's sections show, as the application builds them over its
// composition root: the settings screen works on the root's settings and account stores and on
// the update controller's own setting.

#include "AppTestSupport.h"

#include "app/AppUpdater.h"
#include "app/SectionScreens.h"
#include "ui/kit/BrandCheckbox.h"
#include "ui/main/RootView.h"
#include "ui/settings/AccountSettingsSection.h"
#include "ui/settings/AppearancePicker.h"
#include "ui/settings/SettingsView.h"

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

} // namespace
} // namespace ostrel::test
