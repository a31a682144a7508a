/*
 * Constructs the GATT objects, upper-casing UUIDs once so that holders can compare them with
 * upper-cased text directly.
 */
#include "ble/BLEService.h"

namespace ostrel {

BLECharacteristic::BLECharacteristic(const QString& uuid, unsigned properties)
    : m_uuid(uuid.toUpper()), m_properties(properties) {}

BLEService::BLEService(const QString& uuid, QList<BLECharacteristicPtr> characteristics)
    : m_uuid(uuid.toUpper()), m_characteristics(std::move(characteristics)) {}

} // namespace ostrel
