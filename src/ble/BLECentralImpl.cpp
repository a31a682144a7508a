/*
 * Runs the central side of Bluetooth LE: scanning, connecting, discovery, reads, writes and
 * notifications, offered to callers as rx::Single values. A public method normalises the address
 * and sends its work through operation() to a serial queue, where Core files the caller's
 * completion in a table and asks the BLECentralPlatform to act. The platform answers through
 * Core's Delegate methods, which find the completion by key and run it. Events take a second path,
 * from eventsRelay to mainEventsRelay on the main thread. The tables hold no locks, so they depend
 * on that one queue. A characteristic can be used once discovery has indexed it, and a
 * disconnection empties that index for the device.
 */
#include "ble/BLECentralImpl.h"

#include "ble/BLEError.h"
#include "ble/BLESerialQueue.h"
#include "ble/BLEUuidText.h"
#include "rx/MainThread.h"
#include "rx/Relay.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace ostrel {
namespace {

// Receives either the value or the error of one operation, so a single callback covers both
// outcomes.
template <class T>
using Done = std::function<void(rx::Result<T>)>;

// One stored completion; `id` tells a request apart from a later one under the same key.
template <class T>
struct Pending {
    quint64 id = 0;
    Done<T> done;
};

// Holds one waiting request per key. The key is a bare address for requests about a device, or the
// text from characteristicKey or descriptorKey for finer ones.
template <class T>
using Table = QHash<QString, Pending<T>>;

// Upper-cases the UUID so that a caller's "2a37" and the stack's "2A37" meet under one key. The
// address is taken as it stands, so it must already be normalised. Address AA:BB:CC:DD:EE:FF with
// 2a37 gives AA:BB:CC:DD:EE:FF:2A37.
QString characteristicKey(const QString& mac, const QString& characteristicUuid) {
    return mac + u':' + characteristicUuid.toUpper();
}

// Builds on characteristicKey, so these keys also start with the address and a colon, which is
// what lets a disconnection find them by prefix.
QString descriptorKey(const QString& mac, const QString& characteristicUuid, const QString& descriptorUuid) {
    return characteristicKey(mac, characteristicUuid) + u':' + descriptorUuid.toUpper();
}

// Stores `pending` under `key`. A request already waiting there is displaced: it fails at once
// with `superseded` rather than waiting for an answer that will now go to the newer one.
template <class T>
void store(Table<T>& table, const QString& key, Pending<T> pending) {
    // The old completion is moved out here and run last. It is foreign code that may come back to
    // this table, and by then the newer request is in place and no iterator is in use.
    std::optional<Pending<T>> displaced;
    if (auto it = table.find(key); it != table.end()) {
        displaced = std::move(it.value());
        table.erase(it);
    }
    table.insert(key, std::move(pending));
    if (displaced) displaced->done(toError(BLEError::superseded));
}

// Removes the completion before calling it, so it runs at most once.
template <class T>
bool answer(Table<T>& table, const QString& key, rx::Result<T> result) {
    // Returns false when nobody waits under the key, which is normal: a value may arrive that was
    // not asked for, or an answer may come after its request has timed out.
    auto it = table.find(key);
    if (it == table.end()) return false;
    Done<T> done = std::move(it.value().done);
    table.erase(it);
    if (done) done(std::move(result));
    return true;
}

// Fails the requests of one device. The prefix should end in the colon that follows the address,
// so that it matches whole addresses.
template <class T>
void failWithPrefix(Table<T>& table, const QString& prefix, const Error& error) {
    // Works on a copy of the keys, because answer() erases entries and a completion may change the
    // table during the loop. A key that has gone in the meantime is passed over by answer().
    const QStringList keys = table.keys();
    for (const QString& key : keys)
        if (key.startsWith(prefix)) answer(table, key, rx::Result<T>(error));
}

// Cuts the data into pieces of chunkSize with the remainder last: 45 bytes at 20 give 20, 20 and
// 5. chunkSize must be at least 1, or the offset would not advance. Empty data gives one empty
// chunk, so an empty write still goes to the stack.
QList<QByteArray> splitIntoChunks(const QByteArray& data, int chunkSize) {
    if (chunkSize >= data.size()) return {data};
    QList<QByteArray> chunks;
    for (qsizetype offset = 0; offset < data.size(); offset += chunkSize) chunks.append(data.mid(offset, chunkSize));
    return chunks;
}

// The figures are copied into the posted closure, so the callback sees the counts as they were at
// this moment, even if the transfer has moved on before the main thread gets to it.
void postProgress(const BLEChunkProgress& onProgress, int sentBytes, int totalBytes, int sentChunks, int totalChunks) {
    if (!onProgress) return;
    rx::MainThread::post([onProgress, sentBytes, totalBytes, sentChunks, totalChunks] {
        onProgress(sentBytes, totalBytes, sentChunks, totalChunks);
    });
}

} // namespace

// Owned through a shared_ptr by BLECentralImpl, while timers and queued work hold it weakly. Work
// that comes due after the core has gone finds a null pointer and ends quietly.
struct BLECentralImpl::Core : BLECentralPlatform::Delegate {
    using DescriptorJob = std::function<void(rx::Result<QList<BLEPlatformDescriptor>>)>;

    // A transfer that pump() feeds to the stack as room allows. `chunks` shrinks as pieces are
    // handed over, so the number sent is totalChunks minus what is left in it.
    struct WriteWithoutResponseQueue {
        QList<QByteArray> chunks;
        BLEPlatformCharacteristic characteristic;
        Done<rx::Unit> observer;
        int totalChunks = 0;
        int totalBytes = 0;
        int sentBytes = 0;
        BLEChunkProgress onProgress;
    };

    // A transfer that waits for a confirmation after each chunk. Here `chunks` stays whole and
    // sentChunks doubles as the index of the next one. It is shared, because each write's
    // completion carries it on to the next step.
    struct SequentialWrite {
        QString mac;
        QString characteristicUuid;
        QList<QByteArray> chunks;
        int sentChunks = 0;
        int sentBytes = 0;
        int totalBytes = 0;
        BLEChunkProgress onProgress;
        Done<rx::Unit> done;
    };

    // Replaced as a whole by each scan that starts, so the set of reported addresses begins empty
    // and a device seen in an earlier scan is reported again.
    struct ScanSession {
        QList<QBluetoothUuid> filter; // empty: every device
        bool allowDuplicates = false;
        QSet<QString> reported; // addresses reported in this scan, when duplicates are not wanted
    };

