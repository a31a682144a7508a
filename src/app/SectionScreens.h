#pragma once

// The detail screens of the main window's sections, and the window's appearance controller.

#include "ui/main/SidebarSection.h"

class QObject;
class QWidget;

namespace ostrel {

class AppContainer;
class AppUpdater;
class BrandAppearance;

// The section's screen over the composition root's services and the update controller.
QWidget* makeSectionScreen(SidebarSection section, AppContainer& services, AppUpdater& updater, QWidget* parent);
// Follows the desktop's colour-scheme preference until a setting forces one.
BrandAppearance* makeDesktopAppearance(QObject* parent);
// Ignores the desktop: only a setting changes its scheme.
BrandAppearance* makeFixedAppearance(QObject* parent);

} // namespace ostrel
