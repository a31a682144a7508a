/*
 * Builds the shared row fonts and derives from them the heights of the two kinds of line.
 */
#include "ui/main/ActivityRowLook.h"

#include "ui/kit/BrandFonts.h"

#include <QFontMetrics>

#include <algorithm>

namespace ostrel {

ActivityRowLook::ActivityRowLook()
    : timeFont(systemFont(10, QFont::Normal, SystemFontDesign::monospaced)), nameFont(systemFont(11, QFont::Medium)),
      messageFont(systemFont(11)), bytesFont(systemFont(11, QFont::Normal, SystemFontDesign::monospaced)) {
    // The button side is a floor: fonts 14 high still give a line of 18.
    firstLineHeight =
        std::max({activityButtonSide, QFontMetrics(timeFont).height(), QFontMetrics(nameFont).height()});
    bytesLineHeight = std::max(activityButtonSide, QFontMetrics(bytesFont).height());
}

} // namespace ostrel
