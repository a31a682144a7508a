/*
 * Maps the window's sections to their raw text, title and symbol name through one switch each, and
 * finds a section again from its raw text.
 */
#include "ui/main/SidebarSection.h"

namespace ostrel {

QString toRaw(SidebarSection section) {
    switch (section) {
    case SidebarSection::home: return QStringLiteral("home");
    case SidebarSection::workflow: return QStringLiteral("workflow");
    case SidebarSection::advertising: return QStringLiteral("advertising");
    case SidebarSection::settings: return QStringLiteral("settings");
    }
    // Reached only by a value cast from outside the enumeration; the caller then gets a null
    // string.
    return {};
}

// Compares against toRaw for each listed section, so both directions share one spelling. A section
// left out of kSidebarSectionAllCases would not be found; "Home" or empty text gives nullopt.
std::optional<SidebarSection> sidebarSectionFromRaw(const QString& raw) {
    for (SidebarSection s : kSidebarSectionAllCases)
        if (toRaw(s) == raw) return s;
    return std::nullopt;
}

QString title(SidebarSection section) {
    switch (section) {
    case SidebarSection::home: return QStringLiteral("Home");
    case SidebarSection::workflow: return QStringLiteral("Workflow");
    case SidebarSection::advertising: return QStringLiteral("Advertising");
    case SidebarSection::settings: return QStringLiteral("Settings");
    }
    return {};
}

QString symbolName(SidebarSection section) {
    switch (section) {
    case SidebarSection::home: return QStringLiteral("dot.radiowaves.left.and.right");
    case SidebarSection::workflow: return QStringLiteral("rectangle.connected.to.line.below");
    case SidebarSection::advertising: return QStringLiteral("antenna.radiowaves.left.and.right");
    case SidebarSection::settings: return QStringLiteral("gearshape");
    }
    return {};
}

} // namespace ostrel
