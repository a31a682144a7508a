#include "ble/BluezObjects.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace ostrel {
namespace {

const QString objectManagerInterface = QStringLiteral("org.freedesktop.DBus.ObjectManager");
const QString dbusPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString dbusService = QStringLiteral("org.freedesktop.DBus");
const QString dbusPath = QStringLiteral("/org/freedesktop/DBus");

QDBusArgument argumentAt(const QDBusMessage& message, int index) {
    const QList<QVariant> arguments = message.arguments();
    if (index >= arguments.size()) return {};
    return arguments.at(index).value<QDBusArgument>();
}

QString pathAt(const QDBusMessage& message, int index) {
    const QList<QVariant> arguments = message.arguments();
    if (index >= arguments.size()) return {};
    return arguments.at(index).value<QDBusObjectPath>().path();
}

} // namespace

BluezInterfaces decodeBluezInterfaces(const QDBusArgument& argument) {
    BluezInterfaces interfaces;
    if (argument.currentType() != QDBusArgument::MapType) return interfaces;
    argument.beginMap();
    while (!argument.atEnd()) {
        QString name;
        QVariantMap properties;
        argument.beginMapEntry();
        argument >> name >> properties;
        argument.endMapEntry();
        interfaces.insert(name, properties);
    }
    argument.endMap();
    return interfaces;
}

BluezObjectMap decodeBluezObjects(const QDBusMessage& reply) {
    BluezObjectMap objects;
    const QDBusArgument argument = argumentAt(reply, 0);
    if (argument.currentType() != QDBusArgument::MapType) return objects;
    argument.beginMap();
    while (!argument.atEnd()) {
        QDBusObjectPath path;
        argument.beginMapEntry();
        argument >> path;
        objects.insert(path.path(), decodeBluezInterfaces(argument));
        argument.endMapEntry();
    }
    argument.endMap();
    return objects;
}

std::optional<BluezObjectMap> readBluezObjects(QDBusConnection bus, int timeoutMs) {
    if (!bus.isConnected()) return std::nullopt;
    const QDBusMessage reply =
        bus.call(bluezCall(QStringLiteral("/"), objectManagerInterface, QStringLiteral("GetManagedObjects")),
                 QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) return std::nullopt;
    return decodeBluezObjects(reply);
}

QString bluezPathProperty(const QVariant& value) { return value.value<QDBusObjectPath>().path(); }

QMap<quint16, QByteArray> bluezManufacturerData(const QVariant& value) {
    QMap<quint16, QByteArray> data;
    if (!value.canConvert<QDBusArgument>()) return data;
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentType() != QDBusArgument::MapType) return data;
    argument.beginMap();
    while (!argument.atEnd()) {
        quint16 id = 0;
        QDBusVariant bytes;
        argument.beginMapEntry();
        argument >> id >> bytes;
        argument.endMapEntry();
        data.insert(id, bytes.variant().toByteArray());
    }
    argument.endMap();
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
    m_bus.connect(bluezService, QStringLiteral("/"), objectManagerInterface, QStringLiteral("InterfacesAdded"), this,
                  SLOT(interfacesAdded(QDBusMessage)));
    m_bus.connect(bluezService, QStringLiteral("/"), objectManagerInterface, QStringLiteral("InterfacesRemoved"), this,
                  SLOT(interfacesRemoved(QDBusMessage)));
    // Every object of BlueZ: adapters, devices and GATT objects alike.
    m_bus.connect(bluezService, QString(), dbusPropertiesInterface, QStringLiteral("PropertiesChanged"), this,
                  SLOT(propertiesChanged(QDBusMessage)));
    m_bus.connect(dbusService, dbusPath, dbusService, QStringLiteral("NameOwnerChanged"), {bluezService}, QString(),
                  this, SLOT(nameOwnerChanged(QDBusMessage)));
    reload();
}

BluezTree::~BluezTree() {
    if (!m_bus.isConnected()) return;
    m_bus.disconnect(bluezService, QStringLiteral("/"), objectManagerInterface, QStringLiteral("InterfacesAdded"), this,
                     SLOT(interfacesAdded(QDBusMessage)));
    m_bus.disconnect(bluezService, QStringLiteral("/"), objectManagerInterface, QStringLiteral("InterfacesRemoved"),
                     this, SLOT(interfacesRemoved(QDBusMessage)));
    m_bus.disconnect(bluezService, QString(), dbusPropertiesInterface, QStringLiteral("PropertiesChanged"), this,
                     SLOT(propertiesChanged(QDBusMessage)));
    m_bus.disconnect(dbusService, dbusPath, dbusService, QStringLiteral("NameOwnerChanged"), {bluezService}, QString(),
                     this, SLOT(nameOwnerChanged(QDBusMessage)));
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

void BluezTree::interfacesAdded(const QDBusMessage& message) {
    const QString path = pathAt(message, 0);
    const BluezInterfaces added = decodeBluezInterfaces(argumentAt(message, 1));
    BluezInterfaces& object = m_objects[path];
    for (auto it = added.cbegin(); it != added.cend(); ++it) object.insert(it.key(), it.value());
    if (onInterfacesAdded) onInterfacesAdded(path, added);
}

void BluezTree::interfacesRemoved(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2) return;
    const QString path = pathAt(message, 0);
    auto object = m_objects.find(path);
    if (object == m_objects.end()) return;
    BluezInterfaces removed;
    for (const QString& interface : arguments.at(1).toStringList())
        if (object->contains(interface)) removed.insert(interface, object->take(interface));
    if (object->isEmpty()) m_objects.erase(object);
    if (onInterfacesRemoved && !removed.isEmpty()) onInterfacesRemoved(path, removed);
}

void BluezTree::propertiesChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 3) return;
    const QString interface = arguments.at(0).toString();
    auto object = m_objects.find(message.path());
    if (object == m_objects.end() || !object->contains(interface)) return;
    QVariantMap changed;
    if (arguments.at(1).metaType() == QMetaType::fromType<QVariantMap>()) changed = arguments.at(1).toMap();
    else argumentAt(message, 1) >> changed;
    const QStringList invalidated = arguments.at(2).toStringList();
    QVariantMap& properties = (*object)[interface];
    for (auto it = changed.cbegin(); it != changed.cend(); ++it) properties.insert(it.key(), it.value());
    for (const QString& name : invalidated) properties.remove(name);
    if (onPropertiesChanged) onPropertiesChanged(message.path(), interface, changed, invalidated);
}

void BluezTree::nameOwnerChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 3 || arguments.at(0).toString() != bluezService) return;
    const bool present = !arguments.at(2).toString().isEmpty();
    if (present) reload();
    else m_objects.clear();
    if (onPresence) onPresence(present);
}

} // namespace ostrel
