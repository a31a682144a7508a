// The scanner screen over AppBloc: list order, status line, filters and their restart rules, the
// coalesced list refresh and clicks that open sessions.

#include "FocusRingLook.h"
#include "LayoutFaults.h"
#include "PacedFrames.h"
#include "ReadableText.h"
#include "ScreenFixture.h"
#include "ScreenshotLook.h"

#include "ui/kit/BrandPalette.h"
#include "ui/kit/StatusViews.h"
#include "ui/kit/SymbolImage.h"
#include "ui/kit/BrandCheckbox.h"
#include "ui/kit/BrandChipButton.h"
#include "ui/kit/BrandFieldStyle.h"
#include "ui/kit/BrandSlider.h"
#include "ui/kit/ChromeTabBar.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/main/DeviceList.h"
#include "ui/main/DeviceRow.h"
#include "ui/main/FilterPanel.h"
#include "ui/main/ScannerView.h"
#include "ui/main/SessionArea.h"
#include "ui/main/StatusDot.h"
#include "ui/render/RenderCache.h"

#include <QAccessible>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QElapsedTimer>
#include <QtMath>

#include <functional>

using namespace ostrel;
using namespace ostrel::test;

namespace {

class UiMainScanner : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        view = std::make_unique<ScannerView>(*appBloc, *favorites);
        view->resize(1200, 800);
        view->show();
        processEvents();
    }
    void TearDown() override {
        view.reset();
        ScreenFixture::TearDown();
    }
    QStringList listed() const { return view->deviceList()->macs(); }
    // The list takes the devices at the pace of frames: what was detected shows at the next one.
    void nextFrame() { processFrame(view->pacer()); }
    int restarts() const { return int(real->callsOf("startScan").size()); }

    std::unique_ptr<ScannerView> view;
};

TEST_F(UiMainScanner, FavouritesComeFirstInDetectionOrder) {
    startScanning();
    detect("AA:00:00:00:00:0A", "A");
    detect("AA:00:00:00:00:0B", "B");
    detect("AA:00:00:00:00:0C", "C");
    favorites->toggleDevice("AA:00:00:00:00:0C");
    nextFrame();
    EXPECT_EQ(listed(), QStringList({"AA:00:00:00:00:0C", "AA:00:00:00:00:0A", "AA:00:00:00:00:0B"}));
    favorites->toggleDevice("AA:00:00:00:00:0A");
    processEvents();
    EXPECT_EQ(listed(), QStringList({"AA:00:00:00:00:0A", "AA:00:00:00:00:0C", "AA:00:00:00:00:0B"}));
    EXPECT_EQ(view->resultsText(), "3 results");
    EXPECT_TRUE(view->deviceList()->rowFor("AA:00:00:00:00:0A")->banner()->isVisible());
}

TEST_F(UiMainScanner, LostAdapterAndEndedScanSayWhy) {
    startScanning();
    detect("AA:00:00:00:00:0A", "A");
    detect("AA:00:00:00:00:0B", "B");
    nextFrame();
    ASSERT_TRUE(view->resultsShown());

    // The adapter this run had goes away: it is missing, not unsupported, and what it heard is
    // not counted any more.
    real->setBluetoothState(BluetoothState::notAvailable);
    processEvents();
    EXPECT_EQ(view->statusText(), "No Bluetooth adapter found");
    EXPECT_EQ(view->statusColor(), brandDanger());
    ASSERT_NE(view->emptyState(), nullptr);
    EXPECT_EQ(view->emptyState()->titleLabel()->text(), "No Bluetooth adapter found");
    EXPECT_FALSE(view->resultsShown());

    // Back, the next scan ends by itself with the stack's reason, which the status line gives.
    startScanning();
    processEvents();
    EXPECT_TRUE(view->resultsShown());
    real->publish(BLEDeviceEvent::scanStopped(QStringLiteral("Discovery refused")));
    processEvents();
    EXPECT_EQ(view->statusText(), "Discovery refused");
    EXPECT_EQ(view->statusColor(), brandDanger());
    startScanning();
    processEvents();
    EXPECT_EQ(view->statusText(), "Scanning…");
}

TEST_F(UiMainScanner, StatusLineAndPanelFollowBluetoothState) {
    struct Case {
        BluetoothState bt;
        bool scan;
        QString text;
        QColor color;
        QString panel;
        bool startEnabled;
    };
    const Case cases[] = {
        {BluetoothState::off, false, "Bluetooth is off", brandDanger(), "Bluetooth is off", false},
        // No adapter at the start: one may still be plugged in, so the computer is not said to
        // lack Bluetooth.
        {BluetoothState::notAvailable, false, "No Bluetooth adapter found", brandDanger(), "No Bluetooth adapter found",
         false},
        {BluetoothState::unauthorized, false, "Bluetooth permission denied", brandDanger(),
         "Bluetooth permission denied", false},
        {BluetoothState::unknown, false, "Idle", brandMuted(), "Ready to scan", false},
        {BluetoothState::error, false, "Idle", brandMuted(), "Ready to scan", false},
        {BluetoothState::on, false, "Idle", brandMuted(), "Ready to scan", true},
        {BluetoothState::on, true, "Scanning…", brandSuccess(), "No devices yet", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " " + std::to_string(int(c.bt)));
        real->setBluetoothState(c.bt);
        processEvents();
        if (c.scan) startScanning();
        processEvents();
        EXPECT_EQ(view->statusText(), c.text);
        EXPECT_EQ(view->statusColor(), c.color);
        ASSERT_NE(view->emptyState(), nullptr);
        EXPECT_EQ(view->emptyState()->titleLabel()->text(), c.panel);
        EXPECT_EQ(view->startScanButton()->isVisible(), !c.scan);
        if (!c.scan) {
            EXPECT_EQ(view->startScanButton()->isEnabled(), c.startEnabled);
        }
        EXPECT_EQ(view->stopScanButton()->isVisible(), c.scan);
        EXPECT_EQ(view->resultsText(), "0 results");
    }
}

