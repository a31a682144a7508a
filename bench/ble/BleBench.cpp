/*
 * Times formatting a mebibyte of bytes as text and parsing hex text back, and measures how late
 * the event loop runs while simulated notifications arrive. The two conversion benchmarks prepare
 * their input before the timed loop and report both throughput and time per byte. The lag
 * benchmark instead runs a real event loop for a fixed span, with a notification handler and a
 * probe timer competing for the same thread.
 */
#include "ble/BLESimulator.h"
#include "ble/BLEValueFormat.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

using namespace ostrel;

namespace {

constexpr int mebibyte = 1 << 20;

// The fixed seed gives every run the same bytes, so results compare between runs. The array can
// start uninitialized because the loop overwrites all of it.
QByteArray randomPayload(int size) {
    std::mt19937 random(42);
    std::uniform_int_distribution<int> byte(0, 255);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& b : bytes) b = static_cast<char>(byte(random));
    return bytes;
}

// Reported as time per byte of the value.
benchmark::Counter perByte(double bytes) {
    // The rate flag multiplies by the iteration count and divides by elapsed time, and the invert
    // flag turns bytes per second into seconds per byte. Callers therefore pass the bytes of one
    // iteration, not a total.
    return benchmark::Counter(bytes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

static void FormatValue(benchmark::State& state) {
    const auto format = static_cast<BLEValueFormat>(state.range(0));
    const QByteArray value = randomPayload(mebibyte);
    for (auto _ : state) benchmark::DoNotOptimize(formatValue(value, format, BLEEndian::little));
    state.SetLabel(toRaw(format).toStdString());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * mebibyte);
    state.counters["time_per_byte"] = perByte(mebibyte);
}
BENCHMARK(FormatValue)
    ->Arg(static_cast<int>(BLEValueFormat::hex))
    ->Arg(static_cast<int>(BLEValueFormat::utf8))
    ->Arg(static_cast<int>(BLEValueFormat::ascii))
    ->Unit(benchmark::kMillisecond);

static void ParseHexString(benchmark::State& state) {
    // 1 MiB of bytes written as spaced pairs behind "0x ", the way the hex format shows them.
    const QString text = formatValue(randomPayload(mebibyte), BLEValueFormat::hex, BLEEndian::little);
    for (auto _ : state) benchmark::DoNotOptimize(parseHexString(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * mebibyte);
    state.counters["time_per_byte"] = perByte(mebibyte);
}
BENCHMARK(ParseHexString)->Unit(benchmark::kMillisecond);

// 100 simulated subscriptions notifying every millisecond on the real main-thread timers, while a
// probe timer measures how late the event loop gets round to it. Under 16 ms keeps a frame.
static void SimulatorNotificationLag(benchmark::State& state) {
    const int subscriptions = static_cast<int>(state.range(0));
    auto responder = std::make_shared<RandomResponder>(20, 0.001);
    BLESimulator simulator(responder);
    simulator.setEnabled(true);
    const QString mac = SimulatedPeripheral::defaultDevice().mac;
    long long notifications = 0;
    // Each value is formatted inside the handler, so that cost delays the loop just as the
    // delivery does.
    auto sub = simulator.events().subscribe([&](const BLEDeviceEvent& e) {
        if (auto v = e.as<BLEDeviceEvent::CharacteristicValue>()) {
            benchmark::DoNotOptimize(formatValue(v->value, BLEValueFormat::hex, BLEEndian::little));
            ++notifications;
        }
    });
    // The index becomes four hex digits, 99 giving 0063, so each subscription has its own
    // characteristic.
    for (int i = 0; i < subscriptions; ++i)
        simulator.setNotify(mac, QStringLiteral("0000%1-0000-1000-8000-00805F9B34FB").arg(i, 4, 16, QChar(u'0')), true);

    constexpr int probePeriodMs = 5;
    constexpr int runMs = 1000;
    double maxLagMs = 0;
    double lagSumMs = 0;
    long long probes = 0;
    for (auto _ : state) {
        QEventLoop loop;
        QElapsedTimer clock;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setSingleShot(true);
        // Due times are milliseconds on `clock`, which is started just before the probe is.
        qint64 due = probePeriodMs;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const double lag = std::max<qint64>(0, clock.elapsed() - due);
            maxLagMs = std::max(maxLagMs, lag);
            lagSumMs += lag;
            ++probes;
            // The next due time counts from now, so one delay isn't charged twice: due at 5 but
            // run at 12 records a lag of 7, and the next is due at 17.
            due = clock.elapsed() + probePeriodMs;
            probe.start(probePeriodMs);
        });
        QTimer::singleShot(runMs, &loop, &QEventLoop::quit);
        clock.start();
        probe.start(probePeriodMs);
        loop.exec();
    }
    sub.dispose();
    simulator.setEnabled(false);
    state.counters["max_lag_ms"] = maxLagMs;
    state.counters["mean_lag_ms"] = probes ? lagSumMs / static_cast<double>(probes) : 0.0;
    // Three iterations of 1000 ms make a divisor of 3 seconds.
    state.counters["notifications_per_s"] =
        static_cast<double>(notifications) / (static_cast<double>(state.iterations()) * runMs / 1000.0);
}
BENCHMARK(SimulatorNotificationLag)->Arg(100)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
