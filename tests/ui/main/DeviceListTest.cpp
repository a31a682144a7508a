// The scanner's device list as it is drawn while a room changes: rows are made only for the
// devices in view, handed to other devices as the list scrolls or its order changes, and moved to
// where their devices now stand. Whatever the list keeps, the window shows what a list made afresh
// for the same devices draws: after devices moved in a full list, after its rows went to other
// devices, and after a switch of appearance.

#include "EventLoop.h"
#include "ScreenshotLook.h"
#include "ShownPixels.h"

#include "ble/Device.h"
#include "ui/kit/BrandAppearance.h"
#include "ui/kit/BrandPalette.h"
#include "ui/main/DeviceList.h"
#include "ui/main/DevicePresentation.h"
#include "ui/main/DeviceRow.h"

#include <QApplication>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace ostrel;
using namespace ostrel::test;

namespace {

const QString roomHeartRateService = QStringLiteral("0000180D-0000-1000-8000-00805F9B34FB");
const QString roomBatteryService = QStringLiteral("0000180F-0000-1000-8000-00805F9B34FB");

// The `n`th device of a crowded room: names of several lengths (one empty), kinds, signal
// strengths across the colour bands, some not accepting connections and one never heard yet.
DevicePtr roomDevice(int n) {
    const QString mac = QStringLiteral("D0:00:00:00:%1:%2").arg(n / 256, 2, 16, QChar('0')).arg(n % 256, 2, 16, QChar('0')).toUpper();
    const QString names[] = {QStringLiteral("Pulse %1").arg(n), QString(), QStringLiteral("Kitchen thermometer by the window, %1").arg(n),
                             QStringLiteral("Keys %1").arg(n)};
    QStringList services;
    if (n % 5 == 1) services << roomHeartRateService;
    if (n % 7 == 3) services << roomBatteryService;
    QList<int> samples;
    if (n != 6) samples << -35 - (n * 11) % 65;
    return std::make_shared<Device>(names[n % 4], mac, samples, QList<BLEServicePtr>(), services, n % 3 != 0,
                                    std::nullopt);
}

// The list's entries for `devices` in that order: the third is selected, every fifth a favourite,
// and some have sessions (none connecting, whose spinner turns on its own).
std::vector<DeviceList::Entry> entriesFor(const QList<DevicePtr>& devices) {
    std::vector<DeviceList::Entry> entries;
    for (const DevicePtr& device : devices) {
        const int n = device->mac().right(2).toInt(nullptr, 16);
        DeviceList::Entry entry;
        entry.device = device;
        if (n % 6 == 2) entry.session = SessionStatus::ready();
        if (n % 6 == 4) entry.session = SessionStatus::disconnected(std::nullopt, n % 4 == 0);
        entry.isSelected = n == 3;
        entry.isFavorite = n % 5 == 0;
        entries.push_back(std::move(entry));
    }
    return entries;
}

// A device list in a window of its own.
class ShownList {
public:
    explicit ShownList(QSize size, const QList<DevicePtr>& devices = {}) : list(std::make_unique<DeviceList>()) {
        list->resize(size);
        list->show();
        processEvents();
        if (!devices.isEmpty()) show(devices);
    }

    void show(const QList<DevicePtr>& devices) {
        list->setEntries(entriesFor(devices));
        settle();
    }
    void scrollTo(int value) {
        list->verticalScrollBar()->setValue(value);
        settle();
    }
    static void settle() {
        for (int turn = 0; turn < 4; ++turn) processEvents();
    }
    // The application's appearance switched to `scheme`, as the desktop switches it.
    void switchScheme(ColorScheme scheme) {
        QApplication::setPalette(BrandAppearance::paletteFor(scheme));
        settle();
    }

    // What the window shows of the list's view, as the event loop left its pixels.
    QImage shown() const { return shownInWindow(*list, *list->viewport()); }
    // The list's view painted afresh, kept pictures left aside.
    QImage painted() const { return paintedAfresh(*list->viewport()); }

