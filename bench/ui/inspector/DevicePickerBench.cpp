// The device pickers under load. A device picker open in a crowded room (1 000 devices
// advertising 10 times a second, the scanner benchmark's load) must keep the event loop within
// 50 ms of a 10 ms probe timer and show each device's newest sample; a keystroke in its search
// over those devices must cost under 10 ms. A characteristic picker over 40 services of 25
// characteristics each must filter in under 10 ms.

#include "ble/BLESimulator.h"
#include "ble/RandomResponder.h"
#include "state/AppBloc.h"
#include "state/SettingsStore.h"
#include "state/WorkflowDeviceCatalog.h"
#include "ui/inspector/WorkflowCharPicker.h"
#include "ui/inspector/WorkflowDevicePicker.h"

#include "BenchSamples.h"
#include "CrowdBLEDevice.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

using namespace ostrel;

namespace {

// Both device picker benchmarks use this count: it sets the feeder's rate, wraps the device index,
// and is the exact number of rows the crowded-room check expects.
constexpr int kDevices = 1000;

// The condition is tested before events are handled, so one that already holds returns at once.
// There is no deadline: the condition must become true through the passing of time or the events
// handled here.
void runUntil(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// The crowd has to be declared before the bloc, because members are initialised in declaration
// order and the bloc is built from it.
struct CrowdedScanner {
    std::shared_ptr<CrowdBLEDevice> crowd = std::make_shared<CrowdBLEDevice>();
    std::shared_ptr<AppBloc> appBloc = std::make_shared<AppBloc>(crowd, std::make_shared<SettingsStore>());
    std::shared_ptr<BLESimulator> simulator = std::make_shared<BLESimulator>(std::make_shared<RandomResponder>(4, 1.0));

    // The constructor returns only once the bloc reports that it is searching, so no benchmark
    // advertises before the scan is under way.
    CrowdedScanner() {
        appBloc->startScan(false);
        runUntil([&] { return appBloc->state.value() == AppState::searching; });
    }
    // Signals spread over 50 values below the given one: from -50, device 0 sends -50, device 49
    // sends -99 and device 50 sends -50 again.
    void everyoneOnce(int rssi) {
        for (int i = 0; i < kDevices; ++i) crowd->advertise(crowdMac(i), rssi - i % 50);
        QCoreApplication::processEvents();
    }
};

void BM_DevicePickerCrowdedRoom(benchmark::State& state) {
    constexpr int perSecond = 10;
    constexpr int tickMs = 10;
    constexpr int seconds = 3;
    for (auto _ : state) {
        CrowdedScanner room;
        WorkflowDevicePicker picker(room.appBloc, room.simulator, nullptr, crowdMac(3), {});
        picker.show();

        int sent = 0;
        int round = 0;
        QElapsedTimer clock;
        clock.start();
        QTimer feeder;
        feeder.setTimerType(Qt::PreciseTimer);
        QObject::connect(&feeder, &QTimer::timeout, [&] {
            // The quota is cumulative, not per tick, so a late tick catches up and the load stays
            // the same: at 10 ms 100 advertisements are due, at 60 ms 600.
            const qint64 due = clock.elapsed() * kDevices * perSecond / 1000;
            while (sent < due) {
                const int index = sent % kDevices;
                if (index == 0) ++round;
                // The round shifts the value, so a device never repeats its previous signal and a
                // row that missed the last sample shows up as stale. Device 0 sends -41 in round 1
                // and -42 in round 2.
                room.crowd->advertise(crowdMac(index), -40 - (round + index) % 50);
                ++sent;
            }
        });
        qint64 worstLag = 0;
        qint64 last = 0;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            // Lag is the gap between two probe ticks beyond the interval: ticks at 100 and 135 ms
            // give 25. The first tick has no predecessor and only sets the start.
            if (last > 0) worstLag = std::max(worstLag, now - last - tickMs);
            last = now;
        });
        feeder.start(tickMs);
        probe.start(tickMs);
        runUntil([&] { return clock.elapsed() >= seconds * 1000; });
        // The feeder stops before the queue is drained, so no newer sample can arrive between the
        // drain and the comparison.
        feeder.stop();
        probe.stop();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();

        int stale = 0;
        const QList<DevicePtr> shown = picker.shownDevices();
        for (int row = 0; row < shown.size(); ++row)
            if (picker.rowLook(row).signal != shown[row]->lastSignalStrength()) ++stale;
        state.counters["advertisements"] = sent;
        state.counters["listed"] = double(shown.size());
        state.counters["worst_lag_ms"] = double(worstLag);
        state.counters["stale_rows"] = stale;
        if (worstLag >= 50 && bench::holdsSpeedBars()) state.SkipWithError("the event loop fell more than 50 ms behind");
        // The row count is checked too, since an empty list would have no stale rows. Unlike the
        // lag bar, this check applies whatever holdsSpeedBars returns.
        if (stale > 0 || shown.size() != kDevices) state.SkipWithError("the picker does not show the current values");
    }
}
BENCHMARK(BM_DevicePickerCrowdedRoom)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DevicePickerFilterKeystroke(benchmark::State& state) {
    CrowdedScanner room;
    room.everyoneOnce(-50);
    WorkflowDevicePicker picker(room.appBloc, room.simulator, nullptr, QString(), {});
    picker.show();
    QCoreApplication::processEvents();
    // Typing an address one character at a time, then clearing it.
    const QString typed = QStringLiteral("aa:bb:cc:00:01:f");
    std::vector<double> ms;
    int step = 0;
    for (auto _ : state) {
        // Lengths run from 0 to 16 and wrap, so step 16 filters by the whole text and step 17 by
        // an empty one.
        const int length = step++ % (int(typed.size()) + 1);
        QElapsedTimer clock;
        clock.start();
        picker.setFilter(typed.left(length));
        // Delivering posted events inside the timed span charges the keystroke for work the filter
        // defers to the event queue.
        QCoreApplication::sendPostedEvents();
        ms.push_back(clock.nsecsElapsed() / 1e6);
    }
    bench::reportSamples(state, ms);
    state.counters["devices"] = kDevices;
    // Judging the 95th percentile lets a few slow outliers among the 200 samples pass.
    if (bench::percentile(ms, 0.95) >= 10 && bench::holdsSpeedBars()) state.SkipWithError("a keystroke took 10 ms or more");
}
BENCHMARK(BM_DevicePickerFilterKeystroke)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CharPickerFilter(benchmark::State& state) {
    QList<BLEServicePtr> services;
    for (int s = 0; s < 40; ++s) {
        QList<BLECharacteristicPtr> characteristics;
        // The factor of 100 exceeds the 25 characteristics per service, so no two UUIDs collide:
        // service 1, characteristic 2 gives 0x10000 + 102, which is 00010066.
        for (int c = 0; c < 25; ++c)
            characteristics.append(makeCharacteristic(
                QStringLiteral("%1-0000-1000-8000-00805F9B34FB").arg(0x10000 + s * 100 + c, 8, 16, QChar('0')), 0x1A));
        services.append(makeService(QStringLiteral("%1-0000-1000-8000-00805F9B34FB").arg(0x1800 + s, 8, 16, QChar('0')),
                                    characteristics));
    }
    auto device = std::make_shared<CrowdBLEDevice>();
    // The services must be in place before the catalogue loads, as the load is what fetches them
    // from this device.
    device->discoveredServices = services;
    auto catalog = std::make_shared<WorkflowDeviceCatalog>(device);
    const QString mac = QStringLiteral("AA:BB:CC:DD:EE:01");
    catalog->load(mac);
    while (!catalog->entry(mac) || catalog->entry(mac)->loading) QCoreApplication::processEvents();
    // Loading has ended by now, so absent services mean the fetch failed, and the picker would
    // have nothing to filter.
    if (!catalog->entry(mac)->services) {
        state.SkipWithError("the catalogue did not fetch the services");
        return;
    }
    WorkflowCharPicker picker(mac, catalog, QString(), {});
    picker.show();
    QCoreApplication::processEvents();
    // The filters range from broad to empty: "0001" begins every characteristic UUID built above,
    // "805f9b34fb" is in all of them but in the other letter case, and "zzz" is in none. With 120
    // iterations each filter runs 20 times.
    const QStringList filters = {QStringLiteral("1"), QStringLiteral("unknown"), QStringLiteral("0001"),
                                 QStringLiteral("805f9b34fb"), QStringLiteral("zzz"), QString()};
    std::vector<double> ms;
    int step = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        picker.setFilter(filters[step++ % filters.size()]);
        QCoreApplication::sendPostedEvents();
        ms.push_back(clock.nsecsElapsed() / 1e6);
    }
    bench::reportSamples(state, ms);
    state.counters["characteristics"] = 40 * 25;
    if (bench::percentile(ms, 0.95) >= 10 && bench::holdsSpeedBars()) state.SkipWithError("filtering took 10 ms or more");
}
BENCHMARK(BM_CharPickerFilter)->Iterations(120)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
