#pragma once

// The advertising screen: the computer itself advertises a local name and service UUIDs. The name
// and the list live in the settings; the screen's state comes only from the advertiser's events,
// kept by its own AdvertisingMonitor.

#include "ble/BLEDeviceEvent.h"
#include "rx/Disposable.h"
#include "rx/Observable.h"
#include "rx/Relay.h"
#include "state/AppBloc.h"
#include "state/RxObservedValue.h"
#include "state/SettingsStore.h"

#include <QObject>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;

namespace ostrel {

class EmptyStateView;
class PillBadge;

struct AdvertisingState {
    enum class Kind { error, idle, advertising };
    Kind kind = Kind::idle;
    QString message; // error

    static AdvertisingState error(QString message) { return {Kind::error, std::move(message)}; }
    friend bool operator==(const AdvertisingState&, const AdvertisingState&) = default;
};

class AdvertisingMonitor : public QObject {
    Q_OBJECT
public:
    explicit AdvertisingMonitor(const rx::Observable<BLEDeviceEvent>& events, QObject* parent = nullptr);
    rx::BehaviorRelay<AdvertisingState> state{AdvertisingState()};

private:
    rx::DisposeBag m_bag;
};

// The stored service UUID texts that cannot be advertised (not a UUID in any form the layer reads).
QStringList invalidAdvertisedUuids(const QStringList& uuids);

class AdvertisingView : public QWidget {
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("Advertising");

    AdvertisingView(AppBloc& appBloc, SettingsStore& settings, QWidget* parent = nullptr);

    QString subtitleText() const;
    QString pillText() const;
    QColor pillColor() const;
    bool showsBluetoothOff() const;
    QLineEdit* nameField() const { return m_name; }
    QLineEdit* uuidField() const { return m_uuidField; }
    // The card holding the name and the service UUIDs.
    QWidget* settingsCard() const { return m_card; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* startButton() const { return m_start; }
    QPushButton* stopButton() const { return m_stop; }
    // The chips' texts in stored order.
    QStringList chipTexts() const;
    // Empty when every stored UUID can be advertised.
    QString invalidUuidNote() const;
    void removeUuid(const QString& uuid);
    void addService();
    AdvertisingMonitor& monitor() const { return *m_monitor; }

private:
    void redraw();
    void rebuildChips();

    AppBloc& m_appBloc;
    SettingsStore& m_settings;
    RxObservedValue<BluetoothState>* m_bt;
    RxObservedValue<SettingsStore::State>* m_settingsObs;
    AdvertisingMonitor* m_monitor;
    RxObservedValue<AdvertisingState>* m_advertisingObs;
    QStringList m_chipUuids;

    QLabel* m_subtitle;
    PillBadge* m_pill;
    QStackedLayout* m_pages;
    QWidget* m_card;
    QLineEdit* m_name;
    QLineEdit* m_uuidField;
    QPushButton* m_add;
    QWidget* m_chipRow;
    QWidget* m_chips;
    QLabel* m_invalidNote;
    QPushButton* m_start;
    QPushButton* m_stop;
};

} // namespace ostrel
