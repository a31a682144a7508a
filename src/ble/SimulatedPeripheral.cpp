/*
 * Builds the simulator's built-in peripheral on first request and hands out the same constant
 * object from then on.
 */
#include "ble/SimulatedPeripheral.h"

namespace ostrel {

// The lambda lets the object be filled field by field and still be const; the static runs it once,
// even with concurrent first calls.
const SimulatedPeripheral& SimulatedPeripheral::defaultDevice() {
    static const SimulatedPeripheral device = [] {
        using namespace BLEProperty;
        // Used for both the service and the advertised list, so the two cannot drift apart.
        const QString uartService = QStringLiteral("6E400001-B5A3-F393-E0A9-E50E24DCCA9E");
        SimulatedPeripheral p;
        p.mac = QStringLiteral("SIM:00000000-0000-0000-0000-000000000001");
        p.name = QStringLiteral("Sim \u00B7 Nordic UART");
        p.services = {
            makeService(uartService,
                        {makeCharacteristic(QStringLiteral("6E400002-B5A3-F393-E0A9-E50E24DCCA9E"),
                                            writeWithoutResponse | write),
                         makeCharacteristic(QStringLiteral("6E400003-B5A3-F393-E0A9-E50E24DCCA9E"), read | notify)}),
            makeService(QStringLiteral("180F"), {makeCharacteristic(QStringLiteral("2A19"), read | notify)}),
            makeService(QStringLiteral("180A"), {makeCharacteristic(QStringLiteral("2A29"), read),
                                                 makeCharacteristic(QStringLiteral("2A26"), read),
                                                 makeCharacteristic(QStringLiteral("2A25"), read)}),
        };
        // Four raw bytes: 0x59, 0x00, 0x00, 0x01.
        p.manufacturerData = QByteArray::fromHex("59000001");
        // 180A is left out, so it appears among the services but not in the advertisement.
        p.advertisedServiceUuids = {uartService, QStringLiteral("180F")};
        return p;
    }();
    return device;
}

} // namespace ostrel
