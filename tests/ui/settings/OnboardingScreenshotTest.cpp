// The three welcome screens and the Bluetooth primer drawn whole at the size the window opens
// with. With OSTREL_SCREENSHOT_DIR set, each is also written there as a PNG for a look by eye
// (the movie itself plays in a surface of its own and shows only on a real display).

#include "OnboardingTestSupport.h"
#include "ScreenshotLook.h"

#include "ui/settings/BluetoothPermissionView.h"
#include "ui/settings/WelcomeView.h"

#include <QDir>

namespace ostrel::test {
namespace {

class OnboardingScreenshots : public OnboardingTest {
protected:
    void shoot(QWidget& widget, const QString& name) {
        processEvents();
        const QImage image = widget.grab().toImage();
        ASSERT_FALSE(image.isNull());
        keepScreenshot(image, name);
    }
    // The brand gradient runs from cyan at the leading edge to green at the trailing edge.
    static void expectGradient(const QImage& image, int left, int right, int y) {
        const QColor lead = image.pixelColor(left, y);
        const QColor trail = image.pixelColor(right, y);
        EXPECT_GT(lead.blue(), trail.blue());
        EXPECT_GT(trail.green(), lead.green());
    }
};

TEST_F(OnboardingScreenshots, WelcomeScreensAndPrimer) {
    WelcomeView welcome([] {}, WelcomeView::introVideoPath());
    showActive(welcome, {1180, 720});
    for (int i = 1; i <= 3; ++i) {
        const QImage image = welcome.grab().toImage();
        const int pane = welcome.videoPane()->width();
        EXPECT_EQ(image.pixelColor(pane / 2, 4).name(), "#000000");
        expectGradient(image, pane + 2, image.width() - 3, image.height() / 2);
        shoot(welcome, QStringLiteral("welcome-%1").arg(i));
        welcome.next();
    }

    BluetoothPermissionView primer([] {}, [] {},
                                   {{"dot.radiowaves.left.and.right", "Scan for nearby Bluetooth Low Energy devices"},
                                    {"link", "Connect and read, write, and subscribe to characteristics"},
                                    {"lock.shield", "Used only while the app is open — nothing leaves your computer"}});
    showActive(primer, {1180, 720});
    const QImage image = primer.grab().toImage();
    expectGradient(image, 2, image.width() - 3, 4);
    shoot(primer, "bluetooth-primer");
}

} // namespace
} // namespace ostrel::test