    Core(BLECentralPlatformFactory f, rx::SchedulerPtr s) : factory(std::move(f)), scheduler(std::move(s)) {}

    // The stack's side, made on first use on the queue.
    BLECentralPlatform& central() {
        if (!platform) platform = factory(*this, queue.context());
        return *platform;
    }

    // One counter serves the requests of every table. It starts at 1, so the default id of 0 in
    // Pending matches no request that was given one.
    quint64 newId() { return nextId++; }

    // Runs `work` on the queue `seconds` from now; never, when that is too long to count (the
    // spans come from callers: settings and documents). The timer itself runs on the scheduler,
    // which belongs to the main thread.
    void after(double seconds, std::function<void(Core&)> work) {
        const std::optional<rx::Duration> wait = rx::finiteWait(seconds);
        if (!wait) return;
        std::weak_ptr<Core> weak = self;
        rx::SchedulerPtr sched = scheduler;
        const rx::Duration delay = *wait;
        // There is no handle to cancel this timer. The work given to after() must therefore check
        // for itself that it still applies, by a request id or a scan generation.
        rx::MainThread::post([weak, sched, delay, work] {
            sched->schedule(delay, [weak, work] {
                if (auto core = weak.lock()) {
                    // Back to the queue, since the timer fires elsewhere and the tables may be
                    // touched only there. The core is locked a second time because it may go away
                    // between the two hops.
                    core->queue.async([weak, work] {
                        if (auto c = weak.lock()) work(*c);
                    });
                }
            });
        });
    }

    // Puts an event into the relay that the constructor's subscription carries to the main thread.
    // Followers do not run inside this call.
    void publish(BLEDeviceEvent event) { eventsRelay.accept(std::move(event)); }

    // Finds the stack's handle for a characteristic, and needs both a known device and an earlier
    // discovery. After a disconnection the index entries are gone, so this gives nothing until
    // services are discovered again. The result is a copy and stays usable when the index changes.
    std::optional<BLEPlatformCharacteristic> resolve(const QString& mac, const QString& characteristicUuid) const {
        if (!peripherals.contains(mac)) return std::nullopt;
        auto it = characteristicIndex.constFind(characteristicKey(mac, characteristicUuid));
        if (it == characteristicIndex.cend()) return std::nullopt;
        return it.value();
    }

    // --- scanning ---------------------------------------------------------------------------

    void startScan(const QStringList& serviceUuids, bool allowDuplicates, std::optional<double> duration,
                   const Done<rx::Unit>& done) {
        // Built aside and moved into `scan` only after the checks below. A bad UUID or a radio
        // that is not ready therefore leaves a running scan and its filter as they were.
        ScanSession session;
        session.allowDuplicates = allowDuplicates;
        for (const QString& text : serviceUuids) {
            auto uuid = parseBleUuid(text);
            // One unreadable UUID refuses the whole request. Dropping it silently could leave the
            // filter empty, and an empty filter lets every device through.
            if (!uuid) {
                done(toError(BLEError::invalidServiceUuid));
                return;
            }
            session.filter.append(*uuid);
        }
        BLECentralPlatform& m = central();
        if (m.state() != BluetoothState::on) {
            // "Not powered on" would send the user to a switch that a computer without an
            // adapter does not have.
            done(toError(m.state() == BluetoothState::notAvailable ? BLEError::adapterNotFound
                                                                   : BLEError::bluetoothNotReady));
            return;
        }
        if (isScanning) m.stopScan();
        // Ready before the stack starts: it may report devices it already knows at once.
        scan = std::move(session);
        isScanning = true;
        const quint64 generation = ++scanGeneration;
        // A refusal comes back as the return value. The flag was raised before the call, so it has
        // to be lowered again here.
        if (std::optional<Error> refusal = m.startScan()) {
            isScanning = false;
            done(*refusal);
            return;
        }
        // The answer means that the scan has started, not that it has ended. Devices arrive as
        // events.
        done(rx::Unit{});
        if (duration) {
            // Ends this scan only: a scan started later has its own generation.
            after(*duration, [generation](Core& c) {
                // With scan 1 set to end after 10 seconds and scan 2 started at second 4, the
                // first timer fires at second 10, finds generation 2 instead of 1 and leaves scan
                // 2 running.
                if (!c.isScanning || c.scanGeneration != generation) return;
                c.central().stopScan();
                c.isScanning = false;
            });
        }
    }

    // Succeeds even when no scan is running. A timer left over from the scan needs no clearing: it
    // finds isScanning false, or a newer generation, and does nothing.
    void stopScan(const Done<rx::Unit>& done) {
        central().stopScan();
        isScanning = false;
        done(rx::Unit{});
    }

    // One shared service is enough to pass. The UUIDs are compared as parsed values, so
    // differences in spelling do not matter, and a text in the report that cannot be parsed is
    // skipped.
    bool passesScanFilter(const DeviceDetected& report) const {
        if (scan.filter.isEmpty()) return true;
        for (const QString& text : report.serviceUuids) {
            auto uuid = parseBleUuid(text);
            if (uuid && scan.filter.contains(*uuid)) return true;
        }
        return false;
    }

    // --- connections ------------------------------------------------------------------------

    void connect(const QString& mac, std::optional<double> timeout, const Done<bool>& done) {
        BLECentralPlatform& m = central();
        // A device already known, from a scan for instance, goes straight on. For any other the
        // text must be a Bluetooth address and the stack must be able to retrieve it.
        if (!peripherals.contains(mac) && !(isBluetoothAddress(mac) && m.retrieve(mac))) {
            done(toError(BLEError::peripheralNotFound));
            return;
        }
        peripherals.insert(mac);
        const quint64 id = newId();
        // Stored before the stack is asked, so an answer given during the call already finds its
        // completion. A second connect to the same device displaces the first, which fails with
        // `superseded`.
        store(connectContinuations, mac, Pending<bool>{id, done});
        m.connect(mac);
        if (timeout) after(*timeout, [mac, id](Core& c) { c.connectTimedOut(mac, id); });
    }

