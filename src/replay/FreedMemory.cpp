#include "replay/FreedMemory.h"

#include <QCoreApplication>
#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ostrel {

void mapLargeBlocksOnTheirOwn() {
#if defined(__GLIBC__)
    static const bool set = [] { return mallopt(M_MMAP_THRESHOLD, 1024 * 1024) == 1; }();
    (void)set;
#endif
}

void returnFreedMemory() {
#if defined(__GLIBC__)
    // Trims the top of every arena and hands back the whole free pages inside them too.
    malloc_trim(0);
#endif
}

void returnFreedMemoryLater() {
    if (auto* app = QCoreApplication::instance()) QTimer::singleShot(0, app, [] { returnFreedMemory(); });
}

} // namespace ostrel
