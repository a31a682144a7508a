#pragma once

// What the screenshot tests share: the bundled fonts and one colour scheme's palette for the
// pictures, and writing each picture out for a look by eye when OSTREL_SCREENSHOT_DIR names a folder.
// Header only: the widget tests that use it link the kit, the rest of the test support does not.

#include "ui/kit/BrandAppearance.h"
#include "ui/kit/BrandFonts.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QPalette>
#include <QString>

#include <optional>

namespace ostrel::test {

// The application's font and palette for one scheme while it lives; the previous ones after.
class ScreenshotLook {
public:
    explicit ScreenshotLook(ColorScheme scheme) : m_font(QApplication::font()), m_palette(QApplication::palette()) {
        registerBundledFonts();
        QApplication::setFont(systemFont(13));
        QApplication::setPalette(BrandAppearance::paletteFor(scheme));
    }
    ~ScreenshotLook() {
        QApplication::setPalette(m_palette);
        QApplication::setFont(m_font);
    }
    ScreenshotLook(const ScreenshotLook&) = delete;
    ScreenshotLook& operator=(const ScreenshotLook&) = delete;

private:
    QFont m_font;
    QPalette m_palette;
};

inline QString schemeName(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

// Writes `image` as <name>.png into OSTREL_SCREENSHOT_DIR when it is set.
inline void keepScreenshot(const QImage& image, const QString& name) {
    const QString dir = qEnvironmentVariable("OSTREL_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace ostrel::test