TEST_F(UiMainScanner, SearchFiltersByNameWithoutRestartingTheScan) {
    startScanning();
    detect("AA:00:00:00:00:01", "Heart Strap");
    detect("AA:00:00:00:00:02", "Keyboard");
    nextFrame();
    const int before = restarts();
    QTest::keyClicks(view->searchField(), "heart");
    processEvents();
    EXPECT_EQ(appBloc->filters.value().deviceName, "heart");
    EXPECT_EQ(listed(), QStringList({"AA:00:00:00:00:01"}));
    EXPECT_EQ(view->resultsText(), "1 result");
    EXPECT_EQ(view->filterBadgeText(), "1");
    EXPECT_EQ(restarts(), before) << "the search box never restarts a scan";
    EXPECT_EQ(appBloc->devices.value().size(), 2) << "nor empties the list";

    QTest::keyClicks(view->searchField(), "xyz");
    processEvents();
    EXPECT_EQ(view->emptyState()->titleLabel()->text(), "No devices yet");
    EXPECT_EQ(view->resultsText(), "0 results");

    view->searchClearButton()->click();
    processEvents();
    EXPECT_EQ(view->searchField()->text(), "");
    EXPECT_EQ(listed().size(), 2);
    EXPECT_EQ(view->filterBadgeText(), "");
}

TEST_F(UiMainScanner, SearchMatchesNamesAndAddresses) {
    startScanning();
    detect("AA:00:00:00:00:01", "Heart Strap");
    detect("C4:7F:51:0A:11:02", "Keyboard");
    detect("5C:52:30:8E:22:03", "Buds 5C");
    nextFrame();
    struct Case {
        const char* typed;
        QStringList expected;
    };
    const Case cases[] = {
        {"heart", {"AA:00:00:00:00:01"}},
        {"c4:7f", {"C4:7F:51:0A:11:02"}},     // part of an address, either case
        {"0A:11", {"C4:7F:51:0A:11:02"}},
        {"5c", {"5C:52:30:8E:22:03"}},        // name and address of one device: listed once
        {"00:00:00", {"AA:00:00:00:00:01"}},
        {"zz", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        view->searchField()->clear();
        QTest::keyClicks(view->searchField(), c.typed);
        processEvents();
        EXPECT_EQ(listed(), c.expected);
    }
    // The address filter of the panel still narrows by address alone.
    view->searchField()->clear();
    AppFilters f = appBloc->filters.value();
    f.macAddress = "Keyboard";
    appBloc->setFilters(f);
    processEvents();
    EXPECT_EQ(listed(), QStringList());
}

TEST_F(UiMainScanner, LongNamesEndInAnEllipsisInRowsTabsAndHeaders) {
    const QString longName = QStringLiteral("Living Room Ceiling Light Controller With A Very Long Vendor Name");
    startScanning();
    detect("AA:00:00:00:00:01", longName);
    nextFrame();
    appBloc->connect("AA:00:00:00:00:01"); // stays connecting: the scripted central does not answer
    processEvents();
    DeviceRow* row = view->deviceList()->rowFor("AA:00:00:00:00:01");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->nameText(), longName) << "the row still knows the whole name";
    auto* rowName = row->findChild<ElidedLabel*>();
    ASSERT_NE(rowName, nullptr);
    EXPECT_TRUE(rowName->text().endsWith(QChar(0x2026))) << rowName->text().toStdString();
    EXPECT_EQ(rowName->toolTip(), longName);
    ChromeTabItem* tab = view->sessionArea()->tabBar()->tabFor("AA:00:00:00:00:01");
    ASSERT_NE(tab, nullptr);
    auto* tabName = tab->findChild<ElidedLabel*>();
    ASSERT_NE(tabName, nullptr);
    EXPECT_TRUE(tabName->text().endsWith(QChar(0x2026))) << tabName->text().toStdString();
    EXPECT_LE(tab->width(), 260) << "a long name does not widen its tab past the others";
    EXPECT_EQ(cutTexts(*view).join("\n").toStdString(), "");

    // A short name is shown whole, with no ellipsis and no tooltip.
    detect("AA:00:00:00:00:02", "Strap");
    nextFrame();
    auto* shortName = view->deviceList()->rowFor("AA:00:00:00:00:02")->findChild<ElidedLabel*>();
    EXPECT_EQ(shortName->text(), "Strap");
    EXPECT_TRUE(shortName->toolTip().isEmpty());
}

