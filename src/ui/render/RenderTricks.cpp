#include "ui/render/RenderTricks.h"

#include <QByteArrayList>
#include <QtGlobal>

#include <array>

namespace ostrel {

bool renderTrickOn(RenderTrick trick) {
    static const std::array<bool, 6> on = [] {
        const QByteArrayList off = qgetenv("OSTREL_RENDER_OFF").split(',');
        const char* const names[] = {"keptLooks", "canvasPictures", "viewPicture",
                                     "poolPaint", "paintBands",     "scrollBarPictures"};
        std::array<bool, 6> result{};
        for (std::size_t i = 0; i < result.size(); ++i) result[i] = !off.contains(QByteArray(names[i]));
        return result;
    }();
    return on[std::size_t(trick)];
}

} // namespace ostrel