    void connectTimedOut(const QString& mac, quint64 id) {
        auto it = connectContinuations.find(mac);
        // Answered already, or displaced by a later request that keeps its own timer.
        if (it == connectContinuations.end() || it.value().id != id) return;
        central().cancelConnection(mac);
        answer(connectContinuations, mac, rx::Result<bool>(toError(BLEError::connectTimeout)));
        // This event carries code 0, while platformConnectFailed passes on the stack's code, or -1
        // when the stack gives no error.
        publish(BLEDeviceEvent::deviceConnectFailed(0, mac, message(BLEError::connectTimeout)));
    }

    void disconnect(const QString& mac, const Done<rx::Unit>& done) {
        // A device that was never seen or retrieved has no link to end, so the request counts as
        // done at once.
        if (!peripherals.contains(mac)) {
            done(rx::Unit{});
            return;
        }
        // Answered by platformDisconnected, which reports success to this waiter whatever ended
        // the link.
        store(disconnectContinuations, mac, Pending<rx::Unit>{newId(), done});
        central().cancelConnection(mac);
    }

    // --- discovery --------------------------------------------------------------------------

    void discoverServices(const QString& mac, std::optional<double> timeout, const Done<QList<BLEServicePtr>>& done) {
        if (!peripherals.contains(mac)) {
            done(toError(BLEError::peripheralNotFound));
            return;
        }
        const quint64 id = newId();
        auto& waiters = discoverContinuations[mac];
        // Read before this caller is added: a list that already has waiters means a discovery is
        // under way, and only the first waiter starts one.
        const bool running = !waiters.isEmpty();
        waiters.append(Pending<QList<BLEServicePtr>>{id, done});
        if (!running) central().discoverServices(mac);
        if (timeout) after(*timeout, [mac, id](Core& c) { c.discoveryTimedOut(mac, id); });
    }

    // Gives up for the one caller whose time has run out. The others in the list keep waiting,
    // each with its own limit, and the stack's discovery is not stopped.
    void discoveryTimedOut(const QString& mac, quint64 id) {
        auto it = discoverContinuations.find(mac);
        if (it == discoverContinuations.end()) return;
        auto& waiters = it.value();
        auto w = std::find_if(waiters.begin(), waiters.end(), [id](const auto& p) { return p.id == id; });
        if (w == waiters.end()) return;
        // The completion is moved out and its entry erased before it runs, because it may lead to
        // a new discovery that changes this list and the hash around it.
        Done<QList<BLEServicePtr>> done = std::move(w->done);
        waiters.erase(w);
        if (waiters.isEmpty()) discoverContinuations.erase(it);
        done(toError(BLEError::timeout));
    }

    // The single end of a discovery, whether by result, error or disconnection. The counters are
    // cleared and the waiters taken out first, so a discovery started from one of the completions
    // begins with clean state.
    void finishDiscovery(const QString& mac, const rx::Result<QList<BLEServicePtr>>& result) {
        discoveryPending.remove(mac);
        discoveredServices.remove(mac);
        const auto waiters = discoverContinuations.take(mac);
        for (const auto& w : waiters) w.done(result);
    }

    // --- data operations --------------------------------------------------------------------

    void read(const QString& mac, const QString& uuid, const Done<QByteArray>& done) {
        auto c = resolve(mac, uuid);
        if (!c) {
            done(toError(BLEError::characteristicNotFound));
            return;
        }
        // One read can wait per characteristic. A second one before the answer displaces the
        // first, which fails with `superseded`.
        store(readContinuations, characteristicKey(mac, uuid), Pending<QByteArray>{newId(), done});
        central().read(mac, *c);
    }

    void write(const QString& mac, const QString& uuid, const QByteArray& value, bool withResponse,
               const Done<rx::Unit>& done) {
        auto c = resolve(mac, uuid);
        if (!c) {
            done(toError(BLEError::characteristicNotFound));
            return;
        }
        if (withResponse) {
            // A write with response has one slot per characteristic, so a newer write displaces
            // one still waiting. Writes without response are lined up in commandWaiters instead,
            // and each gets its own answer.
            store(writeContinuations, characteristicKey(mac, uuid), Pending<rx::Unit>{newId(), done});
            central().write(mac, *c, value, true);
        } else {
            // Answered once the stack has taken it or refused it (too long for the link, say):
            // a refused write must not look sent.
            commandWaiters[characteristicKey(mac, c->uuid)].append(done);
            central().write(mac, *c, value, false);
        }
    }

    void writeChunked(const QString& mac, const QString& uuid, const QByteArray& data, bool withResponse,
                      int chunkSize, const BLEChunkProgress& onProgress, const Done<rx::Unit>& done) {
        auto c = resolve(mac, uuid);
        if (!c) {
            done(toError(BLEError::characteristicNotFound));
            return;
        }
        // A chunkSize below 1 leaves the choice to the link, but never less than 20: a reported
        // length of 182 gives chunks of 182, and a reported 0 gives 20. This also keeps the size
        // above zero, as splitIntoChunks requires.
        const int size = chunkSize >= 1 ? chunkSize : std::max(20, central().maximumWriteLength(mac, withResponse));
        QList<QByteArray> chunks = splitIntoChunks(data, size);
        int totalBytes = 0;
        for (const QByteArray& chunk : chunks) totalBytes += static_cast<int>(chunk.size());

        if (withResponse) {
            auto seq = std::make_shared<SequentialWrite>();
            seq->mac = mac;
            seq->characteristicUuid = uuid;
            seq->chunks = std::move(chunks);
            seq->totalBytes = totalBytes;
            seq->onProgress = onProgress;
            seq->done = done;
            writeNextChunk(seq);
            return;
        }

        // One such transfer per device, whichever characteristic it writes to, because the stack
        // reports its readiness per device. A second one is refused here; it neither waits nor
        // displaces the first.
        if (writeWithoutResponseQueues.contains(mac)) {
            done(toError(BLEError::writeInFlight));
            return;
        }
        WriteWithoutResponseQueue q;
        // Counted before the next line moves the list away.
        q.totalChunks = static_cast<int>(chunks.size());
        q.chunks = std::move(chunks);
        q.characteristic = *c;
        q.observer = done;
        q.totalBytes = totalBytes;
        q.onProgress = onProgress;
        writeWithoutResponseQueues.insert(mac, std::move(q));
        // Sends what the stack takes now. If chunks remain,
        // platformReadyToSendWriteWithoutResponse calls pump() again.
        pump(mac);
    }

