#pragma once

// A mock BlueZ on a private system bus, for tests that drive the central's real BlueZ platform.
//
// The bus is a dbus-daemon of our own with a system-bus configuration written to a temporary
// folder; on it, python3-dbusmock runs the template in bluez/ostrel_bluez.py (the stock bluez5
// template plus GATT, advertising and ways to fail). QtDBus keeps the first system-bus
// connection of a process for good, so there is one mock per test program: a global test
// environment starts it before the first test when a suite whose name holds "OverBluez" is
// selected, and points DBUS_SYSTEM_BUS_ADDRESS at it before any Bluetooth object exists. Tests
// reset it (`reset()`) so each starts from an empty BlueZ. Both processes die with the test
// program, also when it crashes.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace ostrel::test {

class MockBluez {
public:
    // The mock of this test program, or null when it is not running.
    static MockBluez* instance();
    // Why the mock could not be started (empty when it runs or was never wanted).
    static QString startError();

    // The mock's own calls. Object paths are returned and taken as text; a failed call fails
    // the current test and returns an empty value.
    QString addAdapter(const QString& name = QStringLiteral("hci0"), const QString& alias = QStringLiteral("ostrel"));
    // The adapter goes away with its devices, as when a dongle is pulled out.
    void removeAdapter(const QString& adapterName = QStringLiteral("hci0"));
    void setPowered(const QString& adapterName, bool powered);
    // The adapter stops discovering by itself.
    void endDiscovery(const QString& adapterName = QStringLiteral("hci0"));
    // `advertisement`: {"name", "rssi", "uuids": [...], "manufacturer": {"<company id>": "<hex>"}}
    QString addDevice(const QString& adapterName, const QString& address, const QJsonObject& advertisement);
    void advertise(const QString& devicePath, const QJsonObject& advertisement);
    // The device's name alone changes, as when its scan response is heard after its advertisement.
    void setName(const QString& devicePath, const QString& name);
    // The ATT MTU BlueZ negotiated with the device.
    void setMtu(const QString& devicePath, int mtu);
    // BlueZ no longer holds these properties of the device (its RSSI once it stops hearing it):
    // they go, and PropertiesChanged names them as invalidated.
    void forgetProperties(const QString& devicePath, const QStringList& names);
    // bluetoothd leaves the system bus (returns once the name is gone) and comes back, holding
    // what it held before.
    void releaseBusName();
    void takeBusName();
    QString addService(const QString& devicePath, const QString& uuid);
    QString addCharacteristic(const QString& servicePath, const QString& uuid, const QStringList& flags,
                              const QByteArray& value = {});
    QString addDescriptor(const QString& characteristicPath, const QString& uuid, const QByteArray& value);
    // A service, characteristic or descriptor goes with what is under it (the device's GATT changed).
    void removeGattObject(const QString& path);
    // Whether the notification went out (only while the characteristic notifies).
    bool notify(const QString& characteristicPath, const QByteArray& value);
    // The device sends `value` as soon as its CCCD is written: BlueZ passes it on before its
    // answer to the next StartNotify.
    void notifyOnStart(const QString& characteristicPath, const QByteArray& value);
    // The characteristic also notifies over a socket of its own (AcquireNotify).
    void offerAcquireNotify(const QString& characteristicPath);
    // `error` is a D-Bus error name, "silent" or "drop" (see the template); empty clears.
    void setFailure(const QString& path, const QString& method, const QString& error,
                    const QString& message = QString());
    void dropConnection(const QString& devicePath);
    // A link BlueZ was making comes up, also one it was asked to make and then to drop.
    void completeConnection(const QString& devicePath);
    QJsonArray callLog(const QString& path);
    // The properties of the advertisement registered on the adapter, or null.
    QJsonValue advertisement(const QString& adapterName);
    // Back to a BlueZ without adapters.
    void reset();

    QString busAddress() const;

    struct Processes;
    explicit MockBluez(std::unique_ptr<Processes> processes);
    ~MockBluez();

private:
    QVariant call(const QString& path, const QString& interface, const QString& method,
                  const QList<QVariant>& arguments);
    std::unique_ptr<Processes> m_processes;
};

} // namespace ostrel::test