TEST_F(UiMainScanner, ServiceUuidRestartsOnlyAValidRunningScan) {
    view->setShowFilters(true);
    processEvents();
    FilterPanel* panel = view->filterPanel();
    // Idle: stored, nothing restarted.
    bluetoothOn();
    appBloc->stopScan();
    ASSERT_TRUE(waitUntil([&] { return appBloc->state.value() == AppState::initial; }));
    const int idle = restarts();
    QTest::keyClicks(panel->serviceField()->lineEdit(), "18");
    processEvents();
    EXPECT_EQ(restarts(), idle);
    EXPECT_EQ(appBloc->filters.value().serviceUuid, "18");

    panel->serviceField()->lineEdit()->clear();
    panel->reset();
    startScanning();
    detect("AA:00:00:00:00:01", "Strap", -60, true, {"180D"});
    nextFrame();
    ASSERT_EQ(listed().size(), 1);
    const int before = restarts();
    QTest::keyClicks(panel->serviceField()->lineEdit(), "180D");
    processEvents();
    // "1", "18", "180" are no UUID yet: the list is emptied and nothing malformed reaches the scan.
    EXPECT_EQ(restarts(), before + 1);
    EXPECT_EQ(real->callsOf("startScan").last()->serviceUuids, QStringList({"180D"}));
    EXPECT_EQ(view->filterBadgeText(), "1");

    // Half-typed again: matches no device even while the old scan keeps reporting.
    QTest::keyClick(panel->serviceField()->lineEdit(), Qt::Key_Backspace);
    detect("AA:00:00:00:00:01", "Strap", -60, true, {"180D"});
    nextFrame();
    EXPECT_EQ(restarts(), before + 1);
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_EQ(view->emptyState()->titleLabel()->text(), "No devices yet");
    EXPECT_EQ(view->statusText(), "Service UUID filter is not a UUID");
    view->refreshButton()->click();
    processEvents();
    EXPECT_EQ(restarts(), before + 1) << "Refresh does not hand a malformed filter to the scan";
    EXPECT_EQ(view->focusWidget(), panel->serviceField()->lineEdit());

    // Reset while scanning with a service set restarts; a second Reset does not.
    panel->reset();
    processEvents();
    EXPECT_EQ(restarts(), before + 2);
    EXPECT_TRUE(real->callsOf("startScan").last()->serviceUuids.isEmpty());
    panel->reset();
    processEvents();
    EXPECT_EQ(restarts(), before + 2);
    EXPECT_EQ(view->filterBadgeText(), "");
}

TEST_F(UiMainScanner, AServiceFilterThatIsNoUuidIsNamedAndStartScanOpensItsField) {
    const QString why = QStringLiteral("Service UUID filter is not a UUID");
    FilterPanel* panel = view->filterPanel();
    QLineEdit* field = panel->serviceField()->lineEdit();
    for (const char* text : {"heart", "180", "18 0D"}) {
        SCOPED_TRACE(text);
        view->setShowFilters(false);
        view->setFocus();
        // As stored by an earlier launch: Bluetooth coming on starts no scan with it.
        real->setBluetoothState(BluetoothState::off);
        AppFilters f;
        f.serviceUuid = QString::fromUtf8(text);
        appBloc->setFilters(f);
        const int before = restarts();
        bluetoothOn();
        EXPECT_EQ(restarts(), before);
        EXPECT_EQ(appBloc->state.value(), AppState::initial);
        EXPECT_EQ(view->statusText(), why);
        EXPECT_EQ(view->statusColor(), brandDanger());
        EXPECT_EQ(panel->serviceProblemText(), why + ": enter 4 hex digits (180D) or a full UUID.");

        view->startScanButton()->click();
        processEvents();
        EXPECT_EQ(restarts(), before);
        EXPECT_TRUE(view->showsFilters());
        EXPECT_EQ(view->focusWidget(), field);
    }
    // Mended in the field: the message goes and Start Scan scans for that service.
    field->selectAll();
    QTest::keyClicks(field, "180D");
    processEvents();
    EXPECT_EQ(panel->serviceProblemText(), "");
    EXPECT_EQ(view->statusText(), "Idle");
    EXPECT_EQ(view->statusColor(), brandMuted());
    view->startScanButton()->click();
    ASSERT_TRUE(waitUntil([&] { return appBloc->state.value() == AppState::searching; }));
    EXPECT_EQ(real->callsOf("startScan").last()->serviceUuids, QStringList({"180D"}));
    processEvents(); // the status line follows the state on the main loop's next turn
    EXPECT_EQ(view->statusText(), "Scanning…");
}

