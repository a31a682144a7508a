#pragma once

#include "ui/kit/BrandAnimation.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QPoint>
#include <QTest>
#include <QWidget>

namespace ostrel::test {

// Widget tests read end states: animations are off, so every change takes effect at once.
class KitTest : public ::testing::Test {
protected:
    void SetUp() override { BrandAnimation::setEnabled(false); }
    void TearDown() override { BrandAnimation::setEnabled(true); }

    // Shows `w` at `size` on the offscreen platform so that geometry and hit tests are real.
    static void showAt(QWidget& w, QSize size) {
        w.resize(size);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    }
};

inline QString rgbaText(const QColor& c) {
    return QStringLiteral("%1,%2,%3,%4").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

} // namespace ostrel::test
