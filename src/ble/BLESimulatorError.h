#pragma once

#include "rx/Error.h"

#include <QString>

namespace ostrel {

inline const QString bleSimulatorErrorDomain = QStringLiteral("ostrel.BLESimulatorError");

// The simulator's failures. As an `Error`: domain `bleSimulatorErrorDomain`, code the case's
// position, message the error description.
class BLESimulatorError {
public:
    enum class Kind { unknownPeripheral = 0, disabled = 1 };

    static BLESimulatorError unknownPeripheral(QString mac) { return {Kind::unknownPeripheral, std::move(mac)}; }
    static BLESimulatorError disabled() { return {Kind::disabled, QString()}; }

    Kind kind() const { return m_kind; }
    // The address of `unknownPeripheral`.
    const QString& mac() const { return m_mac; }

    QString errorDescription() const;
    Error toError() const;
    operator Error() const { return toError(); }

    friend bool operator==(const BLESimulatorError&, const BLESimulatorError&) = default;

private:
    BLESimulatorError(Kind kind, QString mac) : m_kind(kind), m_mac(std::move(mac)) {}

    Kind m_kind;
    QString m_mac;
};

} // namespace ostrel