TEST_F(UiMainScanner, FilterPanelWritesEachFieldAndCountsActiveFilters) {
    view->setShowFilters(true);
    processEvents();
    FilterPanel* panel = view->filterPanel();
    EXPECT_FALSE(panel->resetChip()->isVisible());
    QTest::keyClicks(panel->nameField()->lineEdit(), " ");
    QTest::keyClicks(panel->addressField()->lineEdit(), "aa:");
    panel->onlyNamedSwitch()->click();
    panel->onlyConnectableSwitch()->click();
    processEvents();
    const AppFilters f = appBloc->filters.value();
    EXPECT_EQ(f.deviceName, " ");
    EXPECT_EQ(f.macAddress, "aa:");
    EXPECT_TRUE(f.showOnlyNamed);
    EXPECT_TRUE(f.onlyConnectable);
    EXPECT_TRUE(panel->resetChip()->isVisible());
    EXPECT_EQ(view->filterBadgeText(), "4");
    EXPECT_EQ(view->searchField()->text(), " ") << "the search box and the name field show one text";

    RssiFilterRow* rssi = panel->rssiRow();
    EXPECT_EQ(rssi->valueText(), "Off");
    EXPECT_EQ(rssi->fillColor(), brandDanger());
    EXPECT_FALSE(rssi->clearChip()->isVisible());
    // A drag: the draft shows at once, the filter changes only when it ends.
    emit rssi->slider()->valueChanged(-72.6);
    processEvents();
    EXPECT_EQ(rssi->valueText(), "-72 dBm");
    EXPECT_EQ(rssi->fillColor(), systemOrange());
    EXPECT_FALSE(appBloc->filters.value().minRssi.has_value());
    emit rssi->slider()->editingEnded();
    processEvents();
    EXPECT_EQ(appBloc->filters.value().minRssi, -72);
    EXPECT_EQ(rssi->valueText(), "-72 dBm");
    EXPECT_EQ(view->filterBadgeText(), "5");
    rssi->clearChip()->click();
    processEvents();
    EXPECT_FALSE(appBloc->filters.value().minRssi.has_value());
    EXPECT_EQ(rssi->valueText(), "Off");
}

TEST_F(UiMainScanner, AdvertisementsRefreshTheListOncePerTurnAndRowsInPlace) {
    startScanning();
    for (int i = 0; i < 50; ++i) detect(QStringLiteral("AA:00:00:00:00:%1").arg(i, 2, 10, QChar('0')), "Dev");
    nextFrame();
    DeviceRow* row = view->deviceList()->rowFor("AA:00:00:00:00:00");
    ASSERT_NE(row, nullptr);
    EXPECT_LT(view->deviceList()->builtRowCount(), 50) << "only rows in view exist";
    const int syncs = view->syncCount();
    for (int i = 0; i < 200; ++i) detect("AA:00:00:00:00:00", "Dev", -40 - i % 10);
    detect("AA:00:00:00:00:00", "Dev", -95);
    nextFrame();
    EXPECT_LE(view->syncCount() - syncs, 2) << "a burst of reports refreshes the list once per turn";
    EXPECT_EQ(view->deviceList()->rowFor("AA:00:00:00:00:00"), row) << "the row is updated in place";
    EXPECT_EQ(row->signalText(), "-95");
    EXPECT_EQ(row->signalTextColor(), textTone(brandDanger(), colorSchemeOf(QGuiApplication::palette())));
}

TEST_F(UiMainScanner, AFloodHandedOverTurnByTurnIsListedWholeAtTheNextFrameOnceAFrame) {
    // As the central hands reports over in a crowded room, hundreds a second: each in a turn of the
    // loop of its own, with nothing else waiting behind it. The list refreshes once a frame, not
    // once a turn, and the frame after the last report shows every device in order of detection,
    // at its newest signal strength.
    startScanning();
    nextFrame();
    constexpr int devices = 30, rounds = 3;
    auto mac = [](int i) { return QStringLiteral("AB:00:00:00:00:%1").arg(i, 2, 10, QChar('0')); };
    auto rssi = [](int round, int i) { return -40 - round - i % 7; };
    const int syncs = view->syncCount();
    const int samples = view->pacer().sampleCount();
    int handed = 0;
    std::function<void()> report = [&] {
        const int i = handed % devices;
        detect(mac(i), QStringLiteral("Beacon %1").arg(i), rssi(handed / devices, i));
        if (++handed < devices * rounds) QTimer::singleShot(0, view.get(), report);
    };
    QTimer::singleShot(0, view.get(), report);
    ASSERT_TRUE(waitUntil([&] { return handed == devices * rounds; }));
    nextFrame();

    QStringList inOrder;
    for (int i = 0; i < devices; ++i) inOrder << mac(i);
    EXPECT_EQ(listed(), inOrder);
    ASSERT_NE(view->deviceList()->rowFor(mac(0)), nullptr);
    for (int i = 0; i < devices; ++i) {
        if (DeviceRow* row = view->deviceList()->rowFor(mac(i))) {
            EXPECT_EQ(row->signalText(), QString::number(rssi(rounds - 1, i))) << i;
        }
    }
    EXPECT_EQ(view->resultsText(), "30 results");
    const int refreshes = view->syncCount() - syncs;
    EXPECT_EQ(refreshes, view->pacer().sampleCount() - samples) << "one refresh a frame";
    EXPECT_LT(refreshes, devices * rounds) << "not one a turn";
}

