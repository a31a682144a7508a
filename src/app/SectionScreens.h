#pragma once

// The detail screens of the main window's sections, and the window's appearance controller.

#include "ui/main/SidebarSection.h"

class QObject;
class QWidget;

namespace ostrel {

class AppBloc;
class BrandAppearance;
class FavoritesStore;
class SettingsStore;

// `savedWorkflows`: how many workflows the workspace lists, for the workflow section.
QWidget* makeSectionScreen(SidebarSection section, AppBloc& appBloc, FavoritesStore& favorites,
                           SettingsStore& settings, int savedWorkflows, QWidget* parent);
// Follows the desktop's colour-scheme preference until a setting forces one.
BrandAppearance* makeDesktopAppearance(QObject* parent);
// Ignores the desktop: only a setting changes its scheme.
BrandAppearance* makeFixedAppearance(QObject* parent);

} // namespace ostrel
