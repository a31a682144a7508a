// Saves for ever into the workspace folder given, the way the application does: the bundle
// "Loop.ostrel" through an explicit save, "Loop.json" through the editor's autosave and the sync
// state through its atomic write, each holding the round's number. After every round it prints
// the number. The save-kill test stops it with SIGKILL at random moments.
//
// Arguments: the folder and the first round's number; or the folder and "start", to start up
// over the folder as the application does (the workspace lists it, the sync engine is built) and
// print the number of workflows listed.

#include "rx/Scheduler.h"
#include "workflow/model/WorkflowBloc.h"
#include "workspace/CloudSyncState.h"
#include "workspace/WorkflowWorkspace.h"
#include "workspace/WorkspaceCloudSync.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <memory>

using namespace ostrel;

namespace {

class NoDrive final : public DriveClient {
public:
    rx::Single<DriveFile> ensureFolder(const QString&, const QString&) override { return fail<DriveFile>(); }
    rx::Single<DriveFile> uploadFile(const QString&, const QByteArray&, const QString&, const QString&,
                                     const std::optional<QString>&) override {
        return fail<DriveFile>();
    }
    rx::Single<QByteArray> downloadFile(const QString&) override { return fail<QByteArray>(); }

private:
    template <class T>
    static rx::Single<T> fail() {
        return rx::Single<T>::error(DriveError::notAuthenticated().toError());
    }
};

int startUp(const QString& folder) {
    auto workspace = WorkflowWorkspace::create({nullptr, nullptr, nullptr, folder, nullptr});
    auto engine = WorkspaceCloudSync::create(std::make_shared<GoogleAuthStore>(), std::make_shared<NoDrive>(), workspace);
    std::printf("%lld\n", static_cast<long long>(workspace->savedFiles.value().size()));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (QByteArray(argv[2]) == "start") return startUp(folder);
    qint64 round = QByteArray(argv[2]).toLongLong();

    auto scheduler = std::make_shared<rx::VirtualScheduler>();
    WorkflowBloc bundle(scheduler);
    WorkflowBloc json(scheduler);
    const QString bundlePath = folder + QStringLiteral("/Loop.ostrel");
    const QString jsonPath = folder + QStringLiteral("/Loop.json");
    if (!bundle.open(bundlePath) || !json.open(jsonPath)) return 3;
    const QUuid bundleNode = bundle.document.value().nodes.value(0).id;
    const QUuid jsonNode = json.document.value().nodes.value(0).id;
    std::printf("ready\n");
    std::fflush(stdout);

    for (;; ++round) {
        const QString text = QStringLiteral("round %1").arg(round);
        bundle.updateConfig(bundleNode, [&](WorkflowStepConfig& c) { c.logMessage = text; });
        if (!bundle.save(bundlePath)) return 4;
        json.updateConfig(jsonNode, [&](WorkflowStepConfig& c) { c.logMessage = text; });
        scheduler->advanceBy(WorkflowBloc::autosaveDelay + std::chrono::milliseconds(1));
        if (json.isDirty.value()) return 5;
        CloudSyncState state;
        state.targetFolderId = text;
        if (!saveSyncState(state, folder + QLatin1Char('/') + cloudSyncStateFileName())) return 6;
        std::printf("%lld\n", static_cast<long long>(round));
        std::fflush(stdout);
    }
}