// What a screen repaints, in its own coordinates: the dot's paints, and whatever else was painted
// outside the dot's rect.
class RepaintedRegions : public QObject {
public:
    RepaintedRegions(QWidget* root, QWidget* dot) : m_root(root), m_dot(dot) {
        root->installEventFilter(this);
        for (QWidget* child : root->findChildren<QWidget*>()) child->installEventFilter(this);
    }
    int dotPaints = 0;
    QRegion outsideDot;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (widget == m_dot) ++dotPaints;
        const QRegion painted = static_cast<QPaintEvent*>(event)->region().translated(widget->mapTo(m_root, QPoint()));
        outsideDot += painted.subtracted(QRect(m_dot->mapTo(m_root, QPoint()), m_dot->size()));
        return false;
    }

private:
    QWidget* m_root;
    QWidget* m_dot;
};

TEST_F(UiMainScanner, AScanWithNothingChangingRedrawsOnlyTheGrowingRingOncePerVisibleStep) {
    BrandAnimation::setEnabled(true);
    startScanning();
    for (int i = 0; i < 5; ++i) detect(QStringLiteral("AA:00:00:00:00:%1").arg(i, 2, 10, QChar('0')), "Dev");
    nextFrame();
    ASSERT_EQ(view->deviceList()->macs().size(), 5);
    QWidget* dot = view->statusDot();

    // Two whole cycles of the ring (1.2 s each), running on its own: it still grows, it is redrawn
    // only when its drawn size moves by a quarter of a device pixel (from 3 to 6 points) and as
    // each cycle starts again from the dot, and nothing of the screen but the dot's rect is redrawn.
    // A focused field's caret blinks by itself: nothing holds the focus here.
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    processEvents();
    RepaintedRegions repainted(view.get(), dot);
    QElapsedTimer watched;
    watched.start();
    ASSERT_TRUE(waitUntil([&] { return watched.elapsed() >= 2400; }, 5000));
    processEvents();
    const int cycles = int(watched.elapsed() / 1200) + 1;
    EXPECT_GE(repainted.dotPaints, 6);
    EXPECT_LE(repainted.dotPaints, cycles * (qCeil(3 * 4 * dot->devicePixelRatioF()) + 1));
    EXPECT_TRUE(repainted.outsideDot.isEmpty()) << repainted.outsideDot.boundingRect().width() << "x"
                                                << repainted.outsideDot.boundingRect().height();
}

// The dot and its growing ring are shown from the pixels their paints left on the status line:
// at every moment of two cycles of the ring, and once the scan stops, the status line around the
// dot shows exactly what painting the dot there shows, in both schemes, at one and two device
// pixels a point.
TEST_F(UiMainScanner, TheStatusDotShownFromKeptPicturesIsWhatPaintingItShows) {
    BrandAnimation::setEnabled(true);
    qint64 now = 0;
    view->statusDot()->setClock([&] { return now; });
    startScanning();
    QWidget* dot = view->statusDot();
    const QRect around(dot->mapTo(view.get(), QPoint(-4, -4)), dot->size() + QSize(8, 8));
    const auto frame = [&](qreal ratio, bool kept) {
        RenderCache::setEnabled(kept);
        QImage image(around.size() * ratio, QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::black);
        view->render(&image, QPoint(), QRegion(around));
        RenderCache::setEnabled(true);
        return image;
    };
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        ScreenshotLook look(scheme);
        processEvents();
        // As scanning shows it, then red, as a filter the scan cannot use shows it.
        for (const QColor& color : {brandSuccess(), brandDanger()}) {
            view->statusDot()->set(color, true);
            for (const qreal ratio : {1.0, 2.0}) {
                SCOPED_TRACE((schemeName(scheme) + QStringLiteral(", %1 at %2x").arg(color.name()).arg(ratio)).toStdString());
                const qsizetype keptBefore = RenderCache::shared().count();
                QList<qint64> differing;
                for (now = 0; now <= 2 * 1200; now += 20)
                    if (frame(ratio, true) != frame(ratio, false)) differing << now;
                EXPECT_TRUE(differing.isEmpty())
                    << "at " << differing.size() << " moments, the first at " << differing.value(0) << " ms";
                EXPECT_GT(RenderCache::shared().count(), keptBefore) << "no look of the dot was kept";
            }
        }
        view->statusDot()->set(brandSuccess(), true);
    }
    appBloc->stopScan();
    processEvents();
    ASSERT_EQ(view->statusDot()->color(), brandMuted());
    for (const qreal ratio : {1.0, 2.0}) {
        frame(ratio, true);
        EXPECT_EQ(frame(ratio, true), frame(ratio, false)) << ratio << "x, idle";
    }
}

