// The frame's model over a real workspace tab, bloc and executor: mirrors, actions, saving, the
// canvas image and the replay copy. No widgets.

#include "EditorTestSupport.h"
#include "ScriptedBLEDevice.h"
#include "WriteFailures.h"

#include "rx/MainThread.h"
#include "storage/SafeFileWriter.h"
#include "ui/kit/BrandPalette.h"
#include "workflow/model/WorkflowCanvasGeometry.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>


namespace ostrel::test {
namespace {

class EditorModel : public EditorFixture {};

TEST_F(EditorModel, MirrorsStartFromTheRelaysAndABurstOfChangesIsOneRefresh) {
    WorkflowDocument doc = loopDocument(3);
    load(doc);
    tab->bloc->selectNode(doc.nodes[1].id);
    processEvents();
    auto model = makeModel();
    EXPECT_EQ(model->doc().value(), tab->bloc->document.value());
    EXPECT_EQ(model->selectedNode().value(), doc.nodes[1].id);
    EXPECT_EQ(model->zoom(), 1.0);
    EXPECT_EQ(model->replaySecondsPerStep(), 1.5);

    QSignalSpy refreshes(model.get(), &WorkflowViewModel::changed);
    for (int i = 0; i < 50; ++i) tab->bloc->selectNode(doc.nodes[i % 3].id);
    model->setZoom(1.5);
    model->setManualLock(true);
    processEvents();
    EXPECT_EQ(refreshes.count(), 1);
    EXPECT_EQ(model->selectedNode().value(), doc.nodes[49 % 3].id);
    // An unchanged focus answer asks for nothing.
    model->setTextFieldFocused(false);
    processEvents();
    EXPECT_EQ(refreshes.count(), 1);
}

TEST_F(EditorModel, ActionsDecideOnTheRelaysNotOnMirrorsThatHaveNotCaughtUp) {
    load(loopDocument(1000000));
    auto model = makeModel();
    tab->bloc->selectNodes({tab->bloc->document.value().nodes[1].id});
    processEvents();
    const qsizetype before = tab->bloc->document.value().nodes.size();
    bool checked = false;
    // Inside a delivery of the main loop's queue, as during a burst: what the run publishes waits
    // for the next drain, so the mirror has not heard of the run yet.
    rx::MainThread::post([&] {
        tab->executor->run();
        EXPECT_FALSE(model->state().isLocked());
        EXPECT_TRUE(model->liveState().isLocked());
        model->perform(WorkflowKeyCommand::deleteBackward);
        model->deleteSelection();
        EXPECT_EQ(tab->bloc->document.value().nodes.size(), before);
        model->perform(WorkflowKeyCommand::stop);
        checked = true;
    });
    ASSERT_TRUE(checked);
    EXPECT_EQ(tab->executor->state.value(), WorkflowExecutionState::cancelled());
    processEvents();
    EXPECT_EQ(model->execState().value(), WorkflowExecutionState::cancelled());
}

TEST_F(EditorModel, StopWithTheLockOnAndNothingRunningCancelsAndRunNeedsTheChecks) {
    load(loopDocument(2));
    auto model = makeModel();
    model->stop(); // not locked: nothing
    EXPECT_EQ(tab->executor->state.value(), WorkflowExecutionState::idle());
    model->setManualLock(true);
    model->stop();
    EXPECT_EQ(tab->executor->state.value(), WorkflowExecutionState::cancelled());
    tab->executor->reset();
    model->setManualLock(false);

    // Without the pre-run checks nothing runs, by the toolbar or by the key.
    model->runWorkflow();
    model->perform(WorkflowKeyCommand::run);
    EXPECT_EQ(tab->executor->state.value(), WorkflowExecutionState::idle());
    int runs = 0;
    model->setRunWorkflowAction([&] { ++runs; });
    model->perform(WorkflowKeyCommand::run);
    model->runWorkflow();
    EXPECT_EQ(runs, 2);
    model->setManualLock(true);
    model->runWorkflow();
    EXPECT_EQ(runs, 2);
}

TEST_F(EditorModel, PauseStepAndTheDebugDrawerDriveTheExecutor) {
    load(loopDocument(1000000));
    auto model = makeModel();
    WorkflowExecutor& e = *tab->executor;
    e.run();
    model->togglePause();
    EXPECT_TRUE(e.isPaused.value());
    ASSERT_TRUE(waitUntil([&] { return e.pendingStepCount.value() > 0; }));
    const qint64 held = e.pendingStepCount.value();
    model->stepOnce();
    EXPECT_EQ(e.pendingStepCount.value(), held - 1);
    model->togglePause(); // resume
    EXPECT_FALSE(e.isPaused.value());

    model->toggleDebugDrawer();
    EXPECT_TRUE(model->showDebug());
    EXPECT_TRUE(e.stepMode.value());
    ASSERT_TRUE(waitUntil([&] { return e.pendingStepCount.value() > 0; }));
    const qint64 heldInStepMode = e.pendingStepCount.value();
    // Closing the drawer leaves step mode and releases nothing.
    model->closeDebugDrawer();
    EXPECT_FALSE(model->showDebug());
    EXPECT_FALSE(e.stepMode.value());
    EXPECT_EQ(e.pendingStepCount.value(), heldInStepMode);

    e.stop();
    model->pause(); // after the run: nothing
    model->togglePause();
    EXPECT_FALSE(e.isPaused.value());
}

TEST_F(EditorModel, KeyCommandsEditThroughTheBlocAndRefusalsAreToasts) {
    WorkflowDocument doc;
    const WorkflowNode start = workflowNode(K::start);
    const WorkflowNode delay = workflowNode(K::delay, {200, 0}, QStringLiteral("Wait"));
    doc.nodes = {start, delay};
    doc.edges = {edgeBetween(start, delay)};
    load(doc);
    auto model = makeModel();
    auto settle = [&] { processEvents(); };

    tab->bloc->selectNode(start.id);
    settle();
    model->perform(WorkflowKeyCommand::duplicate);
    EXPECT_EQ(tab->bloc->document.value().nodes.size(), 2);
    EXPECT_EQ(toastMessage(), "Start nodes can't be duplicated \u2014 each workflow has exactly one.");

    tab->bloc->selectNode(delay.id);
    settle();
    model->perform(WorkflowKeyCommand::duplicate);
    ASSERT_EQ(tab->bloc->document.value().nodes.size(), 3);
    EXPECT_EQ(tab->bloc->document.value().nodes.last().config->label, "Wait copy");

    // Cut is copy then delete, one undo step.
    tab->bloc->selectNode(delay.id);
    settle();
    model->perform(WorkflowKeyCommand::cut);
    EXPECT_EQ(tab->bloc->document.value().nodes.size(), 2);
    model->perform(WorkflowKeyCommand::undo);
    EXPECT_EQ(tab->bloc->document.value().nodes.size(), 3);
    model->perform(WorkflowKeyCommand::redo);
    EXPECT_EQ(tab->bloc->document.value().nodes.size(), 2);
    model->perform(WorkflowKeyCommand::paste);
    EXPECT_EQ(tab->bloc->document.value().nodes.size(), 3);

    // Start alone, into a document that has one.
    tab->bloc->selectNode(start.id);
    settle();
    model->perform(WorkflowKeyCommand::copy);
    model->perform(WorkflowKeyCommand::paste);
    EXPECT_EQ(toastMessage(), "Start node skipped \u2014 this workflow already has one.");

    QGuiApplication::clipboard()->setText(QStringLiteral("just text"));
    model->perform(WorkflowKeyCommand::paste);
    EXPECT_EQ(toastMessage(), "Nothing to paste. Copy nodes from the canvas first.");
    EXPECT_EQ(toasts->current()->symbol, "doc.on.clipboard");

    // While typing, the keys a text field answers leave the workflow alone.
    model->setTextFieldFocused(true);
    tab->bloc->selectNodes({tab->bloc->document.value().nodes.last().id});
    settle();
    const WorkflowDocument before = tab->bloc->document.value();
    model->perform(WorkflowKeyCommand::deleteBackward);
    model->perform(WorkflowKeyCommand::undo);
    EXPECT_EQ(tab->bloc->document.value(), before);
}

TEST_F(EditorModel, SavingATemplateCopyTakesTheFirstFreeNameAndAskingForTheFileSavesOnlyOnce) {
    // A bundle called "Workflow" is there already.
    auto other = workspace->newTab();
    other->bloc->load(loopDocument(1));
    ASSERT_TRUE(workspace->save(*other));
    workspace->openTemplate(WorkflowTemplate::all().first());
    tab = workspace->tab(*workspace->activeTabId.value());
    processEvents();
    auto model = makeModel();
    ASSERT_TRUE(model->state().showsSaveBanner());
    model->saveToWorkspace();
    processEvents();
    ASSERT_TRUE(tab->bloc->currentFileURL.value());
    EXPECT_EQ(QFileInfo(*tab->bloc->currentFileURL.value()).completeBaseName(), "Workflow 2");
    EXPECT_FALSE(model->state().showsSaveBanner());
    EXPECT_EQ(model->windowTitle(), "Workflow 2");
    EXPECT_TRUE(prompts->alerts.isEmpty());

    // Asked for its file, a saved workflow answers it and writes nothing.
    const QDateTime written = QFileInfo(*tab->bloc->currentFileURL.value()).lastModified();
    EXPECT_EQ(model->ensureSavedURL(), tab->bloc->currentFileURL.value());
    EXPECT_EQ(QFileInfo(*tab->bloc->currentFileURL.value()).lastModified(), written);
}

TEST_F(EditorModel, AFailedSaveShowsOneAlertAndTheCopyStaysUnsaved) {
    workspace->openTemplate(WorkflowTemplate::all().first());
    tab = workspace->tab(*workspace->activeTabId.value());
    processEvents();
    auto model = makeModel();
    // A file stands where the workspace folder was: no bundle can be written there.
    const QString root = workspace->workspaceURL();
    ASSERT_TRUE(QDir(root).removeRecursively());
    ASSERT_FALSE(safeWrite(root, QByteArray("not a folder")));
    model->saveToWorkspace();
    EXPECT_EQ(model->ensureSavedURL(), std::nullopt);
    ASSERT_EQ(prompts->alerts.size(), 2);
    EXPECT_EQ(prompts->alerts[0].title, "Couldn't save workflow");
    EXPECT_FALSE(prompts->alerts[0].message.isEmpty());
    processEvents();
    EXPECT_TRUE(model->state().showsSaveBanner());

    // A bloc that belongs to no open tab saves nothing and says nothing.
    workspace->closeTab(tab->id);
    processEvents();
    model->saveToWorkspace();
    EXPECT_EQ(model->ensureSavedURL(), std::nullopt);
    EXPECT_EQ(prompts->alerts.size(), 2);
}

// Autosaves that fail (a full disk, a quota) are told once, with the reason, however many fail
// in a row; the document stays unsaved in memory, and once one succeeds the next failure is told
// again.
TEST_F(EditorModel, FailingAutosavesAreToldOnceWithTheirReason) {
    WorkflowDocument one;
    one.nodes = {workflowNode(K::start)};
    load(one);
    auto model = makeModel();
    ASSERT_TRUE(tab->bloc->save(folder.path() + QStringLiteral("/Flow.ostrel")));
    auto edit = [&](double x, std::optional<qint64> limit) {
        WorkflowDocument d = tab->bloc->document.value();
        d.nodes[0].position.setX(x);
        tab->bloc->commit(d);
        std::optional<FileSizeLimit> cut;
        if (limit) cut.emplace(*limit);
        ASSERT_TRUE(waitUntil([&] { return !tab->bloc->isAutosavePending(); }));
        cut.reset();
        processEvents();
    };
    for (const qint64 cut : {qint64(0), qint64(1), qint64(256)}) edit(double(cut + 10), cut);
    ASSERT_EQ(prompts->alerts.size(), 1);
    EXPECT_EQ(prompts->alerts[0].title, "Couldn't save workflow");
    EXPECT_TRUE(prompts->alerts[0].message.endsWith(": File too large")) << prompts->alerts[0].message.toStdString();
    EXPECT_TRUE(tab->bloc->isDirty.value());

    edit(500, std::nullopt);
    EXPECT_FALSE(tab->bloc->isDirty.value());
    edit(600, 0);
    EXPECT_EQ(prompts->alerts.size(), 2);
}

TEST_F(EditorModel, TheCanvasImageIsTwoPixelsAPointFramedAroundTheDrawing) {
    auto model = makeModel();
    model->capturePNG(); // empty: nothing at all
    EXPECT_FALSE(model->pngPreview());
    EXPECT_TRUE(prompts->alerts.isEmpty());

    WorkflowDocument one;
    one.nodes = {workflowNode(K::start, {400, 300})};
    load(one);
    model->capturePNG();
    ASSERT_TRUE(model->pngPreview());
    const PNGPreviewItem first = *model->pngPreview();
    EXPECT_EQ(first.suggestedName, "Untitled");
    EXPECT_EQ(first.image.pointSize, QSizeF(480, 320));
    EXPECT_EQ(first.image.pixels.size(), QSize(960, 640));
    EXPECT_EQ(first.image.pixels.devicePixelRatio(), 2.0);
    model->capturePNG();
    EXPECT_NE(model->pngPreview()->id, first.id);

    // A long row: the frame is raised to 2.4 : 1 about the row's centre.
    WorkflowDocument row;
    for (int i = 0; i < 12; ++i) row.nodes.append(workflowNode(K::delay, {i * 260.0, 0}));
    const QRectF bounds = WorkflowViewModel::captureBounds(row);
    EXPECT_NEAR(bounds.width() / bounds.height(), 2.4, 1e-9);
    EXPECT_EQ(WorkflowViewModel::captureBounds(WorkflowDocument{}), QRectF(0, 0, 600, 400));
}

// A tab whose Bluetooth is off: every scan fails.
class EditorModelWithBluetoothOff : public EditorFixture {
public:
    EditorModelWithBluetoothOff() {
        auto device = std::make_shared<ScriptedBLEDevice>();
        device->failWith(QStringLiteral("startScan"), toError(BLEError::bluetoothNotReady));
        bleDevice = device;
    }
};

// The saved picture of a run that failed at Start Scan shows the failure in the card, although
// the card's summary and chips already fill its height.
TEST_F(EditorModelWithBluetoothOff, TheSavedPictureOfAFailedStartScanShowsItsError) {
    WorkflowNode start = workflowNode(K::start, {0, 0});
    WorkflowNode scan = workflowNode(K::startScan, {300, 0});
    scan.config.edit().scanTimeoutSec = 8.0;
    ASSERT_GE(scan.config->detailChips().size(), 2);
    WorkflowDocument doc;
    doc.nodes = {start, scan};
    doc.edges = {edgeBetween(start, scan)};
    load(doc);
    auto model = makeModel();
    tab->executor->run();
    // A failure outside any Try / Catch is counted and the run goes on to its end.
    ASSERT_TRUE(waitUntil([&] { return tab->executor->state.value() == WorkflowExecutionState::finished(); }));
    EXPECT_EQ(tab->executor->errorCount.value(), 1);
    ASSERT_TRUE(tab->executor->nodeResults.value().value(scan.id).kind.is(WorkflowNodeResult::Kind::Case::error));

    const QString target = folder.path() + QStringLiteral("/failed.png");
    prompts->answer = target;
    model->capturePNG();
    model->exportPNGPreview();
    const QImage written(target);
    ASSERT_FALSE(written.isNull());
    // The card, in the picture's pixels (two a point); the failure is its only red.
    const QRectF card(scan.position - WorkflowViewModel::captureBounds(doc).topLeft(),
                      QSizeF(nodeWidth, nodeHeight(K::startScan)));
    const QRect pixels = QRectF(card.topLeft() * 2, card.size() * 2).toAlignedRect();
    int red = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const QColor c = written.pixelColor(x, y), danger = brandDanger();
            red += std::abs(c.red() - danger.red()) + std::abs(c.green() - danger.green()) +
                       std::abs(c.blue() - danger.blue()) <=
                   60;
        }
    EXPECT_GT(red, 20) << "the error line is drawn inside the card";
}

TEST_F(EditorModel, SavingThePNGWritesWhereChosenAndReportsEachFailure) {
    WorkflowDocument one;
    one.nodes = {workflowNode(K::start)};
    load(one);
    auto model = makeModel();
    model->capturePNG();
    const QString target = folder.path() + QStringLiteral("/out.png");

    // Cancel: the preview closes, nothing is written, nothing is said.
    prompts->answer = std::nullopt;
    model->exportPNGPreview();
    EXPECT_FALSE(model->pngPreview());
    ASSERT_EQ(prompts->requests.size(), 1);
    EXPECT_EQ(prompts->requests[0], (WorkflowEditorPrompts::SaveRequest{"PNG image (*.png)", "png", "Untitled.png", {}}));
    EXPECT_FALSE(QFile::exists(target));

    prompts->answer = target;
    model->capturePNG();
    model->exportPNGPreview();
    QImage written(target);
    EXPECT_EQ(written.size(), QSize(960, 640));
    EXPECT_TRUE(prompts->alerts.isEmpty());

    // No pixels to encode.
    model->savePNG(QImage(), QStringLiteral("x"));
    // A folder in the way of the file.
    const QString blocked = folder.path() + QStringLiteral("/folder.png");
    QDir().mkpath(blocked);
    prompts->answer = blocked;
    model->savePNG(written, QStringLiteral("x"));
    ASSERT_EQ(prompts->alerts.size(), 2);
    EXPECT_EQ(prompts->alerts[0], (ScriptedPrompts::Alert{"Export failed", "Could not encode PNG."}));
    EXPECT_EQ(prompts->alerts[1].title, "Export failed");
    EXPECT_EQ(prompts->alerts[1].message, "Is a directory");
}

TEST_F(EditorModel, SavingTheReplayReplacesTheFileOnlyWhenTheCopyIsWhole) {
    auto model = makeModel();
    const QString video = folder.path() + QStringLiteral("/encoded.mp4");
    ASSERT_FALSE(safeWrite(video, QByteArray("new video")));
    const QString target = folder.path() + QStringLiteral("/kept.mp4");
    ASSERT_FALSE(safeWrite(target, QByteArray("old video")));
    auto contents = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    prompts->answer = std::nullopt;
    EXPECT_FALSE(model->saveReplay(video, QStringLiteral("Demo")));
    EXPECT_EQ(prompts->requests.last(),
              (WorkflowEditorPrompts::SaveRequest{"MPEG-4 movie (*.mp4)", "mp4", "Demo replay.mp4", "Export Replay"}));

    // The encoded video has gone: the copy fails and the old file is still there, whole.
    prompts->answer = target;
    EXPECT_FALSE(model->saveReplay(folder.path() + QStringLiteral("/missing.mp4"), QStringLiteral("Demo")));
    ASSERT_EQ(prompts->alerts.size(), 1);
    EXPECT_EQ(prompts->alerts[0].title, "Replay export failed");
    EXPECT_EQ(contents(target), "old video");
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 2) << "no temporary file left behind";

