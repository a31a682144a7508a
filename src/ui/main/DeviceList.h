#pragma once

// The scanner's device list: one row per device, identified by address. Only the rows in view
// exist; they are reused as the list scrolls and updated in place when a device changes, so a
// crowded room costs a screenful of rows, not one widget per device.

#include "ble/Device.h"
#include "rx/Disposable.h"
#include "state/DeviceSession.h"

#include <QHash>
#include <QScrollArea>

#include <functional>
#include <optional>
#include <vector>

namespace ostrel {

class DeviceRow;

class DeviceList : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int spacing = 8;
    static constexpr int horizontalPadding = 14;
    static constexpr int verticalPadding = 10;

    struct Entry {
        DevicePtr device;
        std::optional<SessionStatus> session;
        bool isSelected = false;
        bool isFavorite = false;
    };

    explicit DeviceList(QWidget* parent = nullptr);
    ~DeviceList() override;

    void setEntries(std::vector<Entry> entries);
    void setOnClick(std::function<void(const QString& mac)> action) { m_onClick = std::move(action); }
    void setOnToggleFavorite(std::function<void(const QString& mac)> action) { m_onToggle = std::move(action); }

    const std::vector<Entry>& entries() const { return m_entries; }
    // Addresses in list order.
    QStringList macs() const;
    // The row showing that address, when it is in view.
    DeviceRow* rowFor(const QString& mac) const;
    int builtRowCount() const { return int(m_rows.size() + m_spare.size()); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Shown {
        DeviceRow* row;
        rx::Disposable watch;
    };
    void placeRows();
    DeviceRow* takeRow();

    std::vector<Entry> m_entries;
    QHash<QString, Shown> m_rows;
    std::vector<DeviceRow*> m_spare;
    QWidget* m_content;
    std::function<void(const QString&)> m_onClick;
    std::function<void(const QString&)> m_onToggle;
};

} // namespace ostrel
