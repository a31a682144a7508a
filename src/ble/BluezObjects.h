#pragma once

// BlueZ's objects as its object manager reports them: object path -> interface -> properties,
// read with GetManagedObjects and kept current through InterfacesAdded, InterfacesRemoved,
// PropertiesChanged and bluetoothd's own presence on the bus. The central and the advertiser
// both see BlueZ through this one layer.
//
// Messages are read by QtDBus itself: the object manager's nested maps are registered D-Bus
// types, which its typed reply and the tree's typed slots receive already demarshalled. Each
// signal is taken only in the shape the object manager and the properties interface give it.
//
// `BluezTree` lives on the thread that makes it and calls its callbacks there, always after the
// tree has taken the change in.

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusObjectPath>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

class QDBusMessage;

namespace ostrel {

inline const QString bluezService = QStringLiteral("org.bluez");
inline const QString bluezAdapterInterface = QStringLiteral("org.bluez.Adapter1");
inline const QString bluezDeviceInterface = QStringLiteral("org.bluez.Device1");
inline const QString bluezServiceInterface = QStringLiteral("org.bluez.GattService1");
inline const QString bluezCharacteristicInterface = QStringLiteral("org.bluez.GattCharacteristic1");
inline const QString bluezDescriptorInterface = QStringLiteral("org.bluez.GattDescriptor1");
inline const QString bluezAdvertisingManagerInterface = QStringLiteral("org.bluez.LEAdvertisingManager1");

using BluezInterfaces = QMap<QString, QVariantMap>;  // interface -> properties
using BluezObjectMap = QMap<QString, BluezInterfaces>; // object path -> its interfaces

// The whole tree, read at once; none when BlueZ does not answer (empty when its answer is not
// the object manager's).
std::optional<BluezObjectMap> readBluezObjects(QDBusConnection bus, int timeoutMs = 5000);

// An object path held in a property.
QString bluezPathProperty(const QVariant& value);
// ManufacturerData as BlueZ gives it: company id -> bytes.
QMap<quint16, QByteArray> bluezManufacturerData(const QVariant& value);

// A call of one of BlueZ's methods.
QDBusMessage bluezCall(const QString& path, const QString& interface, const QString& method,
                       const QList<QVariant>& arguments = {});

class BluezTree final : public QObject {
    Q_OBJECT
public:
    // Called after the tree changed. `removed` holds what the object had of the removed interfaces.
    std::function<void(const QString& path, const BluezInterfaces& added)> onInterfacesAdded;
    std::function<void(const QString& path, const BluezInterfaces& removed)> onInterfacesRemoved;
    std::function<void(const QString& path, const QString& interface, const QVariantMap& changed,
                       const QStringList& invalidated)>
        onPropertiesChanged;
    // bluetoothd left the bus (its objects are gone) or came back (its objects are read afresh).
    std::function<void(bool present)> onPresence;

    explicit BluezTree(QDBusConnection bus, QObject* parent = nullptr);
    ~BluezTree() override;

    QDBusConnection bus() const { return m_bus; }
    const BluezObjectMap& objects() const { return m_objects; }
    QVariantMap properties(const QString& path, const QString& interface) const;
    // The objects with `interface` whose path lies below `parent` (all of them for an empty
    // parent), in path order.
    QStringList objectsWith(const QString& interface, const QString& parent = QString()) const;

    // Reads the whole tree again; false when BlueZ did not answer (the tree is then empty).
    bool reload();

    // The signals ("interface.member") the tree could not subscribe to; each is also logged.
    // Empty when the tree follows BlueZ.
    const QStringList& unfollowedSignals() const { return m_unfollowed; }

private slots:
    // Spelled out, not `BluezInterfaces`: QtDBus looks a slot's types up by the names moc keeps
    // (each registered by name before the first connection).
    void interfacesAdded(const QDBusObjectPath& path, const QMap<QString, QVariantMap>& added);
    void interfacesRemoved(const QDBusObjectPath& path, const QStringList& interfaces);
    // The message gives the path of the object whose properties changed.
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated,
                           const QDBusMessage& message);
    void nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    QDBusConnection m_bus;
    BluezObjectMap m_objects;
    QStringList m_unfollowed;
};

} // namespace ostrel