    EXPECT_TRUE(model->saveReplay(video, QStringLiteral("Demo")));
    EXPECT_EQ(contents(target), "new video");
    EXPECT_EQ(contents(video), "new video") << "the sheet's temporary file is the sheet's";
}

QByteArray contentsOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// A PNG write cut part-way, at several places, says why in the export alert and keeps the PNG
// that was there byte for byte, with nothing left beside it.
TEST_F(EditorModel, APNGWriteCutPartWayKeepsTheOldFile) {
    WorkflowDocument one;
    one.nodes = {workflowNode(K::start)};
    load(one);
    auto model = makeModel();
    const QString probe = folder.path() + QStringLiteral("/probe.png");
    prompts->answer = probe;
    model->capturePNG();
    model->exportPNGPreview();
    const qint64 size = QFileInfo(probe).size();
    ASSERT_GT(size, 0);
    ASSERT_TRUE(QFile::remove(probe));

    const QString target = folder.path() + QStringLiteral("/out.png");
    ASSERT_FALSE(safeWrite(target, QByteArray("the old picture")));
    const QStringList before = filesIn(folder.path());
    prompts->answer = target;
    for (const qint64 cut : kCutOffsets) {
        if (cut >= size) continue;
        SCOPED_TRACE(cut);
        prompts->alerts.clear();
        model->capturePNG();
        {
            const FileSizeLimit limit(cut);
            model->exportPNGPreview();
        }
        ASSERT_EQ(prompts->alerts.size(), 1);
        EXPECT_EQ(prompts->alerts[0], (ScriptedPrompts::Alert{"Export failed", "File too large"}));
        EXPECT_EQ(contentsOf(target), "the old picture");
        EXPECT_EQ(filesIn(folder.path()), before);
    }
}

