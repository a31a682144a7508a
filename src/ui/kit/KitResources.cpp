#include "ui/kit/KitResources.h"

#include <QtGlobal>

#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initUiKitResourceData() { Q_INIT_RESOURCE(ui_kit); }

namespace ostrel {

void initKitResources() {
    static std::once_flag once;
    std::call_once(once, [] { initUiKitResourceData(); });
}

} // namespace ostrel
