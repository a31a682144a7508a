#pragma once

// The device picker a Connect node's Browse button opens (280 × 360): the simulated peripherals
// first while the simulator is on, then the scanner's devices not already listed, in the
// scanner's order; a search over name and address; a row per device with its kind, name, "SIM"
// badge, address, last signal strength and a check on the node's current device. A click loads
// the device's services into the catalogue, then hands the device to `onSelect`.
//
// The picker follows the scanner, the simulator switch and its peripherals while it is open,
// without starting a scan. Their changes, however many arrive, are shown once per turn of the
// event loop; rows are painted, not rebuilt. A new picker starts with an empty search.
//
// Main thread only.

#include "ble/Device.h"
#include "ble/SimulatedPeripheral.h"
#include "state/RxObservedValue.h"

#include <QColor>
#include <QList>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace ostrel {

class AppBloc;
class BLESimulator;
class PickerEmptyState;
class PickerHeader;
class PickerRowList;
class PickerSearchField;
class WorkflowDeviceCatalog;

class WorkflowDevicePicker : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize pickerSize{280, 360};

    struct Merged {
        QList<DevicePtr> devices;
        QSet<QString> simulated; // addresses of the simulated peripherals listed
    };
    // What a row shows.
    struct RowLook {
        QString symbol;
        QColor tint;
        QString title; // "Unknown" for an empty name
        bool simulated = false;
        QString mac;
        std::optional<int> signal;
        QColor signalColor;
        bool selected = false;
    };

    WorkflowDevicePicker(std::shared_ptr<AppBloc> appBloc, std::shared_ptr<BLESimulator> simulator,
                         std::shared_ptr<WorkflowDeviceCatalog> catalog, QString selectedMac,
                         std::function<void(const Device&)> onSelect, QWidget* parent = nullptr);
    ~WorkflowDevicePicker() override;

    Merged mergedDevices() const;
    QList<DevicePtr> filteredDevices(const QList<DevicePtr>& merged) const;
    // The devices whose lower-cased name or address holds `filter` trimmed and lower-cased.
    static QList<DevicePtr> filterDevices(const QList<DevicePtr>& devices, const QString& filter);
    static RowLook lookOf(const Device& device, bool simulated, bool selected);

    QString filter() const { return m_filter; }
    void setFilter(const QString& filter);

    // What the picker shows now.
    QList<DevicePtr> shownDevices() const { return m_shown; }
    RowLook rowLook(int row) const;
    // A row's action, as a click runs it.
    void choose(int row);
    // Shows the relays' latest values now instead of at the next turn of the loop.
    void refreshNow();

    PickerHeader* header() const { return m_header; }
    PickerSearchField* searchField() const { return m_search; }
    PickerEmptyState* emptyState() const { return m_empty; }
    PickerRowList* list() const { return m_list; }
    QSize sizeHint() const override { return pickerSize; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void scheduleRefresh();
    void paintRow(QPainter& p, const QRectF& rect, int row, bool hovered) const;
    const QList<DevicePtr>& simulatedDevices() const;

    std::shared_ptr<AppBloc> m_appBloc;
    std::shared_ptr<BLESimulator> m_simulator;
    std::shared_ptr<WorkflowDeviceCatalog> m_catalog;
    QString m_selectedMac;
    std::function<void(const Device&)> m_onSelect;
    RxObservedValue<QList<DevicePtr>>* m_devices = nullptr;
    RxObservedValue<bool>* m_simEnabled = nullptr;
    RxObservedValue<QList<SimulatedPeripheral>>* m_simPeripherals = nullptr;
    QString m_filter;

    // The simulated peripherals as devices, made again only when the peripherals change.
    mutable QList<DevicePtr> m_simDevices;
    mutable bool m_simDevicesStale = true;

    QList<DevicePtr> m_shown;
    QSet<QString> m_shownSimulated;
    QTimer m_refresh;

    PickerHeader* m_header = nullptr;
    QWidget* m_searchBlock = nullptr;
    PickerSearchField* m_search = nullptr;
    PickerEmptyState* m_empty = nullptr;
    PickerRowList* m_list = nullptr;
};

} // namespace ostrel
