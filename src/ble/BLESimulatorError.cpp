/*
 * Gives each simulator failure its text and packs it into a general `Error`.
 */
#include "ble/BLESimulatorError.h"

namespace ostrel {

QString BLESimulatorError::errorDescription() const {
    switch (m_kind) {
    case Kind::unknownPeripheral: return QStringLiteral("Simulator has no virtual device with MAC %1.").arg(m_mac);
    case Kind::disabled: return QStringLiteral("BLE simulator is off \u2014 turn it on from the workflow toolbar.");
    }
    // Reached only by a value outside the enumerators; leaving out `default` lets compilers warn
    // about an unhandled case.
    return {};
}

Error BLESimulatorError::toError() const {
    return Error{bleSimulatorErrorDomain, static_cast<int>(m_kind), errorDescription()};
}

} // namespace ostrel
