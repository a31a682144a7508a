// A device notifying at a fixed rate, watched as the user watches it: the whole application
// shell runs (composition root, main window, the session's device screen with the characteristic
// selected and its notifications on), over the real central fed by a scripted stack at its seam
// (ble/BLECentralPlatform.h). The stack hands each value to the central on the central's thread
// at its due time and notes that time: this plain receiver is the anchor every lag is measured
// against. Run it under Xvfb with QT_QPA_PLATFORM=xcb for the figures that count.
//
// Counters:
// - cpu_pct: the process's processor time over the stream, less the scripted stack's own, as a
//   share of one core; main_cpu_pct the GUI thread's alone, and main_cpu_us_per_value its time
//   per notification, which a shared machine stretches less than the wall clock.
// - lag_max_ms, lag_p95_ms: how long the value display had shown a value older than the newest
//   one the anchor had: the worst over the whole stream, and the 95th percentile of it read every
//   10 ms; bare_lag_max_ms the same for a bare subscriber of the Bluetooth layer's events on the
//   main thread. What the display showed when is noted at its paints, and the lags are worked out
//   from that and the anchor's times after the stream: a timer reading the display while the
//   stream runs would wake the main thread a hundred times a second, counted as the
//   application's time.
// - rss_growth_mb: resident memory at the end of the stream less at its start.
// - in_order: 1 when the session's log took every value once and in order, kept its newest 200,
//   and the activity panel's rows showed the newest of them, newest first, at the end.
// - view_paints_per_s: paint events of the value display, the activity list and the RSSI chart.
//
// NotifyRateListView runs the same stream with the log shown by a QListView over a list model
// (ListViewAnchors.h) in the place of the hand-made list, the anchor the hand-made list is weighed
// against; in_order then reads the view's model.
//
// The stream lasts OSTREL_NOTIFY_SECONDS (default 60) seconds.

#include "ble/BLECentralImpl.h"
#include "ble/BLECentralPlatform.h"
#include "state/AppBloc.h"
#include "ui/kit/PillButton.h"
#include "ui/main/ActivityPanel.h"
#include "ui/main/CharacteristicViews.h"
#include "ui/main/DeviceManageView.h"
#include "ui/main/RSSIChartView.h"
#include "ui/main/ValueDisplay.h"

#include "BenchSamples.h"
#include "BenchWidgetsMain.h"
#include "ListViewAnchors.h"
#include "ProcessMemory.h"
#include "AppMeasures.h"
#include "ShownApp.h"
#include "TickingPlatform.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QChildEvent>
#include <QThread>
#include <QWindow>

#include <time.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

using namespace ostrel;

