// Saves killed at random moments: the bundle save, the JSON autosave and the sync state's write
// each leave the old version or the new one, whole, and the next run of the program removes what
// the killed saves left behind when it lists the workspace and builds the sync engine.

#include "workflow/model/WorkflowBundle.h"
#include "workflow/model/WorkflowJson.h"
#include "workspace/CloudSyncState.h"

#include "WorkspaceTestSupport.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace ostrel {
namespace {

using test::readFile;
using test::writeFile;

// The round a saved document holds, or -1 when it is not one whole version.
qint64 roundOf(const rx::Result<WorkflowDocument>& document) {
    if (!document || document.value().nodes.size() != 1) return -1;
    const QString text = document.value().nodes[0].config->logMessage;
    if (!text.startsWith(QStringLiteral("round "))) return -1;
    bool ok = false;
    const qint64 round = text.mid(6).toLongLong(&ok);
    return ok ? round : -1;
}

WorkflowDocument roundZero() {
    WorkflowDocument doc = test::logDocument(1);
    doc.nodes[0].config.edit().logMessage = QStringLiteral("round 0");
    return doc;
}

TEST(SaveKill, AKilledSaveLeavesTheOldOrTheNewVersionAndTheNextListingTidiesUp) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("Workflows"));
    const QString bundlePath = folder + QStringLiteral("/Loop.ostrel");
    const QString jsonPath = folder + QStringLiteral("/Loop.json");
    const QString statePath = folder + QLatin1Char('/') + cloudSyncStateFileName();

    // Round 0, with an asset large enough that every bundle save takes a while to carry it over.
    const QByteArray asset(2 * 1024 * 1024, 'a');
    writeFile(dir.filePath(QStringLiteral("asset.bin")), asset);
    ASSERT_TRUE(writeBundle(WorkflowBundleContents{roundZero(), WorkflowBundleMetadata::fresh(),
                                                   {{QStringLiteral("big.bin"), dir.filePath(QStringLiteral("asset.bin"))}}},
                            bundlePath));
    test::writeJsonWorkflow(jsonPath, roundZero());
    CloudSyncState zero;
    zero.targetFolderId = QStringLiteral("round 0");
    ASSERT_TRUE(saveSyncState(zero, statePath));

    const QStringList tidy{cloudSyncStateFileName(), QStringLiteral("Loop.json"), QStringLiteral("Loop.ostrel")};
    auto everything = [&] {
        QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    };

    qint64 lastBundle = 0, lastJson = 0, lastState = 0;
    int killsWithLeftovers = 0;
    constexpr int kKills = 30;
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE(kill);
        const qint64 first = std::max({lastBundle, lastJson, lastState}) + 1;
        QProcess probe;
        probe.start(QStringLiteral(OSTREL_SAVE_KILL_PROBE), {folder, QString::number(first)});
        ASSERT_TRUE(probe.waitForReadyRead(30000)) << probe.readAllStandardError().toStdString();
        std::this_thread::sleep_for(std::chrono::milliseconds(QRandomGenerator::global()->bounded(1, 80)));
        probe.kill(); // SIGKILL: no handler, no clean-up
        ASSERT_TRUE(probe.waitForFinished(30000));
        ASSERT_EQ(probe.exitStatus(), QProcess::CrashExit) << "the probe stopped by itself: " << probe.exitCode();
        const QList<QByteArray> lines = probe.readAllStandardOutput().split('\n');
        const qint64 inProgress = first + std::max<qint64>(0, lines.size() - 2); // "ready" and a last partial line

        auto bundle = readBundle(bundlePath);
        const qint64 bundleRound = roundOf(bundle ? rx::Result<WorkflowDocument>(bundle.value().document)
                                                  : rx::Result<WorkflowDocument>(bundle.error()));
        QFile jsonFile(jsonPath);
        ASSERT_TRUE(jsonFile.open(QIODevice::ReadOnly));
        const qint64 jsonRound = roundOf(decodeWorkflowDocument(jsonFile.readAll()));
        const std::optional<QString> stateText = loadSyncState(statePath).targetFolderId;
        const qint64 stateRound = stateText ? stateText->mid(6).toLongLong() : -1;

        for (const auto& [name, round, last] : {std::tuple{"bundle", bundleRound, lastBundle},
                                                std::tuple{"JSON", jsonRound, lastJson},
                                                std::tuple{"state", stateRound, lastState}}) {
            EXPECT_GE(round, last) << name << " went back or is not whole";
            EXPECT_LE(round, inProgress) << name << " holds a round never saved";
        }
        EXPECT_EQ(readFile(bundlePath + QStringLiteral("/assets/big.bin")).size(), asset.size()) << "the asset was lost";
        if (everything() != tidy) ++killsWithLeftovers;

        // The next run starts: it lists the workspace and builds the sync engine over it.
        QProcess next;
        next.start(QStringLiteral(OSTREL_SAVE_KILL_PROBE), {folder, QStringLiteral("start")});
        ASSERT_TRUE(next.waitForFinished(30000));
        ASSERT_EQ(next.exitCode(), 0) << next.readAllStandardError().toStdString();
        EXPECT_EQ(next.readAllStandardOutput().trimmed(), "2") << "both workflows are listed";
        EXPECT_EQ(everything(), tidy);

        lastBundle = bundleRound;
        lastJson = jsonRound;
        lastState = stateRound;
    }
    std::printf("%d of %d kills left a save's leftovers behind; the last saved round was %lld\n", killsWithLeftovers,
                kKills, static_cast<long long>(lastBundle));
    EXPECT_GT(killsWithLeftovers, 0) << "no kill fell inside a save: the loop showed nothing";
    EXPECT_GT(lastBundle, 0);
}

} // namespace
} // namespace ostrel
