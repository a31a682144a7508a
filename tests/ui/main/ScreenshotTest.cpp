// Structure checks over full screens against the simulator: the scanner with an open session,
// the GATT browser after a read, a write and a subscription, and the advertising screen. With
// OSTREL_SCREENSHOT_DIR set, each screen is also written there as a PNG for a look by eye.

#include "PacedFrames.h"
#include "ScreenFixture.h"

#include "ui/kit/BrandFonts.h"
#include "ui/kit/PillButton.h"
#include "ui/kit/ToastOverlay.h"
#include "ui/main/ActivityPanel.h"
#include "ui/main/AdvertisingView.h"
#include "ui/main/CharacteristicViews.h"
#include "ui/main/DeviceList.h"
#include "ui/main/DeviceManageView.h"
#include "ui/main/RSSIChartView.h"
#include "ui/main/ScannerView.h"
#include "ui/main/SessionArea.h"

#include <QDir>
#include <QLineEdit>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// A test drives the fixture's services and widgets into a state, then hands the widget to shoot,
// which settles pending events, grabs it and expects an image. Writing the PNG depends on the
// environment variable, so an ordinary run still lays out and paints each screen but leaves no
// files behind.
class UiMainScreenshots : public ScreenFixture {
protected:
    void SetUp() override {
        // The base set-up creates appBloc and favorites, which the views need. The font is set
        // here, before a test builds its widgets, so they are laid out with it from the start.
        ScreenFixture::SetUp();
        registerBundledFonts();
        QApplication::setFont(barlow(13));
    }
    void shoot(QWidget& widget, const QString& name) {
        processEvents();
        // Widgets replaced on the way (tab labels, old contents) go as the real event loop would.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Deleting widgets can post more events, such as layout requests, and these must be
        // handled before the grab.
        processEvents();
        const QPixmap image = widget.grab();
        EXPECT_FALSE(image.isNull());
        const QString dir = qEnvironmentVariable("OSTREL_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
        }
    }
};

TEST_F(UiMainScreenshots, ScannerSessionAndAdvertising) {
    ScannerView scanner(*appBloc, *favorites);
    ToastOverlay overlay(ToastCenter::shared(), &scanner);
    scanner.resize(1280, 860);
    scanner.show();
    // The fixture switched this off. With it on, the list holds the simulated device plus the
    // three detected below, hence the four expected.
    ASSERT_TRUE(simulator->setAdvertising(simMac, true).hasValue());
    startScanning();
    detect("C4:11:22:33:44:55", "Polar H10", -58, true, {"180D"});
    detect("D0:11:22:33:44:66", "", -93, false);
    detect("E8:11:22:33:44:77", "Galaxy Buds", -75, true);
    scheduler->advanceBy(std::chrono::seconds(1));
    favorites->toggleDevice("E8:11:22:33:44:77");
    processFrame(scanner.pacer());
    ASSERT_EQ(scanner.deviceList()->macs().size(), 4);
    shoot(scanner, "scanner");
    scanner.setShowFilters(true);
    shoot(scanner, "scanner-filters");
    scanner.setShowFilters(false);

    openSimulatedSession();
    auto* browser = qobject_cast<DeviceManageView*>(scanner.sessionArea()->content());
    ASSERT_NE(browser, nullptr);
    // The comma operator puts both calls in the loop body: each of the 30 polls is followed by
    // event processing, so the chart gathers a history without real waiting.
    for (int i = 0; i < 30; ++i) browser->chart()->poller()->poll(), processEvents();
    CharacteristicRow* uart = browser->characteristicRows().first();
    QTest::mouseClick(uart, Qt::LeftButton, {}, QPoint(8, 8));
    processEvents();
    QTest::keyClicks(browser->editor()->writeField(), "DE AD BE EF");
    browser->editor()->writeButton()->click();
    // Rows are picked by position, first and third, so this depends on the order of the
    // simulator's characteristics.
    CharacteristicRow* battery = browser->characteristicRows().at(2);
    QTest::mouseClick(battery, Qt::LeftButton, {}, QPoint(8, 8));
    processEvents();
    browser->editor()->readButton()->click();
    browser->editor()->notifyButton()->click();
    processEvents();
    scheduler->advanceBy(std::chrono::seconds(3));
    ASSERT_TRUE(waitUntil([&] { return browser->activityPanel()->rows().size() >= 6; }));
    shoot(scanner, "session");

    AdvertisingView advertising(*appBloc, *settings);
    advertising.resize(1000, 700);
    advertising.show();
    // The first text is a 16-bit UUID in hex and the second is no UUID at all, so the picture
    // shows the screen after one of each.
    advertising.uuidField()->setText("180D");
    advertising.addService();
    advertising.uuidField()->setText("not-a-uuid");
    advertising.addService();
    processEvents();
    shoot(advertising, "advertising");
}

} // namespace
