#pragma once

// The whole application window as a user meets it: the shell built from the composition root,
// the welcome already seen, the kit's animations running and the appearance applied for real but
// not following this machine's desktop. A test adjusts the container's options, then starts it.

#include "AppTestSupport.h"
#include "EventLoop.h"

#include "app/AppUpdater.h"
#include "app/OstrelMacApp.h"
#include "app/SectionScreens.h"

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

    std::unique_ptr<OstrelMacApp> app;

private:
    QObject m_appearanceOwner;
    AppUpdater m_updater{std::make_shared<rx::VirtualScheduler>()};
    OstrelAppDelegate m_delegate;
};

} // namespace ostrel::test
