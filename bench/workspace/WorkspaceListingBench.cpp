// Listing a workspace of 500 bundles of 500 nodes each: the first listing, which reads every
// bundle, and a listing right after one bundle was saved, which should read only that one. The
// "ratio" counter of the second is its time over that of reading one bundle plus scanning the
// folder's names; it should stay below 2.

#include "workflow/model/WorkflowBundle.h"
#include "workspace/WorkflowFile.h"
#include "workspace/WorkflowWorkspace.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <chrono>

using namespace ostrel;

namespace {

constexpr int kBundles = 500;
constexpr int kNodes = 500;

WorkflowDocument document(int nodes) {
    WorkflowDocument doc;
    for (int i = 0; i < nodes; ++i) {
        WorkflowNode node{QUuid::createUuid(), QPointF(i % 20 * 240.0, i / 20 * 130.0),
                          WorkflowStepConfig(i % 2 ? WorkflowStepKind::log : WorkflowStepKind::delay)};
        node.config.edit().logMessage = QStringLiteral("value ${v%1}").arg(i);
        doc.nodes.append(std::move(node));
    }
    for (int i = 1; i < nodes; ++i)
        doc.edges.append(WorkflowEdge{QUuid::createUuid(), doc.nodes[i - 1].id, HandlePosition::right, doc.nodes[i].id,
                                      HandlePosition::left});
    return doc;
}

// Built once per process: writing 500 large bundles takes a while.
const QString& workspaceFolder() {
    static QTemporaryDir dir;
    static const QString folder = [] {
        const QString path = dir.filePath(QStringLiteral("Workflows"));
        QDir().mkpath(path);
        const WorkflowDocument doc = document(kNodes);
        for (int i = 0; i < kBundles; ++i) {
            const QString bundle = QDir(path).filePath(QStringLiteral("Workflow %1.ostrel").arg(i));
            (void)writeBundle(WorkflowBundleContents{doc, WorkflowBundleMetadata::fresh(), {}}, bundle);
        }
        return path;
    }();
    return folder;
}

QString bundlePath(int i) {
    return QDir(workspaceFolder()).filePath(QStringLiteral("Workflow %1.ostrel").arg(i));
}

WorkflowWorkspacePtr makeWorkspace() {
    WorkflowWorkspace::Services services;
    services.workspaceFolder = workspaceFolder();
    return WorkflowWorkspace::create(std::move(services));
}

double secondsOf(const std::function<void()>& work, int repeats) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i) work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / repeats;
}

void WorkspaceFirstListing(benchmark::State& state) {
    workspaceFolder();
    for (auto _ : state) {
        auto workspace = makeWorkspace(); // a new workspace lists its folder with nothing cached
        if (workspace->savedFiles.value().size() != kBundles) state.SkipWithError("bundles missing");
        benchmark::DoNotOptimize(workspace);
    }
}
BENCHMARK(WorkspaceFirstListing)->Unit(benchmark::kMillisecond)->Iterations(3);

void WorkspaceListingAfterOneSave(benchmark::State& state) {
    auto workspace = makeWorkspace();
    const WorkflowDocument docs[2] = {document(kNodes), document(kNodes)};
    double listing = 0;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        (void)writeBundle(WorkflowBundleContents{docs[n % 2], WorkflowBundleMetadata::fresh(), {}}, bundlePath(n % kBundles));
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        workspace->reload();
        listing += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++n;
    }
    const double readOne = secondsOf([] { benchmark::DoNotOptimize(WorkflowFile::load(bundlePath(7))); }, 20);
    const double scan = secondsOf(
        [] {
            benchmark::DoNotOptimize(
                QDir(workspaceFolder()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name));
        },
        20);
    state.counters["read_one_ms"] = readOne * 1000;
    state.counters["scan_ms"] = scan * 1000;
    state.counters["ratio"] = (listing / n) / (readOne + scan);
}
BENCHMARK(WorkspaceListingAfterOneSave)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace
