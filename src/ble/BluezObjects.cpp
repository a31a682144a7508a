#include "ble/BluezObjects.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusVariant>
#include <QLoggingCategory>

#include <span>

namespace ostrel {
namespace {

const QString objectManagerInterface = QStringLiteral("org.freedesktop.DBus.ObjectManager");
const QString dbusPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString dbusService = QStringLiteral("org.freedesktop.DBus");
const QString dbusPath = QStringLiteral("/org/freedesktop/DBus");

// GetManagedObjects' answer as the object manager gives it, keyed by object path.
using ManagedObjects = QMap<QDBusObjectPath, BluezInterfaces>;
// ManufacturerData: company id -> its bytes, each in a variant.
using ManufacturerEntries = QMap<quint16, QDBusVariant>;

const QString manufacturerDataSignature = QStringLiteral("a{qv}");

Q_LOGGING_CATEGORY(bluezTreeLog, "ostrel.ble.bluez")

// QtDBus demarshals these maps itself into a typed reply or slot once they are registered (a
// second registration of the same map, here or by another library, changes nothing).
//
// A typed slot's parameters are found by the type names moc keeps, looked up in Qt's registry of
// meta-types. Qt 6.4 puts QtDBus's own types in that registry only when something first asks
// for their id (a QVariant made of one, or QtDBus working out the signature of a compound type):
// in a process where nothing has, "QDBusObjectPath" is not a known name, and a connection to a
// slot taking one is refused, without a word. So every type the slots take is registered here,
// by name, before the first connection.
void registerBluezTypes() {
    static const bool registered = [] {
        qRegisterMetaType<QDBusObjectPath>();
        qRegisterMetaType<QDBusMessage>();
        qDBusRegisterMetaType<BluezInterfaces>();
        qDBusRegisterMetaType<ManagedObjects>();
        return true;
    }();
    Q_UNUSED(registered);
}

// A signal the tree follows: who sends it, where, and the slot that takes it. Only the
// signature the signal is defined with is delivered; a message of another shape is not.
struct Subscription {
    QString service, path, interface, name;
    QStringList argumentMatch;
    QString signature;
    const char* slot;
};

std::span<const Subscription> subscriptions() {
    static const Subscription all[] = {
        {bluezService, QStringLiteral("/"), objectManagerInterface, QStringLiteral("InterfacesAdded"), {},
         QStringLiteral("oa{sa{sv}}"), SLOT(interfacesAdded(QDBusObjectPath, QMap<QString, QVariantMap>))},
        {bluezService, QStringLiteral("/"), objectManagerInterface, QStringLiteral("InterfacesRemoved"), {},
         QStringLiteral("oas"), SLOT(interfacesRemoved(QDBusObjectPath, QStringList))},
        // Every object of BlueZ: adapters, devices and GATT objects alike.
        {bluezService, QString(), dbusPropertiesInterface, QStringLiteral("PropertiesChanged"), {},
         QStringLiteral("sa{sv}as"), SLOT(propertiesChanged(QString, QVariantMap, QStringList, QDBusMessage))},
        {dbusService, dbusPath, dbusService, QStringLiteral("NameOwnerChanged"), {bluezService}, QStringLiteral("sss"),
         SLOT(nameOwnerChanged(QString, QString, QString))},
    };
    return all;
}

} // namespace

std::optional<BluezObjectMap> readBluezObjects(QDBusConnection bus, int timeoutMs) {
    if (!bus.isConnected()) return std::nullopt;
    registerBluezTypes();
    const QDBusMessage answer =
        bus.call(bluezCall(QStringLiteral("/"), objectManagerInterface, QStringLiteral("GetManagedObjects")),
                 QDBus::Block, timeoutMs);
    if (answer.type() != QDBusMessage::ReplyMessage) return std::nullopt;
    const QDBusReply<ManagedObjects> reply(answer);
    BluezObjectMap objects;
    if (!reply.isValid()) return objects;
    const ManagedObjects& managed = reply.value();
    // Object paths order as their texts do: each goes in at the end.
    for (auto it = managed.cbegin(); it != managed.cend(); ++it)
        objects.insert(objects.cend(), it.key().path(), it.value());
    return objects;
}

QString bluezPathProperty(const QVariant& value) { return value.value<QDBusObjectPath>().path(); }

QMap<quint16, QByteArray> bluezManufacturerData(const QVariant& value) {
    QMap<quint16, QByteArray> data;
    if (!value.canConvert<QDBusArgument>()) return data;
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != manufacturerDataSignature) return data;
    const ManufacturerEntries entries = qdbus_cast<ManufacturerEntries>(argument);
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        data.insert(it.key(), it.value().variant().toByteArray());
    return data;
}