    std::unique_ptr<DeviceList> list;
};

// What a list made now for `devices`, scrolled as far, draws.
QImage madeAfresh(QSize size, const QList<DevicePtr>& devices, int scrolled) {
    ShownList fresh(size);
    fresh.show(devices);
    fresh.scrollTo(scrolled);
    EXPECT_EQ(fresh.list->verticalScrollBar()->value(), scrolled);
    return fresh.painted();
}

// A full list looked at from its top, its middle and its end while the room changes: a device
// moves to the top (made a favourite) or down, one leaves and another comes, a name and a signal
// strength change. The rows in view move to where their devices now stand, go to other devices or
// come anew, and after each change the window shows what a list made afresh for the room draws.
TEST(UiMainDeviceList, AfterEachChangeOfTheRoomTheWindowShowsWhatAListMadeAfreshDraws) {
    const QSize size(440, 520);
    const struct {
        const char* name;
        double at; // of the scroll bar's range
    } views[] = {{"the top", 0.0}, {"the middle", 0.5}, {"the end", 1.0}};
    for (const auto& v : views) {
        QList<DevicePtr> devices;
        for (int n = 0; n < 40; ++n) devices.append(roomDevice(n));
        int next = 40;
        ShownList shown(size);
        shown.show(devices);
        ASSERT_GT(shown.list->verticalScrollBar()->maximum(), 0) << v.name;
        shown.scrollTo(int(shown.list->verticalScrollBar()->maximum() * v.at));
        const int scrolled = shown.list->verticalScrollBar()->value();
        int movedInView = 0;
        for (int round = 0; round < 8; ++round) {
            // The rows in view and where they lie.
            QHash<QString, QPair<DeviceRow*, QRect>> before;
            for (const DevicePtr& device : devices)
                if (DeviceRow* row = shown.list->rowFor(device->mac())) before.insert(device->mac(), {row, row->geometry()});
            // Around the middle of what is in view, so that rows in view move.
            const int first = int(std::find_if(devices.cbegin(), devices.cend(),
                                               [&](const DevicePtr& d) { return shown.list->rowFor(d->mac()); }) -
                                  devices.cbegin());
            const int inView = first + 2;
            switch (round % 4) {
            case 0: devices.move(inView, 0); break;
            case 1: devices.move(first, std::min(int(devices.size()) - 1, inView + 2)); break;
            case 2:
                devices.removeAt(inView);
                devices.insert(first + 1, roomDevice(next++));
                break;
            case 3:
                devices[inView]->setName(QStringLiteral("Renamed %1").arg(round));
                devices[inView + 1]->appendSignalStrength(-95);
                devices.move(inView + 1, first);
                break;
            }
            shown.show(devices);
            ASSERT_EQ(shown.list->verticalScrollBar()->value(), scrolled) << v.name << ", round " << round;
            for (const DevicePtr& device : devices) {
                DeviceRow* row = shown.list->rowFor(device->mac());
                const auto was = before.constFind(device->mac());
                if (row && was != before.cend() && was->first == row && was->second != row->geometry()) ++movedInView;
            }
            const QImage window = shown.shown();
            const QImage fresh = madeAfresh(size, devices, scrolled);
            ASSERT_EQ(window.size(), fresh.size()) << v.name << ", round " << round;
            EXPECT_TRUE(window == fresh) << v.name << ", round " << round << ": as the window shows it";
            EXPECT_TRUE(shown.painted() == fresh) << v.name << ", round " << round << ": painted afresh";
            if (window != fresh) {
                keepScreenshot(window, QStringLiteral("device-list-shown-%1").arg(round));
                keepScreenshot(fresh, QStringLiteral("device-list-fresh-%1").arg(round));
                break;
            }
        }
        EXPECT_GT(movedInView, 4) << v.name << ": rows in view moved with their devices";
    }
}

// Rows shown in one scheme are drawn in the other once the appearance changes, as a list made in
// that scheme draws them. What a list made afresh draws could keep the scheme the process met
// first just the same: the cards' fill, the muted addresses and the signal numbers are also
// looked for in the colours of the scheme in force.
TEST(UiMainDeviceList, RowsAlreadyShownTakeTheColoursOfTheSchemeSwitchedTo) {
    QList<DevicePtr> devices;
    for (int n = 0; n < 12; ++n) devices.append(roomDevice(n));
    const QSize size(440, 620);
    const struct {
        ColorScheme from;
        ColorScheme to;
        std::string name;
    } switches[] = {{ColorScheme::light, ColorScheme::dark, "light to dark"}, {ColorScheme::dark, ColorScheme::light, "dark to light"}};
    for (const auto& [from, to, name] : switches) {
        ScreenshotLook look(from);
        ShownList switched(size, devices);
        const QImage before = switched.shown();
        switched.switchScheme(to);
        const QImage fresh = madeAfresh(size, devices, 0);
        EXPECT_FALSE(before == fresh) << name << ": the schemes draw the list apart";
        EXPECT_TRUE(switched.shown() == fresh) << name << ": as the window shows it";
        EXPECT_TRUE(switched.painted() == fresh) << name << ": painted afresh";

        QImage inView = switched.shown();
        inView.setDevicePixelRatio(switched.list->viewport()->devicePixelRatioF());
        const QColor card = textBackgroundColor(to);
        int rowsInView = 0;
        for (const DevicePtr& device : devices) {
            DeviceRow* row = switched.list->rowFor(device->mac());
            if (!row || row->isSelected()) continue;
            const QRect at(row->mapTo(switched.list->viewport(), QPoint(0, 0)), row->size());
            if (!switched.list->viewport()->rect().contains(at)) continue;
            ++rowsInView;
            const std::string mac = device->mac().toStdString();
            // Under the name line's end, right of the address: the card alone.
            const QPoint fill(at.left() + at.width() / 2, at.bottom() - 4);
            EXPECT_EQ(QColor(inView.pixel(fill * inView.devicePixelRatio())), card) << name << ": the card of " << mac;
            // The address's first characters, under the name and right of the kind tile.
            const QRgb address = inkIn(inView, QRect(at.left() + 70, at.top() + 38, 40, 14), card);
            EXPECT_LT(rgbApart(address, textTone(brandMuted(), to).rgb()), rgbApart(address, textTone(brandMuted(), from).rgb()))
                << name << ": the address of " << mac << " in the muted tone of the scheme";
            if (const auto rssi = device->lastSignalStrength()) {
                const QColor band = signalColor(*rssi);
                if (textTone(band, to) == textTone(band, from)) continue;
                // The number ends the signal line, at the row's right.
                const QRgb number = inkIn(inView, QRect(at.right() - 32, at.top() + 12, 20, 16), card);
                EXPECT_LT(rgbApart(number, textTone(band, to).rgb()), rgbApart(number, textTone(band, from).rgb()))
                    << name << ": the signal number of " << mac;
            }
        }
        EXPECT_GT(rowsInView, 4) << name;
        keepScreenshot(switched.shown(), QStringLiteral("device-list-switched-") + QString::fromStdString(name).replace(' ', '-'));
    }
}

} // namespace
