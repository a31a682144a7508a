#include "app/SectionScreens.h"

#include "state/AppBloc.h"
#include "state/FavoritesStore.h"
#include "state/SettingsStore.h"
#include "ui/kit/BrandAppearance.h"
#include "ui/kit/StatusViews.h"
#include "ui/main/AdvertisingView.h"
#include "ui/main/ScannerView.h"

namespace ostrel {

QWidget* makeSectionScreen(SidebarSection section, AppBloc& appBloc, FavoritesStore& favorites,
                           SettingsStore& settings, int savedWorkflows, QWidget* parent) {
    switch (section) {
    case SidebarSection::home: {
        auto* scanner = new ScannerView(appBloc, favorites, parent);
        scanner->setWindowTitle(ScannerView::title);
        return scanner;
    }
    case SidebarSection::advertising: {
        auto* advertising = new AdvertisingView(appBloc, settings, parent);
        advertising->setWindowTitle(AdvertisingView::title);
        return advertising;
    }
    // The workspace window and the settings screen belong to their own subsystems; until they
    // are built, their sections say what will open there.
    case SidebarSection::workflow: {
        auto* placeholder = new EmptyStateView(
            symbolName(section), QStringLiteral("Workflows"),
            QStringLiteral("%1 saved workflows in your workspace. The workflow editor opens here.").arg(savedWorkflows),
            parent);
        placeholder->setWindowTitle(QStringLiteral("Workflows"));
        return placeholder;
    }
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