    // One write outstanding at a time; each chunk waits for the previous one's confirmation.
    void writeNextChunk(const std::shared_ptr<SequentialWrite>& seq) {
        // Splitting gives at least one chunk, so this is never true on the first call: it ends the
        // transfer on the turn after the last confirmation.
        if (seq->sentChunks == seq->chunks.size()) {
            seq->done(rx::Unit{});
            return;
        }
        const QByteArray chunk = seq->chunks.at(seq->sentChunks);
        std::weak_ptr<Core> weak = self;
        write(seq->mac, seq->characteristicUuid, chunk, true, [weak, seq, chunkSize = chunk.size()](rx::Result<rx::Unit> r) {
            // Any failure ends the transfer and leaves the remaining chunks unsent. That includes
            // a disconnection, and another write with response to the same characteristic, which
            // displaces the chunk in flight.
            if (!r) {
                seq->done(r.error());
                return;
            }
            seq->sentChunks += 1;
            // For 45 bytes in chunks of 20 the progress reads 20 of 45 (1 of 3), 40 of 45 (2 of 3)
            // and 45 of 45 (3 of 3).
            seq->sentBytes += static_cast<int>(chunkSize);
            postProgress(seq->onProgress, seq->sentBytes, seq->totalBytes, seq->sentChunks,
                         static_cast<int>(seq->chunks.size()));
            // The next chunk goes out on a later turn, so a long transfer never deepens the stack.
            if (auto core = weak.lock())
                core->queue.async([weak, seq] {
                    if (auto c = weak.lock()) c->writeNextChunk(seq);
                });
        });
    }

    // Hands chunks to the stack until it is full or none are left. It is called when a transfer
    // starts and whenever the stack has room again, and does nothing when the device has no
    // transfer.
    void pump(const QString& mac) {
        auto it = writeWithoutResponseQueues.find(mac);
        if (it == writeWithoutResponseQueues.end()) return;
        BLECentralPlatform& m = central();
        WriteWithoutResponseQueue& q = it.value();
        const QString key = characteristicKey(mac, q.characteristic.uuid);
        // Asked again before each chunk, since every write may use up the room that was left.
        while (!q.chunks.isEmpty() && m.canSendWriteWithoutResponse(mac)) {
            const QByteArray chunk = q.chunks.takeFirst();
            q.sentBytes += static_cast<int>(chunk.size());
            // Its answer keeps the order of the others; the transfer ends once all are handed over.
            commandWaiters[key].append(Done<rx::Unit>());
            m.write(mac, q.characteristic, chunk, false);
        }
        // One report per run, not per chunk. With 10 chunks in total and 4 still waiting it says 6
        // of 10; when the stack had no room at all, the figures repeat those of the last run.
        postProgress(q.onProgress, q.sentBytes, q.totalBytes, q.totalChunks - static_cast<int>(q.chunks.size()),
                     q.totalChunks);
        if (q.chunks.isEmpty()) {
            // Complete means that the last chunk was handed to the stack, not that the device has
            // received it. The transfer is erased before its completion runs, so a new one for
            // this device can start from there without meeting writeInFlight.
            Done<rx::Unit> done = std::move(q.observer);
            writeWithoutResponseQueues.erase(it);
            done(rx::Unit{});
        }
    }

    void setNotify(const QString& mac, const QString& uuid, bool enabled, const Done<bool>& done) {
        auto c = resolve(mac, uuid);
        if (!c) {
            done(toError(BLEError::characteristicNotFound));
            return;
        }
        // The answer is the state that the stack reports afterwards, not an echo of `enabled`.
        store(notifyContinuations, characteristicKey(mac, uuid), Pending<bool>{newId(), done});
        central().setNotify(mac, *c, enabled);
    }

    void readRssi(const QString& mac, const Done<int>& done) {
        if (!peripherals.contains(mac)) {
            done(toError(BLEError::peripheralNotFound));
            return;
        }
        // Stored under the bare address, so one reading can wait per device, and
        // platformDisconnected has to answer it by address instead of by prefix.
        store(rssiContinuations, mac, Pending<int>{newId(), done});
        central().readRssi(mac);
    }

    void readMtu(const QString& mac, const Done<int>& done) {
        if (!peripherals.contains(mac)) {
            done(toError(BLEError::peripheralNotFound));
            return;
        }
        BLECentralPlatform& m = central();
        // Answered at once from what the stack knows, with nothing sent to the device. The larger
        // of the two write lengths wins: 512 with response and 182 without give 512.
        done(std::max(m.maximumWriteLength(mac, true), m.maximumWriteLength(mac, false)));
    }

    // Reads (no value) or writes (a value) a descriptor, discovering the characteristic's
    // descriptors first when the stack has not.
    void accessDescriptor(const QString& mac, const QString& characteristicUuid, const QString& descriptorUuid,
                          std::optional<QByteArray> value, const std::function<void(const Error&)>& fail,
                          const std::function<void(const QString& key)>& storeCompletion) {
        auto c = resolve(mac, characteristicUuid);
        if (!c) {
            fail(toError(BLEError::characteristicNotFound));
            return;
        }
        const QString wanted = descriptorUuid.toUpper();
        std::weak_ptr<Core> weak = self;
        const BLEPlatformCharacteristic characteristic = *c;
        // The same job serves reads and writes. Their results differ in type and wait in different
        // tables, so the caller supplies `fail` and `storeCompletion` and this code never handles
        // the completion itself.
        DescriptorJob job = [weak, mac, characteristic, wanted, value, fail,
                             storeCompletion](rx::Result<QList<BLEPlatformDescriptor>> found) {
            if (!found) {
                fail(found.error());
                return;
            }
            const auto& list = found.value();
            auto d = std::find_if(list.begin(), list.end(),
                                  [&wanted](const BLEPlatformDescriptor& x) { return x.uuid.toUpper() == wanted; });
            if (d == list.end()) {
                fail(toError(BLEError::descriptorNotFound));
                return;
            }
            auto core = weak.lock();
            if (!core) return;
            // Stored only now that the descriptor has been found, so a lookup that fails does not
            // displace a request already waiting for the same descriptor. It comes before the
            // stack is asked, so the answer finds it.
            storeCompletion(descriptorKey(mac, characteristic.uuid, wanted));
            if (value) core->central().writeDescriptor(mac, characteristic, *d, *value);
            else core->central().readDescriptor(mac, characteristic, *d);
        };
        // When the stack already knows the descriptors, the job runs at once and no discovery is
        // needed.
        if (auto known = central().descriptors(mac, characteristic)) {
            job(*known);
            return;
        }
        auto& jobs = descriptorDiscoveryJobs[characteristicKey(mac, characteristic.uuid)];
        jobs.append(std::move(job));
        // Jobs for one characteristic share a discovery. The first starts it, and later ones wait
        // in the list for platformDescriptorsDiscovered.
        if (jobs.size() == 1) central().discoverDescriptors(mac, characteristic);
    }

