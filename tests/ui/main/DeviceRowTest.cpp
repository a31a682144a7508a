// The device row's texts and colours, drawn from a device and its session.

#include "ScreenFixture.h"

#include "ui/kit/BrandPalette.h"
#include "ui/kit/StatusViews.h"
#include "ui/main/DevicePresentation.h"
#include "ui/main/DeviceRow.h"

using namespace ostrel;

namespace {

// Every device has the same address. An empty `samples` stands for a device whose signal was never
// heard.
DevicePtr makeDevice(const QString& name, QList<int> samples, bool connectable, QStringList services = {}) {
    return std::make_shared<Device>(name, QStringLiteral("AA:BB:CC:DD:EE:FF"), samples, QList<BLEServicePtr>(),
                                    services, connectable, std::nullopt);
}

TEST(UiMainDeviceRow, SignalNumberColourBands) {
    // Both sides of each edge are pinned: -91 is danger, -90 to -71 orange, -70 to -56 warning,
    // and -55 upwards success. Moving an edge by one dBm fails a case.
    const std::pair<int, QColor> bands[] = {{-91, brandDanger()}, {-90, systemOrange()}, {-71, systemOrange()},
                                            {-70, brandWarning()}, {-56, brandWarning()}, {-55, brandSuccess()},
                                            {0, brandSuccess()}};
    // One row serves all the values, so a number or colour left from the device before would be
    // noticed.
    DeviceRow row;
    for (const auto& [dBm, color] : bands) {
        row.setContent(makeDevice("X", {dBm}, true), std::nullopt, false, false);
        EXPECT_EQ(row.signalText(), QString::number(dBm));
        // The band's colour, toned to read on the row in the scheme in force.
        EXPECT_EQ(row.signalTextColor(), textTone(color, colorSchemeOf(QGuiApplication::palette()))) << dBm;
    }
}

TEST(UiMainDeviceRow, KindNameAndSignalPart) {
    DeviceRow row;
    // No name, samples or services: the row falls back to "Unknown" and the general kind, and
    // draws no signal part at all.
    row.setContent(makeDevice("", {}, true), std::nullopt, false, false);
    EXPECT_EQ(row.nameText(), "Unknown");
    EXPECT_EQ(row.kindLabel(), "Device");
    EXPECT_EQ(row.kindColor(), brandPrimary());
    EXPECT_EQ(row.kindSymbol(), "dot.radiowaves.left.and.right");
    EXPECT_FALSE(row.showsSignalBars());
    EXPECT_FALSE(row.showsBroadcastOnlyMark());
    EXPECT_EQ(row.signalText(), "");

    // Only an empty name is replaced, not one of blanks. Here the kind comes from the service
    // 180D, and the mark from the device not being connectable.
    row.setContent(makeDevice("  ", {}, false, {"180D"}), std::nullopt, false, false);
    EXPECT_EQ(row.nameText(), "  ") << "a name of blanks is shown as it is";
    EXPECT_EQ(row.kindLabel(), "Fitness");
    EXPECT_EQ(row.kindColor(), brandDanger());
    EXPECT_TRUE(row.showsBroadcastOnlyMark());
    EXPECT_EQ(row.broadcastOnlyHelp(),
              "This peripheral is broadcasting only \u2014 it doesn't accept incoming connections.");

    // With no services given, the kind comes from the name. The signal bars return on the same row
    // now that there is a sample.
    row.setContent(makeDevice("Galaxy Buds", {-80}, false), std::nullopt, false, false);
    EXPECT_EQ(row.kindLabel(), "Audio");
    EXPECT_TRUE(row.showsSignalBars());
    EXPECT_TRUE(row.showsBroadcastOnlyMark());
    EXPECT_EQ(row.addressText(), "AA:BB:CC:DD:EE:FF");
}

TEST(UiMainDeviceRow, SessionBadgeSelectionAndFavouriteBanner) {
    struct Case {
        std::optional<SessionStatus> status;
        QString text;
        QColor color;
    };
    // Without a session the text is empty and the colour is an invalid QColor. For a disconnected
    // session the flag picks the text: true gives "Reconnecting", false "Disconnected". The reason
    // "gone" and the error's code and message do not appear in the badge.
    const Case cases[] = {
        {std::nullopt, "", QColor()},
        {SessionStatus::ready(), "Connected", brandSuccess()},
        {SessionStatus::connecting(), "Connecting…", brandMuted()},
        {SessionStatus::disconnected(std::nullopt, true), "Reconnecting", brandWarning()},
        {SessionStatus::disconnected(QStringLiteral("gone"), false), "Disconnected", brandMuted()},
        {SessionStatus::error(3, QStringLiteral("failed")), "Error", brandDanger()},
    };
    DeviceRow row;
    row.resize(380, DeviceRow::rowHeight);
    // A child widget's isVisible() is true only while its parents are shown, so the banner checks
    // below need the row on screen.
    row.show();
    const DevicePtr device = makeDevice("Strap", {-60}, true);
    for (const Case& c : cases) {
        row.setContent(device, c.status, false, false);
        EXPECT_EQ(row.sessionText(), c.text);
        EXPECT_EQ(row.sessionColor(), c.color) << c.text.toStdString();
    }
    EXPECT_EQ(row.fillColor(), QColor(Qt::white));
    EXPECT_EQ(row.outlineColor(), withOpacity(brandBorder(), 0.3));
    EXPECT_DOUBLE_EQ(row.outlineWidth(), 0.5);
    // The third argument selects the row and the fourth makes it a favourite. Selection changes
    // the fill and widens the outline from 0.5 to 1.2.
    row.setContent(device, std::nullopt, true, false);
    EXPECT_EQ(row.fillColor(), withOpacity(brandPrimary(), 0.1));
    EXPECT_DOUBLE_EQ(row.outlineWidth(), 1.2);

    int toggles = 0;
    row.setOnToggleFavorite([&] { ++toggles; });
    // The device is not a favourite here, so the banner depends on hovering alone: it comes with
    // the pointer and goes with it.
    EXPECT_FALSE(row.banner()->isVisible());
    row.setHovered(true);
    EXPECT_TRUE(row.banner()->isVisible());
    EXPECT_FALSE(row.banner()->isFavorite());
    row.banner()->click();
    EXPECT_EQ(toggles, 1);
    row.setHovered(false);
    EXPECT_FALSE(row.banner()->isVisible());
    // A favourite keeps its banner without the pointer, as hovering was switched off just before.
    row.setContent(device, std::nullopt, false, true);
    EXPECT_TRUE(row.banner()->isVisible());
    EXPECT_TRUE(row.banner()->isFavorite());
}

TEST(UiMainDeviceRow, ShortUuidAndNames) {
    // A UUID on the Bluetooth base shortens to its four digits, 0000180f-… to 180F. Another one
    // stays whole, and both come out in upper case.
    EXPECT_EQ(shortUuid("0000180f-0000-1000-8000-00805f9b34fb"), "180F");
    EXPECT_EQ(shortUuid("6e400001-b5a3-f393-e0a9-e50e24dcca9e"), "6E400001-B5A3-F393-E0A9-E50E24DCCA9E");
    // The long form in lower case finds the name too, so callers need not shorten a UUID first.
    EXPECT_EQ(serviceDisplayName("0000180f-0000-1000-8000-00805f9b34fb"), "Battery");
    EXPECT_EQ(serviceDisplayName("6E400001-B5A3-F393-E0A9-E50E24DCCA9E"), "Nordic UART");
    EXPECT_EQ(serviceDisplayName("12345678-1234-1234-1234-123456789ABC"), "Unknown Service");
    EXPECT_EQ(characteristicDisplayName("00002a19-0000-1000-8000-00805f9b34fb"), "Battery Level");
    EXPECT_EQ(characteristicDisplayName("FFFF"), "Unknown Characteristic");
    // The prefix and its space stay even when there are no bytes. Otherwise each byte is two
    // upper-case digits, parted by spaces.
    EXPECT_EQ(hexText(QByteArray()), "0x ");
    EXPECT_EQ(hexText(QByteArray::fromHex("010a")), "0x 01 0A");
}

} // namespace
