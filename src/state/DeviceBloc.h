#pragma once

// The state behind the device screen of one connected device: the activity log of everything
// requested and received (newest last, at most 200 entries) and the set of characteristics whose
// notifications the user has on. A device session keeps its bloc from its first discovery to its
// close, so the log and that set outlive the screens that show them and the links that drop; the
// set is the user's wish, asked for again when a link comes back. Operations return nothing: every
// outcome is written to the log. Only the bloc writes its relays. All changes happen on the main
// thread; results of the Bluetooth layer are moved there first.

#include "ble/BLEDevice.h"
#include "ble/BLEService.h"
#include "ble/Device.h"
#include "rx/Disposable.h"
#include "rx/Relay.h"
#include "rx/Single.h"
#include "state/ActivityEntry.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace ostrel {

struct DeviceBlocState {
    enum class Kind { ready, error, initial };

    Kind kind = Kind::initial;
    DevicePtr device;   // ready
    QString message;    // error

    friend bool operator==(const DeviceBlocState&, const DeviceBlocState&) = default;
};

class DeviceBloc {
public:
    static constexpr int maxActivityEntries = 200;
    static inline const QString kReadRequested = QStringLiteral("Read requested");
    static inline const QString kNotificationsEnabled = QStringLiteral("Notifications enabled");
    static inline const QString kNotificationsDisabled = QStringLiteral("Notifications disabled");
    static inline const QString kCharacteristicUnavailable =
        QStringLiteral("This characteristic is no longer available on the device.");
    static inline const QString kNotificationsReenabled = QStringLiteral("Notifications enabled again after reconnecting");
    static inline const QString kNotificationsNotReenabled =
        QStringLiteral("Notifications could not be enabled again after reconnecting: ");
    static inline const QString kReportedOff = QStringLiteral("the device reported them off");
    // The line a write that failed carries: its bytes did not reach the characteristic.
    static inline const QString kWriteNotDelivered = QStringLiteral("Not written");

    DeviceBloc(DevicePtr device, std::shared_ptr<BLEDevice> bleDevice);
    ~DeviceBloc();
    DeviceBloc(const DeviceBloc&) = delete;
    DeviceBloc& operator=(const DeviceBloc&) = delete;

    // `ready` with the device from construction on; nothing follows it.
    rx::OwnedRelay<DeviceBlocState, DeviceBloc> state{DeviceBlocState()};
    // Oldest first.
    rx::OwnedRelay<QList<ActivityEntry>, DeviceBloc> activity{QList<ActivityEntry>()};
    // Upper-case UUID texts.
    rx::OwnedRelay<QSet<QString>, DeviceBloc> notifyingUuids{QSet<QString>()};

    const DevicePtr device;
    const std::shared_ptr<BLEDevice> bleDevice;

    void read(const BLECharacteristic& characteristic);
    // Asks for a response exactly when the characteristic has the write property (0x08). A write
    // that fails keeps its entry, marked failed and saying it was not written, followed by the
    // error. `answered`, when given, hears the outcome once the Bluetooth layer has answered:
    // no error when the bytes were taken.
    void write(const BLECharacteristic& characteristic, const QByteArray& data,
               std::function<void(const std::optional<Error>&)> answered = {});
    void toggleNotify(const BLECharacteristic& characteristic);
    // The screen's Clear button.
    void clearActivity();
    // The screen acted on a characteristic that the device no longer has: an error entry says so.
    void logCharacteristicUnavailable(const QString& characteristicUuid);
    // The link came back and its services were discovered again: each notification the user had
    // on is asked for again (the Bluetooth layer forgot them with the link), one log entry each;
    // one that is refused, or whose characteristic has gone, is logged with why and shown off.
    void restoreNotifications();

private:
    void handleEvent(const BLEDeviceEvent& event);
    void appendActivity(ActivityEntry entry);
    void notifyChanged(bool enabled, const QString& characteristicUuid);
    void logError(const Error& error, const QString& characteristicUuid);

    template <class F>
    auto weakly(F f);
    // Subscribes to one request and keeps its subscription until the answer comes or the bloc
    // goes: a request never answered would otherwise keep its chain of callbacks alive for good.
    template <class T, class F>
    void await(rx::Single<T> request, F onAnswer);

    // Value events seen per upper-cased characteristic UUID, so that a read's answer can tell
    // whether its value already reached the log as an event.
    QHash<QString, quint64> m_valueEvents;
    // Characteristics whose notifications are being turned on, by upper-cased UUID: a device may
    // send its first value before the answer comes, and that value is a notification.
    QSet<QString> m_enabling;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
    rx::DisposeBag bag;
    // Requests still waiting for their answer, by the number `await` gave them. Several may be in
    // flight at once (a read, a write and a notification change).
    QHash<quint64, rx::Disposable> m_pending;
    quint64 m_lastRequest = 0;
};

} // namespace ostrel