namespace {

using bench::cpuMs;
using bench::PaintCounter;

const QString streamMac = QStringLiteral("C0:FF:EE:00:00:01");
const QString streamService = QStringLiteral("6E400001-B5A3-F393-E0A9-E50E24DCCA9E");
const QString streamCharacteristic = QStringLiteral("6E400003-B5A3-F393-E0A9-E50E24DCCA9E");

std::int64_t steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The values handed to the central and when; written on the central's thread, read on the main one.
struct Anchor {
    explicit Anchor(int capacity) : sentAt(capacity + 1) {}
    std::vector<std::atomic<std::int64_t>> sentAt; // by value number, from 1
    std::atomic<int> sent{0};
    std::atomic<double> feederCpuMs{0};
};

// The value carrying number n: n little-endian, then four bytes of payload.
QByteArray streamValue(quint32 n) {
    QByteArray bytes(8, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = char((n >> (8 * i)) & 0xFF);
    bytes[4] = char(0xA5);
    bytes[5] = char(0x5A);
    return bytes;
}

quint32 streamNumber(const QByteArray& bytes) {
    if (bytes.size() < 4) return 0;
    quint32 n = 0;
    for (int i = 0; i < 4; ++i) n |= quint32(quint8(bytes[i])) << (8 * i);
    return n;
}

// A stack with one connectable device whose characteristic notifies at `rate` a second once its
// notifications are on, until `total` values have gone.
class StreamingPlatform final : public bench::TickingPlatform {
public:
    StreamingPlatform(Delegate& delegate, QObject* context, std::shared_ptr<Anchor> anchor, int rate, int total)
        : TickingPlatform(delegate, context, tickMs(rate), [this] { feed(); }), m_anchor(std::move(anchor)), m_rate(rate),
          m_total(total) {}

    std::optional<Error> startScan() override {
        DeviceDetected report;
        report.mac = streamMac;
        report.localName = QStringLiteral("Stream Sensor");
        report.signalStrength = -52;
        report.serviceUuids = {streamService};
        report.isConnectable = true;
        m_delegate.platformDeviceDiscovered(report);
        return std::nullopt;
    }
    void stopScan() override {}
    bool retrieve(const QString&) override { return true; }
    void connect(const QString& mac) override {
        later([this, mac] { m_delegate.platformConnected(mac); });
    }
    void cancelConnection(const QString& mac) override {
        later([this, mac] { m_delegate.platformDisconnected(mac, std::nullopt); });
    }
    void discoverServices(const QString& mac) override {
        later([this, mac] { m_delegate.platformServicesDiscovered(mac, QStringList{streamService}); });
    }
    void discoverCharacteristics(const QString& mac, const QString& service) override {
        later([this, mac, service] { m_delegate.platformCharacteristicsDiscovered(mac, service, {characteristic()}); });
    }
    void read(const QString& mac, const BLEPlatformCharacteristic& c) override {
        later([this, mac, c] { m_delegate.platformValueUpdated(mac, c, streamValue(0)); });
    }
    void write(const QString& mac, const BLEPlatformCharacteristic& c, const QByteArray&, bool withResponse) override {
        if (withResponse) later([this, mac, c] { m_delegate.platformValueWritten(mac, c, std::nullopt); });
        else later([this, mac, c] { m_delegate.platformWriteWithoutResponseTaken(mac, c, std::nullopt); });
    }
    int maximumWriteLength(const QString&, bool) const override { return 244; }
    void setNotify(const QString& mac, const BLEPlatformCharacteristic& c, bool enabled) override {
        later([this, mac, c, enabled] {
            m_delegate.platformNotificationStateUpdated(mac, c, enabled);
            if (enabled && !m_tick->isActive()) {
                m_clock.start();
                m_cpuStart = cpuMs(CLOCK_THREAD_CPUTIME_ID);
                m_tick->start();
            } else if (!enabled) {
                m_tick->stop();
            }
        });
    }
    void readRssi(const QString& mac) override {
        later([this, mac] { m_delegate.platformRssiRead(mac, -52); });
    }

private:
    // A stack wakes once a value, as BlueZ does for each notification it hands over, and not more
    // often: a tick with nothing due would be counted as the application's time.
    static int tickMs(int rate) { return std::max(1, 1000 / std::max(1, rate)); }

    static BLEPlatformCharacteristic characteristic() {
        return BLEPlatformCharacteristic{1, streamCharacteristic, 0x10 | 0x02};
    }

    // Hands over every value that is due by now, each noted by the anchor as it goes.
    void feed() {
        const double cpuBefore = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        const int due = std::min<qint64>(m_total, m_clock.nsecsElapsed() * m_rate / 1'000'000'000);
        const BLEPlatformCharacteristic c = characteristic();
        double centralCpu = 0;
        while (m_sent < due) {
            ++m_sent;
            m_anchor->sentAt[m_sent].store(steadyNs());
            m_anchor->sent.store(m_sent);
            const QByteArray value = streamValue(quint32(m_sent));
            const double handOver = cpuMs(CLOCK_THREAD_CPUTIME_ID);
            m_delegate.platformValueUpdated(streamMac, c, value);
            centralCpu += cpuMs(CLOCK_THREAD_CPUTIME_ID) - handOver;
        }
        if (m_sent >= m_total) m_tick->stop();
        // The stack's own share: what the timer and the anchor cost, not the central's work, which
        // runs inside the hand-over and is the application's.
        m_feederCpu += cpuMs(CLOCK_THREAD_CPUTIME_ID) - cpuBefore - centralCpu;
        (void)m_cpuStart;
        m_anchor->feederCpuMs.store(m_feederCpu);
    }

    std::shared_ptr<Anchor> m_anchor;
    const int m_rate;
    const int m_total;
    QElapsedTimer m_clock;
    double m_cpuStart = 0;
    double m_feederCpu = 0;
    int m_sent = 0;
};

// Paint events of the watched widgets and their children.
using bench::runUntil;

// How often the loop wakes to look whether the stream has ended when nothing else wakes it.
constexpr int streamWakeMs = 1000;

// A value number shown from a time on.
struct Shown {
    std::int64_t atNs;
    int number;
};

struct Lags {
    double maxMs = 0;
    std::vector<double> everyTenMs; // the lag read every 10 ms from `fromNs`
};

// How long what `shown` tells was behind the newest value the anchor had sent, from `fromNs` to
// `toNs`. The lag grows while one value stays shown after the next has gone, so its worst is
// reached just before each change of what is shown, and at the end.
Lags lagsBehind(const std::vector<Shown>& shown, const Anchor& anchor, std::int64_t fromNs, std::int64_t toNs) {
    const int sent = anchor.sent.load();
    auto behindAt = [&](int number, std::int64_t atNs) {
        if (number >= sent) return 0.0;
        const std::int64_t next = anchor.sentAt[number + 1].load();
        return atNs > next ? (atNs - next) / 1e6 : 0.0;
    };
    Lags lags;
    int number = 0;
    std::size_t i = 0;
    for (std::int64_t gridNs = fromNs;; gridNs += 10'000'000) {
        const std::int64_t untilNs = std::min(gridNs, toNs);
        for (; i < shown.size() && shown[i].atNs <= untilNs; ++i) {
            lags.maxMs = std::max(lags.maxMs, behindAt(number, shown[i].atNs));
            number = std::max(number, shown[i].number);
        }
        lags.maxMs = std::max(lags.maxMs, behindAt(number, untilNs));
        if (gridNs > toNs) break;
        lags.everyTenMs.push_back(behindAt(number, gridNs));
    }
    return lags;
}

// Notes the value the display shows at each of its paints. The display is made at the first value
// the editor gets, inside it: every widget the editor gains is watched from its making on.
class ShownValues : public QObject {
public:
    explicit ShownValues(CharacteristicEditor* editor) : m_editor(editor) { watch(editor); }

    std::vector<Shown> shown;
    int paints = 0;

    int newest() const { return shown.empty() ? 0 : shown.back().number; }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::ChildAdded) {
            if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) watch(child);
        } else if (event->type() == QEvent::Paint) {
            ValueDisplay* display = m_editor->valueDisplay();
            auto* widget = static_cast<QWidget*>(object);
            if (display && (widget == display || display->isAncestorOf(widget))) {
                ++paints;
                const int number = int(streamNumber(display->value()));
                if (number != newest()) shown.push_back({steadyNs(), number});
            }
        }
        return false;
    }

private:
    void watch(QWidget* widget) {
        widget->installEventFilter(this);
        for (QWidget* child : widget->findChildren<QWidget*>()) child->installEventFilter(this);
    }

