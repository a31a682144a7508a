#pragma once

#include "ui/kit/BrandAnimation.h"

#include "EventLoop.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QPoint>
#include <QTest>
#include <QWidget>

namespace ostrel::test {

// Widget tests run with animations on, as users have them: where a change animates, the test
// waits for the state it settles in.
class KitTest : public ::testing::Test {
protected:
    void SetUp() override { BrandAnimation::setEnabled(true); }

    // Runs the event loop until `condition` holds (false after a generous guard).
    static bool settles(const std::function<bool()>& condition) { return test::waitUntil(condition); }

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
