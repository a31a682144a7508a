#pragma once

// How a keyboard focus ring reads: the least contrast, over the ring's four sides, between what a
// widget shows there with the ring and without it (a focus indicator changes the pixels it takes
// by at least 3:1).

#include "ui/kit/BrandPalette.h"

#include <QImage>
#include <QRect>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>

namespace ostrel::test {

// `ring` in the images' coordinates, which show the same widget at the same scale.
inline double ringContrast(const QImage& without, const QImage& with, const QRect& ring) {
    const qreal scale = with.devicePixelRatio();
    const QPoint centre = ring.center();
    const QPoint sides[] = {{ring.left() + 1, centre.y()}, {ring.right() - 1, centre.y()},
                            {centre.x(), ring.top() + 1}, {centre.x(), ring.bottom() - 1}};
    double least = 21;
    for (const QPoint& at : sides) {
        const QPoint pixel(int(at.x() * scale), int(at.y() * scale));
        if (!with.rect().contains(pixel)) return 0;
        least = std::min(least, contrastRatio(without.pixelColor(pixel), with.pixelColor(pixel)));
    }
    return least;
}

// A list that rings its focus for the keys only: no ring for the focus a click hands it, then a
// ring by at least 3:1 once Down moves the focus within it. `List` shows `showsFocusRing()` and
// `focusRingRect()`; `settle` runs the loop as the caller's fixture does.
template <typename List, typename Settle>
void expectRingedForTheKeysOnly(List* list, Settle settle) {
    list->window()->setAttribute(Qt::WA_KeyboardFocusChange, false);
    list->setFocus(Qt::MouseFocusReason);
    settle();
    EXPECT_FALSE(list->showsFocusRing()) << "a ring for a click";
    const QImage without = list->grab().toImage();
    QTest::keyClick(list, Qt::Key_Down);
    settle();
    ASSERT_TRUE(list->showsFocusRing());
    EXPECT_GE(ringContrast(without, list->grab().toImage(), list->focusRingRect()), 3.0);
}

} // namespace ostrel::test
