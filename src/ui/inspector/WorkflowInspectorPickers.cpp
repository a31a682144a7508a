/*
 * Builds the device and characteristic pickers for the canvas from three shared services, and
 * passes catalogue requests on; it keeps no state of its own between calls.
 */
#include "ui/inspector/WorkflowInspectorPickers.h"

#include "state/WorkflowDeviceCatalog.h"
#include "ui/inspector/WorkflowCharPicker.h"
#include "ui/inspector/WorkflowDevicePicker.h"

namespace ostrel {

WorkflowInspectorPickers::WorkflowInspectorPickers(std::shared_ptr<AppBloc> appBloc,
                                                   std::shared_ptr<BLESimulator> simulator,
                                                   std::shared_ptr<WorkflowDeviceCatalog> catalog)
    : m_appBloc(std::move(appBloc)), m_simulator(std::move(simulator)), m_catalog(std::move(catalog)) {}

// The picker is created without a parent, so the caller has to place it in a widget that owns it
// or delete it.
QWidget* WorkflowInspectorPickers::makeDevicePicker(const QString& selectedMac,
                                                    std::function<void(const Device&)> onSelect) {
    return new WorkflowDevicePicker(m_appBloc, m_simulator, m_catalog, selectedMac, std::move(onSelect));
}

// A missing address is handed on as it is; the caller gets a picker either way.
QWidget* WorkflowInspectorPickers::makeCharacteristicPicker(const std::optional<QString>& mac,
                                                            const QString& selectedUuid,
                                                            std::function<void(const BLECharacteristic&)> onSelect) {
    return new WorkflowCharPicker(mac, m_catalog, selectedUuid, std::move(onSelect));
}

// Without a catalogue the request is dropped silently.
void WorkflowInspectorPickers::loadCatalog(const QString& mac) {
    if (m_catalog) m_catalog->load(mac);
}

} // namespace ostrel
