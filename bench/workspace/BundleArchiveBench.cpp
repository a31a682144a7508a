// Packing and unpacking a bundle of ten 20 MB assets (incompressible, so the archive is as large
// as the bundle): wall time, and the peak resident memory each step adds over what was resident
// before it. "peak_x_bundle" is that peak over the bundle's size; it should stay below 3.

#include "workflow/model/WorkflowBundle.h"
#include "workspace/BundleArchive.h"

#include "ProcessMemory.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>

using namespace ostrel;

namespace {

constexpr int kAssets = 10;
constexpr qint64 kAssetBytes = 20 * 1000 * 1000;
constexpr double kBundleBytes = double(kAssets) * double(kAssetBytes);

QTemporaryDir& scratch() {
    static QTemporaryDir dir;
    return dir;
}

const QString& bundlePath() {
    static const QString path = [] {
        const QString bundle = scratch().filePath(QStringLiteral("Large.ostrel"));
        QDir().mkpath(QDir(bundle).filePath(QStringLiteral("assets")));
        QFile doc(QDir(bundle).filePath(QStringLiteral("workflow.json")));
        if (doc.open(QIODevice::WriteOnly)) doc.write("{\"nodes\": [], \"edges\": []}");
        QByteArray bytes(kAssetBytes, Qt::Uninitialized);
        for (int i = 0; i < kAssets; ++i) {
            QRandomGenerator(i + 1).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
            QFile f(QDir(bundle).filePath(QStringLiteral("assets/asset-%1.bin").arg(i)));
            if (f.open(QIODevice::WriteOnly)) f.write(bytes);
        }
        return bundle;
    }();
    return path;
}

void reportPeak(benchmark::State& state, double bytes) {
    state.counters["peak_MB"] = bytes / 1e6;
    state.counters["peak_x_bundle"] = bytes / kBundleBytes;
}

// Runs `step` and returns the bytes its peak added to what was resident before it.
template <class F>
double addedPeak(benchmark::State& state, F step) {
    if (!bench::resetPeakResident()) state.SkipWithError("cannot reset the memory high-water mark");
    const double baseline = bench::processStatusKiB("VmRSS");
    step();
    return (bench::processStatusKiB("VmHWM") - baseline) * 1024.0;
}

void BM_PackBundle(benchmark::State& state) {
    const QString bundle = bundlePath();
    double peak = 0;
    for (auto _ : state) {
        peak = std::max(peak, addedPeak(state, [&] {
            auto archive = zipBundleInMemory(bundle);
            if (!archive) state.SkipWithError(archive.error().message.toStdString().c_str());
            benchmark::DoNotOptimize(archive);
        }));
    }
    // The archive it returns is part of the step's memory.
    reportPeak(state, peak);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBundleBytes));
}
BENCHMARK(BM_PackBundle)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_UnpackBundle(benchmark::State& state) {
    const QByteArray archive = zipBundleInMemory(bundlePath()).value();
    const QString target = scratch().filePath(QStringLiteral("Installed.ostrel"));
    double peak = 0;
    for (auto _ : state) {
        peak = std::max(peak, addedPeak(state, [&] {
            auto r = installDownloadedBundle(archive, target);
            if (!r) state.SkipWithError(r.error().message.toStdString().c_str());
        }));
    }
    // The downloaded archive was resident before the step; it counts towards its memory too.
    reportPeak(state, peak + archive.size());
    state.counters["archive_MB"] = archive.size() / 1e6;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBundleBytes));
}
BENCHMARK(BM_UnpackBundle)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
