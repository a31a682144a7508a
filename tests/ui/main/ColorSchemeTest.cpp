// The device screens in the light and the dark scheme: built in either one, and switched while
// they are open. Fields, the session strip and its tabs, the filter badge's ring and every shown
// text must be drawn in the scheme in force, never in the one the screen was built in.

#include "ScreenFixture.h"
#include "ReadableText.h"
#include "TextContrast.h"

#include "ui/kit/BrandAppearance.h"
#include "ui/kit/BrandFieldStyle.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/ChromeTabBar.h"
#include "ui/main/AdvertisingView.h"
#include "ui/main/CharacteristicViews.h"
#include "ui/main/DeviceManageView.h"
#include "ui/main/FilterPanel.h"
#include "ui/main/ScannerView.h"
#include "ui/main/SessionArea.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// Matched with == against a row's uuid, which is case-sensitive, so it must stay in the upper case
// the rows use. With no match no row is clicked, and the assertion on the editor in buildScreens()
// fails.
const QString writableCharacteristic = QStringLiteral("6E400002-B5A3-F393-E0A9-E50E24DCCA9E");

const char* schemeName(ColorScheme s) { return s == ColorScheme::dark ? "dark" : "light"; }

// Saves the application palette before each test and puts it back after it, since the palette
// belongs to the whole process and a scheme left set would carry over into later tests.
class UiMainColorScheme : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        m_saved = QGuiApplication::palette();
    }
    // The screens are built on the base fixture's appBloc, favorites and settings, so they are
    // destroyed before the base takes itself down. They also go before the palette returns, so no
    // open screen has to follow that last change.
    void TearDown() override {
        scanner.reset();
        advertising.reset();
        QApplication::setPalette(m_saved);
        ScreenFixture::TearDown();
    }
    // What the window's appearance does: the whole application palette changes at once.
    void useScheme(ColorScheme scheme) {
        QApplication::setPalette(BrandAppearance::paletteFor(scheme));
        // Lets the open widgets handle the palette change and what it queues before anything is
        // checked.
        processEvents();
    }

    // The scanner with typed filters, a found device, an open session whose write field has text,
    // and the advertising screen with a stored service chip.
    void buildScreens() {
        // The order matters: the device is found before the scanner is made, and the session is
        // opened before its content is looked up as a DeviceManageView.
        startScanning();
        detect("AA:00:00:00:00:0A", "Strap");
        AppFilters f;
        // The filters are the beginnings of the name and address detected above, so both fields
        // hold text whose colour can be checked.
        f.deviceName = "Str";
        f.macAddress = "AA:";
        appBloc->setFilters(f);
        scanner = std::make_unique<ScannerView>(*appBloc, *favorites);
        scanner->resize(1440, 860);
        scanner->show();
        scanner->setShowFilters(true);
        openSimulatedSession();
        auto* browser = qobject_cast<DeviceManageView*>(scanner->sessionArea()->content());
        ASSERT_NE(browser, nullptr);
        // Clicking the writable characteristic selects it, which brings up the editor with the
        // write field. The loop must run before editor() is asked for.
        for (CharacteristicRow* row : browser->characteristicRows())
            if (row->characteristic().uuid == writableCharacteristic) QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(10, 10));
        processEvents();
        ASSERT_NE(browser->editor(), nullptr);
        ASSERT_NE(browser->editor()->writeField(), nullptr);
        QTest::keyClicks(browser->editor()->writeField(), "01 02");

        // The current settings are copied, changed in one field and put back whole, so the other
        // settings keep their values.
        SettingsStore::State s = settings->relay.value();
        s.advertiseServiceUuids = {"180D"};
        settings->replace(s);
        advertising = std::make_unique<AdvertisingView>(*appBloc, *settings);
        advertising->resize(900, 700);
        advertising->show();
        advertising->uuidField()->setText("180F");
        processEvents();
    }

    std::unique_ptr<ScannerView> scanner;
    std::unique_ptr<AdvertisingView> advertising;

private:
    QPalette m_saved;
};

TEST_F(UiMainColorScheme, FieldsTabsAndTextsFollowTheSchemeInForce) {
    struct Case {
        ColorScheme built;
        ColorScheme shown;
    };
    // The first two pairs never switch and show that each scheme is right by itself. The last two
    // differ only in the switch, so a failure there alone points to a colour kept from the time of
    // building.
    const Case cases[] = {
        {ColorScheme::light, ColorScheme::light},
        {ColorScheme::dark, ColorScheme::dark},
        {ColorScheme::light, ColorScheme::dark}, // switched while open
        {ColorScheme::dark, ColorScheme::light},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("built ") + schemeName(c.built) + ", shown " + schemeName(c.shown));
        useScheme(c.built);
        buildScreens();
        useScheme(c.shown);

        const QColor textBackground = textBackgroundColor(c.shown);
        int fields = 0;
        // The casts give both pointers one type, which a braced list in a range-for needs.
        for (QWidget* screen : {static_cast<QWidget*>(scanner.get()), static_cast<QWidget*>(advertising.get())}) {
            for (BrandFieldStyle* style : screen->findChildren<BrandFieldStyle*>()) {
                // Asks whether the field would show if its screen did, so fields hidden inside the
                // screen are neither checked nor counted.
                if (!style->isVisibleTo(screen)) continue;
                ++fields;
                SCOPED_TRACE(style->field()->placeholderText().toStdString());
                EXPECT_EQ(style->backgroundColor(), textBackground);
                // The typed text is measured against the expected background: dark text kept from
                // the light scheme would lie close to a dark field and fail.
                const QColor typed = style->field()->palette().color(QPalette::Text);
                EXPECT_GT(colourDistance(typed, textBackground), 100) << typed.name().toStdString();
            }
        }
        // Guards the loop above, which would pass without checking anything if no field were
        // found. The sum is 6.
        EXPECT_EQ(fields, 3 + 1 + 2) << "filter panel, write field, advertising name and UUID";

        ChromeTabBar* strip = scanner->sessionArea()->tabBar();
        EXPECT_EQ(strip->stripFill(), withOpacity(brandBackground().resolve(c.shown), 0.55));
        ChromeTabItem* tab = strip->tabFor(simMac);
        ASSERT_NE(tab, nullptr);
        // The fill expected next is that of a selected tab, so the selection is made sure of
        // first.
        ASSERT_TRUE(tab->isSelected());
        EXPECT_EQ(tab->currentFill(), textBackground);
        EXPECT_EQ(scanner->filterBadgeRingColor(), brandBackground().resolve(c.shown));

        // The lists are joined and compared with an empty string, so that a failure prints the
        // offending texts and not just a count.
        EXPECT_EQ(unreadableTexts(*scanner).join("\n").toStdString(), "");
        EXPECT_EQ(unreadableTexts(*advertising).join("\n").toStdString(), "");
        EXPECT_EQ(lowContrastTexts(*scanner).join("\n").toStdString(), "");
        EXPECT_EQ(lowContrastTexts(*advertising).join("\n").toStdString(), "");

        // The next round builds its screens and session anew in its own scheme. The screens go
        // first, then the session they showed.
        scanner.reset();
        advertising.reset();
        appBloc->closeSession(simMac);
        processEvents();
    }
}

} // namespace
