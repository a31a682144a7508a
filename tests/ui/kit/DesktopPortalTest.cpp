// The appearance follows the desktop portal's colour-scheme setting over a real (private) bus:
// the first answer to "Read" and every later "SettingChanged" signal.

#include "ui/kit/BrandAppearance.h"

#include "EventLoop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>

namespace ostrel {
namespace {

const QString kService = "org.freedesktop.portal.Desktop";
const QString kPath = "/org/freedesktop/portal/desktop";
// FakePortal repeats this name as a literal in its class info. The two must stay equal, or signals
// would be sent under another interface than the one that answers Read.
const QString kInterface = "org.freedesktop.portal.Settings";

// Answers Read only; change signals are sent separately by the fixture's announce(). As a Q_OBJECT
// class defined in a .cpp, it needs the .moc include at the end.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint colorScheme = 0;

public slots:
    // Like the portal, the setting comes wrapped in a variant inside the reply's variant.
    QDBusVariant Read(const QString& ns, const QString& key) {
        if (ns == "org.freedesktop.appearance" && key == "color-scheme")
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(colorScheme))));
        return QDBusVariant(QVariant(uint(0)));
    }
};

class KitDesktopPortal : public ::testing::Test {
protected:
    void SetUp() override {
        // Without forking, the daemon stays this process's child, so TearDown can end it. It
        // prints its address on standard output, which may come later than the start itself, hence
        // the second wait.
        m_daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(m_daemon.waitForStarted());
        ASSERT_TRUE(test::waitUntil([&] { return m_daemon.canReadLine(); }));
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        m_original = QApplication::palette();
    }
    void TearDown() override {
        // Qt keeps connections by name for the whole process; left open, the next test would get
        // this one's bus back under the same name.
        QDBusConnection::disconnectFromBus("portal-side");
        QDBusConnection::disconnectFromBus("app-side");
        m_daemon.terminate();
        m_daemon.waitForFinished();
        QApplication::setPalette(m_original);
    }
    // Repeated calls return the same named connection, so announce() sends from the peer that owns
    // the service name. The two names make one process act as two bus peers.
    QDBusConnection portalSide() { return QDBusConnection::connectToBus(m_address, "portal-side"); }
    QDBusConnection appSide() { return QDBusConnection::connectToBus(m_address, "app-side"); }

    void announce(uint value) {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, "SettingChanged");
        signal << QString("org.freedesktop.appearance") << QString("color-scheme")
               << QVariant::fromValue(QDBusVariant(value));
        ASSERT_TRUE(portalSide().send(signal));
    }

    QProcess m_daemon;
    QString m_address;
    QPalette m_original;
};

TEST_F(KitDesktopPortal, AutoFollowsTheDesktopsAnswerAndItsChanges) {
    FakePortal portal;
    portal.colorScheme = 1;  // prefers dark
    QDBusConnection bus = portalSide();
    ASSERT_TRUE(bus.isConnected());
    // The object is exported before the name is claimed, and both before the appearance exists, so
    // its first Read finds an answer.
    ASSERT_TRUE(bus.registerObject(kPath, &portal, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(kService));

    BrandAppearance appearance(appSide());
    // The fake lives in this thread, so its reply needs the event loop that this wait keeps
    // running.
    ASSERT_TRUE(test::waitUntil([&] { return appearance.desktopPreference() == ColorScheme::dark; }));
    EXPECT_EQ(appearance.scheme(), ColorScheme::dark);
    EXPECT_EQ(colorSchemeOf(QApplication::palette()), ColorScheme::dark);

    announce(2);  // now prefers light
    ASSERT_TRUE(test::waitUntil([&] { return appearance.scheme() == ColorScheme::light; }));

    appearance.setPreference(ColorScheme::dark);
    announce(2);
    test::processEvents();
    EXPECT_EQ(appearance.scheme(), ColorScheme::dark) << "a forced scheme ignores the desktop";

    appearance.setPreference(std::nullopt);
    announce(0);  // no preference: the platform palette's lightness decides
    // Waits on the preference, not the scheme: the earlier 2 already gives light once the forced
    // scheme is lifted, so light alone would not show that the 0 arrived.
    ASSERT_TRUE(test::waitUntil([&] { return !appearance.desktopPreference().has_value(); }));
    EXPECT_EQ(appearance.scheme(), ColorScheme::light);
}

// The bus runs but nobody registers the service, so the scheme rests on the palette, which must be
// light on the test platform.
TEST_F(KitDesktopPortal, NoPortalLeavesThePalettesLightness) {
    BrandAppearance appearance(appSide());
    test::processEvents();
    EXPECT_FALSE(appearance.desktopPreference().has_value());
    EXPECT_EQ(appearance.scheme(), ColorScheme::light);
}

} // namespace
} // namespace ostrel

#include "DesktopPortalTest.moc"
