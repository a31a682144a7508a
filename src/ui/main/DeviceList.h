#pragma once

// The scanner's device list: one row per device, identified by address. Only the rows in view
// exist; they are reused as the list scrolls and updated in place when a device changes, so a
// crowded room costs a screenful of rows, not one widget per device.
//
// Weighed against the list as Qt's model/view builds it: a QListView with uniform item sizes over a
// QAbstractListModel of the devices, each device's change a dataChanged of its row, and a
// QStyledItemDelegate painting the same card (kind tile, name and badge, address, signal bars,
// number and "dBm", the broadcast-only mark, the favourite banner) with the view's own selection,
// hover and accessibility (bench/app/ListViewAnchors.h). Flood benchmark (ScanIdle/200/200: 200
// devices, 200 reports a second) against ScanIdleListView and ScanIdleListViewRowUpdates: main
// window shown, Xvfb, 20-second runs, five rounds alternated on two cores shared with other
// benchmarks, 2026-12-16, load 4.9-14.9; the application's share of a core, its main thread's in
// brackets, lowest-highest (median):
//
//   this list                               3.3-4.3 (4.2) [2.3-3.2 (3.0)]
//   QListView                               79.8-87.2 (83.4) [67.9-76.0 (69.9)]
//   QListView drawing a changed row alone   4.1-5.6 (5.2) [3.1-4.1 (4.0)]
//
// The list views' figures hold what the scanner still spends on this list, out of every window: 3 %
// of their samples in a profile. Qt 6.4's list view draws its whole viewport again for each row
// whose data changed; even spared that, it costs a quarter more than these rows, so they stay.

#include "ble/Device.h"
#include "rx/Disposable.h"
#include "state/DeviceSession.h"
#include "ui/kit/AccessibleItems.h"

#include <QHash>
#include <QScrollArea>

#include <functional>
#include <optional>
#include <vector>

namespace ostrel {

class DeviceRow;
class FocusRingOverlay;

// The keyboard works the list as the pointer does: Tab reaches it, Up and Down (Home, End) move
// the focus from row to row, Space or Return on a row does what a click on it does. The row with
// the focus is ringed once the keys have moved the focus.
class DeviceList : public QScrollArea, public AccessibleItemSource {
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
    // The address of the row the keyboard works on: the one last moved to or clicked, else the
    // selected one, else the first; empty while the list is empty.
    QString currentMac() const;
    // Whether the keyboard's focus ring is shown, and where, in the list's coordinates.
    bool showsFocusRing() const;
    QRect focusRingRect() const;

    // Assistive technology reads the list's devices, also those scrolled out of view, as items
    // named by what their rows show.
    int accessibleItemCount() const override { return int(m_entries.size()); }
    AccessibleItem accessibleItem(int index) const override;
    void doAccessibleItemAction(int index, const QString& action) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    struct Shown {
        DeviceRow* row;
        rx::Disposable watch;
    };
    void placeRows();
    DeviceRow* takeRow();
    const Entry* entryFor(const QString& mac) const;
    // The row's place in the list's content.
    QRect rowRect(int index) const;
    void moveCurrent(int index);
    void placeFocusRing();

    std::vector<Entry> m_entries;
    QHash<QString, Shown> m_rows;
    std::vector<DeviceRow*> m_spare;
    QWidget* m_content;
    std::function<void(const QString&)> m_onClick;
    std::function<void(const QString&)> m_onToggle;
    // Empty: none chosen by keys or a click.
    QString m_current;
    FocusRingOverlay* m_focusRing;
};

} // namespace ostrel
