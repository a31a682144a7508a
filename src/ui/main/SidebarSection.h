#pragma once

// The main window's sections, in declaration order. A section is known by its raw text.

#include <QString>

#include <array>
#include <optional>

namespace ostrel {

enum class SidebarSection { home, workflow, advertising, settings };

inline constexpr std::array<SidebarSection, 4> kSidebarSectionAllCases = {
    SidebarSection::home, SidebarSection::workflow, SidebarSection::advertising, SidebarSection::settings};

QString toRaw(SidebarSection section);
// Exact, case-sensitive match of the whole raw text.
std::optional<SidebarSection> sidebarSectionFromRaw(const QString& raw);
// Shown as it stands, never translated.
QString title(SidebarSection section);
QString symbolName(SidebarSection section);

} // namespace ostrel
