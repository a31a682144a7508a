// Scanning as the user leaves it running: the whole application shell (composition root, main
// window on the scanner screen) over the real central, fed by a scripted stack at its seam
// (ble/BLECentralPlatform.h). Run it under Xvfb with QT_QPA_PLATFORM=xcb for the figures that count.
//
// - ScanIdle/5/0: five devices heard once, then nothing changes while the scan runs.
// - ScanIdle/200/200: an advertising flood, 200 devices each heard once a second with a new
//   signal strength, 200 reports a second in all.
//
// ScanIdleListView runs the same with the device list shown by a QListView over a list model
// (ListViewAnchors.h) in the place of the hand-made list, the form the hand-made list is weighed
// against; ScanIdleListViewRowUpdates with a list view that draws a changed row alone, where Qt's
// draws its whole viewport again.
//
// A plain receiver of the Bluetooth layer's events on the main thread hears the same reports in
// the same run: it is the anchor the list is measured against, and its own cost is what taking
// in the reports costs with no screen at all.
//
// Counters:
// - cpu_pct: the process's processor time over the run, less the scripted stack's, the anchor's
//   and the lag sampler's own, as a share of one core; main_cpu_pct the GUI thread's, less the
//   anchor's and the sampler's.
// - anchor_cpu_pct: the plain receiver's own time; anchor_reports the reports it heard.
// - lag_max_ms, lag_p95_ms: how long the rows in view had shown a signal strength older than the
//   newest the anchor had heard for their device, sampled every 10 ms (in the flood only: the
//   idle scan is left without the sampler's wake-ups).
// - screen_paints_per_s: paint events of the scanner screen and everything in it; dot_paints_per_s
//   those of the status line's dot.
// - reports: advertisements handed to the central over the run.
//
// Each run lasts OSTREL_SCAN_SECONDS (default 20) seconds.

#include "ble/BLECentralImpl.h"
#include "ble/BLECentralPlatform.h"
#include "state/AppBloc.h"
#include "ui/main/DeviceList.h"
#include "ui/main/DeviceRow.h"
#include "ui/main/ScannerView.h"

#include "BenchSamples.h"
#include "BenchWidgetsMain.h"
#include "AppMeasures.h"
#include "ListViewAnchors.h"
#include "ShownApp.h"
#include "TickingPlatform.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QHash>
#include <QListView>
#include <QTimer>
#include <QWindow>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace ostrel;

namespace {

using bench::cpuMs;
using bench::PaintCounter;

struct Feed {
    std::atomic<int> reports{0};
    std::atomic<double> cpuMs{0};
};

QString floodMac(int i) { return QStringLiteral("F1:00:00:00:%1:%2").arg(i / 256, 2, 16, QChar('0')).arg(i % 256, 2, 16, QChar('0')).toUpper(); }

// A stack whose scan hears `devices` devices at once; from then on, `rate` reports a second, the
// devices in turn, each with a new signal strength.
class AdvertisingPlatform final : public bench::TickingPlatform {
public:
    AdvertisingPlatform(Delegate& delegate, QObject* context, std::shared_ptr<Feed> feed, int devices, int rate)
        : TickingPlatform(delegate, context, 5, [this] { flood(); }), m_feed(std::move(feed)), m_devices(devices),
          m_rate(rate) {}

    std::optional<Error> startScan() override {
        for (int i = 0; i < m_devices; ++i) report(i);
        if (m_rate > 0) {
            m_clock.start();
            m_sent = 0;
            m_tick->start();
        }
        return std::nullopt;
    }
    void stopScan() override { m_tick->stop(); }
    bool retrieve(const QString&) override { return false; }
    void connect(const QString& mac) override {
        later([this, mac] { m_delegate.platformConnectFailed(mac, std::nullopt); });
    }
    void cancelConnection(const QString&) override {}
    void discoverServices(const QString&) override {}
    void discoverCharacteristics(const QString&, const QString&) override {}
    void read(const QString&, const BLEPlatformCharacteristic&) override {}
    void write(const QString&, const BLEPlatformCharacteristic&, const QByteArray&, bool) override {}
    int maximumWriteLength(const QString&, bool) const override { return 20; }
    void setNotify(const QString&, const BLEPlatformCharacteristic&, bool) override {}
    void readRssi(const QString&) override {}

private:

    void report(int i) {
        DeviceDetected d;
        d.mac = floodMac(i);
        d.localName = QStringLiteral("Beacon %1").arg(i);
        // One step further each round, so that every report shows a new value.
        d.signalStrength = -40 - int((i + m_sent / m_devices) % 50);
        d.isConnectable = i % 2 == 0;
        m_delegate.platformDeviceDiscovered(d);
        m_feed->reports.fetch_add(1);
    }

