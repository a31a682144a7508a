#pragma once

// One open device session: a connected, or connecting, peripheral shown as a session tab.
// Sessions are shared by reference between AppBloc and the views and change in place; AppBloc
// republishes its session list after every change.

#include "ble/BLEValueFormat.h"
#include "ble/Device.h"
#include "rx/Disposable.h"
#include "state/DeviceBloc.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace ostrel {

struct SessionStatus {
    enum class Kind { disconnected, error, connecting, ready };

    Kind kind = Kind::connecting;
    // disconnected: why it dropped, and whether an automatic reconnection is scheduled.
    std::optional<QString> reason;
    bool isReconnecting = false;
    // error: what failed.
    int code = 0;
    QString message;

    static SessionStatus disconnected(std::optional<QString> reason, bool isReconnecting) {
        SessionStatus s;
        s.kind = Kind::disconnected;
        s.reason = std::move(reason);
        s.isReconnecting = isReconnecting;
        return s;
    }
    static SessionStatus error(int code, QString message) {
        SessionStatus s;
        s.kind = Kind::error;
        s.code = code;
        s.message = std::move(message);
        return s;
    }
    static SessionStatus connecting() { return SessionStatus(); }
    static SessionStatus ready() {
        SessionStatus s;
        s.kind = Kind::ready;
        return s;
    }

    // By case and payload (the factories leave the other case's fields at their defaults).
    friend bool operator==(const SessionStatus&, const SessionStatus&) = default;
};

class RSSIPoller;

// What the session's device screen was left showing, kept while the session's tab is open: the
// screen is built afresh whenever its tab or its section is shown again, and shows it as the user
// left it. The signal-strength poller lives here too, so that polling goes on between showings.
struct SessionScreenMemory {
    struct Selection {
        QString serviceUuid;
        QString uuid;
        unsigned properties = 0;
    };
    std::optional<Selection> selected;
    // The services shown open, none until the screen first lists them, and the list they were
    // chosen from (a changed list opens them all again).
    std::optional<QSet<QString>> expandedServices;
    QStringList listedServices;
    std::shared_ptr<RSSIPoller> poller;
    // What the user typed to write, by characteristic (upper-case UUID), and whether as hex.
    struct WriteDraft {
        QString text;
        bool hex = true;
    };
    QHash<QString, WriteDraft> writeDrafts;
    // The format and byte order each characteristic's value was last shown in (upper-case UUID).
    struct ValueLook {
        BLEValueFormat format = BLEValueFormat::hex;
        BLEEndian endian = BLEEndian::little;
    };
    QHash<QString, ValueLook> valueLooks;
};

class DeviceSession {
public:
    DeviceSession(QString mac, DevicePtr device) : mac(std::move(mac)), device(std::move(device)) {}
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    const QString& id() const { return mac; }

    const QString mac;
    // Shared with the scanner's list when the scanner saw the device; discovery fills its services.
    const DevicePtr device;
    SessionStatus status = SessionStatus::connecting();
    // The pending retry or automatic reconnection.
    std::optional<rx::Disposable> reconnectWorkItem;
    // The connection request under way, until the next one replaces it or the session closes.
    std::optional<rx::Disposable> connectWork;
    // The service discovery under way, likewise.
    std::optional<rx::Disposable> discoveryWork;
    // A discovery of a ready session's services after its device changed its GATT database, and
    // whether another change came while it ran (the discovery may have read the database before it).
    std::optional<rx::Disposable> rediscoveryWork;
    bool rediscovering = false;
    bool rediscoverAgain = false;
    // Retries made since the last connection came up or the user reconnected.
    int retryCount = 0;
    // The session's activity log and the notifications the user turned on: made once its
    // services are first discovered and kept until the session ends, across drops and
    // reconnections, Bluetooth going away and coming back, and whichever screen shows it.
    std::shared_ptr<DeviceBloc> bloc;
    std::shared_ptr<SessionScreenMemory> screen = std::make_shared<SessionScreenMemory>();

    // The session ends (closed, or dropped while Bluetooth was away): what it kept goes with it,
    // whoever still holds the session object.
    void forgetKept() {
        bloc.reset();
        screen = std::make_shared<SessionScreenMemory>();
    }

    // Identity and status; the device, work item and retry count are not compared.
    bool operator==(const DeviceSession& other) const { return mac == other.mac && status == other.status; }
};

using DeviceSessionPtr = std::shared_ptr<DeviceSession>;

} // namespace ostrel
