#pragma once

// The characteristic picker (320 × 380) that the read, subscribe and write steps' Browse button
// and the canvas's node cards open: the characteristics of the device the node's upstream Connect
// node addresses, grouped by service, as the device catalogue holds them. It explains itself when
// there is no such device, spins while the catalogue loads, shows a failure with Retry, and lists
// the tree with a search over the names shown and the UUIDs. Reload and Retry drop the cached
// tree and fetch it again.
//
// It follows the catalogue while open: a fetch that ends replaces the spinner with the list or
// the error. Only the entry of its own address is looked at; the list is laid out again only
// when that entry or the search changes, and rows are painted, not rebuilt.
//
// Main thread only.

#include "ble/BLEService.h"
#include "state/RxObservedValue.h"
#include "state/WorkflowDeviceCatalog.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;

namespace ostrel {

class PickerEmptyState;
class PickerHeader;
class PickerRowList;
class PickerSearchField;

class WorkflowCharPicker : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize pickerSize{320, 380};

    enum class Content { noDevice, loading, failed, noCharacteristics, noMatch, list };

    struct Section {
        BLEServicePtr service;
        QList<BLECharacteristicPtr> characteristics;
    };
    struct Badge {
        QString text;
        QColor color;
        friend bool operator==(const Badge&, const Badge&) = default;
    };

    WorkflowCharPicker(std::optional<QString> mac, std::shared_ptr<WorkflowDeviceCatalog> catalog, QString selectedUuid,
                       std::function<void(const BLECharacteristic&)> onSelect, QWidget* parent = nullptr);

    // The services of `services` with the characteristics whose displayed name or UUID holds
    // `filter` (trimmed, any case); services left empty are dropped.
    static QList<Section> sectionsOf(const QList<BLEServicePtr>& services, const QString& filter);
    // R (read), W (either write), N (notify or indicate), each only when its property is there.
    static QList<Badge> badgesOf(unsigned properties);
    static QString characteristicTitle(const QString& uuid);
    static QString serviceTitle(const QString& uuid);

    // Drops the catalogue's tree of `mac` and fetches it again.
    void reload(const QString& mac);

    std::optional<QString> mac() const { return m_mac; }
    QString filter() const { return m_filter; }
    void setFilter(const QString& filter);
    Content content() const { return m_content; }
    QList<Section> shownSections() const { return m_sections; }
    // Rows as listed: a service header (no characteristic) or a characteristic.
    struct ListRow {
        BLEServicePtr service;
        BLECharacteristicPtr characteristic; // null for a header
    };
    QList<ListRow> rows() const { return m_rows; }
    bool isSelected(const BLECharacteristic& characteristic) const { return characteristic.uuid() == m_selectedUuid; }
    void choose(int row);

    PickerHeader* header() const { return m_header; }
    PickerSearchField* searchField() const { return m_search; }
    PickerEmptyState* emptyState() const { return m_empty; }
    QAbstractButton* retryButton() const { return m_retry; }
    PickerRowList* list() const { return m_list; }
    QSize sizeHint() const override { return pickerSize; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void relist();
    void paintRow(QPainter& p, const QRectF& rect, int row, bool hovered) const;

    std::optional<QString> m_mac;
    std::shared_ptr<WorkflowDeviceCatalog> m_catalog;
    QString m_selectedUuid;
    std::function<void(const BLECharacteristic&)> m_onSelect;
    RxObservedValue<QMap<QString, WorkflowDeviceCatalog::Entry>>* m_entries = nullptr;
    QString m_filter;

    std::optional<std::optional<WorkflowDeviceCatalog::Entry>> m_shownEntry;
    Content m_content = Content::noDevice;
    QList<Section> m_sections;
    QList<ListRow> m_rows;

    PickerHeader* m_header = nullptr;
    QWidget* m_searchBlock = nullptr;
    PickerSearchField* m_search = nullptr;
    QWidget* m_emptyBlock = nullptr;
    PickerEmptyState* m_empty = nullptr;
    QAbstractButton* m_retry = nullptr;
    PickerRowList* m_list = nullptr;
};

} // namespace ostrel
