/*
 * Settles on light or dark from three inputs and installs the matching palette on the application.
 * Each setter stores its own input and runs `apply`, which weighs all three again. The portal is
 * read on a pool thread and its answer posted to the main thread, where the object is touched and
 * the change signal connected; later changes enter through the slot and take the same path.
 */
#include "ui/kit/BrandAppearance.h"

#include "rx/MainThread.h"
#include "rx/ThreadHandOff.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QPointer>
#include <QThreadPool>

namespace ostrel {

namespace {
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kColorSchemeKey = QStringLiteral("color-scheme");

// The portal wraps the value in one or two variants depending on its version.
uint unwrapPortalValue(QVariant v) {
    // Peels layers until a plain value is left, so a 1 inside one variant or two gives 1. What
    // does not convert to a number becomes 0, which `schemeFromPortalValue` reads as no
    // preference.
    while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    return v.toUInt();
}
} // namespace

BrandAppearance::BrandAppearance(QObject* parent, bool watchDesktop) : QObject(parent) {
    // Read before `apply` installs a palette of our own, which would hide the platform's
    // lightness. As `m_scheme` starts equal to it and nothing else is set yet, the first `apply`
    // installs the palette without emitting `schemeChanged`.
    m_fallback = colorSchemeOf(QGuiApplication::palette());
    m_scheme = m_fallback;
    if (watchDesktop) watchPortal(std::nullopt);
    apply();
}

// Delegates with watching off, so that only `bus` is asked and not the session bus too.
BrandAppearance::BrandAppearance(const QDBusConnection& bus, QObject* parent) : BrandAppearance(parent, false) {
    watchPortal(bus);
}

std::optional<ColorScheme> BrandAppearance::schemeFromPortalValue(uint value) {
    if (value == 1) return ColorScheme::dark;
    if (value == 2) return ColorScheme::light;
    return std::nullopt;
}

void BrandAppearance::setPreference(std::optional<ColorScheme> preference) {
    m_preference = preference;
    apply();
}

// Stored even while a preference forces the scheme, so a return to nullopt picks up the latest
// desktop value.
void BrandAppearance::setDesktopPreference(std::optional<ColorScheme> desktop) {
    m_desktop = desktop;
    apply();
}

void BrandAppearance::apply() {
    // With no preference, a dark desktop and a light fallback this gives dark; a light preference
    // would turn it to light.
    const ColorScheme next = m_preference.value_or(m_desktop.value_or(m_fallback));
    const bool changed = next != m_scheme;
    m_scheme = next;
    // `m_applied` stays false until a QApplication exists to take the palette, so a later call
    // still installs it when the scheme has not changed.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        app && (changed || !m_applied)) {
        QApplication::setPalette(paletteFor(m_scheme));
        m_applied = true;
    }
    // Emitted last, so listeners find the new scheme and palette in place.
    if (changed) emit schemeChanged(m_scheme);
}

void BrandAppearance::watchPortal(std::optional<QDBusConnection> bus) {
    // The change signal's slot takes a QDBusVariant: without its meta-type known up front the
    // connection is refused silently and changes would never arrive.
    qRegisterMetaType<QDBusVariant>();
    // Reaching the session bus may mean starting one, and the portal may have to start before it
    // answers: a pool thread waits for both, never the GUI thread. Until the answer comes the
    // palette's lightness decides.
    QPointer<BrandAppearance> self(this);
    rx::startOnPool(*QThreadPool::globalInstance(), [self, bus = std::move(bus)] {
        const QDBusConnection connection = bus ? *bus : QDBusConnection::sessionBus();
        if (!connection.isConnected()) return;
        QDBusMessage read = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface,
                                                           QStringLiteral("Read"));
        read << kAppearanceNamespace << kColorSchemeKey;
        const QDBusMessage reply = connection.call(read, QDBus::Block, 2000);
        std::optional<uint> value;
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            value = unwrapPortalValue(reply.arguments().constFirst());
        // The object may be destroyed while the pool thread waits, so `self` is tested here, on
        // its own thread. An error or timeout leaves `value` empty and the desktop preference as
        // it was, yet the signal is still connected; a reported 0 sets the preference to nullopt.
        rx::MainThread::post([self, connection, value] {
            if (!self) return;
            QDBusConnection(connection).connect(kPortalService, kPortalPath, kSettingsInterface,
                                                QStringLiteral("SettingChanged"), self.data(),
                                                SLOT(onPortalSettingChanged(QString, QString, QDBusVariant)));
            if (value) self->setDesktopPreference(schemeFromPortalValue(*value));
        });
    });
}

void BrandAppearance::onPortalSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value) {
    // The signal covers other portal settings too.
    if (ns != kAppearanceNamespace || key != kColorSchemeKey) return;
    setDesktopPreference(schemeFromPortalValue(unwrapPortalValue(value.variant())));
}

QPalette BrandAppearance::paletteFor(ColorScheme scheme) {
    QPalette p;
    const bool dark = scheme == ColorScheme::dark;
    const QColor window = dark ? QColor(0x32, 0x32, 0x32) : QColor(0xEC, 0xEC, 0xEC);
    const QColor base = dark ? QColor(0x1E, 0x1E, 0x1E) : QColor(Qt::white);
    const QColor text = dark ? QColor(0xEB, 0xEB, 0xEB) : QColor(0x1D, 0x1D, 0x1F);
    const QColor button = dark ? QColor(0x3C, 0x3C, 0x3C) : QColor(0xF6, 0xF6, 0xF6);
    const QColor disabledText = dark ? QColor(0x7A, 0x7A, 0x7A) : QColor(0xA0, 0xA0, 0xA0);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, dark ? QColor(0x26, 0x26, 0x26) : QColor(0xF4, 0xF5, 0xF5));
    p.setColor(QPalette::Text, text);
    // Placeholders stay lighter than typed text but readable on every surface of the scheme.
    p.setColor(QPalette::PlaceholderText, dark ? QColor(0xA8, 0xA8, 0xA8) : QColor(0x62, 0x62, 0x62));
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Highlight, brandPrimary());
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, brandPrimary());
    p.setColor(QPalette::Light, dark ? QColor(0x50, 0x50, 0x50) : Qt::white);
    p.setColor(QPalette::Midlight, dark ? QColor(0x46, 0x46, 0x46) : QColor(0xE3, 0xE3, 0xE3));
    p.setColor(QPalette::Mid, dark ? QColor(0x2A, 0x2A, 0x2A) : QColor(0xBD, 0xBD, 0xBD));
    p.setColor(QPalette::Dark, dark ? QColor(0x1A, 0x1A, 0x1A) : QColor(0x9E, 0x9E, 0x9E));
    p.setColor(QPalette::Shadow, Qt::black);
    // Has to follow the calls above: `setColor` without a group writes every group and would
    // overwrite these disabled colours.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    return p;
}

} // namespace ostrel