    // --- platform answers -------------------------------------------------------------------

    void platformStateChanged(BluetoothState state) override { bluetoothStateRelay.accept(state); }

    void platformScanStopped(const std::optional<Error>& error) override {
        // Ignored when no scan counts as running, so a scan reports its end at most once. Lowering
        // the flag also disarms the timer of a scan with a duration.
        if (!isScanning) return;
        isScanning = false;
        publish(BLEDeviceEvent::scanStopped(error ? std::optional<QString>(error->message) : std::nullopt));
    }

    void platformDeviceDiscovered(const DeviceDetected& report) override {
        DeviceDetected detected = report;
        // Brought to the same form as the addresses from callers, since both serve as keys in the
        // same tables.
        detected.mac = normalizedAddress(report.mac);
        // Outside a scan, what the stack knows of a device being connected still goes out: a
        // session opened before the device was seen learns its name.
        if (!isScanning && connectContinuations.contains(detected.mac)) {
            publish(BLEDeviceEvent::deviceDetected(std::move(detected)));
            return;
        }
        // The filter comes before the duplicate check. A device whose first report lacks the
        // wanted service is not marked as reported, and still goes out when a later report carries
        // it.
        if (!isScanning || !passesScanFilter(report)) return;
        if (!scan.allowDuplicates) {
            if (scan.reported.contains(detected.mac)) return;
            scan.reported.insert(detected.mac);
        }
        // From here on connect() accepts this address without asking the stack to retrieve it.
        // This line must stay above the next one, which moves `detected` away.
        peripherals.insert(detected.mac);
        publish(BLEDeviceEvent::deviceDetected(std::move(detected)));
    }

    // The address is used as a key just as it comes, so the platform must report it in the
    // spelling that connect() passed to it. The same holds for the other answers below.
    void platformConnected(const QString& mac) override {
        connectedDevices.insert(mac);
        answer(connectContinuations, mac, rx::Result<bool>(true));
        publish(BLEDeviceEvent::deviceConnectionState(mac, DeviceConnectionState::connected));
    }

    void platformServicesChanged(const QString& mac) override {
        if (connectedDevices.contains(mac)) publish(BLEDeviceEvent::servicesChanged(mac));
    }

    void platformConnectFailed(const QString& mac, const std::optional<Error>& error) override {
        // -1 stands for a failure that the stack reported without an error.
        const int code = error ? error->code : -1;
        const QString reason = error ? error->message : message(BLEError::connectFailed);
        answer(connectContinuations, mac, rx::Result<bool>(error ? *error : toError(BLEError::connectFailed)));
        publish(BLEDeviceEvent::deviceConnectFailed(code, mac, reason));
    }

    // Ends everything that waits on this device. The index goes first, so a request made in
    // reaction to one of these failures finds no characteristic instead of a handle from the lost
    // link.
    void platformDisconnected(const QString& mac, const std::optional<Error>& error) override {
        // A disconnection without an error still has to fail the operations in progress, so a
        // general error stands in for the missing one.
        const Error f = error ? *error : toError(BLEError::connectFailed);
        const QString prefix = mac + u':';

        notifyingCharacteristics.remove(mac);
        for (auto it = characteristicIndex.begin(); it != characteristicIndex.end();) {
            if (it.key().startsWith(prefix)) it = characteristicIndex.erase(it);
            else ++it;
        }
        failWithPrefix(readContinuations, prefix, f);
        failWithPrefix(writeContinuations, prefix, f);
        failWithPrefix(notifyContinuations, prefix, f);
        answer(rssiContinuations, mac, rx::Result<int>(f));
        failWithPrefix(descriptorReadContinuations, prefix, f);
        failWithPrefix(descriptorWriteContinuations, prefix, f);
        const QStringList jobKeys = descriptorDiscoveryJobs.keys();
        for (const QString& key : jobKeys) {
            if (!key.startsWith(prefix)) continue;
            // Taken out of the hash before running. Each job gets the error in place of a list and
            // passes it to its own `fail`.
            const auto jobs = descriptorDiscoveryJobs.take(key);
            for (const auto& job : jobs) job(f);
        }
        if (auto it = writeWithoutResponseQueues.find(mac); it != writeWithoutResponseQueues.end()) {
            Done<rx::Unit> done = std::move(it.value().observer);
            writeWithoutResponseQueues.erase(it);
            done(f);
        }
        // Writes without response the stack had not yet taken went with the link.
        const QStringList commandKeys = commandWaiters.keys();
        for (const QString& key : commandKeys) {
            if (!key.startsWith(prefix)) continue;
            const QList<Done<rx::Unit>> waiters = commandWaiters.take(key);
            for (const auto& done : waiters)
                if (done) done(f);
        }
        // A discovery cannot finish on a device that is gone: its waiters are told now, and the
        // next discovery starts afresh.
        finishDiscovery(mac, f);
        // Told last, after the other waiters have failed. Whoever asked for the disconnection gets
        // success, even when the link ended with an error.
        answer(disconnectContinuations, mac, rx::Result<rx::Unit>(rx::Unit{}));
        // An attempt that was cancelled (its timeout, or a disconnect asked while connecting) never
        // had a connection to lose: what ends it is the failed connect, not a dropped link.
        if (!connectedDevices.remove(mac)) return;
        publish(BLEDeviceEvent::deviceConnectionState(mac, DeviceConnectionState::disconnected,
                                                   error ? std::optional<QString>(error->message) : std::nullopt));
    }

    void platformServicesDiscovered(const QString& mac, const rx::Result<QStringList>& serviceUuids) override {
        if (!serviceUuids) {
            finishDiscovery(mac, serviceUuids.error());
            return;
        }
        const QStringList& uuids = serviceUuids.value();
        // With no services there will be no report of characteristics to bring the count to zero,
        // so the discovery ends here with an empty list.
        if (uuids.isEmpty()) {
            finishDiscovery(mac, QList<BLEServicePtr>{});
            return;
        }
        // Counts the services whose characteristics are still to come: with three it goes 3, 2, 1,
        // 0. It is set before the requests go out, so an answer that arrives during the loop is
        // counted.
        discoveryPending[mac] = static_cast<int>(uuids.size());
        discoveredServices[mac] = {};
        for (const QString& uuid : uuids) central().discoverCharacteristics(mac, uuid);
    }

