#pragma once

// The GATT tree of a device. Services and characteristics never change once built and are shared
// by pointer, so every holder sees the same instance; they may cross threads freely.

#include <QList>
#include <QString>

#include <memory>

namespace ostrel {

// CoreBluetooth-compatible characteristic property bits.
namespace BLEProperty {
inline constexpr unsigned broadcast = 0x01;
inline constexpr unsigned read = 0x02;
inline constexpr unsigned writeWithoutResponse = 0x04;
inline constexpr unsigned write = 0x08;
inline constexpr unsigned notify = 0x10;
inline constexpr unsigned indicate = 0x20;
inline constexpr unsigned authenticatedSignedWrites = 0x40;
inline constexpr unsigned extendedProperties = 0x80;
inline constexpr unsigned notifyEncryptionRequired = 0x100;
inline constexpr unsigned indicateEncryptionRequired = 0x200;
} // namespace BLEProperty

class BLECharacteristic {
public:
    // The UUID is kept upper-cased, as both `id` and `uuid`.
    BLECharacteristic(const QString& uuid, unsigned properties);

    const QString& id() const { return m_uuid; }
    const QString& uuid() const { return m_uuid; }
    unsigned properties() const { return m_properties; }

    bool hasProperty(unsigned bits) const { return (m_properties & bits) != 0; }

private:
    QString m_uuid;
    unsigned m_properties;
};

using BLECharacteristicPtr = std::shared_ptr<const BLECharacteristic>;

class BLEService {
public:
    // The UUID is kept upper-cased, as both `id` and `uuid`; characteristics keep the given order.
    BLEService(const QString& uuid, QList<BLECharacteristicPtr> characteristics);

    const QString& id() const { return m_uuid; }
    const QString& uuid() const { return m_uuid; }
    const QList<BLECharacteristicPtr>& characteristics() const { return m_characteristics; }

private:
    QString m_uuid;
    QList<BLECharacteristicPtr> m_characteristics;
};

using BLEServicePtr = std::shared_ptr<const BLEService>;

inline BLECharacteristicPtr makeCharacteristic(const QString& uuid, unsigned properties) {
    return std::make_shared<const BLECharacteristic>(uuid, properties);
}
inline BLEServicePtr makeService(const QString& uuid, QList<BLECharacteristicPtr> characteristics) {
    return std::make_shared<const BLEService>(uuid, std::move(characteristics));
}

} // namespace ostrel