// The ring is the dot's circle scaled about its centre: as it grows its stroke grows with it and it
// fades in, so a cycle starts from nothing around the dot and ends twice the dot's size with a
// stroke twice as wide; when the scan stops it goes back into the dot instead of vanishing, and its
// timer then rests.
TEST_F(UiMainScanner, TheRingFadesInAsItGrowsAndGoesBackIntoTheDotWhenTheScanStops) {
    qint64 now = 0;
    StatusDot* dot = view->statusDot();
    dot->setClock([&] { return now; });
    startScanning();
    processEvents();
    const QColor color = brandSuccess();
    const auto frame = [&] {
        QImage image(dot->size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        dot->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    BrandAnimation::setEnabled(false);
    dot->set(brandMuted(), false);
    const QImage bareMuted = frame();
    dot->set(color, false);
    const QImage bare = frame();

    // At rest the ring shows grown: its outer edge reaches 9 points from the centre (6 for the
    // scaled circle, 3 for half its doubled stroke).
    dot->set(color, true);
    const QImage grown = frame();
    EXPECT_NE(grown.pixel(17, 9), bare.pixel(17, 9)) << "the grown ring's stroke is not scaled";
    EXPECT_NE(grown.pixel(9, 0), bare.pixel(9, 0));

    BrandAnimation::setEnabled(true);
    dot->set(color, false);
    now = 0;
    dot->set(color, true);
    EXPECT_EQ(frame(), bare) << "a cycle starts with the ring unseen";
    now = 600;
    const QImage midway = frame();
    EXPECT_NE(midway, bare);
    EXPECT_GT(qGray(midway.pixel(16, 9)), qGray(grown.pixel(16, 9))) << "midway, the ring is fainter than grown";

    // Stopping the scan leaves the ring where it was, then shrinks and fades it into the dot.
    appBloc->stopScan();
    processEvents();
    ASSERT_EQ(dot->color(), brandMuted());
    const QImage stopped = frame();
    EXPECT_NE(stopped, bareMuted) << "the ring vanished at once";
    now += 175;
    const QImage going = frame();
    EXPECT_NE(going, stopped);
    EXPECT_NE(going, bareMuted);
    now += 175;
    EXPECT_EQ(frame(), bareMuted);
    RepaintedRegions repainted(view.get(), dot);
    QElapsedTimer waited;
    waited.start();
    ASSERT_TRUE(waitUntil([&] { return waited.elapsed() >= 100; }, 1000));
    const int paintsAfterFade = repainted.dotPaints;
    waited.restart();
    ASSERT_TRUE(waitUntil([&] { return waited.elapsed() >= 200; }, 1000));
    EXPECT_EQ(repainted.dotPaints, paintsAfterFade) << "the ring's timer keeps redrawing after it has gone";
}

TEST_F(UiMainScanner, AReportRedrawsOnlyTheRowOfItsDevice) {
    // Every frame of a flood refreshes the list and its rows in view: a row whose device did not
    // change (one with its session's badge among them), the status line and the toolbar are not
    // drawn again. The session's own screen beside the list is not the list's to judge.
    ASSERT_TRUE(simulator->setAdvertising(simMac, true).hasValue());
    startScanning();
    scheduler->advanceBy(std::chrono::seconds(1)); // the simulator advertises
    for (int i = 0; i < 4; ++i) detect(QStringLiteral("AA:00:00:00:00:%1").arg(i, 2, 10, QChar('0')), "Dev", -50);
    nextFrame();
    openSimulatedSession();
    ASSERT_TRUE(waitUntil([&] {
        nextFrame();
        DeviceRow* row = view->deviceList()->rowFor(simMac);
        return row && row->sessionText() == "Connected";
    }));
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    processEvents();
    DeviceRow* changed = view->deviceList()->rowFor("AA:00:00:00:00:02");
    ASSERT_NE(changed, nullptr);
    const int syncs = view->syncCount();
    RepaintedRegions repainted(view.get(), view->statusDot());
    detect("AA:00:00:00:00:02", "Dev", -80);
    nextFrame();
    ASSERT_EQ(view->syncCount(), syncs + 1);
    ASSERT_EQ(changed->signalText(), "-80");
    const QRegion outsideRow = repainted.outsideDot
                                   .subtracted(QRect(changed->mapTo(view.get(), QPoint()), changed->size()))
                                   .subtracted(view->sessionArea()->geometry());
    EXPECT_TRUE(outsideRow.isEmpty()) << outsideRow.boundingRect().x() << "," << outsideRow.boundingRect().y() << " "
                                      << outsideRow.boundingRect().width() << "x" << outsideRow.boundingRect().height();
    EXPECT_EQ(repainted.dotPaints, 0);
}

TEST_F(UiMainScanner, ClickingARowOpensOrReselectsItsSession) {
    ASSERT_TRUE(simulator->setAdvertising(simMac, true).hasValue());
    startScanning();
    scheduler->advanceBy(std::chrono::seconds(1)); // the simulator advertises
    nextFrame();
    ASSERT_TRUE(listed().contains(simMac));
    DeviceRow* row = view->deviceList()->rowFor(simMac);
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() / 2));
    processEvents();
    ASSERT_EQ(appBloc->sessions.value().size(), 1);
    EXPECT_EQ(appBloc->selectedMac.value(), simMac);
    ASSERT_TRUE(waitUntil([&] {
        processEvents();
        return view->deviceList()->rowFor(simMac)->sessionText() == "Connected";
    }));
    EXPECT_TRUE(view->deviceList()->rowFor(simMac)->isSelected());
    EXPECT_EQ(view->deviceList()->rowFor(simMac)->sessionColor(), brandSuccess());
}

