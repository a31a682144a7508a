// BlueZ's object tree over the bus, made first thing in a process of its own (CTest runs each
// case so): nothing else has used QtDBus's types yet, as in the shipped application, where the
// tree is the first to follow BlueZ's signals.

#include "EventLoop.h"
#include "MockBluez.h"

#include "ble/BluezObjects.h"

#include <QDBusConnection>
#include <QMessageLogContext>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

using test::MockBluez;

QStringList& bluezTreeWarnings() {
    static QStringList warnings;
    return warnings;
}

void keepBluezTreeWarning(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && QByteArray(context.category ? context.category : "") == "ostrel.ble.bluez")
        bluezTreeWarnings().append(message);
}

TEST(BluezTreeOverBluez, FollowsAdaptersComingAndGoingFromTheFirstSubscription) {
    MockBluez* mock = MockBluez::instance();
    ASSERT_NE(mock, nullptr) << "the mock BlueZ did not start: " << MockBluez::startError().toStdString();
    if (qgetenv("DBUS_SYSTEM_BUS_ADDRESS") != mock->busAddress().toLocal8Bit())
        GTEST_SKIP() << "this process already uses another system bus";
    const QtMessageHandler previous = qInstallMessageHandler(keepBluezTreeWarning);

    BluezTree tree(QDBusConnection::systemBus());
    qInstallMessageHandler(previous);
    EXPECT_TRUE(tree.unfollowedSignals().isEmpty()) << tree.unfollowedSignals().join(u' ').toStdString();
    EXPECT_TRUE(bluezTreeWarnings().isEmpty()) << bluezTreeWarnings().join(u'\n').toStdString();

    // What BlueZ announces after the start reaches the tree: an adapter plugged in, a device it
    // hears, and the adapter pulled out again.
    QStringList added, removed;
    tree.onInterfacesAdded = [&](const QString& path, const BluezInterfaces&) { added.append(path); };
    tree.onInterfacesRemoved = [&](const QString& path, const BluezInterfaces&) { removed.append(path); };
    const QString adapter = mock->addAdapter();
    const QString device = mock->addDevice(QStringLiteral("hci0"), QStringLiteral("AA:BB:CC:DD:EE:07"), {{"rssi", -50}});
    ASSERT_TRUE(test::waitUntil([&] { return tree.objects().contains(device); })) << added.join(u' ').toStdString();
    // The adapter comes with its advertising manager announced on its own, as bluetoothd sets it up.
    EXPECT_EQ(added, QStringList({adapter, adapter, device}));
    EXPECT_FALSE(tree.properties(adapter, bluezAdvertisingManagerInterface).isEmpty());
    EXPECT_EQ(tree.objectsWith(bluezAdapterInterface), QStringList{adapter});

    mock->removeAdapter();
    ASSERT_TRUE(test::waitUntil([&] {
        return tree.objectsWith(bluezAdapterInterface).isEmpty() && tree.objectsWith(bluezDeviceInterface).isEmpty();
    }));
    EXPECT_EQ(removed, QStringList({device, adapter}));
    mock->reset();
}

} // namespace
} // namespace ostrel
