/*
 * Builds the widget for a chosen sidebar section over the application's services, and makes the
 * two kinds of appearance controller. The workflow section is the involved one: its workspace
 * receives a factory that builds a tab's editor on demand, from that tab's own objects plus the
 * shared services. The settings section reaches the updater through a small adapter that the
 * settings screen owns. Services are dereferenced or captured by reference, so the container has
 * to be filled before a screen is made and has to outlive it.
 */
#include "app/SectionScreens.h"

#include "app/AppContainer.h"
#include "app/AppUpdater.h"
#include "state/AppBloc.h"
#include "state/FavoritesStore.h"
#include "state/SettingsStore.h"
#include "ui/editor/WorkflowView.h"
#include "ui/editor/permissions/WorkflowRunChecksInFrame.h"
#include "ui/editor/run/RunMonitorSlots.h"
#include "ui/inspector/GPSSection.h"
#include "ui/kit/BrandAppearance.h"
#include "ui/kit/ToastCenter.h"
#include "ui/kit/StatusViews.h"
#include "ui/main/AdvertisingView.h"
#include "ui/main/ScannerView.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/UpdateControls.h"
#include "ui/workspace/WorkflowWorkspaceView.h"

#include <QPointer>

namespace ostrel {

namespace {

// The settings screen's view of the update controller.
class AppUpdaterControls final : public UpdateControls {
public:
    // Passes the updater's signal on as its own, so a listener needs to know only
    // `UpdateControls`. Qt drops the connection when either side is destroyed.
    explicit AppUpdaterControls(AppUpdater& updater) : m_updater(&updater) {
        connect(&updater, &AppUpdater::autoCheckEnabledChanged, this, &UpdateControls::autoCheckEnabledChanged);
    }
    bool autoCheckEnabled() const override { return m_updater && m_updater->autoCheckEnabled(); }
    void setAutoCheckEnabled(bool enabled) override {
        if (m_updater) m_updater->setAutoCheckEnabled(enabled);
    }
    void checkForUpdates() override {
        if (m_updater) m_updater->checkForUpdates();
    }
    bool hasFeed() const override { return !AppUpdater::feedURL().isEmpty(); }

private:
    // Turns null when the updater is destroyed. Automatic checks then read as off, and the two
    // actions do nothing.
    QPointer<AppUpdater> m_updater;
};

} // namespace

// Null for a value outside the four cases, so a new section needs its own case here.
QWidget* makeSectionScreen(SidebarSection section, AppContainer& services, AppUpdater& updater, QWidget* parent) {
    switch (section) {
    case SidebarSection::home: {
        auto* scanner = new ScannerView(*services.appBloc, *services.favorites, parent);
        scanner->setWindowTitle(ScannerView::title);
        return scanner;
    }
    case SidebarSection::advertising: {
        auto* advertising = new AdvertisingView(*services.appBloc, *services.settings, parent);
        advertising->setWindowTitle(AdvertisingView::title);
        return advertising;
    }
    case SidebarSection::workflow: {
        WorkflowWorkspaceView::Services window;
        window.workspace = services.workflowWorkspace;
        window.favorites = services.favorites;
        window.googleAuth = services.googleAuth;
        window.cloudSync = services.cloudSync;
        // The editor frame of the active tab. The composition root outlives every screen.
        window.makeEditor = [&services](const WorkflowEditorTabPtr& tab, QWidget* parent) -> QWidget* {
            // The bloc, executor and view memory come from the tab, so they differ from tab to
            // tab; the other services are the same for all editors.
            WorkflowViewServices frame;
            frame.bloc = tab->bloc;
            frame.executor = tab->executor;
            frame.appBloc = services.appBloc;
            frame.catalog = services.workflowCatalog;
            frame.workspace = services.workflowWorkspace;
            frame.simulator = services.simulator;
            frame.viewMemory = tab->viewMemory;
            WorkflowViewSlots parts;
            addRunMonitor(parts);
            // The GPS step editor's location service, map picker and location primer.
            parts.inspectorServices = [&services](WorkflowInspectorServices& inspector) {
                provideGPSServices(inspector, {services.mapTiles, services.placeSearch, LocationService::shared(),
                                               AppContainer::mapAttribution});
            };
            // The pre-run checks: the right pane's permission tab, and Run through the checks.
            parts.rightPaneTabs = WorkflowRunChecksInFrame::rightPaneTabs();
            // `parts` is moved away here, so its slots have to be filled above. Attaching the
            // checks needs the finished view and therefore comes after.
            auto* view = new WorkflowView(std::move(frame), std::move(parts), nullptr, parent);
            WorkflowRunChecksInFrame::attach(*view);
            return view;
        };
        return new WorkflowWorkspaceView(std::move(window), parent);
    }
    case SidebarSection::settings: {
        // The account section shows the stored session, not a signed-out moment before it is read.
        services.account->awaitStoredSession();
        // Made without a parent, because the screen's constructor already needs it by reference.
        // As a child it is deleted by the widget base class, after the screen's own destructor has
        // run.
        auto* controls = new AppUpdaterControls(updater);
        auto* screen = new SettingsView(*services.settings, *services.account, *controls, parent);
        controls->setParent(screen); // as long as the screen that uses it
        return screen;
    }
    }
    return nullptr;
}

BrandAppearance* makeDesktopAppearance(QObject* parent) { return new BrandAppearance(parent); }

BrandAppearance* makeFixedAppearance(QObject* parent) { return new BrandAppearance(parent, false); }

} // namespace ostrel