    void platformCharacteristicsDiscovered(const QString& mac, const QString& serviceUuid,
                                           const QList<BLEPlatformCharacteristic>& characteristics) override {
        QList<BLECharacteristicPtr> built;
        for (const BLEPlatformCharacteristic& c : characteristics) {
            // A new report replaces the older handle under the same key. The key names no service,
            // so if two services carry the same characteristic UUID, the one reported last is
            // kept.
            characteristicIndex.insert(characteristicKey(mac, c.uuid), c);
            built.append(makeCharacteristic(c.uuid.toUpper(), c.properties));
        }
        // Reports that belong to no running discovery (one ended by a disconnection) only
        // refresh the index.
        auto pending = discoveryPending.find(mac);
        if (pending == discoveryPending.end()) return;
        discoveredServices[mac].append(makeService(serviceUuid.toUpper(), built));
        if (--pending.value() > 0) return;
        // Copied out first, because finishDiscovery removes the stored list before it hands the
        // result to the waiters.
        const QList<BLEServicePtr> services = discoveredServices.value(mac);
        finishDiscovery(mac, services);
    }

    void platformValueUpdated(const QString& mac, const BLEPlatformCharacteristic& c,
                              const rx::Result<QByteArray>& value) override {
        const QString key = characteristicKey(mac, c.uuid);
        // A failure concerns only the caller waiting on a read. Followers of the events are not
        // told.
        if (!value) {
            answer(readContinuations, key, value);
            return;
        }
        // Goes out for each value that arrives, asked for or not, and before the completion of a
        // waiting read runs.
        publish(BLEDeviceEvent::characteristicValue(mac, c.uuid, value.value()));
        answer(readContinuations, key, value);
    }

    void platformValueWritten(const QString& mac, const BLEPlatformCharacteristic& c,
                              const std::optional<Error>& error) override {
        // For a chunked transfer with response this runs the completion set in writeNextChunk,
        // which moves the transfer on to its next chunk.
        answer(writeContinuations, characteristicKey(mac, c.uuid),
               error ? rx::Result<rx::Unit>(*error) : rx::Result<rx::Unit>(rx::Unit{}));
    }

    void platformWriteWithoutResponseTaken(const QString& mac, const BLEPlatformCharacteristic& c,
                                           const std::optional<Error>& error) override {
        auto it = commandWaiters.find(characteristicKey(mac, c.uuid));
        if (it == commandWaiters.end() || it.value().isEmpty()) return;
        // The oldest write is the one being answered. An empty completion belongs to a chunk of a
        // transfer: it is removed to keep the order but calls nobody.
        Done<rx::Unit> done = it.value().takeFirst();
        if (it.value().isEmpty()) commandWaiters.erase(it);
        if (done) done(error ? rx::Result<rx::Unit>(*error) : rx::Result<rx::Unit>(rx::Unit{}));
    }

    void platformNotificationStateUpdated(const QString& mac, const BLEPlatformCharacteristic& c,
                                          const rx::Result<bool>& isNotifying) override {
        const QString key = characteristicKey(mac, c.uuid);
        // An error leaves the recorded state as it was; only a state the stack has reported
        // changes the set.
        if (isNotifying) {
            if (isNotifying.value()) {
                notifyingCharacteristics[mac].insert(c.uuid.toUpper());
            } else if (auto it = notifyingCharacteristics.find(mac); it != notifyingCharacteristics.end()) {
                it.value().remove(c.uuid.toUpper());
            }
        }
        answer(notifyContinuations, key, isNotifying);
    }

    void platformReadyToSendWriteWithoutResponse(const QString& mac) override {
        std::weak_ptr<Core> weak = self;
        // Sent through the queue instead of pumping here, so the writes do not go out from inside
        // the stack's own callback.
        queue.async([weak, mac] {
            if (auto c = weak.lock()) c->pump(mac);
        });
    }

    void platformRssiRead(const QString& mac, const rx::Result<int>& rssi) override {
        answer(rssiContinuations, mac, rssi);
    }

    void platformDescriptorsDiscovered(const QString& mac, const BLEPlatformCharacteristic& c,
                                       const rx::Result<QList<BLEPlatformDescriptor>>& descriptors) override {
        // The list is taken out first, so a job that leads to a new request for this
        // characteristic starts a new list. The jobs are independent: one that does not find its
        // descriptor does not affect the rest.
        const auto jobs = descriptorDiscoveryJobs.take(characteristicKey(mac, c.uuid));
        for (const auto& job : jobs) job(descriptors);
    }

    void platformDescriptorValueUpdated(const QString& mac, const QString& characteristicUuid,
                                        const BLEPlatformDescriptor& d, const rx::Result<QByteArray>& value) override {
        answer(descriptorReadContinuations, descriptorKey(mac, characteristicUuid, d.uuid), value);
    }

    void platformDescriptorWritten(const QString& mac, const QString& characteristicUuid,
                                   const BLEPlatformDescriptor& d, const std::optional<Error>& error) override {
        answer(descriptorWriteContinuations, descriptorKey(mac, characteristicUuid, d.uuid),
               error ? rx::Result<rx::Unit>(*error) : rx::Result<rx::Unit>(rx::Unit{}));
    }

    BLECentralPlatformFactory factory;
    rx::SchedulerPtr scheduler;
    // Set by the constructor of BLECentralImpl right after the core is made, since timers and
    // queued work lock it. It is weak because a strong reference to itself would keep the core
    // alive for ever.
    std::weak_ptr<Core> self;

    // Takes in what publish() sends and what the advertiser reports, on whichever thread they
    // occur.
    rx::PublishRelay<BLEDeviceEvent> eventsRelay;
    // The same events on the main thread, each handed over once for all who follow them there.
    rx::PublishRelay<BLEDeviceEvent> mainEventsRelay;
    // Keeps the latest state for followers who join late. It stays `unknown` until a platform
    // exists and reports.
    rx::BehaviorRelay<BluetoothState> bluetoothStateRelay{BluetoothState::unknown};

