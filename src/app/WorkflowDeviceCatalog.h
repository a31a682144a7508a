#pragma once

// The per-device cache of discovered services that the workflow inspector's pickers read. The
// composition root builds the one instance, empty, over the application's Bluetooth device. The
// pickers' discovery through it belongs to the inspector, which takes this type over (and this
// file) when it is built.

#include "ble/BLEDevice.h"
#include "ble/BLEService.h"
#include "rx/Disposable.h"
#include "rx/Relay.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>

namespace ostrel {

class WorkflowDeviceCatalog {
public:
    struct Entry {
        QList<BLEServicePtr> services;
        QDateTime discoveredAt;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    WorkflowDeviceCatalog(QMap<QString, Entry> entries, std::shared_ptr<BLEDevice> bleDevice)
        : entries(std::move(entries)), bleDevice(std::move(bleDevice)) {}
    WorkflowDeviceCatalog(const WorkflowDeviceCatalog&) = delete;
    WorkflowDeviceCatalog& operator=(const WorkflowDeviceCatalog&) = delete;

    // Keyed by device address.
    rx::BehaviorRelay<QMap<QString, Entry>> entries;
    const std::shared_ptr<BLEDevice> bleDevice;
    rx::DisposeBag bag;
};

} // namespace ostrel