QDBusMessage bluezCall(const QString& path, const QString& interface, const QString& method,
                       const QList<QVariant>& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(bluezService, path, interface, method);
    call.setArguments(arguments);
    return call;
}

BluezTree::BluezTree(QDBusConnection bus, QObject* parent) : QObject(parent), m_bus(bus) {
    if (!m_bus.isConnected()) return;
    registerBluezTypes();
    // A signal not followed leaves the tree stale for good (devices heard after the start, an
    // adapter plugged in or out, a device's services): that is said, never passed over.
    for (const Subscription& s : subscriptions()) {
        if (m_bus.connect(s.service, s.path, s.interface, s.name, s.argumentMatch, s.signature, this, s.slot))
            continue;
        m_unfollowed.append(s.interface + u'.' + s.name);
        qCWarning(bluezTreeLog, "BlueZ's %s signal could not be followed (slot %s, signature %s): %s",
                  qPrintable(s.interface + u'.' + s.name), s.slot + 1, qPrintable(s.signature),
                  qPrintable(m_bus.lastError().isValid() ? m_bus.lastError().message()
                                                         : QStringLiteral("QtDBus refused the connection")));
    }
    reload();
}

BluezTree::~BluezTree() {
    if (!m_bus.isConnected()) return;
    for (const Subscription& s : subscriptions())
        m_bus.disconnect(s.service, s.path, s.interface, s.name, s.argumentMatch, s.signature, this, s.slot);
}

QVariantMap BluezTree::properties(const QString& path, const QString& interface) const {
    auto it = m_objects.constFind(path);
    return it == m_objects.cend() ? QVariantMap() : it->value(interface);
}

QStringList BluezTree::objectsWith(const QString& interface, const QString& parent) const {
    QStringList paths;
    const QString prefix = parent.isEmpty() ? QString() : parent + u'/';
    for (auto it = m_objects.cbegin(); it != m_objects.cend(); ++it)
        if (it->contains(interface) && it.key().startsWith(prefix)) paths.append(it.key());
    return paths;
}

bool BluezTree::reload() {
    std::optional<BluezObjectMap> objects = readBluezObjects(m_bus);
    m_objects = objects.value_or(BluezObjectMap());
    return objects.has_value();
}

void BluezTree::interfacesAdded(const QDBusObjectPath& objectPath, const QMap<QString, QVariantMap>& added) {
    const QString path = objectPath.path();
    BluezInterfaces& object = m_objects[path];
    for (auto it = added.cbegin(); it != added.cend(); ++it) object.insert(it.key(), it.value());
    if (onInterfacesAdded) onInterfacesAdded(path, added);
}

void BluezTree::interfacesRemoved(const QDBusObjectPath& objectPath, const QStringList& interfaces) {
    const QString path = objectPath.path();
    auto object = m_objects.find(path);
    if (object == m_objects.end()) return;
    BluezInterfaces removed;
    for (const QString& interface : interfaces)
        if (object->contains(interface)) removed.insert(interface, object->take(interface));
    if (object->isEmpty()) m_objects.erase(object);
    if (onInterfacesRemoved && !removed.isEmpty()) onInterfacesRemoved(path, removed);
}

void BluezTree::propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated,
                                  const QDBusMessage& message) {
    auto object = m_objects.find(message.path());
    if (object == m_objects.end() || !object->contains(interface)) return;
    QVariantMap& properties = (*object)[interface];
    for (auto it = changed.cbegin(); it != changed.cend(); ++it) properties.insert(it.key(), it.value());
    for (const QString& name : invalidated) properties.remove(name);
    if (onPropertiesChanged) onPropertiesChanged(message.path(), interface, changed, invalidated);
}

void BluezTree::nameOwnerChanged(const QString& name, const QString&, const QString& newOwner) {
    if (name != bluezService) return;
    const bool present = !newOwner.isEmpty();
    if (present) reload();
    else m_objects.clear();
    if (onPresence) onPresence(present);
}

} // namespace ostrel
