#pragma once

// The anchors the hand-made lists of the device screens are weighed against: the same lists as a
// Qt developer writes them, a QAbstractListModel shown by a QListView whose QStyledItemDelegate
// paints the row the user sees (the same texts, fonts, colours, symbols and places), with the
// item view's own selection, hover and accessibility. They are put where the hand-made list was
// (`replaceActivityList`, `replaceDeviceList`), and take their rows from the screen's own frame
// pacer, so that both forms are fed the same changes at the same moments.

#include "state/ActivityEntry.h"
#include "ui/main/DeviceList.h"

#include "rx/Disposable.h"
#include "state/RxObservedValue.h"

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QStyledItemDelegate>

#include <memory>
#include <vector>

namespace ostrel {
class ActivityPanel;
class DeviceManageView;
class ScannerView;
} // namespace ostrel

namespace ostrel::bench {

// The session's log, newest first; new entries are inserted at the top and the oldest removed at
// the bottom, as the log changes.
class ActivityAnchorModel : public QAbstractListModel {
public:
    enum Role { KindRole = Qt::UserRole + 1, TimeRole, NameRole, BytesRole, MessageRole, EntryIdRole };

    void setEntries(const QList<ActivityEntry>& log);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    struct Row {
        ActivityEntry entry;
        QString time;
        QString name;
        QString bytes;
    };
    static Row rowFor(const ActivityEntry& entry);
    QList<Row> m_rows;
};

class ActivityAnchorDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The scanner's devices in list order; a device's row changes as the device does.
class DeviceAnchorModel : public QAbstractListModel {
public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        MacRole,
        KindSymbolRole,
        KindLabelRole,
        KindColorRole,
        RssiRole,
        ConnectableRole,
        SessionTextRole,
        SessionColorRole,
        SelectedRole,
        FavoriteRole
    };

    ~DeviceAnchorModel() override;
    void setEntries(const QList<DevicePtr>& devices);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<DevicePtr> m_devices;
    QHash<QString, int> m_rowOf;
    std::vector<rx::Disposable> m_watches;
};

class DeviceAnchorDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// A list view in the place of a hand-made list, with its model and the mirror that feeds it. The
// hand-made list's drawing widget is kept, out of every window, until the anchor goes: the screen
// still owns and feeds it, and what that costs (its rows set, none drawn) counts against the
// list view.
struct ActivityAnchor {
    QListView* view = nullptr;
    ActivityAnchorModel* model = nullptr;
    std::unique_ptr<RxObservedValue<QList<ActivityEntry>>> mirror;
    std::unique_ptr<QWidget> handMade;
};
std::unique_ptr<ActivityAnchor> replaceActivityList(DeviceManageView& screen);

struct DeviceAnchor {
    QListView* view = nullptr;
    DeviceAnchorModel* model = nullptr;
    std::unique_ptr<RxObservedValue<QList<DevicePtr>>> mirror;
    std::unique_ptr<QWidget> handMade;
};
// `rowUpdates`: a changed row is drawn again alone, where Qt's list view draws its whole viewport.
std::unique_ptr<DeviceAnchor> replaceDeviceList(ScannerView& scanner, const rx::ReadOnlyRelay<QList<DevicePtr>>& devices,
                                               bool rowUpdates);

} // namespace ostrel::bench
