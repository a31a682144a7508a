#include "app/SectionScreens.h"

#include "app/AppContainer.h"
#include "state/AppBloc.h"
#include "state/FavoritesStore.h"
#include "state/SettingsStore.h"
#include "ui/kit/BrandAppearance.h"
#include "ui/canvas/WorkflowCanvasSection.h"
#include "ui/kit/StatusViews.h"
#include "ui/main/AdvertisingView.h"
#include "ui/main/ScannerView.h"

namespace ostrel {

QWidget* makeSectionScreen(SidebarSection section, AppContainer& services, QWidget* parent) {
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
    // The active tab's canvas, until the editor frame hosts it.
    case SidebarSection::workflow:
        return new WorkflowCanvasSection(
            {services.workflowWorkspace, services.appBloc, services.workflowCatalog, services.simulator}, parent);
    // The settings screen belongs to its own subsystem; until it is built, its section says what
    // will open there.
    case SidebarSection::settings: {
        auto* placeholder = new EmptyStateView(symbolName(section), QStringLiteral("Settings"),
                                               QStringLiteral("Settings and your account open here."), parent);
        placeholder->setWindowTitle(QStringLiteral("Settings"));
        return placeholder;
    }
    }
    return nullptr;
}

BrandAppearance* makeDesktopAppearance(QObject* parent) { return new BrandAppearance(parent); }

BrandAppearance* makeFixedAppearance(QObject* parent) { return new BrandAppearance(parent, false); }

} // namespace ostrel
