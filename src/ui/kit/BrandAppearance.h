#pragma once

// The window's colour scheme. With no preference ("auto") it follows the desktop's colour-scheme
// setting, read from the desktop portal and followed through its change signal; when the portal
// says nothing, the platform palette's own lightness decides. A preference of light or dark forces
// that scheme. Applying a scheme replaces the application palette, so every widget repaints at
// once and adaptive palette entries resolve to the other value without rebuilding any screen.

#include "ui/kit/BrandPalette.h"

#include <QObject>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QPalette>

#include <optional>

namespace ostrel {

class BrandAppearance : public QObject {
    Q_OBJECT
public:
    // `watchDesktop`: ask the desktop portal on the session bus and follow its changes.
    explicit BrandAppearance(QObject* parent = nullptr, bool watchDesktop = true);
    // Asks the desktop portal reachable over `bus` (a private bus in tests).
    BrandAppearance(const QDBusConnection& bus, QObject* parent = nullptr);

    // nullopt follows the desktop; light or dark force that scheme. Applies at once.
    void setPreference(std::optional<ColorScheme> preference);
    std::optional<ColorScheme> preference() const { return m_preference; }

    // What the desktop prefers, as the portal reported it (nullopt: no preference or no portal).
    void setDesktopPreference(std::optional<ColorScheme> desktop);
    std::optional<ColorScheme> desktopPreference() const { return m_desktop; }

    // The scheme in force.
    ColorScheme scheme() const { return m_scheme; }

    // The portal's "color-scheme" value: 1 prefers dark, 2 prefers light, anything else nothing.
    static std::optional<ColorScheme> schemeFromPortalValue(uint value);
    // The full widget palette of a scheme.
    static QPalette paletteFor(ColorScheme scheme);

signals:
    void schemeChanged(ostrel::ColorScheme scheme);

private slots:
    void onPortalSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value);

private:
    // `bus`: none for the session bus.
    void watchPortal(std::optional<QDBusConnection> bus);
    void apply();

    std::optional<ColorScheme> m_preference;
    std::optional<ColorScheme> m_desktop;
    ColorScheme m_fallback = ColorScheme::light;
    ColorScheme m_scheme = ColorScheme::light;
    bool m_applied = false;
};

} // namespace ostrel
