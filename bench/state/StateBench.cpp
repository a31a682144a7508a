// Advertisement reports into AppBloc: with duplicates allowed every advertisement of every device
// arrives as a report, so a busy room (1 000 devices, 10 000 reports a second) must cost little
// per report, and a report must find its device without walking the list.

#include "state/AppBloc.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

using namespace ostrel;

namespace {

// Answers every operation at once; events come from the benchmark.
class ScriptedBLEDevice final : public BLEDevice {
public:
    // Public so that a benchmark can push reports straight to whoever subscribed through
    // `events()`.
    rx::PublishRelay<BLEDeviceEvent> relay;

    rx::Observable<BLEDeviceEvent> events() override { return relay.asObservable(); }
    void prepare() override {}
    rx::Single<rx::Unit> startScan(const QStringList&, bool, std::optional<double>) override { return ok(); }
    rx::Single<rx::Unit> stopScan() override { return ok(); }
    rx::Single<bool> connect(const QString&, std::optional<double>) override { return rx::Single<bool>::just(true); }
    rx::Single<rx::Unit> disconnect(const QString&) override { return ok(); }
    rx::Single<QList<BLEServicePtr>> discoverServices(const QString&, std::optional<double>) override {
        return rx::Single<QList<BLEServicePtr>>::just({});
    }
    rx::Single<QByteArray> read(const QString&, const QString&) override { return rx::Single<QByteArray>::just({}); }
    rx::Single<rx::Unit> write(const QString&, const QString&, const QByteArray&, bool) override { return ok(); }
    // The progress callback is dropped without being called, so code that waits for progress would
    // see none.
    rx::Single<rx::Unit> writeChunked(const QString&, const QString&, const QByteArray&, bool, int,
                                      BLEChunkProgress) override {
        return ok();
    }
    // Echoes the requested state, so turning notifications off answers false, which isn't a
    // failure here.
    rx::Single<bool> setNotify(const QString&, const QString&, bool enabled) override {
        return rx::Single<bool>::just(enabled);
    }
    QStringList notifyingCharacteristics(const QString&) override { return {}; }
    rx::Single<int> readRSSI(const QString&) override { return rx::Single<int>::just(-60); }
    rx::Single<int> readMTU(const QString&) override { return rx::Single<int>::just(23); }
    rx::Single<QByteArray> readDescriptor(const QString&, const QString&, const QString&) override {
        return rx::Single<QByteArray>::just({});
    }
    rx::Single<rx::Unit> writeDescriptor(const QString&, const QString&, const QString&, const QByteArray&) override {
        return ok();
    }
    rx::Single<rx::Unit> startAdvertising(const std::optional<QString>&, const QStringList&) override { return ok(); }
    rx::Single<rx::Unit> stopAdvertising() override { return ok(); }
    void shutdown() override {}

private:
    static rx::Single<rx::Unit> ok() { return rx::Single<rx::Unit>::just({}); }
};

// The first two bytes hold the index, which keeps addresses distinct for the largest run of 10000
// devices. The third only varies the text: 300 gives 01:2C:06:00:00:00, from 300 / 256, 300 % 256
// and 300 % 7.
QString macOf(int i) {
    return QStringLiteral("%1:%2:%3:00:00:00").arg(i / 256, 2, 16, QLatin1Char('0')).arg(i % 256, 2, 16, QLatin1Char('0')).arg(i % 7, 2, 16, QLatin1Char('0')).toUpper();
}

// Builds one report per device, the same for a given count on every call. Indices divisible by 3
// have no name, even ones are connectable, and RSSI runs from -40 down to -89. Device 4 is thus
// "Sensor 4" at -44, connectable. The manufacturer bytes need their explicit length because they
// contain a zero, which would otherwise end the array early.
QList<BLEDeviceEvent> reportsFor(int deviceCount) {
    QList<BLEDeviceEvent> reports;
    for (int i = 0; i < deviceCount; ++i)
        reports.append(BLEDeviceEvent::deviceDetected(DeviceDetected{
            macOf(i), i % 3 ? std::optional<QString>(QStringLiteral("Sensor %1").arg(i)) : std::nullopt,
            -40 - i % 50, {QStringLiteral("180D")}, i % 2 == 0, QByteArray("\x4C\x00\x02\x15", 4)}));
    return reports;
}

// These limits split the devices of `reportsFor`: number 3 has no name and isn't connectable,
// while 44 has both but sits at -84, under the RSSI limit. The address text is one that each
// address from `macOf` contains, so it costs a comparison without narrowing the list.
AppFilters activeFilters() {
    AppFilters f;
    f.deviceName = QStringLiteral("sensor");
    f.macAddress = QStringLiteral("0");
    f.minRssi = -80;
    f.onlyConnectable = true;
    f.showOnlyNamed = true;
    return f;
}

// Members are destroyed in reverse order, so the bloc goes before its device and the temporary
// folder goes last.
struct Scanner {
    QTemporaryDir home; // the filters are written here, never to the user's settings
    std::shared_ptr<ScriptedBLEDevice> ble = std::make_shared<ScriptedBLEDevice>();
    std::unique_ptr<AppBloc> bloc;

    explicit Scanner(int deviceCount) {
        // The variable applies to the whole process and has to be set before the settings store is
        // built on the next line.
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
        bloc = std::make_unique<AppBloc>(ble, std::make_shared<SettingsStore>());
        bloc->setFilters(activeFilters());
        ble->relay.accept(BLEDeviceEvent::bluetoothState(BluetoothState::on));
        // One report per device fills the list, so the benchmarks start from a full one.
        for (const auto& report : reportsFor(deviceCount)) ble->relay.accept(report);
    }
};

// Reports from devices already listed, round robin: the steady state of a running scan.
void BM_ReportIntoAppBloc(benchmark::State& state) {
    const int deviceCount = int(state.range(0));
    Scanner scanner(deviceCount);
    // Built from the same count as the scanner's own reports, so each one repeats a listed device
    // with unchanged values and the list doesn't grow while timing.
    const auto reports = reportsFor(deviceCount);
    // The full count is expected even though filters are set, since the bloc's list is unfiltered.
    // On a mismatch the timed loop below runs no iterations.
    if (scanner.bloc->devices.value().size() != deviceCount) state.SkipWithError("scan did not list the devices");
    qsizetype next = 0;
    for (auto _ : state) {
        scanner.ble->relay.accept(reports[next]);
        if (++next == reports.size()) next = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
// The sizes show whether the cost of one report grows with the length of the list.
BENCHMARK(BM_ReportIntoAppBloc)->Arg(10)->Arg(1000)->Arg(10000);

// What the scanner screen pays per published list: the filter rule over every listed device.
void BM_FilterListedDevices(benchmark::State& state) {
    Scanner scanner(int(state.range(0)));
    // Taken once before timing, so the loop measures the filter alone.
    const auto devices = scanner.bloc->devices.value();
    const AppFilters filters = activeFilters();
    for (auto _ : state) benchmark::DoNotOptimize(AppBloc::filterDevices(devices, filters));
    // An item here is one device examined, so a pass over 1000 devices counts as 1000.
    state.SetItemsProcessed(state.iterations() * devices.size());
}
BENCHMARK(BM_FilterListedDevices)->Arg(1000);

} // namespace
