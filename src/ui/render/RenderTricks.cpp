/*
 * Turns an environment variable into a table of switches on the first call; later calls only index
 * it.
 */
#include "ui/render/RenderTricks.h"

#include <QByteArrayList>
#include <QtGlobal>

#include <array>
#include <iterator>

namespace ostrel {

bool renderTrickOn(RenderTrick trick) {
    static const std::array<bool, 10> on = [] {
        const QByteArrayList off = qgetenv("OSTREL_RENDER_OFF").split(',');
        // In RenderTrick's order, since the enum value is the index; the assert below checks the
        // count, not the order.
        const char* const names[] = {"keptLooks",  "canvasPictures", "viewPicture",   "poolPaint",          "paintBands",
                                     "minimapPicture", "shownFirst", "bandsToWindow", "repaintBeforeSlice", "retryWashes"};
        std::array<bool, 10> result{};
        static_assert(std::size(names) == result.size());
        // Names match exactly, untrimmed: "poolPaint, paintBands" clears index 3 but leaves 4 on.
        for (std::size_t i = 0; i < result.size(); ++i) result[i] = !off.contains(QByteArray(names[i]));
        return result;
    }();
    return on[std::size_t(trick)];
}

} // namespace ostrel