    // Everything below is touched only on the queue.
    std::unique_ptr<BLECentralPlatform> platform;
    // Devices that a scan reported or the stack retrieved. They stay after a disconnection, so a
    // device can be connected again without a new scan; shutdown() clears the set.
    QSet<QString> peripherals;
    QSet<QString> connectedDevices; // whose connection came up and has not ended
    Table<bool> connectContinuations;
    Table<rx::Unit> disconnectContinuations;
    QHash<QString, QList<Pending<QList<BLEServicePtr>>>> discoverContinuations;
    Table<QByteArray> readContinuations;
    Table<rx::Unit> writeContinuations;
    // Writes without response handed to the stack and not yet taken or refused, per characteristic
    // key, oldest first: the stack answers them in that order. A transfer's chunks are among them,
    // without a completion: the transfer ends once they are all handed over.
    QHash<QString, QList<Done<rx::Unit>>> commandWaiters;
    Table<bool> notifyContinuations;
    // By address, with UUIDs in upper case. A device's entry goes when its link ends.
    QHash<QString, QSet<QString>> notifyingCharacteristics;
    QHash<QString, BLEPlatformCharacteristic> characteristicIndex;
    Table<int> rssiContinuations;
    QHash<QString, WriteWithoutResponseQueue> writeWithoutResponseQueues;
    // By characteristic key. An entry here means that a discovery of descriptors is running for
    // that characteristic.
    QHash<QString, QList<DescriptorJob>> descriptorDiscoveryJobs;
    Table<QByteArray> descriptorReadContinuations;
    Table<rx::Unit> descriptorWriteContinuations;
    // An entry marks a running discovery of services; platformCharacteristicsDiscovered uses its
    // absence to recognise late reports.
    QHash<QString, int> discoveryPending;
    QHash<QString, QList<BLEServicePtr>> discoveredServices; // in the order the stack reported them
    bool isScanning = false;
    quint64 scanGeneration = 0;
    ScanSession scan;
    quint64 nextId = 1;

    // Declared last and therefore destroyed first, while the tables that its work uses still
    // exist.
    BLESerialQueue queue{QStringLiteral("tamsel.central")};
};

BLECentralImpl::BLECentralImpl(BLECentralPlatformFactory platform, std::shared_ptr<BLEPeripheralImpl> advertiser,
                               rx::SchedulerPtr scheduler)
    : m_core(std::make_shared<Core>(std::move(platform), std::move(scheduler))),
      m_advertiser(advertiser ? std::move(advertiser) : std::make_shared<BLEPeripheralImpl>()) {
    // Must come before any work is queued, because timers, chunked writes and descriptor requests
    // all lock `self`.
    m_core->self = m_core;
    // The subscriptions below hold the core weakly. The second one sits in a relay inside the
    // core, and a strong reference there would form a cycle.
    std::weak_ptr<Core> weak = m_core;
    m_advertiserForwarding = m_advertiser->events().subscribe([weak](const BLEDeviceEvent& event) {
        if (auto core = weak.lock()) core->eventsRelay.accept(event);
    });
    // A device notifying a thousand times a second costs one hand-over per value, not one for
    // each of the screens and blocs that follow the events.
    // Nothing is handed over while no one follows: it would wait in the main thread's queue.
    m_mainHandOver = m_core->eventsRelay.asObservable()
                         .filter([weak](const BLEDeviceEvent&) {
                             auto core = weak.lock();
                             return core && core->mainEventsRelay.observerCount() > 0;
                         })
                         .observeOnMain()
                         .subscribe([weak](const BLEDeviceEvent& event) {
                             if (auto core = weak.lock()) core->mainEventsRelay.accept(event);
                         });
}

BLECentralImpl::~BLECentralImpl() {
    // The subscriptions end before the core is stopped, so neither the advertiser nor the relay
    // passes on further events during the teardown.
    m_advertiserForwarding.dispose();
    m_mainHandOver.dispose();
    auto core = m_core;
    // The closure holds its own reference, so the core is still there when the stack's side is
    // released, even though m_core goes away with this object.
    core->queue.stop([core] { core->platform.reset(); });
}

// Wraps a piece of Core work in a Single. Nothing happens until someone subscribes, and each
// subscription queues the work anew. No cancel action is returned, so disposing the subscription
// does not withdraw a request already made to the stack.
template <class T, class Body>
rx::Single<T> BLECentralImpl::operation(Body body) const {
    std::weak_ptr<Core> weak = m_core;
    return rx::Single<T>::create([weak, body](const typename rx::Single<T>::Callback& done) {
        if (auto core = weak.lock()) {
            core->queue.async([weak, body, done] {
                if (auto c = weak.lock()) body(*c, done);
            });
        }
        return rx::Disposable();
    });
}

rx::Observable<BLEDeviceEvent> BLECentralImpl::events() {
    // Each follower gets the current state replayed; both halves are handed over in the order
    // they happened, through the one queue to the main thread.
    auto states = m_core->bluetoothStateRelay.asObservable()
                      .map([](BluetoothState s) { return BLEDeviceEvent::bluetoothState(s); })
                      .observeOnMain();
    // The second half is already on the main thread, so only the states need observeOnMain.
    // Subscribing to it raises observerCount, which opens the filter set up in the constructor.
    return rx::merge<BLEDeviceEvent>({states, m_core->mainEventsRelay.asObservable()});
}

// Makes the platform ahead of the first operation. Without this call the state remains `unknown`
// until some operation needs the stack.
void BLECentralImpl::prepare() {
    std::weak_ptr<Core> weak = m_core;
    m_core->queue.async([weak] {
        if (auto c = weak.lock()) c->central();
    });
}

rx::Single<rx::Unit> BLECentralImpl::startScan(const QStringList& serviceUuids, bool allowDuplicates,
                                               std::optional<double> duration) {
    return operation<rx::Unit>([=](Core& c, const Done<rx::Unit>& done) {
        c.startScan(serviceUuids, allowDuplicates, duration, done);
    });
}

rx::Single<rx::Unit> BLECentralImpl::stopScan() {
    return operation<rx::Unit>([](Core& c, const Done<rx::Unit>& done) { c.stopScan(done); });
}

rx::Single<bool> BLECentralImpl::connect(const QString& mac, std::optional<double> timeout) {
    // Normalised before it is captured, so that the keys built from it match those of addresses
    // found in a scan.
    const QString address = normalizedAddress(mac);
    return operation<bool>([=](Core& c, const Done<bool>& done) { c.connect(address, timeout, done); });
}