// The keyboard works the device list as the pointer does: Down and Up move from row to row,
// ringing the row they reach, and Return or Space on a row does what a click on it does.
TEST_F(UiMainScanner, KeysMoveThroughTheDeviceListAndConnectAsAClickDoes) {
    startScanning();
    const QStringList macs{"AA:00:00:00:00:0A", "AA:00:00:00:00:0B", "AA:00:00:00:00:0C"};
    for (const QString& mac : macs) detect(mac, mac.right(1));
    nextFrame();
    ASSERT_EQ(listed(), macs);
    DeviceList* list = view->deviceList();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    list->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(list->hasFocus());
    EXPECT_EQ(list->currentMac(), macs[0]);

    const struct {
        Qt::Key move;
        Qt::Key press;
        QString connects;
    } cases[] = {
        {Qt::Key_Down, Qt::Key_Return, macs[1]},
        {Qt::Key_Down, Qt::Key_Space, macs[2]},
        {Qt::Key_Home, Qt::Key_Enter, macs[0]},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.connects.toStdString());
        QTest::keyClick(list, c.move);
        processEvents();
        EXPECT_EQ(list->currentMac(), c.connects);
        DeviceRow* row = list->rowFor(c.connects);
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(list->showsFocusRing());
        EXPECT_TRUE(list->focusRingRect().contains(QRect(row->mapTo(list, QPoint(0, 0)), row->size())));
        QTest::keyClick(list, c.press);
        processEvents();
        EXPECT_EQ(appBloc->selectedMac.value(), c.connects);
        EXPECT_TRUE(list->hasFocus()) << "the focus stays in the list";
    }
    EXPECT_EQ(appBloc->sessions.value().size(), 3);
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(list->currentMac(), macs[0]) << "Up stops at the first row";
}

// The ring is drawn only once the keys have moved the focus, and it changes what the list shows
// where it lies by at least 3:1, in both schemes.
TEST_F(UiMainScanner, TheDeviceListsFocusRingShowsForTheKeysInBothSchemes) {
    startScanning();
    detect("AA:00:00:00:00:0A", "A");
    detect("AA:00:00:00:00:0B", "B");
    nextFrame();
    DeviceList* list = view->deviceList();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        ScreenshotLook look(scheme);
        processEvents();
        expectRingedForTheKeysOnly(list, [&] { processEvents(); });
        if (HasFatalFailure()) return;
        list->clearFocus();
        processEvents();
        EXPECT_FALSE(list->showsFocusRing());
    }
}

// Assistive technology reads the device list as a list of its devices, those scrolled out of
// view too: each item named by what its row shows, selected while its session is the one shown,
// with a click's action and the favourite corner's.
TEST_F(UiMainScanner, TheDeviceListReadsAsAListOfItsDevicesWithTheirActions) {
    startScanning();
    detect("AA:00:00:00:00:0A", "Thermo", -60);
    detect("AA:00:00:00:00:0B", "", -82, false);
    for (int i = 0; i < 20; ++i) detect(QStringLiteral("AA:00:00:00:01:%1").arg(i, 2, 10, QLatin1Char('0')), "More");
    favorites->toggleDevice("AA:00:00:00:00:0B");
    nextFrame();
    DeviceList* list = view->deviceList();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::List);
    ASSERT_EQ(iface->childCount(), 22);

    const struct {
        int index;
        QString mac;
        QString description;
        QString favoriteAction;
    } cases[] = {
        {0, "AA:00:00:00:00:0B", DeviceRow::broadcastOnlyHelp(), "Remove from favorites"},
        {1, "AA:00:00:00:00:0A", QString(), "Add to favorites"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mac.toStdString());
        QAccessibleInterface* item = iface->child(c.index);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(iface->indexOfChild(item), c.index);
        EXPECT_EQ(item->role(), QAccessible::ListItem);
        DeviceRow* row = list->rowFor(c.mac);
        ASSERT_NE(row, nullptr);
        QStringList shown{row->nameText(), row->kindLabel(), row->addressText(), row->signalText() + " dBm"};
        if (row->isFavorite()) shown << "Favorite";
        EXPECT_EQ(item->text(QAccessible::Name), shown.join(", "));
        EXPECT_EQ(item->text(QAccessible::Description), c.description);
        EXPECT_TRUE(item->state().selectable);
        EXPECT_FALSE(item->state().selected);
        EXPECT_FALSE(item->state().invisible);
        ASSERT_NE(item->actionInterface(), nullptr);
        EXPECT_EQ(item->actionInterface()->actionNames(),
                  QStringList({QAccessibleActionInterface::pressAction(), c.favoriteAction}));
        // The row in view holds its labels as the item's parts, as the window shows them.
        QStringList parts;
        for (int i = 0; i < item->childCount(); ++i) parts << item->child(i)->text(QAccessible::Name);
        EXPECT_TRUE(parts.contains(row->nameText())) << parts.join(" | ").toStdString();
    }
    EXPECT_TRUE(iface->child(21)->state().invisible) << "the last row is out of view";
    EXPECT_TRUE(iface->child(21)->text(QAccessible::Name).startsWith("More, "));

    QAccessibleInterface* thermo = iface->child(1);
    thermo->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    processEvents();
    EXPECT_EQ(appBloc->selectedMac.value(), "AA:00:00:00:00:0A");
    EXPECT_TRUE(thermo->state().selected);
    EXPECT_TRUE(thermo->text(QAccessible::Name).contains(list->rowFor("AA:00:00:00:00:0A")->sessionText()));
    thermo->actionInterface()->doAction("Add to favorites");
    processEvents();
    EXPECT_TRUE(favorites->relay.value().deviceMacs.contains("AA:00:00:00:00:0A"));
}

