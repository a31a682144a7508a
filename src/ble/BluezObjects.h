#pragma once

// BlueZ's objects as its object manager reports them: object path -> interface -> properties,
// read with GetManagedObjects and followed through InterfacesAdded, InterfacesRemoved and
// PropertiesChanged.
//
// Everything is decoded by hand from the messages. QtBluetooth registers D-Bus types of these
// same shapes under names of its own and finds its signal parameters by those names; a type of
// the same shape registered here first takes the place of its names, and QtBluetooth then hears
// no InterfacesAdded at all (devices appearing during a scan are never reported). So nothing here
// registers a type, and no signal or slot of ours carries one.
//
// `BluezObjectWatcher` lives on the thread that makes it and calls its callbacks there.

#include <QDBusConnection>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

class QDBusArgument;
class QDBusMessage;

namespace ostrel {

inline const QString bluezService = QStringLiteral("org.bluez");
inline const QString bluezAdapterInterface = QStringLiteral("org.bluez.Adapter1");
inline const QString bluezDeviceInterface = QStringLiteral("org.bluez.Device1");
inline const QString bluezCharacteristicInterface = QStringLiteral("org.bluez.GattCharacteristic1");
inline const QString bluezServiceInterface = QStringLiteral("org.bluez.GattService1");

using BluezInterfaces = QMap<QString, QVariantMap>;  // interface -> properties
using BluezObjectMap = QMap<QString, BluezInterfaces>; // object path -> its interfaces

// The whole tree, read at once; none when BlueZ does not answer.
std::optional<BluezObjectMap> readBluezObjects(QDBusConnection bus, int timeoutMs = 5000);
// The first argument of a GetManagedObjects reply.
BluezObjectMap decodeBluezObjects(const QDBusMessage& reply);
BluezInterfaces decodeBluezInterfaces(const QDBusArgument& argument);

class BluezObjectWatcher final : public QObject {
    Q_OBJECT
public:
    std::function<void(const QString& path, const BluezInterfaces& added)> onInterfacesAdded;
    std::function<void(const QString& path, const QStringList& interfaces)> onInterfacesRemoved;
    std::function<void(const QString& path, const QString& interface, const QVariantMap& changed,
                       const QStringList& invalidated)>
        onPropertiesChanged;
    // BlueZ itself went away (bluetoothd stopped) or came back.
    std::function<void(bool present)> onServicePresence;

    explicit BluezObjectWatcher(QDBusConnection bus, QObject* parent = nullptr);
    ~BluezObjectWatcher() override;

private slots:
    void interfacesAdded(const QDBusMessage& message);
    void interfacesRemoved(const QDBusMessage& message);
    void propertiesChanged(const QDBusMessage& message);
    void nameOwnerChanged(const QDBusMessage& message);

private:
    QDBusConnection m_bus;
};

} // namespace ostrel
