#pragma once

#include "ble/BLEService.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace ostrel {

// One virtual device of the simulator.
struct SimulatedPeripheral {
    QString mac;
    QString name;
    QList<BLEServicePtr> services;
    std::optional<QByteArray> manufacturerData;
    QStringList advertisedServiceUuids;

    // The built-in Nordic UART peripheral ("SIM:00000000-0000-0000-0000-000000000001") with its
    // UART, Battery and Device Information services. Built once; every caller shares the same
    // service instances.
    static const SimulatedPeripheral& defaultDevice();
};

} // namespace ostrel
