#include "app/SectionScreens.h"

#include "app/AppContainer.h"
#include "app/AppUpdater.h"
#include "state/AppBloc.h"
#include "state/FavoritesStore.h"
#include "state/SettingsStore.h"
#include "ui/kit/BrandAppearance.h"
#include "ui/canvas/WorkflowCanvasSection.h"
#include "ui/inspector/GPSSection.h"
#include "ui/inspector/WorkflowInspectorView.h"
#include "ui/kit/ToastCenter.h"
#include "ui/kit/StatusViews.h"
#include "ui/main/AdvertisingView.h"
#include "ui/main/ScannerView.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/UpdateControls.h"
#include "ui/workspace/WorkflowWorkspaceView.h"

#include <QPointer>
#include <QSplitter>
#include <QVBoxLayout>

namespace ostrel {

namespace {

// The editor of one workspace tab until the editor frame exists: the active tab's canvas and, in
// the right pane, that tab's inspector, locked while the canvas is (a run in progress or the manual
// lock). The workspace window builds one per active tab.
class WorkflowSectionWithInspector final : public QSplitter {
public:
    WorkflowSectionWithInspector(WorkflowCanvasSection::Services services, LocationMapServices map, QWidget* parent)
        : QSplitter(Qt::Horizontal, parent), m_workspace(services.workspace), m_map(std::move(map)) {
        setWindowTitle(QStringLiteral("Workflow"));
        setChildrenCollapsible(false);
        m_canvas = new WorkflowCanvasSection(std::move(services), this);
        m_pane = new QWidget(this);
        auto* layout = new QVBoxLayout(m_pane);
        layout->setContentsMargins(0, 0, 0, 0);
        m_pane->setMinimumWidth(240);
        m_pane->setMaximumWidth(400);
        addWidget(m_canvas);
        addWidget(m_pane);
        setStretchFactor(0, 1);
        setStretchFactor(1, 0);
        setSizes({1000, 320});
        // Subscribed after the canvas section, so the section has shown the tab when this runs.
        QPointer<WorkflowSectionWithInspector> self(this);
        auto follow = [self](const auto&) {
            if (self) self->followShownTab();
        };
        m_bag.insert(m_workspace->activeTabId.asObservable().observeOnMain().subscribe(follow));
        m_bag.insert(m_workspace->openTabs.asObservable().observeOnMain().subscribe(follow));
        followShownTab();
    }

private:
    void followShownTab() {
        const WorkflowEditorTabPtr tab = m_canvas->shownTab();
        if (tab == m_tab.lock() && (tab || !m_inspector)) return;
        m_tabBag = rx::DisposeBag();
        delete m_inspector.data();
        m_tab = tab;
        if (!tab) return;
        WorkflowInspectorServices services;
        services.toasts = ToastCenter::shared();
        provideGPSServices(services, m_map);
        m_inspector = new WorkflowInspectorView(tab->bloc, nullptr, nullptr, std::move(services), m_pane);
        m_pane->layout()->addWidget(m_inspector);
        QPointer<WorkflowSectionWithInspector> self(this);
        if (WorkflowCanvasView* canvas = m_canvas->canvas())
            connect(canvas, &WorkflowCanvasView::manualLockChanged, m_inspector, [self] {
                if (self) self->updateLock();
            });
        m_tabBag.insert(tab->executor->state.asObservable().observeOnMain().subscribe([self](const auto&) {
            if (self) self->updateLock();
        }));
        updateLock();
        m_inspector->show();
    }

    void updateLock() {
        WorkflowCanvasView* canvas = m_canvas->canvas();
        if (m_inspector && canvas) m_inspector->setLocked(canvas->isLocked());
    }

    WorkflowWorkspacePtr m_workspace;
    LocationMapServices m_map;
    WorkflowCanvasSection* m_canvas = nullptr;
    QWidget* m_pane = nullptr;
    QPointer<WorkflowInspectorView> m_inspector;
    std::weak_ptr<WorkflowEditorTab> m_tab;
    rx::DisposeBag m_bag;
    rx::DisposeBag m_tabBag;
};

// The settings screen's view of the update controller.
class AppUpdaterControls final : public UpdateControls {
public:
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

private:
    QPointer<AppUpdater> m_updater;
};

} // namespace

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
        // The editor of the active tab: its canvas and inspector, until the editor frame hosts them.
        // The composition root outlives every screen.
        window.makeEditor = [&services](const WorkflowEditorTabPtr&, QWidget* parent) -> QWidget* {
            return new WorkflowSectionWithInspector(
                {services.workflowWorkspace, services.appBloc, services.workflowCatalog, services.simulator},
                {services.mapTiles, services.placeSearch, LocationService::shared(), AppContainer::mapAttribution},
                parent);
        };
        return new WorkflowWorkspaceView(std::move(window), parent);
    }
    case SidebarSection::settings: {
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