    void flood() {
        const double before = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        const qint64 due = m_clock.nsecsElapsed() * m_rate / 1'000'000'000;
        while (m_sent < due) {
            ++m_sent;
            report(int(m_sent % m_devices));
        }
        m_feed->cpuMs.store(m_feed->cpuMs.load() + cpuMs(CLOCK_THREAD_CPUTIME_ID) - before);
    }

    std::shared_ptr<Feed> m_feed;
    const int m_devices;
    const int m_rate;
    QElapsedTimer m_clock;
    qint64 m_sent = 0;
};

using bench::runUntil;

// The anchor: the newest signal strength heard per device and when, and its own processor time.
struct PlainReceiver {
    struct Heard {
        int rssi = 0;
        qint64 atNs = 0;
    };
    QHash<QString, Heard> newest;
    int reports = 0;
    double cpuMs = 0;
    QElapsedTimer clock;

    void hear(const BLEDeviceEvent& event) {
        const double before = bench::cpuMs(CLOCK_THREAD_CPUTIME_ID);
        if (const auto* detected = event.as<DeviceDetected>()) {
            ++reports;
            newest.insert(detected->mac, Heard{detected->signalStrength.value_or(0), clock.nsecsElapsed()});
        }
        cpuMs += bench::cpuMs(CLOCK_THREAD_CPUTIME_ID) - before;
    }
};

// How far the rows in view are behind the anchor: for each device whose row shows another signal
// strength than the newest heard, since when that newest one was heard.
class LagSampler {
public:
    // What the rows in view show: each row's address and signal-strength text, top to bottom.
    using ShownRows = std::function<std::vector<std::pair<QString, QString>>()>;

    LagSampler(const PlainReceiver& anchor, ShownRows shownRows) : m_anchor(anchor), m_shownRows(std::move(shownRows)) {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { sample(); });
        m_timer.start(10);
    }
    std::vector<double> lags;
    double cpuMs = 0;

private:
    void sample() {
        const double before = bench::cpuMs(CLOCK_THREAD_CPUTIME_ID);
        const qint64 now = m_anchor.clock.nsecsElapsed();
        double lag = 0;
        for (const auto& [mac, signalText] : m_shownRows()) {
            const auto heard = m_anchor.newest.constFind(mac);
            if (heard == m_anchor.newest.cend() || signalText == QString::number(heard->rssi)) {
                m_behindSince.remove(mac);
                continue;
            }
            const qint64 since = m_behindSince.value(mac, heard->atNs);
            m_behindSince.insert(mac, since);
            lag = std::max(lag, (now - since) / 1e6);
        }
        lags.push_back(lag);
        cpuMs += bench::cpuMs(CLOCK_THREAD_CPUTIME_ID) - before;
    }

    const PlainReceiver& m_anchor;
    ShownRows m_shownRows;
    QHash<QString, qint64> m_behindSince;
    QTimer m_timer;
};

// The hand-made list's rows in view.
LagSampler::ShownRows handMadeRows(const DeviceList& list) {
    return [&list] {
        std::vector<std::pair<QString, QString>> rows;
        for (const DeviceList::Entry& entry : list.entries()) {
            DeviceRow* row = list.rowFor(entry.device->mac());
            if (!row) {
                if (!rows.empty()) break; // past the rows in view
                continue;
            }
            rows.emplace_back(entry.device->mac(), row->signalText());
        }
        return rows;
    };
}

// The list view's rows in view, as its model gives them to the delegate.
LagSampler::ShownRows listViewRows(const QListView& view) {
    return [&view] {
        std::vector<std::pair<QString, QString>> rows;
        const QRect viewport = view.viewport()->rect();
        for (QModelIndex index = view.indexAt(viewport.topLeft()); index.isValid();
             index = index.siblingAtRow(index.row() + 1)) {
            if (view.visualRect(index).top() > viewport.bottom()) break;
            const QVariant rssi = index.data(bench::DeviceAnchorModel::RssiRole);
            rows.emplace_back(index.data(bench::DeviceAnchorModel::MacRole).toString(),
                              rssi.isValid() ? QString::number(rssi.toInt()) : QString());
        }
        return rows;
    };
}

enum class ListForm { handMade, listView, listViewRowUpdates };

