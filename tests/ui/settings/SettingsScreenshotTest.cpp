// The settings screen and the sign-in sheet drawn whole, in light and dark, in the states worth a
// look: the shortcuts card open, the account card signed out and signed in, the sheet in each
// mode, with an error and on its "Check your email" screen. With OSTREL_SCREENSHOT_DIR set, each
// is also written there as a PNG for a look by eye. The checks here are structural: what is
// light and what is dark, and where the brand colours are.

#include "SettingsTestSupport.h"
#include "ScreenshotLook.h"

#include "ui/kit/BrandAppearance.h"
#include "ui/main/RootView.h"
#include "ui/settings/AccountSettingsSection.h"
#include "ui/settings/AuthView.h"
#include "ui/settings/SettingsCard.h"
#include "ui/settings/SettingsView.h"

#include <QDir>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

namespace ostrel::test {
namespace {

class SettingsScreenshots : public SettingsScreenTest {
protected:
    QImage shoot(QWidget& widget, const QString& name) {
        processEvents();
        const QImage image = widget.grab().toImage();
        EXPECT_FALSE(image.isNull());
        keepScreenshot(image, name);
        return image;
    }
    static int lightness(const QImage& image, QPoint at) { return image.pixelColor(at).lightness(); }
};

TEST_F(SettingsScreenshots, SettingsScreenInLightAndDarkWithTheShortcutsOpen) {
    BrandAppearance appearance(nullptr, false);
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const bool dark = scheme == ColorScheme::dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        appearance.setPreference(scheme);
        if (dark) signIn();
        SettingsView view(settings(), account(), updates, QUrl(QStringLiteral("https://ostrel.example")));
        showActive(view, {1220, 900});
        click(view.shortcutsHeader());
        const QImage image = shoot(view, dark ? QStringLiteral("settings-dark") : QStringLiteral("settings-light"));
        SettingsCard* connection = view.rightColumn()[1];
        const QPoint inPanel =
            connection->mapTo(&view, connection->panelRect().toRect().bottomRight() - QPoint(6, 6));
        const int panel = lightness(image, inPanel);
        const int background = lightness(image, QPoint(4, image.height() - 4));
        if (dark) {
            EXPECT_LT(panel, 90);
            EXPECT_LT(background, 90);
        } else {
            EXPECT_GT(panel, 230);
            EXPECT_GT(background, 200);
        }
        // The cards are taller than the window with the shortcuts open: the screen scrolls.
        EXPECT_TRUE(view.scrollArea()->verticalScrollBar()->isVisible());
        EXPECT_GT(view.scrollArea()->verticalScrollBar()->maximum(), 0);
    }
    appearance.setPreference(ColorScheme::light);
}

TEST_F(SettingsScreenshots, AccountCardSignedOutAndSignedIn) {
    AccountSettingsSection section(account());
    showActive(section, {520, 140});
    const QImage out = shoot(section, QStringLiteral("account-signed-out"));
    // The gradient button: cyan at its leading end, green at its trailing end.
    const QRect button = section.signInButton()->geometry();
    const QColor lead = out.pixelColor(button.left() + 6, button.center().y());
    const QColor trail = out.pixelColor(button.right() - 6, button.center().y());
    EXPECT_GT(lead.blue(), trail.blue());
    EXPECT_GT(trail.green(), 150);

    signIn();
    processEvents();
    shoot(section, QStringLiteral("account-signed-in"));
    EXPECT_TRUE(section.showsSignedInCard());
}

TEST_F(SettingsScreenshots, SheetInEachModeWithAnErrorAndOnItsCheckEmailScreen) {
    server.respond = [](const RecordedRequest& r) {
        if (r.path().endsWith(QStringLiteral("/recover"))) return jsonAnswer(200, "{}");
        return jsonAnswer(400, R"({"msg":"Invalid login credentials"})");
    };
    AuthView sheet(account(), nullptr, toasts);
    showActive(sheet, sheet.size()); // the size it chose for its content
    const QImage signIn = shoot(sheet, QStringLiteral("sheet-sign-in"));
    // The primary button spans the form on the brand gradient.
    const QRect primary = sheet.primaryButton()->geometry().translated(sheet.primaryButton()->parentWidget()->mapTo(
        &sheet, QPoint(0, 0)));
    EXPECT_GT(signIn.pixelColor(primary.left() + 4, primary.center().y()).blue(),
              signIn.pixelColor(primary.right() - 4, primary.center().y()).blue());

    sheet.toggleMode();
    shoot(sheet, QStringLiteral("sheet-sign-up"));
    sheet.toggleMode();

    sheet.emailField()->setText(QStringLiteral("ada@example.com"));
    sheet.passwordField()->setText(QStringLiteral("wrong"));
    click(sheet.primaryButton());
    ASSERT_TRUE(waitUntil([&] { return sheet.errorMessage().has_value(); }));
    const QImage error = shoot(sheet, QStringLiteral("sheet-error"));
    ASSERT_TRUE(sheet.errorBanner()->isVisible());
    // The banner is drawn in brand red.
    const QRect banner(sheet.errorBanner()->mapTo(&sheet, QPoint(0, 0)), sheet.errorBanner()->size());
    bool red = false;
    for (int y = banner.top(); y <= banner.bottom() && !red; ++y)
        for (int x = banner.left(); x <= banner.right() && !red; ++x) {
            const QColor c = error.pixelColor(x, y);
            red = c.red() > 150 && c.green() < 90 && c.blue() < 90;
        }
    EXPECT_TRUE(red);

    click(sheet.forgotPasswordButton());
    ASSERT_TRUE(waitUntil([&] { return sheet.pending().has_value(); }));
    shoot(sheet, QStringLiteral("sheet-check-email"));
    EXPECT_EQ(sheet.currentScreen(), sheet.checkEmailScreen());
}

} // namespace
} // namespace ostrel::test
