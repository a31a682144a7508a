#pragma once

namespace ostrel {

// Makes the kit's compiled-in resources (fonts, symbols) reachable; safe to call any number of
// times. Needed because the kit is a static library whose resource data the linker would drop.
void initKitResources();

} // namespace ostrel
