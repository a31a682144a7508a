#pragma once

// The scanner screen: on the left the device list column (search, filters, status line and the
// found devices), on the right the device-session tabs. It mirrors AppBloc and FavoritesStore and
// acts only through their operations and relays; it starts no scan when shown.
//
// The screen carries its own toolbar strip (title, subtitle, the list toggle and the scan
// controls) at its top, so a host window only has to place it.
//
// Advertisements arrive many times a second per device, and a crowded room hands over hundreds a
// second. The list takes the devices at the pace of frames (state/RxFramePacer.h): a report only
// marks them changed, and the list is filtered, sorted and laid out at most once a stream's frame
// (thirty times a second), with every report that came in it; rows change in place by address.
// What the user changes (filters, favourites, sessions, the selection, Bluetooth and the scan)
// shows on the next turn.

#include "state/AppBloc.h"
#include "state/FavoritesStore.h"
#include "state/RxFramePacer.h"
#include "state/RxObservedValue.h"
#include "ui/main/StatusDot.h"

#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;

namespace ostrel {

class DeviceList;
class EmptyStateView;
class FilterPanel;
class SessionArea;
class SymbolButton;

class ScannerView : public QWidget {
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("Scanner");
    static inline const QString subtitle = QStringLiteral("Discover and connect to nearby BLE devices");

    ScannerView(AppBloc& appBloc, FavoritesStore& favorites, QWidget* parent = nullptr);
    ~ScannerView() override;

    // The filtered list (before favourites are moved up).
    QList<DevicePtr> filteredDevices() const;
    // Favourites first, each group in order of detection.
    QList<DevicePtr> sortedDevices() const;

    QString statusText() const;
    // Whether the status line shows its count of results.
    bool resultsShown() const;
    QColor statusColor() const;
    QString resultsText() const;
    // The panel shown instead of the list, or null while the list shows.
    EmptyStateView* emptyState() const;
    DeviceList* deviceList() const { return m_list; }
    SessionArea* sessionArea() const { return m_sessions; }
    FilterPanel* filterPanel() const { return m_filterPanel; }
    QLineEdit* searchField() const { return m_search; }
    SymbolButton* searchClearButton() const { return m_searchClear; }
    SymbolButton* filtersButton() const { return m_filtersButton; }
    SymbolButton* listToggle() const { return m_listToggle; }
    // Empty when the badge is hidden.
    QString filterBadgeText() const;
    // The ring around the badge, in the scheme it draws in now.
    QColor filterBadgeRingColor() const;
    bool showsFilters() const { return m_showFilters; }
    bool showsDeviceList() const { return m_showDeviceList; }
    QPushButton* startScanButton() const { return m_start; }
    QPushButton* refreshButton() const { return m_refresh; }
    QPushButton* stopScanButton() const { return m_stop; }
    QWidget* listColumn() const { return m_listColumn; }
    // The status line's dot, with the ring that grows from it while scanning.
    StatusDot* statusDot() const { return m_statusDot; }
    // Times the list was refreshed: at most once a stream's frame for the devices, and once per
    // event-loop turn for everything else.
    int syncCount() const { return m_syncCount; }
    // What takes the devices at the pace of frames.
    const RxFramePacer& pacer() const { return m_pacer; }

    void setShowFilters(bool show);
    void setShowDeviceList(bool show);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleSync();
    void sync();
    void redrawChrome();
    void placeBadge();
    void editSearch(const QString& text);
    // After Start Scan or Refresh: when the filters keep a scan from starting, opens the filter
    // panel with the focus in the field to mend.
    void showFilterProblem();

    AppBloc& m_appBloc;
    FavoritesStore& m_favorites;
    RxObservedValue<AppState>* m_state;
    RxObservedValue<BluetoothState>* m_bt;
    RxObservedValue<std::optional<QString>>* m_scanFailure;
    RxFramePacer m_pacer;
    std::unique_ptr<RxObservedValue<QList<DevicePtr>>> m_devices;
    RxObservedValue<AppFilters>* m_filtersObs;
    RxObservedValue<QList<DeviceSessionPtr>>* m_sessionsObs;
    RxObservedValue<std::optional<QString>>* m_selectedMacObs;
    RxObservedValue<FavoritesStore::State>* m_favoritesObs;
    bool m_showFilters = false;
    bool m_showDeviceList = true;
    bool m_syncPending = false;
    int m_syncCount = 0;
    QList<DevicePtr> m_filtered;

    QWidget* m_listColumn;
    QWidget* m_listDivider;
    QLineEdit* m_search;
    SymbolButton* m_searchClear;
    SymbolButton* m_filtersButton;
    QLabel* m_badge;
    QWidget* m_filterHolder;
    FilterPanel* m_filterPanel;
    StatusDot* m_statusDot;
    QLabel* m_statusLabel;
    QLabel* m_results;
    QStackedLayout* m_listPages;
    EmptyStateView* m_btOff;
    EmptyStateView* m_btMissing;
    EmptyStateView* m_btDenied;
    EmptyStateView* m_searching;
    EmptyStateView* m_ready;
    DeviceList* m_list;
    SessionArea* m_sessions;
    SymbolButton* m_listToggle;
    QPushButton* m_start;
    QPushButton* m_refresh;
    QPushButton* m_stop;
};

} // namespace ostrel
