#pragma once

// The screen of one connected device: header with identity, connection pill and Disconnect; the
// signal-strength card; the GATT tree beside the characteristic editor and the activity log. All
// GATT work goes through a DeviceBloc: a session's own, which outlives its screens, or, for a
// screen made without a session, one made for the screen and kept for its life. A session's screen
// also takes up, and keeps up to date, what the session remembers of it (the selected
// characteristic, the open services, the signal-strength poller), so that a screen built again
// for the session shows what the last one did.
//
// The selected characteristic is held by its service and UUID and looked up again each time it
// is used: after rediscovery or a lost link it may be gone, which shows as an error entry in the
// activity log.

#include "ble/BLEDevice.h"
#include "ble/Device.h"
#include "rx/Disposable.h"
#include "rx/Scheduler.h"
#include "state/DeviceBloc.h"
#include "state/DeviceSession.h"
#include "state/RxFramePacer.h"
#include "state/RxObservedValue.h"
#include "ui/main/CharacteristicViews.h"

#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace ostrel {

class ElidedLabel;
class ActivityPanel;
class CharacteristicEditor;
class CharacteristicRow;
class KindTile;
class PillBadge;
class PillButton;
class RSSIChartView;

class DeviceManageView : public QWidget {
    Q_OBJECT
public:
    // The two panes side by side must fit the session area of the smallest main window with the
    // device list shown (about 560 wide): the service list gives way to 200, the editor and log
    // to 330. With room to spare the list starts at 320.
    static constexpr int serviceListMinimumWidth = 200;
    static constexpr int detailMinimumWidth = 330;
    // The editor over the activity log, with the handle between them, must fit the height left
    // under the header and the chart in the smallest window (about 390): each pane scrolls what
    // it cannot show.
    static constexpr int editorMinimumHeight = 220;
    static constexpr int activityMinimumHeight = 150;
    DeviceManageView(const DevicePtr& device, std::shared_ptr<BLEDevice> bleDevice, std::function<void()> onDisconnect,
                     rx::SchedulerPtr scheduler = rx::mainScheduler(), QWidget* parent = nullptr);
    // The screen of an open session, over the session's bloc and screen memory.
    DeviceManageView(const DeviceSessionPtr& session, std::shared_ptr<BLEDevice> bleDevice,
                     std::function<void()> onDisconnect, rx::SchedulerPtr scheduler = rx::mainScheduler(),
                     QWidget* parent = nullptr);
    ~DeviceManageView() override;

    DeviceBloc& bloc() const { return *m_bloc; }
    // Takes the bloc's log and notifying set at the pace of frames.
    RxFramePacer& pacer() { return m_pacer; }
    const std::optional<CharacteristicRef>& selectedCharacteristic() const { return m_selected; }
    const QSet<QString>& expandedServiceIds() const { return m_expanded; }
    void setServiceExpanded(const QString& serviceId, bool open);
    void select(const CharacteristicRef& characteristic);

    // The newest bytes logged for the UUID (read, notify or write alike, a failed write not), letter
    // case ignored.
    std::optional<QByteArray> lastValue(const QString& characteristicUuid) const;
    void clearActivity();
    void resend(const ActivityEntry& entry);

    // The characteristic now listed under that service and UUID, none when it has gone.
    BLECharacteristicPtr resolve(const CharacteristicRef& characteristic) const;

    QString nameText() const;
    QString kindLabel() const;
    PillButton* disconnectButton() const { return m_disconnect; }
    // The "Connected" capsule of the header.
    QWidget* connectedPill() const { return m_connectedPill; }
    CharacteristicEditor* editor() const { return m_editor; }
    ActivityPanel* activityPanel() const { return m_activity; }
    RSSIChartView* chart() const { return m_chart; }
    QList<CharacteristicRow*> characteristicRows() const;
    // The column of services and characteristics.
    CharacteristicList* characteristicList() const { return m_tree; }
    // Service names and UUID lines in list order.
    QStringList serviceNames() const;
    QStringList serviceUuidTexts() const;

private:
    DeviceManageView(const DevicePtr& device, std::shared_ptr<DeviceBloc> bloc, std::shared_ptr<SessionScreenMemory> memory,
                     std::shared_ptr<BLEDevice> bleDevice, std::function<void()> onDisconnect, rx::SchedulerPtr scheduler,
                     QWidget* parent);
    void remember();
    void rememberWriteDraft();
    void seedExpansion(const std::optional<QStringList>& newIds);
    void rebuildServices();
    void redrawRows();
    void redrawEditor();
    void redrawHeader();
    // Resolves, then runs; a characteristic that has gone is logged as an error.
    void withSelected(const std::function<void(const BLECharacteristic&)>& action);

    DevicePtr m_device;
    std::shared_ptr<DeviceBloc> m_bloc;
    // The session's memory of its screen; one of the screen's own when it has no session.
    std::shared_ptr<SessionScreenMemory> m_memory;
    // A device may notify a thousand times a second: the log and the notifying set are shown once
    // a stream's frame (thirty times a second), all entries that came in it at once.
    RxFramePacer m_pacer;
    std::unique_ptr<RxObservedValue<QList<ActivityEntry>>> m_activityObs;
    std::unique_ptr<RxObservedValue<QSet<QString>>> m_notifyingObs;
    std::optional<CharacteristicRef> m_selected;
    QSet<QString> m_expanded;
    bool m_didSeedExpansion = false;
    // The service list the open services were chosen from.
    QStringList m_listed;
    QStringList m_serviceIds;
    QStringList m_serviceShape; // each service's characteristics, as listed

    KindTile* m_tile;
    ElidedLabel* m_name;
    PillBadge* m_kindBadge;
    QWidget* m_connectedPill;
    PillButton* m_disconnect;
    RSSIChartView* m_chart;
    CharacteristicList* m_tree;
    QWidget* m_serviceList;
    QVBoxLayout* m_serviceLayout;
    QWidget* m_editorHost;
    QWidget* m_editorEmpty;
    CharacteristicEditor* m_editor = nullptr;
    ActivityPanel* m_activity;
    QList<CharacteristicRow*> m_rows;
    struct ServiceGroup {
        QString id;
        QWidget* content;
        QWidget* chevron;
        QLabel* name;
        QLabel* uuid;
    };
    QList<ServiceGroup> m_groups;
    rx::DisposeBag m_bag;
};

} // namespace ostrel
