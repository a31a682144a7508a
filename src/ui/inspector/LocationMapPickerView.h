#pragma once

// The sheet in which the user picks a coordinate on a map. It starts at `initial` showing about
// 0.05° each way; the user moves the map by hand, by place search (Return in the search field)
// or to the current position (the locate button), and the coordinate under the fixed centre pin
// is what "Use This Location" hands back. It knows nothing of workflows: the host gives the
// start and closes the sheet in both callbacks.
//
// Searches: only the latest counts. A new search abandons the one still running (its request is
// aborted), so an earlier, slower answer can neither move the map afterwards nor end the
// spinner of the newer one; clearing the field does not stop a search. A search that finds
// nothing, or gets no usable answer, says "No results for “query”.".
//
// Keys: Return in the search field searches and goes no further; Return anywhere else uses the
// location, and Escape cancels. Exactly 660 by 560 points. A position or search answer arriving
// after the sheet is gone touches nothing. GUI thread only.

#include "ui/inspector/MapMath.h"
#include "ui/inspector/PlaceSearch.h"
#include "ui/inspector/TileSource.h"
#include "workflow/executor/LocationService.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace ostrel {

class BusyIndicator;
class TileMapView;

// What the picker needs from the application: tiles, the place search, the location service and
// the tiles' attribution. Any of the first three may be missing (no map tiles: the grid; no
// search: every search finds nothing; no location service: access is off).
struct LocationMapServices {
    std::shared_ptr<TileSource> tiles;
    std::shared_ptr<PlaceSearch> search;
    std::shared_ptr<LocationService> location;
    QString attribution;
};

class LocationMapPickerView : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize sheetSize{660, 560};
    static constexpr double initialSpan = 0.05;
    static constexpr double searchHitSpan = 0.02;
    static constexpr double locatedSpan = 0.01;

    LocationMapPickerView(GPSCoordinate initial, std::function<void()> onCancel,
                          std::function<void(GPSCoordinate)> onPick, LocationMapServices services,
                          QWidget* parent = nullptr);
    ~LocationMapPickerView() override;

    // A factory for the inspector's map sheet.
    static std::function<QWidget*(GPSCoordinate, std::function<void()>, std::function<void(GPSCoordinate)>)>
    factory(LocationMapServices services);

    // The visible area; its centre is the selected coordinate.
    MapRegion region() const;
    QString selectedCoordinateText() const;
    bool isSearching() const { return m_searching; }
    bool isLocating() const { return m_locating; }
    std::optional<QString> statusMessage() const { return m_status; }

    void runSearch();
    void clearSearch();
    void applySearchResult(const std::optional<QList<PlaceSearchResult>>& places, const QString& query);
    void centerOnCurrentLocation();
    void useSelectedLocation();

    // Sub-widgets, for the host and tests.
    QLineEdit* searchField() const { return m_searchField; }
    TileMapView* map() const { return m_map; }
    QAbstractButton* locateButton() const { return m_locate; }
    QAbstractButton* clearButton() const { return m_clear; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* useButton() const { return m_use; }
    QLabel* statusLabel() const { return m_statusLabel; }
    QLabel* coordinateLabel() const { return m_coordinate; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setStatus(std::optional<QString> message);
    void setSearching(bool searching);
    void setLocating(bool locating);
    void updateSearchAccessory();
    void updateCoordinate();

    std::function<void()> m_onCancel;
    std::function<void(GPSCoordinate)> m_onPick;
    LocationMapServices m_services;

    bool m_searching = false;
    bool m_locating = false;
    std::optional<QString> m_status;
    rx::Disposable m_search;
    rx::Disposable m_locateRequest;

    QLineEdit* m_searchField = nullptr;
    QStackedWidget* m_accessory = nullptr;
    BusyIndicator* m_searchSpinner = nullptr;
    QAbstractButton* m_clear = nullptr;
    QLabel* m_statusLabel = nullptr;
    QWidget* m_statusRow = nullptr;
    TileMapView* m_map = nullptr;
    QAbstractButton* m_locate = nullptr;
    QLabel* m_coordinate = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_use = nullptr;
};

} // namespace ostrel