    CharacteristicEditor* m_editor;
};

// `listView`: the log shown by the QListView anchor (ListViewAnchors.h) in place of the hand-made list.
void notifyRate(benchmark::State& state, bool listView) {
    const int rate = int(state.range(0));
    const int seconds = qEnvironmentVariableIsSet("OSTREL_NOTIFY_SECONDS")
                            ? qEnvironmentVariableIntValue("OSTREL_NOTIFY_SECONDS")
                            : 60;
    const int total = rate * seconds;
    for (auto _ : state) {
        std::unique_ptr<bench::ActivityAnchor> listAnchor; // goes after the application
        auto anchor = std::make_shared<Anchor>(total);
        bench::ShownApp app([anchor, rate, total] {
            return std::make_shared<BLECentralImpl>([anchor, rate, total](BLECentralPlatform::Delegate& d, QObject* c) {
                return std::make_unique<StreamingPlatform>(d, c, anchor, rate, total);
            });
        });
        QWidget* window = app.window();

        AppBloc& appBloc = *app->container().appBloc;
        appBloc.startScan(false);
        runUntil([&] { return !appBloc.devices.value().isEmpty(); }, 5000);
        appBloc.connect(streamMac);
        DeviceManageView* screen = nullptr;
        runUntil([&] { return (screen = window->findChild<DeviceManageView*>()) && !screen->characteristicRows().isEmpty(); },
                 10000);
        if (!screen) {
            state.SkipWithError("the device screen never showed");
            return;
        }
        screen->select(screen->characteristicRows().first()->characteristic());
        QCoreApplication::processEvents();

        // The log as the bloc publishes it: every value once, in order.
        DeviceBloc& bloc = screen->bloc();
        quint32 lastLogged = 0;
        bool logInOrder = true;
        rx::Disposable logCheck = bloc.activity.subscribe([&](const QList<ActivityEntry>& log) {
            if (log.isEmpty() || log.last().kind != ActivityEntry::Kind::notify) return;
            const quint32 n = streamNumber(log.last().data.value_or(QByteArray()));
            if (n != lastLogged + 1) logInOrder = false;
            lastLogged = n;
        });
        // A bare subscriber of the layer's events, on the main thread.
        std::vector<Shown> bareShown;
        bareShown.reserve(std::size_t(total));
        rx::Disposable bare = app->container().bleDevice->events().subscribe([&](const BLEDeviceEvent& event) {
            if (const auto* value = event.as<BLEDeviceEvent::CharacteristicValue>())
                bareShown.push_back({steadyNs(), int(streamNumber(value->value))});
        });

        if (listView) listAnchor = bench::replaceActivityList(*screen);
        QCoreApplication::processEvents();

        PaintCounter paints;
        paints.watch(screen->activityPanel());
        paints.watch(screen->chart());

        const double rssStart = bench::processStatusKiB("VmRSS");
        const double cpuStart = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
        const double mainCpuStart = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        ShownValues displayed(screen->editor());
        const std::int64_t streamStartNs = steadyNs();
        screen->editor()->notifyButton()->click();

        QElapsedTimer wall;
        wall.start();
        // Woken by the stream alone: the stack notes each value as sent before handing it over, so
        // the last value's delivery finds the stream ended. A loop woken every 20 ms to look added
        // 50 wake-ups a second of the benchmark's own to what is counted as the application's.
        runUntil([&] { return anchor->sent.load() >= total; }, (seconds + 30) * 1000, streamWakeMs);
        const double streamMs = wall.nsecsElapsed() / 1e6;
        // What was still on its way shows within the guard.
        runUntil([&] { return lastLogged >= quint32(total) && displayed.newest() >= total; }, 30000, streamWakeMs);
        const std::int64_t streamEndNs = steadyNs();
        const double cpu = cpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpuStart - anchor->feederCpuMs.load();
        const double mainCpu = cpuMs(CLOCK_THREAD_CPUTIME_ID) - mainCpuStart;
        const double rssEnd = bench::processStatusKiB("VmRSS");
        const double elapsedMs = wall.nsecsElapsed() / 1e6;

        // The log keeps the newest 200, in order, and the panel shows them newest first.
        const QList<ActivityEntry> log = bloc.activity.value();
        bool kept = log.size() == DeviceBloc::maxActivityEntries;
        for (int i = 0; kept && i < log.size(); ++i)
            kept = streamNumber(log[i].data.value_or(QByteArray())) == quint32(total - log.size() + 1 + i);
        bool shown = true;
        if (listAnchor) {
            const bench::ActivityAnchorModel& model = *listAnchor->model;
            shown = model.rowCount() == DeviceBloc::maxActivityEntries;
            for (int i = 0; shown && i < model.rowCount(); ++i)
                shown = streamNumber(QByteArray::fromHex(model.data(model.index(i), bench::ActivityAnchorModel::BytesRole)
                                                            .toString().mid(2).toLatin1())) == quint32(total - i);
        } else {
            const QList<ActivityRow*> rows = screen->activityPanel()->rows();
            shown = !rows.isEmpty();
            for (int i = 0; shown && i < rows.size(); ++i)
                shown = streamNumber(rows[i]->entry().data.value_or(QByteArray())) == quint32(total - i);
        }

        const Lags lags = lagsBehind(displayed.shown, *anchor, streamStartNs, streamEndNs);
        const Lags bareLags = lagsBehind(bareShown, *anchor, streamStartNs, streamEndNs);

        state.SetIterationTime(streamMs / 1e3);
        state.counters["cpu_pct"] = 100 * cpu / elapsedMs;
        state.counters["main_cpu_pct"] = 100 * mainCpu / elapsedMs;
        state.counters["main_cpu_us_per_value"] = 1e3 * mainCpu / total;
        state.counters["lag_max_ms"] = lags.maxMs;
        state.counters["lag_p95_ms"] = bench::percentile(lags.everyTenMs, 0.95);
        state.counters["bare_lag_max_ms"] = bareLags.maxMs;
        state.counters["bare_lag_p95_ms"] = bench::percentile(bareLags.everyTenMs, 0.95);
        state.counters["rss_growth_mb"] = (rssEnd - rssStart) / 1024;
        state.counters["in_order"] = (logInOrder && lastLogged == quint32(total) && kept && shown) ? 1 : 0;
        state.counters["view_paints_per_s"] = (paints.paints + displayed.paints) / (elapsedMs / 1e3);
        state.counters["values"] = total;

        logCheck.dispose();
        bare.dispose();
    }
}

void NotifyRate(benchmark::State& state) { notifyRate(state, false); }
void NotifyRateListView(benchmark::State& state) { notifyRate(state, true); }

} // namespace

BENCHMARK(NotifyRate)->Arg(1000)->Arg(100)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(NotifyRateListView)->Arg(1000)->Arg(100)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
