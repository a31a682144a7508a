#pragma once

// The node cards' pickers (NodeCardPickers): the same device and characteristic pickers the
// inspector opens, over the application's scanner, simulator and device catalogue. The editor
// frame gives one to its canvas (WorkflowCanvasView::setPickers). Main thread only.

#include "ui/canvas/NodeCardPickers.h"

#include <memory>

namespace ostrel {

class AppBloc;
class BLESimulator;
class WorkflowDeviceCatalog;

class WorkflowInspectorPickers final : public NodeCardPickers {
public:
    WorkflowInspectorPickers(std::shared_ptr<AppBloc> appBloc, std::shared_ptr<BLESimulator> simulator,
                             std::shared_ptr<WorkflowDeviceCatalog> catalog);

    QWidget* makeDevicePicker(const QString& selectedMac, std::function<void(const Device&)> onSelect) override;
    QWidget* makeCharacteristicPicker(const std::optional<QString>& mac, const QString& selectedUuid,
                                      std::function<void(const BLECharacteristic&)> onSelect) override;
    void loadCatalog(const QString& mac) override;

private:
    std::shared_ptr<AppBloc> m_appBloc;
    std::shared_ptr<BLESimulator> m_simulator;
    std::shared_ptr<WorkflowDeviceCatalog> m_catalog;
};

} // namespace ostrel