rx::Single<rx::Unit> BLECentralImpl::disconnect(const QString& mac) {
    const QString address = normalizedAddress(mac);
    return operation<rx::Unit>([=](Core& c, const Done<rx::Unit>& done) { c.disconnect(address, done); });
}

rx::Single<QList<BLEServicePtr>> BLECentralImpl::discoverServices(const QString& mac, std::optional<double> timeout) {
    const QString address = normalizedAddress(mac);
    return operation<QList<BLEServicePtr>>(
        [=](Core& c, const Done<QList<BLEServicePtr>>& done) { c.discoverServices(address, timeout, done); });
}

rx::Single<QByteArray> BLECentralImpl::read(const QString& mac, const QString& characteristicUuid) {
    const QString address = normalizedAddress(mac);
    return operation<QByteArray>(
        [=](Core& c, const Done<QByteArray>& done) { c.read(address, characteristicUuid, done); });
}

rx::Single<rx::Unit> BLECentralImpl::write(const QString& mac, const QString& characteristicUuid,
                                           const QByteArray& value, bool withResponse) {
    const QString address = normalizedAddress(mac);
    return operation<rx::Unit>([=](Core& c, const Done<rx::Unit>& done) {
        c.write(address, characteristicUuid, value, withResponse, done);
    });
}

rx::Single<rx::Unit> BLECentralImpl::writeChunked(const QString& mac, const QString& characteristicUuid,
                                                  const QByteArray& data, bool withResponse, int chunkSize,
                                                  BLEChunkProgress onProgress) {
    const QString address = normalizedAddress(mac);
    return operation<rx::Unit>([=](Core& c, const Done<rx::Unit>& done) {
        c.writeChunked(address, characteristicUuid, data, withResponse, chunkSize, onProgress, done);
    });
}

rx::Single<bool> BLECentralImpl::setNotify(const QString& mac, const QString& characteristicUuid, bool enabled) {
    const QString address = normalizedAddress(mac);
    return operation<bool>(
        [=](Core& c, const Done<bool>& done) { c.setNotify(address, characteristicUuid, enabled, done); });
}

QStringList BLECentralImpl::notifyingCharacteristics(const QString& mac) {
    const QString address = normalizedAddress(mac);
    QStringList result;
    auto core = m_core;
    // Blocks the caller until the queue has run this, since the set may be read only there. The
    // UUIDs come in no particular order, and an unknown or disconnected device gives an empty
    // list.
    core->queue.sync([&] { result = core->notifyingCharacteristics.value(address).values(); });
    return result;
}

rx::Single<int> BLECentralImpl::readRSSI(const QString& mac) {
    const QString address = normalizedAddress(mac);
    return operation<int>([=](Core& c, const Done<int>& done) { c.readRssi(address, done); });
}

rx::Single<int> BLECentralImpl::readMTU(const QString& mac) {
    const QString address = normalizedAddress(mac);
    return operation<int>([=](Core& c, const Done<int>& done) { c.readMtu(address, done); });
}

rx::Single<QByteArray> BLECentralImpl::readDescriptor(const QString& mac, const QString& characteristicUuid,
                                                      const QString& descriptorUuid) {
    const QString address = normalizedAddress(mac);
    return operation<QByteArray>([=](Core& c, const Done<QByteArray>& done) {
        // A plain pointer is enough: accessDescriptor holds a locked reference to the core
        // whenever it calls the closure that uses this one.
        Core* core = &c;
        c.accessDescriptor(
            address, characteristicUuid, descriptorUuid, std::nullopt, [done](const Error& e) { done(e); },
            [core, done](const QString& key) {
                store(core->descriptorReadContinuations, key, Pending<QByteArray>{core->newId(), done});
            });
    });
}

rx::Single<rx::Unit> BLECentralImpl::writeDescriptor(const QString& mac, const QString& characteristicUuid,
                                                     const QString& descriptorUuid, const QByteArray& value) {
    const QString address = normalizedAddress(mac);
    return operation<rx::Unit>([=](Core& c, const Done<rx::Unit>& done) {
        Core* core = &c;
        // An empty value is still a write, because only a missing optional asks accessDescriptor
        // for a read.
        c.accessDescriptor(
            address, characteristicUuid, descriptorUuid, value, [done](const Error& e) { done(e); },
            [core, done](const QString& key) {
                store(core->descriptorWriteContinuations, key, Pending<rx::Unit>{core->newId(), done});
            });
    });
}

rx::Single<rx::Unit> BLECentralImpl::startAdvertising(const std::optional<QString>& localName,
                                                      const QStringList& serviceUuids) {
    std::weak_ptr<BLEPeripheralImpl> weak = m_advertiser;
    return rx::Single<rx::Unit>::create([weak, localName, serviceUuids](const rx::Single<rx::Unit>::Callback& done) {
        // Returns the advertiser's own subscription, so disposing the outer one reaches it. This
        // path does not pass through the core's queue.
        if (auto advertiser = weak.lock()) return advertiser->startAdvertising(localName, serviceUuids).subscribe(done);
        return rx::Disposable();
    });
}

rx::Single<rx::Unit> BLECentralImpl::stopAdvertising() {
    std::weak_ptr<BLEPeripheralImpl> weak = m_advertiser;
    return rx::Single<rx::Unit>::create([weak](const rx::Single<rx::Unit>::Callback& done) {
        if (auto advertiser = weak.lock()) return advertiser->stopAdvertising().subscribe(done);
        return rx::Disposable();
    });
}

void BLECentralImpl::shutdown() {
    auto core = m_core;
    // Waits for the queue, so the requests to stop have been made by the time this call moves on
    // to the advertiser.
    core->queue.sync([core] {
        // Looks at the member instead of calling central(), which would create a platform only to
        // shut it down.
        if (!core->platform) return;
        if (core->isScanning) {
            core->platform->stopScan();
            core->isScanning = false;
        }
        // Asked for every known device, connected or not, which also covers attempts still in
        // progress.
        for (const QString& mac : std::as_const(core->peripherals)) core->platform->cancelConnection(mac);
        // With the set empty, reads, writes and discovery are refused until the device is found or
        // retrieved again.
        core->peripherals.clear();
    });
    m_advertiser->shutdown();
}

} // namespace ostrel