// Space on Start Scan starts the scan and leaves the focus on the scan controls: on Stop Scan,
// where the next Space stops it, not in the search field, where it would hide every device.
TEST_F(UiMainScanner, SpaceOnStartAndStopScanKeepsTheFocusOnTheScanButton) {
    startScanning();
    detect("AA:00:00:00:00:0A", "A");
    nextFrame();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    processEvents();
    view->stopScanButton()->setFocus(Qt::TabFocusReason);
    const struct {
        const char* press;
        AppState after;
        QPushButton* focused;
    } cases[] = {
        {"Stop Scan", AppState::initial, view->startScanButton()},
        {"Start Scan", AppState::searching, view->stopScanButton()},
        {"Stop Scan again", AppState::initial, view->startScanButton()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.press);
        QWidget* pressed = view->focusWidget();
        ASSERT_NE(pressed, nullptr);
        ASSERT_NE(pressed, view->searchField());
        QTest::keyClick(pressed, Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] {
            processEvents();
            return appBloc->state.value() == c.after;
        }));
        processEvents();
        EXPECT_EQ(view->focusWidget(), c.focused);
        if (c.after == AppState::searching) {
            detect("AA:00:00:00:00:0A", "A");
            nextFrame();
        }
        EXPECT_EQ(view->searchField()->text(), QString());
        EXPECT_EQ(listed(), QStringList({"AA:00:00:00:00:0A"}));
    }
}

// The scanner's controls that show a symbol or no words of their own are named by what a sighted
// user reads on or beside them.
TEST_F(UiMainScanner, IconButtonsAndTheSearchFieldAreNamed) {
    QTest::keyClicks(view->searchField(), "abc");
    processEvents();
    const struct {
        QWidget* control;
        QString name;
    } cases[] = {
        {view->listToggle(), "Hide device list"},
        {view->searchField(), "Search name or address"},
        {view->searchClearButton(), "Clear search"},
        {view->filtersButton(), "Filters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(c.control);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->text(QAccessible::Name), c.name);
        if (!c.control->toolTip().isEmpty()) { EXPECT_EQ(iface->text(QAccessible::Description), c.control->toolTip()); }
    }
}

TEST_F(UiMainScanner, ListToggleHidesTheColumnAndKeepsTheFilters) {
    QTest::keyClicks(view->searchField(), "abc");
    view->listToggle()->click();
    processEvents();
    EXPECT_FALSE(view->listColumn()->isVisible());
    EXPECT_EQ(view->listToggle()->toolTip(), "Show device list");
    EXPECT_TRUE(view->sessionArea()->isVisible());
    view->listToggle()->click();
    processEvents();
    EXPECT_TRUE(view->listColumn()->isVisible());
    EXPECT_EQ(view->listToggle()->toolTip(), "Hide device list");
    EXPECT_EQ(view->searchField()->text(), "abc");
}

} // namespace

namespace {

// The colours drawn down a button's face beside its title (its last few columns inside the
// border), top to bottom over its middle half.
QList<QColor> faceBesideTheTitle(QPushButton* button) {
    const QImage image = button->grab().toImage();
    QList<QColor> face;
    for (int y = image.height() / 4; y < image.height() * 3 / 4; ++y) face << image.pixelColor(image.width() - 6, y);
    return face;
}

TEST_F(UiMainScanner, TheToolbarButtonsReadAndADisabledStartLooksOutOfUseInBothSchemes) {
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        ScreenshotLook look(scheme);
        processEvents();

        // Stop Scan's red title reads on the face the style paints for it.
        real->setBluetoothState(BluetoothState::on);
        processEvents();
        startScanning();
        processEvents();
        QPushButton* stop = view->stopScanButton();
        ASSERT_TRUE(stop->isVisible());
        const QColor title = stop->palette().color(QPalette::ButtonText);
        for (const QColor& shade : faceBesideTheTitle(stop))
            EXPECT_GE(contrastRatio(title, shade), kMinimumTextContrast - 0.01) << qPrintable(title.name()) << " on "
                                                                                 << qPrintable(shade.name());

        // Without Bluetooth, Start Scan is out of use and looks it: no brand fill, a grey face
        // and a title fainter than the enabled one's.
        view->stopScanButton()->click();
        processEvents();
        QPushButton* start = view->startScanButton();
        ASSERT_TRUE(start->isVisible());
        ASSERT_TRUE(start->isEnabled());
        const QColor enabledFace = dominantColour(start->grab().toImage(), start->rect());
        real->setBluetoothState(BluetoothState::off);
        processEvents();
        ASSERT_FALSE(start->isEnabled());
        const QImage disabled = start->grab().toImage();
        const QColor disabledFace = dominantColour(disabled, disabled.rect());
        EXPECT_GT(enabledFace.hsvSaturation(), 100) << qPrintable(enabledFace.name());
        EXPECT_LT(disabledFace.hsvSaturation(), 40) << qPrintable(disabledFace.name()) << " still wears the brand fill";
    }
}

} // namespace
