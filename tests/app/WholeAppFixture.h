#pragma once

// The whole application window as a user meets it: the shell built from the composition root,
// the welcome already seen, the kit's animations running and the appearance applied for real but
// not following this machine's desktop. A test adjusts the container's options, then starts it;
// the tours start it at the smallest window in the scheme they walk.

#include "AppTestSupport.h"
#include "EventLoop.h"

#include "app/AppUpdater.h"
#include "app/OstrelMacApp.h"
#include "app/SectionScreens.h"
#include "state/SettingsStore.h"
#include "ui/kit/BrandPalette.h"
#include "ui/main/RootView.h"

#include <functional>

namespace ostrel::test {

class WholeAppFixture : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        BrandAnimation::setEnabled(true);
        QSettings().setValue(OstrelMacApp::introShownKey, true);
    }
    void TearDown() override {
        if (app) app->window()->hide();
        app.reset();
        processEvents();
        AppFixture::TearDown();
    }

    // Builds and shows the application over `container`, real time unless the test says otherwise.
    void start(AppContainer::Options container) {
        OstrelMacApp::Options o;
        o.container = std::move(container);
        o.appearance = makeFixedAppearance(&m_appearanceOwner);
        o.updater = &m_updater;
        app = std::make_unique<OstrelMacApp>(m_delegate, o);
        app->show();
    }
    AppContainer::Options realTimeOptions() {
        AppContainer::Options o = containerOptions();
        o.scheduler = rx::mainScheduler(); // real time, as the application runs
        return o;
    }
    // Builds and shows the application in real time at the smallest window it allows, in `scheme`,
    // with the simulator on, Bluetooth on and no failed connection tried again; `adjust` changes
    // the settings further before they apply. A fatal failure here stops the caller's SetUp only
    // when it is wrapped in ASSERT_NO_FATAL_FAILURE.
    void startAtSmallestWindow(ColorScheme scheme, const std::function<void(SettingsStore::State&)>& adjust = {}) {
        start(realTimeOptions());
        processEvents(); // the window first takes its screen's usable area, as at every start
        app->window()->resize(RootView::minimumWidth, RootView::minimumHeight);
        processEvents();
        ASSERT_EQ(app->window()->size(), QSize(RootView::minimumWidth, RootView::minimumHeight));
        AppContainer& c = app->container();
        SettingsStore::State s = c.settings->relay.value();
        s.retryFailedConnections = false;
        s.appearance = scheme == ColorScheme::dark ? AppAppearance::dark : AppAppearance::light;
        if (adjust) adjust(s);
        c.settings->replace(s);
        c.simulator->setEnabled(true);
        central->setBluetoothState(BluetoothState::on);
        processEvents();
    }

    RootView& root() const { return *app->rootView(); }
    // Clicks the sidebar's row of `section`, as a user goes there.
    void go(SidebarSection section) {
        for (SidebarNavRow* row : root().navRows())
            if (row->section() == section) QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
        processEvents();
        ASSERT_EQ(root().shownSection(), section);
    }

    std::unique_ptr<OstrelMacApp> app;

private:
    QObject m_appearanceOwner;
    AppUpdater m_updater{std::make_shared<rx::VirtualScheduler>()};
    OstrelAppDelegate m_delegate;
};

} // namespace ostrel::test
