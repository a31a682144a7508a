#include "app/WindowPlacement.h"

#include "storage/SettingsFile.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QVariantMap>

namespace ostrel::test {
namespace {

// A window, frame and all, lies inside the screen's available area: on a 1440x900 screen with a
// 30-pixel panel on top, a window's frame is 4 pixels round and a 28-pixel title bar above.
TEST(WindowPlacement, AWindowIsFittedInsideTheAvailableAreaFrameAndAll) {
    const QRect available(0, 30, 1440, 870);
    const QMargins frame(4, 28, 4, 4);
    const QSize minimum(900, 480);
    const struct {
        const char* what;
        QRect wanted, fitted;
    } cases[] = {
        {"inside already", QRect(100, 100, 1000, 600), QRect(100, 100, 1000, 600)},
        // What the window got before: the whole area as its own, its frame past three edges.
        {"the whole area as its own", QRect(0, 30, 1440, 870), QRect(4, 58, 1432, 838)},
        {"past the right and bottom", QRect(900, 700, 1000, 600), QRect(436, 296, 1000, 600)},
        {"above the panel", QRect(-50, 0, 1000, 600), QRect(4, 58, 1000, 600)},
        {"on a screen no longer there", QRect(3000, 1200, 1000, 600), QRect(436, 296, 1000, 600)},
        {"smaller than its minimum", QRect(100, 100, 300, 200), QRect(100, 100, 900, 480)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowPlacement::fitInside(c.wanted, available, frame, minimum), c.fitted) << c.what;
    // A minimum larger than the area: the top left corner, with the title bar, stays in sight.
    EXPECT_EQ(WindowPlacement::fitInside(QRect(200, 200, 1000, 600), QRect(0, 0, 1000, 600), frame, QSize(1200, 720)),
              QRect(4, 28, 1200, 720));
}

TEST(WindowPlacement, APlacementComesBackAndADamagedOneIsPassedOver) {
    QSettings().clear();
    EXPECT_FALSE(WindowPlacement::load());
    const WindowPlacement left{QRect(120, 80, 1000, 640), true};
    left.store();
    EXPECT_EQ(WindowPlacement::load(), left);
    for (const QVariant& damaged :
         {QVariant(QStringLiteral("1000x640")), QVariant(QVariantMap{{"x", 1}, {"y", 2}, {"width", 0}, {"height", 5}}),
          QVariant(QVariantMap{{"x", "left"}, {"y", 2}, {"width", 800}, {"height", 500}}),
          QVariant(QVariantMap{{"x", 1e300}, {"y", 2}, {"width", 800}, {"height", 500}})}) {
        ASSERT_FALSE(storeSetting(WindowPlacement::settingKey, damaged));
        EXPECT_FALSE(WindowPlacement::load()) << damaged.toString().toStdString();
    }
    QSettings().clear();
}

} // namespace
} // namespace ostrel::test