// The same for the copy of the replay video.
TEST_F(EditorModel, AReplayCopyCutPartWayKeepsTheOldFile) {
    auto model = makeModel();
    const QString video = folder.path() + QStringLiteral("/encoded.mp4");
    ASSERT_FALSE(safeWrite(video, QByteArray(20000, 'v')));
    const QString target = folder.path() + QStringLiteral("/kept.mp4");
    ASSERT_FALSE(safeWrite(target, QByteArray("old video")));
    const QStringList before = filesIn(folder.path());
    prompts->answer = target;
    for (const qint64 cut : kCutOffsets) {
        SCOPED_TRACE(cut);
        prompts->alerts.clear();
        bool saved = true;
        {
            const FileSizeLimit limit(cut);
            saved = model->saveReplay(video, QStringLiteral("Demo"));
        }
        EXPECT_FALSE(saved);
        ASSERT_EQ(prompts->alerts.size(), 1);
        EXPECT_EQ(prompts->alerts[0], (ScriptedPrompts::Alert{"Replay export failed", "File too large"}));
        EXPECT_EQ(contentsOf(target), "old video");
        EXPECT_EQ(filesIn(folder.path()), before);
    }
}

TEST_F(EditorModel, TheReplaySheetOpensOnlyAfterARunAndTheSimulatorSwitchFlipsTheSimulator) {
    load(loopDocument(2));
    auto model = makeModel();
    model->openReplayExport();
    EXPECT_FALSE(model->showReplayExport());
    tab->executor->run();
    ASSERT_TRUE(waitUntil([&] { return tab->executor->terminated(); }));
    model->openReplayExport();
    EXPECT_TRUE(model->showReplayExport());
    model->closeReplayExport();
    EXPECT_FALSE(model->showReplayExport());

    const bool before = simulator->isEnabled().value();
    model->toggleSimulator();
    EXPECT_EQ(simulator->isEnabled().value(), !before);
    model->toggleSimulator();
    EXPECT_EQ(simulator->isEnabled().value(), before);
}

} // namespace
} // namespace ostrel::test
