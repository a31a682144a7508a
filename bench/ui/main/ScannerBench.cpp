// A crowded room: 1 000 devices advertising 10 times a second into the scanner screen. The event
// loop must stay responsive (a 10 ms probe timer never fires more than 50 ms late) and the list
// must show each device's newest sample once the burst is over.

#include "state/AppBloc.h"
#include "state/FavoritesStore.h"
#include "state/SettingsStore.h"
#include "ui/main/DeviceList.h"
#include "ui/main/DeviceRow.h"
#include "ui/main/ScannerView.h"

#include "BenchSamples.h"
#include "CrowdBLEDevice.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

using namespace ostrel;

namespace {

void runUntil(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

void BM_ScannerCrowdedRoom(benchmark::State& state) {
    constexpr int devices = 1000;
    constexpr int perSecond = 10;
    constexpr int tickMs = 10;
    constexpr int seconds = 3;
    QStringList macs;
    for (int i = 0; i < devices; ++i) macs << crowdMac(i);

    for (auto _ : state) {
        auto crowd = std::make_shared<CrowdBLEDevice>();
        AppBloc appBloc(crowd, std::make_shared<SettingsStore>());
        FavoritesStore favorites;
        ScannerView view(appBloc, favorites);
        view.resize(1280, 900);
        view.show();
        appBloc.startScan(false);
        runUntil([&] { return appBloc.state.value() == AppState::searching; });

        // Advertisements at the room's rate, spread over 10 ms ticks.
        int sent = 0;
        int round = 0;
        QElapsedTimer clock;
        clock.start();
        QTimer feeder;
        feeder.setTimerType(Qt::PreciseTimer);
        QObject::connect(&feeder, &QTimer::timeout, [&] {
            const qint64 due = clock.elapsed() * devices * perSecond / 1000;
            while (sent < due) {
                const int index = sent % devices;
                if (index == 0) ++round;
                crowd->advertise(macs[index], -40 - (round + index) % 50);
                ++sent;
            }
        });
        // The probe: how late does a 10 ms timer fire while the room talks?
        qint64 worstLag = 0;
        qint64 last = 0;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            if (last > 0) worstLag = std::max(worstLag, now - last - tickMs);
            last = now;
        });
        feeder.start(tickMs);
        probe.start(tickMs);
        runUntil([&] { return clock.elapsed() >= seconds * 1000; });
        feeder.stop();
        probe.stop();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();

        // The rows in view show the newest samples.
        int checked = 0;
        int stale = 0;
        for (const DevicePtr& device : appBloc.devices.value()) {
            DeviceRow* row = view.deviceList()->rowFor(device->mac());
            if (!row) continue;
            ++checked;
            if (row->signalText() != QString::number(*device->lastSignalStrength())) ++stale;
        }
        state.counters["advertisements"] = sent;
        state.counters["listed"] = double(view.deviceList()->macs().size());
        state.counters["worst_lag_ms"] = double(worstLag);
        state.counters["rows_checked"] = checked;
        state.counters["stale_rows"] = stale;
        if (worstLag >= 50 && bench::holdsSpeedBars()) state.SkipWithError("the event loop fell more than 50 ms behind");
        if (stale > 0 || view.deviceList()->macs().size() != devices)
            state.SkipWithError("the list does not show the current values");
    }
}
BENCHMARK(BM_ScannerCrowdedRoom)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
