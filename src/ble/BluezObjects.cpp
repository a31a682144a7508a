#include "ble/BluezObjects.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace ostrel {
namespace {

const QString objectManagerInterface = QStringLiteral("org.freedesktop.DBus.ObjectManager");
const QString dbusPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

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
    const QDBusMessage call = QDBusMessage::createMethodCall(bluezService, QStringLiteral("/"), objectManagerInterface,
                                                             QStringLiteral("GetManagedObjects"));
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) return std::nullopt;
    return decodeBluezObjects(reply);
}

BluezObjectWatcher::BluezObjectWatcher(QDBusConnection bus, QObject* parent) : QObject(parent), m_bus(bus) {
    if (!m_bus.isConnected()) return;
    m_bus.connect(bluezService, QStringLiteral("/"), objectManagerInterface, QStringLiteral("InterfacesAdded"), this,
                  SLOT(interfacesAdded(QDBusMessage)));
    m_bus.connect(bluezService, QStringLiteral("/"), objectManagerInterface, QStringLiteral("InterfacesRemoved"), this,
                  SLOT(interfacesRemoved(QDBusMessage)));
    // Every object of BlueZ: devices, adapters and characteristics alike.
    m_bus.connect(bluezService, QString(), dbusPropertiesInterface, QStringLiteral("PropertiesChanged"), this,
                  SLOT(propertiesChanged(QDBusMessage)));
    m_bus.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                  QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), {bluezService},
                  QString(), this, SLOT(nameOwnerChanged(QDBusMessage)));
}

BluezObjectWatcher::~BluezObjectWatcher() {
    if (!m_bus.isConnected()) return;
    m_bus.disconnect(bluezService, QStringLiteral("/"), objectManagerInterface, QStringLiteral("InterfacesAdded"), this,
                     SLOT(interfacesAdded(QDBusMessage)));
    m_bus.disconnect(bluezService, QStringLiteral("/"), objectManagerInterface, QStringLiteral("InterfacesRemoved"),
                     this, SLOT(interfacesRemoved(QDBusMessage)));
    m_bus.disconnect(bluezService, QString(), dbusPropertiesInterface, QStringLiteral("PropertiesChanged"), this,
                     SLOT(propertiesChanged(QDBusMessage)));
    m_bus.disconnect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                     QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), {bluezService},
                     QString(), this, SLOT(nameOwnerChanged(QDBusMessage)));
}

void BluezObjectWatcher::interfacesAdded(const QDBusMessage& message) {
    if (onInterfacesAdded) onInterfacesAdded(pathAt(message, 0), decodeBluezInterfaces(argumentAt(message, 1)));
}

void BluezObjectWatcher::interfacesRemoved(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (onInterfacesRemoved && arguments.size() >= 2)
        onInterfacesRemoved(pathAt(message, 0), arguments.at(1).toStringList());
}

void BluezObjectWatcher::propertiesChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (!onPropertiesChanged || arguments.size() < 3) return;
    QVariantMap changed;
    if (arguments.at(1).metaType() == QMetaType::fromType<QVariantMap>()) changed = arguments.at(1).toMap();
    else argumentAt(message, 1) >> changed;
    onPropertiesChanged(message.path(), arguments.at(0).toString(), changed, arguments.at(2).toStringList());
}

void BluezObjectWatcher::nameOwnerChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (!onServicePresence || arguments.size() < 3 || arguments.at(0).toString() != bluezService) return;
    onServicePresence(!arguments.at(2).toString().isEmpty());
}

} // namespace ostrel
