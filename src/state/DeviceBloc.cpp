/*
 * Turns reads, writes and notification changes on one device into log entries, and keeps the set
 * of notifying characteristics in step with the answers. A request passes through `await`, which
 * holds its subscription until the answer runs the handler; the handler appends to the log where
 * there is something to add and, for notifications, publishes a new set. Values may also arrive
 * through the device's event stream, and the counts in `m_valueEvents` keep a read from being
 * logged by both routes. Callbacks are wrapped by `weakly`, so one that arrives after destruction
 * has begun does nothing.
 */
#include "state/DeviceBloc.h"

#include "ble/BLEError.h"

#include <utility>

namespace ostrel {

template <class F>
auto DeviceBloc::weakly(F f) {
    // The callbacks capture a bare `this`, so the weak reference is what tells them the bloc has
    // gone. It is tested, not locked: callbacks and destruction must run on the same thread.
    return [life = std::weak_ptr<int>(m_life), f = std::move(f)](auto&&... args) {
        if (life.expired()) return;
        f(std::forward<decltype(args)>(args)...);
    };
}

template <class T, class F>
void DeviceBloc::await(rx::Single<T> request, F onAnswer) {
    const quint64 id = ++m_lastRequest;
    // The empty slot goes in before subscribing, because the answer may come during `subscribe`.
    // The handler then removes the slot, and its absence below shows that the request is over;
    // storing the subscription regardless would leave an entry that nothing removes before the
    // destructor.
    m_pending.insert(id, rx::Disposable());
    rx::Disposable subscription = request.observeOnMain().subscribe(
        weakly([this, id, onAnswer = std::move(onAnswer)](const rx::Result<T>& result) {
            m_pending.remove(id);
            onAnswer(result);
        }));
    // Answered already (a layer that answers on the spot): nothing left to keep.
    auto slot = m_pending.find(id);
    // The slot is looked up by number after subscribing: a handler may start further requests, and
    // inserting into a QHash can invalidate an iterator taken earlier.
    if (slot != m_pending.end()) *slot = std::move(subscription);
}

DeviceBloc::DeviceBloc(DevicePtr device_, std::shared_ptr<BLEDevice> bleDevice_)
    : device(std::move(device_)), bleDevice(std::move(bleDevice_)) {
    state.accept(DeviceBlocState{DeviceBlocState::Kind::ready, device, {}});
    // The set is filled before the event subscription starts, so that a value from a
    // characteristic that already notifies is logged as a notification, not as a read.
    const QStringList notifying = bleDevice->notifyingCharacteristics(device->mac());
    notifyingUuids.accept(QSet<QString>(notifying.cbegin(), notifying.cend()));
    bag += bleDevice->events().subscribe(weakly([this](const BLEDeviceEvent& event) { handleEvent(event); }));
}

DeviceBloc::~DeviceBloc() {
    // Released first, so that a callback set off by the disposals below finds it expired and
    // leaves the members alone. `std::exchange` empties `m_pending` before the loop, which
    // therefore walks a container no one else can change.
    m_life.reset();
    bag.reset();
    // Letting go does not withdraw a request from the device; only the wait for its answer ends.
    for (const rx::Disposable& request : std::exchange(m_pending, {})) request.dispose();
}

void DeviceBloc::handleEvent(const BLEDeviceEvent& event) {
    const auto* value = event.as<BLEDeviceEvent::CharacteristicValue>();
    if (!value || value->mac != device->mac()) return;
    const QString key = value->characteristicUuid.toUpper();
    // Counted for every value of this device, whichever kind it is logged as; `read` compares this
    // count.
    ++m_valueEvents[key];
    ActivityEntry entry;
    entry.kind = notifyingUuids.value().contains(key) || m_enabling.contains(key) ? ActivityEntry::Kind::notify
                                                                                  : ActivityEntry::Kind::read;
    entry.characteristicUuid = value->characteristicUuid;
    entry.data = value->value;
    appendActivity(std::move(entry));
}

void DeviceBloc::read(const BLECharacteristic& characteristic) {
    const QString uuid = characteristic.uuid();
    ActivityEntry requested;
    requested.characteristicUuid = uuid;
    requested.message = kReadRequested;
    appendActivity(std::move(requested));

    const QString key = uuid.toUpper();
    // Taken before the request goes out, since the value event may come at once. With 3 events
    // before, an event raises the count to 4 and logs the value, so the answer finds 4 instead of
    // 3 and adds nothing; if the count is still 3, the answer logs the value itself.
    const quint64 eventsBefore = m_valueEvents.value(key);
    await(bleDevice->read(device->mac(), uuid), [this, uuid, key, eventsBefore](const rx::Result<QByteArray>& result) {
        if (!result) {
            logError(result.error(), uuid);
            return;
        }
        // Devices that report the value as an event have logged it already. One that answers
        // only through the result (the simulator) would otherwise show the user nothing.
        if (m_valueEvents.value(key) != eventsBefore) return;
        ActivityEntry entry;
        entry.kind = ActivityEntry::Kind::read;
        entry.characteristicUuid = uuid;
        entry.data = result.value();
        appendActivity(std::move(entry));
    });
}

void DeviceBloc::write(const BLECharacteristic& characteristic, const QByteArray& data,
                       std::function<void(const std::optional<Error>&)> answered) {
    const QString uuid = characteristic.uuid();
    const bool withResponse = characteristic.hasProperty(BLEProperty::write);
    ActivityEntry entry;
    entry.kind = ActivityEntry::Kind::write;
    entry.characteristicUuid = uuid;
    entry.data = data;
    // The id is copied before the entry is moved into the log; the answer finds the entry by it,
    // as its position may have shifted by then. The entry is appended before the request so that
    // even an immediate failure has something to mark.
    const QUuid written = entry.id;
    appendActivity(std::move(entry));
    await(bleDevice->write(device->mac(), uuid, data, withResponse),
          [this, uuid, written, answered = std::move(answered)](const rx::Result<rx::Unit>& result) {
              if (result) {
                  if (answered) answered(std::nullopt);
                  return;
              }
              // The bytes never became the characteristic's value; the entry stays, as what was
              // tried, and says so.
              activity.updateIf([written](QList<ActivityEntry>& log) {
                  for (auto it = log.rbegin(); it != log.rend(); ++it)
                      if (it->id == written) {
                          it->failed = true;
                          it->message = kWriteNotDelivered;
                          return true;
                      }
                  return false; // cleared, or pushed out by newer entries
              });
              logError(result.error(), uuid);
              if (answered) answered(result.error());
          });
}

void DeviceBloc::toggleNotify(const BLECharacteristic& characteristic) {
    const QString uuid = characteristic.uuid();
    const QString key = uuid.toUpper();
    // The direction is fixed here, from the set as it stands now; the set itself changes only with
    // the answer, and to what the answer reports. If on was asked and the answer says off, the key
    // is removed and the log says disabled.
    const bool isOn = notifyingUuids.value().contains(key);
    if (!isOn) m_enabling.insert(key);
    await(bleDevice->setNotify(device->mac(), uuid, !isOn), [this, uuid, key, isOn](const rx::Result<bool>& result) {
        // Dropped on success and failure alike. After a success that reports on, the published set
        // takes over in marking values as notifications; after a failure they count as reads
        // again.
        if (!isOn) m_enabling.remove(key);
        if (result) notifyChanged(result.value(), uuid);
        else logError(result.error(), uuid);
    });
}

void DeviceBloc::notifyChanged(bool enabled, const QString& characteristicUuid) {
    QSet<QString> set = notifyingUuids.value();
    if (enabled) set.insert(characteristicUuid.toUpper());
    else set.remove(characteristicUuid.toUpper());
    notifyingUuids.accept(std::move(set));
    ActivityEntry entry;
    entry.characteristicUuid = characteristicUuid;
    entry.message = enabled ? kNotificationsEnabled : kNotificationsDisabled;
    appendActivity(std::move(entry));
}

void DeviceBloc::logError(const Error& error, const QString& characteristicUuid) {
    ActivityEntry entry;
    entry.kind = ActivityEntry::Kind::error;
    entry.characteristicUuid = characteristicUuid;
    // Named as everywhere else: an ATT error with its code, other refusals in their own words.
    entry.message = bleErrorText(error);
    appendActivity(std::move(entry));
}

void DeviceBloc::clearActivity() { activity.accept({}); }

void DeviceBloc::logCharacteristicUnavailable(const QString& characteristicUuid) {
    ActivityEntry entry;
    entry.kind = ActivityEntry::Kind::error;
    entry.characteristicUuid = characteristicUuid;
    entry.message = kCharacteristicUnavailable;
    appendActivity(std::move(entry));
}

// Must run after the services have been discovered again, because characteristics are looked up in
// `device->services()`. The loop walks a sorted copy of the set, so its body and immediate answers
// may publish changed sets meanwhile.
void DeviceBloc::restoreNotifications() {
    const QStringList already = bleDevice->notifyingCharacteristics(device->mac());
    QStringList wanted = notifyingUuids.value().values();
    wanted.sort(); // one order for the log, whatever the set's
    for (const QString& key : std::as_const(wanted)) {
        // Notifying already, so there is nothing to ask for and nothing to log.
        if (already.contains(key)) continue;
        BLECharacteristicPtr characteristic;
        for (const auto& service : device->services())
            for (const auto& c : service->characteristics())
                if (!characteristic && c->uuid().toUpper() == key) characteristic = c;
        if (!characteristic) {
            // Taken out of the wishes, so the next reconnection does not ask for it again.
            QSet<QString> set = notifyingUuids.value();
            set.remove(key);
            notifyingUuids.accept(std::move(set));
            logCharacteristicUnavailable(key);
            continue;
        }
        const QString uuid = characteristic->uuid();
        // The key stays in the set while the request is under way, so a value that comes before
        // the answer is logged as a notification without the help of `m_enabling`.
        await(bleDevice->setNotify(device->mac(), uuid, true), [this, uuid, key](const rx::Result<bool>& result) {
            ActivityEntry entry;
            entry.characteristicUuid = uuid;
            if (result && result.value()) {
                // As the device now has it, whatever was asked while the answer was on its way.
                QSet<QString> set = notifyingUuids.value();
                set.insert(key);
                notifyingUuids.accept(std::move(set));
                entry.message = kNotificationsReenabled;
                appendActivity(std::move(entry));
                return;
            }
            // Reached both by a refusal and by an answer that reports notifications off; the
            // message ends with whichever it was.
            QSet<QString> set = notifyingUuids.value();
            set.remove(key);
            notifyingUuids.accept(std::move(set));
            entry.kind = ActivityEntry::Kind::error;
            entry.message = kNotificationsNotReenabled + (result ? kReportedOff : bleErrorText(result.error()));
            appendActivity(std::move(entry));
        });
    }
}

void DeviceBloc::appendActivity(ActivityEntry entry) {
    // In place: a device notifying a thousand times a second would otherwise copy the whole log
    // on each entry. Dropping from the front moves nothing.
    activity.update([&entry](QList<ActivityEntry>& log) {
        log.append(std::move(entry));
        // Drops the oldest entries: at 201 entries one is removed from the front, leaving the
        // newest 200.
        if (log.size() > maxActivityEntries) log.remove(0, log.size() - maxActivityEntries);
    });
}

} // namespace ostrel
