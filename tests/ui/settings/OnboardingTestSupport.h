#pragma once

// Shared set-up of the first-run screen tests: animations off unless a test turns them on, the
// kit's resources and fonts, a short portrait movie, and a way to make a window the active one
// so that its window shortcuts answer keys.

#include "ui/kit/BrandAnimation.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/KitResources.h"
#include "EventLoop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWidget>

namespace ostrel::test {

class OnboardingTest : public ::testing::Test {
protected:
    void SetUp() override {
        initKitResources();
        registerBundledFonts();
        BrandAnimation::setEnabled(false);
    }
    void TearDown() override { BrandAnimation::setEnabled(true); }

    // A one-second H.264 movie of 180 × 240 in a QuickTime file.
    static QString shortMovie();
    static QString missingMovie();

    static void showActive(QWidget& window, QSize size) {
        window.resize(size);
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

// The intro movie as committed in the source tree.
QString committedIntroMovie();

// Whether every pixel of `image` is black.
inline bool allBlack(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xffffff) != 0) return false;
    return !image.isNull();
}

} // namespace ostrel::test