// The devices shown by the hand-made list, or by the QListView anchor (ListViewAnchors.h) in its
// place, as Qt draws a changed row or drawing it alone.
void scanIdle(benchmark::State& state, ListForm form) {
    const int devices = int(state.range(0));
    const int rate = int(state.range(1));
    const int seconds = qEnvironmentVariableIsSet("OSTREL_SCAN_SECONDS") ? qEnvironmentVariableIntValue("OSTREL_SCAN_SECONDS")
                                                                           : 20;
    for (auto _ : state) {
        std::unique_ptr<bench::DeviceAnchor> listAnchor; // goes after the application
        auto feed = std::make_shared<Feed>();
        bench::ShownApp app([feed, devices, rate] {
            return std::make_shared<BLECentralImpl>([feed, devices, rate](BLECentralPlatform::Delegate& d, QObject* c) {
                return std::make_unique<AdvertisingPlatform>(d, c, feed, devices, rate);
            });
        });
        QWidget* window = app.window();

        PlainReceiver anchor;
        anchor.clock.start();
        rx::Disposable plain =
            app->container().bleDevice->events().subscribe([&anchor](const BLEDeviceEvent& event) { anchor.hear(event); });

        AppBloc& appBloc = *app->container().appBloc;
        runUntil([&] { return appBloc.state.value() == AppState::searching; }, 5000);
        if (appBloc.state.value() != AppState::searching) appBloc.startScan(false);
        auto* scanner = window->findChild<ScannerView*>();
        if (!scanner || !runUntil([&] { return scanner->deviceList()->macs().size() == devices; }, 10000)) {
            state.SkipWithError("the scanner never listed the devices");
            return;
        }
        if (form != ListForm::handMade)
            listAnchor = bench::replaceDeviceList(*scanner, appBloc.devices, form == ListForm::listViewRowUpdates);
        // Settled: what the first reports set off has drawn.
        runUntil([] { return false; }, 1000);

        PaintCounter screenPaints;
        PaintCounter dotPaints;
        screenPaints.watch(scanner);
        scanner->statusDot()->installEventFilter(&dotPaints);
        const int reportsStart = feed->reports.load();
        const int anchorStart = anchor.reports;
        const double anchorCpuStart = anchor.cpuMs;
        const double feedStart = feed->cpuMs.load();
        const double cpuStart = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
        const double mainCpuStart = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        std::optional<LagSampler> lag;
        if (rate > 0)
            lag.emplace(anchor, listAnchor ? listViewRows(*listAnchor->view) : handMadeRows(*scanner->deviceList()));
        QElapsedTimer wall;
        wall.start();
        // The application's own loop, woken only by what the application asks for: a loop that
        // polled its end would add wake-ups of its own to what is measured.
        QEventLoop run;
        QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &run, &QEventLoop::quit);
        run.exec();
        const double elapsedMs = wall.nsecsElapsed() / 1e6;
        const double anchorCpu = anchor.cpuMs - anchorCpuStart;
        const double watching = anchorCpu + (lag ? lag->cpuMs : 0);
        const double cpu = cpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpuStart - (feed->cpuMs.load() - feedStart) - watching;
        const double mainCpu = cpuMs(CLOCK_THREAD_CPUTIME_ID) - mainCpuStart - watching;

        state.SetIterationTime(elapsedMs / 1e3);
        state.counters["cpu_pct"] = 100 * cpu / elapsedMs;
        state.counters["main_cpu_pct"] = 100 * mainCpu / elapsedMs;
        state.counters["screen_paints_per_s"] = screenPaints.paints / (elapsedMs / 1e3);
        state.counters["dot_paints_per_s"] = dotPaints.paints / (elapsedMs / 1e3);
        state.counters["reports"] = feed->reports.load() - reportsStart;
        state.counters["listed"] = listAnchor ? listAnchor->model->rowCount() : scanner->deviceList()->macs().size();
        state.counters["anchor_cpu_pct"] = 100 * anchorCpu / elapsedMs;
        state.counters["anchor_reports"] = anchor.reports - anchorStart;
        if (lag && !lag->lags.empty()) {
            state.counters["lag_max_ms"] = *std::max_element(lag->lags.begin(), lag->lags.end());
            state.counters["lag_p95_ms"] = bench::percentile(lag->lags, 0.95);
        }
        plain.dispose();
    }
}

void ScanIdle(benchmark::State& state) { scanIdle(state, ListForm::handMade); }
void ScanIdleListView(benchmark::State& state) { scanIdle(state, ListForm::listView); }
void ScanIdleListViewRowUpdates(benchmark::State& state) { scanIdle(state, ListForm::listViewRowUpdates); }

} // namespace

BENCHMARK(ScanIdle)->Args({5, 0})->Args({200, 200})->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(ScanIdleListView)->Args({5, 0})->Args({200, 200})->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(ScanIdleListViewRowUpdates)->Args({200, 200})->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
