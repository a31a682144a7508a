// Scanning as the user leaves it running: the whole application shell (composition root, main
// window on the scanner screen) over the real central, fed by a scripted stack at its seam
// (ble/BLECentralPlatform.h). Run it under Xvfb with QT_QPA_PLATFORM=xcb for the figures that count.
//
// - ScanIdle/5/0: five devices heard once, then nothing changes while the scan runs.
// - ScanIdle/200/200: an advertising flood, 200 devices each heard once a second with a new
//   signal strength, 200 reports a second in all.
//
// Counters:
// - cpu_pct: the process's processor time over the run, less the scripted stack's own, as a share
//   of one core; main_cpu_pct the GUI thread's alone.
// - screen_paints_per_s: paint events of the scanner screen and everything in it; dot_paints_per_s
//   those of the status line's dot.
// - reports: advertisements handed to the central over the run.
//
// Each run lasts OSTREL_SCAN_SECONDS (default 20) seconds.

#include "ble/BLECentralImpl.h"
#include "ble/BLECentralPlatform.h"
#include "state/AppBloc.h"
#include "ui/main/DeviceList.h"
#include "ui/main/ScannerView.h"

#include "BenchWidgetsMain.h"
#include "AppMeasures.h"
#include "ShownApp.h"
#include "TickingPlatform.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QWindow>

#include <time.h>

#include <atomic>
#include <memory>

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
        d.signalStrength = -40 - (i + m_sent) % 50;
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

void ScanIdle(benchmark::State& state) {
    const int devices = int(state.range(0));
    const int rate = int(state.range(1));
    const int seconds = qEnvironmentVariableIsSet("OSTREL_SCAN_SECONDS") ? qEnvironmentVariableIntValue("OSTREL_SCAN_SECONDS")
                                                                           : 20;
    for (auto _ : state) {
        auto feed = std::make_shared<Feed>();
        bench::ShownApp app([feed, devices, rate] {
            return std::make_shared<BLECentralImpl>([feed, devices, rate](BLECentralPlatform::Delegate& d, QObject* c) {
                return std::make_unique<AdvertisingPlatform>(d, c, feed, devices, rate);
            });
        });
        QWidget* window = app.window();

        AppBloc& appBloc = *app->container().appBloc;
        runUntil([&] { return appBloc.state.value() == AppState::searching; }, 5000);
        if (appBloc.state.value() != AppState::searching) appBloc.startScan(false);
        auto* scanner = window->findChild<ScannerView*>();
        if (!scanner || !runUntil([&] { return scanner->deviceList()->macs().size() == devices; }, 10000)) {
            state.SkipWithError("the scanner never listed the devices");
            return;
        }
        // Settled: what the first reports set off has drawn.
        runUntil([] { return false; }, 1000);

        PaintCounter screenPaints;
        PaintCounter dotPaints;
        screenPaints.watch(scanner);
        scanner->statusDot()->installEventFilter(&dotPaints);
        const int reportsStart = feed->reports.load();
        const double feedStart = feed->cpuMs.load();
        const double cpuStart = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
        const double mainCpuStart = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        QElapsedTimer wall;
        wall.start();
        runUntil([] { return false; }, seconds * 1000);
        const double elapsedMs = wall.nsecsElapsed() / 1e6;
        const double cpu = cpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpuStart - (feed->cpuMs.load() - feedStart);
        const double mainCpu = cpuMs(CLOCK_THREAD_CPUTIME_ID) - mainCpuStart;

        state.SetIterationTime(elapsedMs / 1e3);
        state.counters["cpu_pct"] = 100 * cpu / elapsedMs;
        state.counters["main_cpu_pct"] = 100 * mainCpu / elapsedMs;
        state.counters["screen_paints_per_s"] = screenPaints.paints / (elapsedMs / 1e3);
        state.counters["dot_paints_per_s"] = dotPaints.paints / (elapsedMs / 1e3);
        state.counters["reports"] = feed->reports.load() - reportsStart;
        state.counters["listed"] = scanner->deviceList()->macs().size();

    }
}

} // namespace

BENCHMARK(ScanIdle)->Args({5, 0})->Args({200, 200})->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
