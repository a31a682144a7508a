#pragma once

// The colours that step kinds and palette categories are tinted with. The model stays free of
// any drawing library: a tint is the name of a palette entry, and `tintColor` gives its sRGB
// value, which the UI turns into its own colour type.

#include <cstdint>

namespace ostrel {

enum class WorkflowTint {
    brandCyan,
    brandGreen,
    brandRed,
    blue,
    indigo,
    teal,
    mint,
    pink,
    yellow,
    purple,
};

// An opaque sRGB colour, one byte per channel.
struct RgbColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    friend constexpr bool operator==(RgbColor, RgbColor) = default;
};

// The design system's brand colours.
inline constexpr RgbColor brandCyanRgb{0x23, 0xB6, 0xE6};
inline constexpr RgbColor brandGreenRgb{0x02, 0xD3, 0x9A};
inline constexpr RgbColor brandRedRgb{0xD0, 0x02, 0x1B};

// The brand entries are exact; the named entries are the standard light-appearance values of
// the desktop palette of those names.
constexpr RgbColor tintColor(WorkflowTint tint) {
    switch (tint) {
    case WorkflowTint::brandCyan: return brandCyanRgb;
    case WorkflowTint::brandGreen: return brandGreenRgb;
    case WorkflowTint::brandRed: return brandRedRgb;
    case WorkflowTint::blue: return {0x00, 0x7A, 0xFF};
    case WorkflowTint::indigo: return {0x58, 0x56, 0xD6};
    case WorkflowTint::teal: return {0x30, 0xB0, 0xC7};
    case WorkflowTint::mint: return {0x00, 0xC7, 0xBE};
    case WorkflowTint::pink: return {0xFF, 0x2D, 0x55};
    case WorkflowTint::yellow: return {0xFF, 0xCC, 0x00};
    case WorkflowTint::purple: return {0xAF, 0x52, 0xDE};
    }
    return brandCyanRgb;
}

} // namespace ostrel
