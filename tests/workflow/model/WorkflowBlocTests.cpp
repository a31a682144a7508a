#include "workflow/model/WorkflowBloc.h"

#include "storage/DamagedState.h"

#include "workflow/model/WorkflowAssetReference.h"
#include "workflow/model/WorkflowBundle.h"
#include "workflow/model/WorkflowJson.h"

#include "QtPrinting.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "WorkingFolder.h"
#include "WriteFailures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

using namespace ostrel;
using namespace std::chrono_literals;

namespace {

WorkflowNode makeNode(WorkflowStepKind kind, QPointF at = {0, 0}) {
    return WorkflowNode{QUuid::createUuid(), at, WorkflowStepConfig(kind)};
}

WorkflowEdge makeEdge(const WorkflowNode& a, const WorkflowNode& b) {
    return WorkflowEdge{QUuid::createUuid(), a.id, HandlePosition::right, b.id, HandlePosition::left};
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class BlocTest : public ::testing::Test {
protected:
    // A document with `n` Log nodes, x = 0, 100, 200, ...
    WorkflowDocument logs(int n) {
        WorkflowDocument doc;
        for (int i = 0; i < n; ++i) doc.nodes.append(makeNode(WorkflowStepKind::log, {100.0 * i, 0}));
        return doc;
    }
    // Loads `doc` and returns it as the bloc holds it.
    WorkflowDocument loaded(const WorkflowDocument& doc) {
        bloc.load(doc);
        return bloc.document.value();
    }
    // A commit that moves the first node to x.
    void commitMovedTo(double x) {
        WorkflowDocument doc = bloc.document.value();
        doc.nodes[0].position.setX(x);
        bloc.commit(doc);
    }
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }

    std::shared_ptr<rx::VirtualScheduler> scheduler = std::make_shared<rx::VirtualScheduler>();
    std::shared_ptr<WorkflowMemoryPasteboard> pasteboard = std::make_shared<WorkflowMemoryPasteboard>();
    WorkflowBloc bloc{scheduler, pasteboard};
    QTemporaryDir dir;
};

} // namespace

// MARK: history

TEST_F(BlocTest, CommittingAnEqualDocumentRecordsAndPublishesNothing) {
    loaded(logs(2));
    int published = 0;
    auto sub = bloc.document.asObservable().skip(1).subscribe([&](const WorkflowDocument&) { ++published; });
    bloc.commit(bloc.document.value());
    EXPECT_EQ(published, 0);
    EXPECT_TRUE(bloc.past().isEmpty());
    EXPECT_FALSE(bloc.isDirty.value());
    EXPECT_FALSE(bloc.canUndo.value());
    sub.dispose();
}

TEST_F(BlocTest, HistoryKeepsTheLatestHundredSteps) {
    const WorkflowDocument initial = loaded(logs(1));
    for (int i = 1; i <= 101; ++i) commitMovedTo(i);
    EXPECT_EQ(bloc.past().size(), WorkflowBloc::historyLimit);
    while (bloc.canUndo.value()) bloc.undo();
    EXPECT_EQ(bloc.document.value().nodes[0].position.x(), 1.0); // the first commit's result
    EXPECT_NE(bloc.document.value(), initial);
    EXPECT_EQ(bloc.future().size(), 100);
    EXPECT_TRUE(bloc.canRedo.value());
}

TEST_F(BlocTest, UndoAndRedoMoveBetweenStacksAndClearSelection) {
    const WorkflowDocument initial = loaded(logs(2));
    commitMovedTo(50);
    const WorkflowDocument edited = bloc.document.value();
    bloc.selectNode(initial.nodes[0].id);
    bloc.selectEdge(QUuid::createUuid());

    bloc.undo();
    EXPECT_EQ(bloc.document.value(), initial);
    EXPECT_TRUE(bloc.selectedNodeIds.value().isEmpty());
    EXPECT_TRUE(bloc.selectedEdgeIds.value().isEmpty());
    EXPECT_FALSE(bloc.selectedEdgeId.value());
    EXPECT_TRUE(bloc.isDirty.value()); // back at the saved state, still counted as changed
    EXPECT_FALSE(bloc.canUndo.value());
    EXPECT_TRUE(bloc.canRedo.value());

    bloc.redo();
    EXPECT_EQ(bloc.document.value(), edited);
    EXPECT_TRUE(bloc.canUndo.value());
    EXPECT_FALSE(bloc.canRedo.value());

    bloc.undo();
    commitMovedTo(70); // a new edit drops the redo branch
    EXPECT_TRUE(bloc.future().isEmpty());
    EXPECT_FALSE(bloc.canRedo.value());
    bloc.redo(); // nothing to redo: no change
    EXPECT_EQ(bloc.document.value().nodes[0].position.x(), 70.0);
}

TEST_F(BlocTest, ACheckpointRecordsAStepWithoutChangingOrDirtying) {
    const WorkflowDocument initial = loaded(logs(1));
    bloc.pushUndoCheckpoint();
    EXPECT_EQ(bloc.past().size(), 1);
    EXPECT_TRUE(bloc.canUndo.value());
    EXPECT_FALSE(bloc.isDirty.value());
    EXPECT_EQ(bloc.document.value(), initial);
}

// MARK: selection

TEST_F(BlocTest, SelectionOperationsKeepSingleAndSetSelectionsInStep) {
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), e = QUuid::createUuid();
    bloc.selectNodes({a, b});
    EXPECT_FALSE(bloc.selectedNodeId.value());
    bloc.toggleNodeSelection(b);
    EXPECT_EQ(bloc.selectedNodeId.value(), a);
    bloc.toggleNodeSelection(a);
    EXPECT_TRUE(bloc.selectedNodeIds.value().isEmpty());
    EXPECT_FALSE(bloc.selectedNodeId.value());

    bloc.selectNode(a);
    bloc.toggleEdgeSelection(e); // edges toggle without touching nodes
    EXPECT_EQ(bloc.selectedEdgeId.value(), e);
    EXPECT_EQ(bloc.selectedNodeId.value(), a);
    bloc.selectEdge(std::nullopt);
    EXPECT_TRUE(bloc.selectedEdgeIds.value().isEmpty());
    EXPECT_EQ(bloc.selectedNodeIds.value(), QSet<QUuid>{a});
    bloc.selectEdge(e);
    EXPECT_TRUE(bloc.selectedNodeIds.value().isEmpty());
    EXPECT_FALSE(bloc.selectedNodeId.value());
    bloc.toggleNodeSelection(b); // selecting a node drops the edge selection
    EXPECT_TRUE(bloc.selectedEdgeIds.value().isEmpty());
    EXPECT_EQ(bloc.selectedNodeId.value(), b);
}

// MARK: moves and drags

TEST_F(BlocTest, ADragOutsideTheSelectionMovesOnlyThatNode) {
    const WorkflowDocument doc = loaded(logs(3));
    bloc.selectNodes({doc.nodes[0].id, doc.nodes[1].id});
    bloc.beginNodeDrag(doc.nodes[2].id);
    EXPECT_EQ(bloc.selectedNodeIds.value(), QSet<QUuid>{doc.nodes[2].id});
    bloc.dragNodes(doc.nodes[2].id, {250, 40});
    const auto& nodes = bloc.document.value().nodes;
    EXPECT_EQ(nodes[0].position, QPointF(0, 0));
    EXPECT_EQ(nodes[1].position, QPointF(100, 0));
    EXPECT_EQ(nodes[2].position, QPointF(250, 40));
}

TEST_F(BlocTest, ADragOnASelectedNodeMovesTheSelectionByOneDeltaAsOneUndoStep) {
    const WorkflowDocument doc = loaded(logs(3));
    commitMovedTo(5);
    bloc.undo(); // leaves something to redo
    bloc.selectNodes({doc.nodes[0].id, doc.nodes[1].id});
    bloc.beginNodeDrag(doc.nodes[1].id);
    EXPECT_TRUE(bloc.future().isEmpty());
    for (double x = 101; x <= 130; x += 1) bloc.dragNodes(doc.nodes[1].id, {x, 10});
    const auto& nodes = bloc.document.value().nodes;
    EXPECT_EQ(nodes[0].position, QPointF(30, 10));
    EXPECT_EQ(nodes[1].position, QPointF(130, 10));
    EXPECT_EQ(nodes[2].position, QPointF(200, 0));
    EXPECT_TRUE(bloc.isDirty.value());
    EXPECT_EQ(bloc.past().size(), 1);
    bloc.undo();
    EXPECT_EQ(bloc.document.value(), doc);
}

TEST_F(BlocTest, MovesWithoutAnOriginOrAKnownNode) {
    const WorkflowDocument doc = loaded(logs(2));
    bloc.dragNodes(doc.nodes[1].id, {7, 8}); // no drag began: moves just this node
    EXPECT_EQ(bloc.document.value().nodes[1].position, QPointF(7, 8));
    EXPECT_EQ(bloc.document.value().nodes[0].position, QPointF(0, 0));
    EXPECT_TRUE(bloc.past().isEmpty());

    bloc.load(doc);
    int published = 0;
    auto sub = bloc.document.asObservable().skip(1).subscribe([&](const WorkflowDocument&) { ++published; });
    bloc.moveNode(QUuid::createUuid(), {1, 1});
    EXPECT_EQ(published, 0);
    EXPECT_FALSE(bloc.isDirty.value());
    sub.dispose();
}

// MARK: autosave

TEST_F(BlocTest, EditsWithoutAFileAreNeverWritten) {
    loaded(logs(1));
    commitMovedTo(1);
    bloc.moveNode(bloc.document.value().nodes[0].id, {3, 3});
    EXPECT_TRUE(bloc.isDirty.value());
    EXPECT_EQ(scheduler->pendingCount(), 0u);
    EXPECT_FALSE(bloc.isAutosavePending());
}

TEST_F(BlocTest, ABurstOfEditsIsWrittenOnceHalfASecondAfterTheLast) {
    const QString file = path(QStringLiteral("flow.json"));
    writeAll(file, encodeWorkflowDocument(logs(1), WorkflowJsonLayout::pretty).value());
    ASSERT_TRUE(bloc.open(file));
    const QByteArray original = readAll(file);

    commitMovedTo(10);
    scheduler->advanceBy(200ms);
    commitMovedTo(20);
    scheduler->advanceBy(200ms);
    commitMovedTo(30);
    EXPECT_EQ(scheduler->pendingCount(), 1u);
    scheduler->advanceBy(499ms);
    EXPECT_EQ(readAll(file), original);
    EXPECT_TRUE(bloc.isDirty.value());
    scheduler->advanceBy(1ms);
    EXPECT_EQ(decodeWorkflowDocument(readAll(file)).value(), bloc.document.value());
    EXPECT_FALSE(bloc.isDirty.value());
    EXPECT_EQ(scheduler->pendingCount(), 0u);
}

struct AutosaveCase {
    const char* fileName;
    bool asBundle;
};

void PrintTo(const AutosaveCase& c, std::ostream* os) { *os << c.fileName; }

class AutosaveByExtension : public BlocTest, public ::testing::WithParamInterface<AutosaveCase> {};

TEST_P(AutosaveByExtension, WritesABundleOnlyForTheBundleExtension) {
    const QString file = path(QString::fromUtf8(GetParam().fileName));
    const WorkflowDocument doc = logs(1);
    if (GetParam().asBundle) {
        ASSERT_TRUE(writeBundle({doc, WorkflowBundleMetadata::fresh(), {}}, file));
    } else {
        writeAll(file, encodeWorkflowDocument(doc, WorkflowJsonLayout::pretty).value());
    }
    ASSERT_TRUE(bloc.open(file));
    commitMovedTo(42);
    scheduler->advanceBy(WorkflowBloc::autosaveDelay);
    EXPECT_FALSE(bloc.isDirty.value());
    EXPECT_EQ(QFileInfo(file).isDir(), GetParam().asBundle);
    const QByteArray written = GetParam().asBundle ? readAll(file + "/workflow.json") : readAll(file);
    EXPECT_EQ(decodeWorkflowDocument(written).value().nodes[0].position.x(), 42.0);
}

// Deleting a node is autosaved; undoing it brings the node back in the file too, and redoing
// takes it out again: each is an unsaved change until the autosave has written it.
TEST_P(AutosaveByExtension, AnUndoOrARedoIsWrittenLikeAnyEdit) {
    const QString file = path(QString::fromUtf8(GetParam().fileName));
    if (GetParam().asBundle) {
        ASSERT_TRUE(writeBundle({logs(3), WorkflowBundleMetadata::fresh(), {}}, file));
    } else {
        writeAll(file, encodeWorkflowDocument(logs(3), WorkflowJsonLayout::pretty).value());
    }
    const auto nodesOnDisk = [&] {
        const QByteArray written = GetParam().asBundle ? readAll(file + "/workflow.json") : readAll(file);
        return decodeWorkflowDocument(written).value().nodes.size();
    };
    ASSERT_TRUE(bloc.open(file));
    bloc.deleteNodes({bloc.document.value().nodes[1].id});
    scheduler->advanceBy(WorkflowBloc::autosaveDelay);
    ASSERT_EQ(nodesOnDisk(), 2);
    ASSERT_FALSE(bloc.isDirty.value());

    for (const auto& [step, nodes] : {std::pair{&WorkflowBloc::undo, 3}, std::pair{&WorkflowBloc::redo, 2}}) {
        (bloc.*step)();
        EXPECT_EQ(bloc.document.value().nodes.size(), nodes);
        EXPECT_TRUE(bloc.isDirty.value());
        EXPECT_TRUE(bloc.isAutosavePending());
        EXPECT_EQ(nodesOnDisk(), 5 - nodes); // not yet
        scheduler->advanceBy(WorkflowBloc::autosaveDelay);
        EXPECT_EQ(nodesOnDisk(), nodes);
        EXPECT_FALSE(bloc.isDirty.value());
    }
}

INSTANTIATE_TEST_SUITE_P(Files, AutosaveByExtension,
                         ::testing::Values(AutosaveCase{"Flow.OSTREL", true}, AutosaveCase{"flow.ostrel", true},
                                           AutosaveCase{"flow.json", false}, AutosaveCase{"flow", false}));

TEST_F(BlocTest, AFailedAutosaveStaysDirtyAndSaysWhy) {
    const QString folder = path(QStringLiteral("gone"));
    const QString file = folder + "/flow.json";
    writeAll(file, encodeWorkflowDocument(logs(1), WorkflowJsonLayout::pretty).value());
    ASSERT_TRUE(bloc.open(file));
    ASSERT_TRUE(QDir(folder).removeRecursively());
    commitMovedTo(1);
    scheduler->advanceBy(1s);
    EXPECT_TRUE(bloc.isDirty.value());
    EXPECT_FALSE(QFileInfo::exists(file));
    ASSERT_TRUE(bloc.autosaveFailure.value());
    EXPECT_TRUE(bloc.autosaveFailure.value()->endsWith(": No such file or directory"))
        << bloc.autosaveFailure.value()->toStdString();
}

class AutosaveCutPartWay : public BlocTest, public ::testing::WithParamInterface<AutosaveCase> {};

// An autosave cut part-way (a full disk, a quota), wherever the cut falls, leaves the file on disk
// as it was and the document dirty in memory; the reason is published once for the whole run of
// failures, and the next autosave with room again writes the document whole.
TEST_P(AutosaveCutPartWay, KeepsTheFileAndTheDocumentAndSaysWhyOnce) {
    const QString file = path(QString::fromUtf8(GetParam().fileName));
    // Past the last cut, and small enough to sit whole in a writer's buffer until the end.
    int nodes = 1;
    while (encodeWorkflowDocument(logs(nodes), WorkflowJsonLayout::pretty).value().size() <= 10000) ++nodes;
    const WorkflowDocument doc = logs(nodes);
    const QByteArray json = encodeWorkflowDocument(doc, WorkflowJsonLayout::pretty).value();
    ASSERT_LT(json.size(), 16000);
    if (GetParam().asBundle) {
        ASSERT_TRUE(writeBundle({doc, WorkflowBundleMetadata::fresh(), {}}, file));
    } else {
        writeAll(file, json);
    }
    ASSERT_TRUE(bloc.open(file));
    const QString document = GetParam().asBundle ? file + "/workflow.json" : file;
    const QByteArray onDisk = readAll(document);
    const QStringList beside = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QStringList told;
    rx::Disposable following = bloc.autosaveFailure.subscribe([&](const std::optional<QString>& failure) {
        if (failure) told.append(*failure);
    });

    for (const qint64 cut : ostrel::test::kCutOffsets) {
        SCOPED_TRACE(cut);
        commitMovedTo(double(cut + 1));
        {
            const ostrel::test::FileSizeLimit limit(cut);
            scheduler->advanceBy(WorkflowBloc::autosaveDelay);
        }
        EXPECT_TRUE(bloc.isDirty.value());
        EXPECT_EQ(bloc.document.value().nodes[0].position.x(), double(cut + 1));
        EXPECT_EQ(readAll(document), onDisk);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), beside);
    }
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].endsWith(": File too large")) << told[0].toStdString();

    commitMovedTo(999);
    scheduler->advanceBy(WorkflowBloc::autosaveDelay);
    EXPECT_FALSE(bloc.isDirty.value());
    EXPECT_EQ(bloc.autosaveFailure.value(), std::nullopt);
    EXPECT_EQ(decodeWorkflowDocument(readAll(document)).value(), bloc.document.value());
    following.dispose();
}

// The same on a file system that runs out of space, where the new document competes with the old
// one for the room: the file stays, the document stays dirty, the reason is told once, and with
// room again the autosave writes it whole.
TEST_P(AutosaveCutPartWay, OnAFullFileSystemKeepsTheFileAndSaysWhyOnce) {
    ostrel::test::SmallFileSystem disk(256);
    if (!disk.mounted()) GTEST_SKIP() << "this machine lets no test mount a file system";
    const QString file = disk.file(QString::fromUtf8(GetParam().fileName));
    // Past the most room left, and small enough for the old and the new one to fit together once
    // the room is back.
    int nodes = 1;
    while (encodeWorkflowDocument(logs(nodes), WorkflowJsonLayout::pretty).value().size() <= 10000) ++nodes;
    const WorkflowDocument doc = logs(nodes);
    if (GetParam().asBundle) {
        ASSERT_TRUE(writeBundle({doc, WorkflowBundleMetadata::fresh(), {}}, file));
    } else {
        writeAll(file, encodeWorkflowDocument(doc, WorkflowJsonLayout::pretty).value());
    }
    ASSERT_TRUE(bloc.open(file));
    const QString document = GetParam().asBundle ? file + "/workflow.json" : file;
    const QByteArray onDisk = readAll(document);
    const QStringList beside = disk.entries();
    QStringList told;
    rx::Disposable following = bloc.autosaveFailure.subscribe([&](const std::optional<QString>& failure) {
        if (failure) told.append(*failure);
    });

    for (const qint64 room : {qint64(0), qint64(4096), qint64(8192)}) {
        SCOPED_TRACE(room);
        disk.fillLeaving(room);
        commitMovedTo(double(room + 1));
        scheduler->advanceBy(WorkflowBloc::autosaveDelay);
        EXPECT_TRUE(bloc.isDirty.value());
        EXPECT_EQ(readAll(document), onDisk);
        EXPECT_EQ(disk.entries(), beside);
        disk.empty();
    }
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].endsWith(": No space left on device")) << told[0].toStdString();

    commitMovedTo(999);
    scheduler->advanceBy(WorkflowBloc::autosaveDelay);
    EXPECT_FALSE(bloc.isDirty.value());
    EXPECT_EQ(decodeWorkflowDocument(readAll(document)).value(), bloc.document.value());
    following.dispose();
}

INSTANTIATE_TEST_SUITE_P(Files, AutosaveCutPartWay,
                         ::testing::Values(AutosaveCase{"flow.ostrel", true}, AutosaveCase{"flow.json", false}));

TEST_F(BlocTest, APendingAutosaveOfAClosedEditorDoesNothing) {
    const QString file = path(QStringLiteral("flow.json"));
    writeAll(file, encodeWorkflowDocument(logs(1), WorkflowJsonLayout::pretty).value());
    const QByteArray original = readAll(file);
    {
        WorkflowBloc closing(scheduler, pasteboard);
        ASSERT_TRUE(closing.open(file));
        WorkflowDocument doc = closing.document.value();
        doc.nodes[0].position = {9, 9};
        closing.commit(doc);
    }
    scheduler->advanceBy(1s);
    EXPECT_EQ(readAll(file), original);
}

// MARK: graph edits

TEST_F(BlocTest, AddingAndDuplicatingNodes) {
    loaded({});
    bloc.addNode(WorkflowStepKind::readCharacteristic, {10, 20});
    const WorkflowNode read = bloc.document.value().nodes[0];
    EXPECT_EQ(read.config->label, QStringLiteral("Read Char"));
    EXPECT_EQ(bloc.selectedNodeId.value(), read.id);

    const auto copy = bloc.duplicateNode(read.id);
    ASSERT_TRUE(copy);
    const WorkflowNode dup = bloc.document.value().nodes[1];
    EXPECT_EQ(dup.id, *copy);
    EXPECT_EQ(dup.config->label, QStringLiteral("Read Char copy"));
    EXPECT_EQ(dup.position, QPointF(42, 52));
    EXPECT_EQ(bloc.selectedNodeId.value(), *copy);

    bloc.updateConfig(read.id, [](WorkflowStepConfig& c) { c.label.clear(); });
    const auto unlabeled = bloc.duplicateNode(read.id);
    EXPECT_EQ(bloc.document.value().nodes.last().config->label, QString());
    EXPECT_TRUE(unlabeled);

    bloc.addNode(WorkflowStepKind::start, {0, 0});
    const qsizetype before = bloc.past().size();
    EXPECT_FALSE(bloc.duplicateNode(bloc.document.value().nodes.last().id));
    EXPECT_FALSE(bloc.duplicateNode(QUuid::createUuid()));
    EXPECT_EQ(bloc.past().size(), before);
}

TEST_F(BlocTest, UpdatingAConfigThatChangesNothingRecordsNothing) {
    const WorkflowDocument doc = loaded(logs(1));
    bloc.updateConfig(doc.nodes[0].id, [](WorkflowStepConfig& c) { c.logMessage = c.logMessage; });
    bloc.updateConfig(QUuid::createUuid(), [](WorkflowStepConfig& c) { c.logMessage = "x"; });
    EXPECT_TRUE(bloc.past().isEmpty());
    bloc.updateConfig(doc.nodes[0].id, [](WorkflowStepConfig& c) { c.logMessage = "hello"; });
    EXPECT_EQ(bloc.document.value().nodes[0].config->logMessage, QStringLiteral("hello"));
    EXPECT_EQ(bloc.past().size(), 1);
}

TEST_F(BlocTest, DeletingTheSelectionRemovesNodesTheirEdgesAndShrinksGroups) {
    WorkflowDocument doc = logs(4);
    const auto& n = doc.nodes;
    doc.edges = {makeEdge(n[0], n[1]), makeEdge(n[1], n[2]), makeEdge(n[2], n[3])};
    doc.groups = {WorkflowGroup{QUuid::createUuid(), {n[0].id, n[1].id}, "pair"},
                  WorkflowGroup{QUuid::createUuid(), {n[1].id, n[2].id, n[3].id}, "trio"}};
    loaded(doc);

    bloc.deleteSelection(); // nothing selected
    EXPECT_TRUE(bloc.past().isEmpty());

    bloc.selectNode(n[0].id);
    bloc.toggleEdgeSelection(doc.edges[2].id);
    bloc.deleteSelection();
    const WorkflowDocument after = bloc.document.value();
    EXPECT_EQ(after.nodes.size(), 3);
    ASSERT_EQ(after.edges.size(), 1);
    EXPECT_EQ(after.edges[0].id, doc.edges[1].id);
    ASSERT_EQ(after.groups.size(), 1); // the pair lost a member and went; the trio stays
    EXPECT_EQ(after.groups[0].label, QStringLiteral("trio"));
    EXPECT_EQ(after.groups[0].nodeIds.size(), 3);
    EXPECT_TRUE(bloc.selectedNodeIds.value().isEmpty());
    EXPECT_TRUE(bloc.selectedEdgeIds.value().isEmpty());
    EXPECT_EQ(bloc.past().size(), 1);

    bloc.selectNodes({n[1].id, n[3].id});
    bloc.selectEdge(std::nullopt);
    bloc.deleteNodes({n[3].id, QUuid::createUuid()});
    EXPECT_EQ(bloc.selectedNodeIds.value(), QSet<QUuid>{n[1].id});
    EXPECT_EQ(bloc.document.value().groups[0].nodeIds, (QSet<QUuid>{n[1].id, n[2].id}));
    bloc.deleteNodes({QUuid::createUuid()});
    EXPECT_EQ(bloc.past().size(), 2);
}

TEST_F(BlocTest, GroupingUngroupingAndRenaming) {
    const WorkflowDocument doc = loaded(logs(4));
    const auto& n = doc.nodes;
    bloc.selectNode(n[0].id);
    bloc.groupSelection(); // one node: nothing
    EXPECT_TRUE(bloc.document.value().groups.isEmpty());

    bloc.selectNodes({n[0].id, n[1].id});
    bloc.groupSelection();
    bloc.selectNodes({n[1].id, n[2].id});
    bloc.groupSelection(); // overlaps the first group, which it replaces
    auto groups = bloc.document.value().groups;
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0].nodeIds, (QSet<QUuid>{n[1].id, n[2].id}));
    EXPECT_EQ(groups[0].label, QString());
    EXPECT_EQ(bloc.selectedNodeIds.value(), (QSet<QUuid>{n[1].id, n[2].id}));

    bloc.renameGroup(groups[0].id, QStringLiteral("  Sensors \n"));
    EXPECT_EQ(bloc.document.value().groups[0].label, QStringLiteral("Sensors"));
    const qsizetype steps = bloc.past().size();
    bloc.renameGroup(groups[0].id, QStringLiteral("Sensors"));
    bloc.renameGroup(QUuid::createUuid(), QStringLiteral("x"));
    bloc.selectNode(n[3].id);
    bloc.ungroupSelection(); // in no group
    EXPECT_EQ(bloc.past().size(), steps);

    bloc.selectNode(n[2].id);
    bloc.ungroupSelection();
    EXPECT_TRUE(bloc.document.value().groups.isEmpty());
    EXPECT_EQ(bloc.past().size(), steps + 1);
}

struct ConnectCase {
    const char* name;
    WorkflowStepKind from;
    WorkflowStepKind to;
    int existingOutgoing; // edges already leaving `from` (to fresh Log nodes)
    WorkflowConnectOutcome::Kind expected;
    const char* message; // nullptr: no message
};

void PrintTo(const ConnectCase& c, std::ostream* os) { *os << c.name; }

class ConnectRules : public BlocTest, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(ConnectRules, DecideWhetherAndHowAnEdgeIsAdded) {
    const auto& c = GetParam();
    WorkflowDocument doc;
    const WorkflowNode from = makeNode(c.from), to = makeNode(c.to);
    doc.nodes = {from, to};
    for (int i = 0; i < c.existingOutgoing; ++i) {
        doc.nodes.append(makeNode(WorkflowStepKind::log));
        doc.edges.append(makeEdge(from, doc.nodes.last()));
    }
    loaded(doc);
    const auto outcome = bloc.connect(from.id, HandlePosition::right, to.id, HandlePosition::left);
    EXPECT_EQ(outcome.kind, c.expected);
    EXPECT_EQ(outcome.message, c.message ? std::optional<QString>(QString::fromUtf8(c.message)) : std::nullopt);
    const bool added = c.expected != WorkflowConnectOutcome::Kind::rejected;
    EXPECT_EQ(bloc.document.value().edges.size(), doc.edges.size() + (added ? 1 : 0));
    EXPECT_EQ(bloc.past().size(), added ? 1 : 0);
    if (added) {
        // A copy: the document is a copy too, gone at the end of this line.
        const WorkflowEdge edge = bloc.document.value().edges.last();
        EXPECT_EQ(edge.fromNodeId, from.id);
        EXPECT_EQ(edge.toNodeId, to.id);
    }
}

using K = WorkflowStepKind;
using O = WorkflowConnectOutcome::Kind;
INSTANTIATE_TEST_SUITE_P(
    Kinds, ConnectRules,
    ::testing::Values(
        ConnectCase{"plain", K::log, K::delay, 0, O::connected, nullptr},
        ConnectCase{"outOfEnd", K::end, K::log, 0, O::rejected, "End nodes can't have outgoing edges."},
        ConnectCase{"outOfEndless", K::endless, K::log, 0, O::rejected, "Endless nodes can't have outgoing edges."},
        ConnectCase{"intoStart", K::log, K::start, 0, O::rejected, "Start nodes can't have incoming edges."},
        ConnectCase{"endToStart", K::end, K::start, 0, O::rejected, "End nodes can't have outgoing edges."},
        ConnectCase{"ifSecond", K::ifBranch, K::log, 1, O::connected, nullptr},
        ConnectCase{"ifThird", K::ifBranch, K::log, 2, O::connectedWithWarning,
                    "If only follows edges 0\u20131. Extra edges won't fire."},
        ConnectCase{"repeatThird", K::repeat, K::log, 2, O::connectedWithWarning,
                    "Repeat only follows edges 0\u20131. Extra edges won't fire."},
        ConnectCase{"tryFourth", K::tryCatch, K::log, 3, O::connectedWithWarning,
                    "Try / Catch only follows edges 0\u20131. Extra edges won't fire."},
        ConnectCase{"retryThird", K::retry, K::log, 2, O::connectedWithWarning,
                    "Retry only follows edges 0\u20131. Extra edges won't fire."},
        ConnectCase{"foreachThird", K::foreach, K::log, 2, O::connectedWithWarning,
                    "Foreach only follows edges 0\u20131. Extra edges won't fire."},
        ConnectCase{"parallelMany", K::parallel, K::log, 5, O::connected, nullptr},
        ConnectCase{"switchMany", K::switchCase, K::log, 5, O::connected, nullptr},
        ConnectCase{"logMany", K::log, K::log, 5, O::connected, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BlocTest, ConnectingRefusesSelfUnknownAndDuplicateEdgesSilently) {
    WorkflowDocument doc = logs(2);
    loaded(doc);
    const QUuid a = doc.nodes[0].id, b = doc.nodes[1].id;
    EXPECT_EQ(bloc.connect(a, HandlePosition::right, a, HandlePosition::left), WorkflowConnectOutcome::rejected());
    EXPECT_EQ(bloc.connect(a, HandlePosition::right, QUuid::createUuid(), HandlePosition::left),
              WorkflowConnectOutcome::rejected());
    EXPECT_EQ(bloc.connect(QUuid::createUuid(), HandlePosition::right, b, HandlePosition::left),
              WorkflowConnectOutcome::rejected());
    EXPECT_EQ(bloc.connect(a, HandlePosition::right, b, HandlePosition::left), WorkflowConnectOutcome::connected());
    EXPECT_EQ(bloc.connect(a, HandlePosition::right, b, HandlePosition::left), WorkflowConnectOutcome::rejected());
    EXPECT_EQ(bloc.connect(a, HandlePosition::bottom, b, HandlePosition::top), WorkflowConnectOutcome::connected());
    EXPECT_EQ(bloc.connect(b, HandlePosition::right, a, HandlePosition::left), WorkflowConnectOutcome::connected());
    EXPECT_EQ(bloc.document.value().edges.size(), 3);
    EXPECT_EQ(bloc.past().size(), 3);
}

TEST_F(BlocTest, TheFeedingConnectNodeIsFoundUpstream) {
    WorkflowDocument doc;
    const WorkflowNode c1 = makeNode(K::connect), c2 = makeNode(K::connect), mid = makeNode(K::delay),
                       step = makeNode(K::readCharacteristic), far = makeNode(K::connect), lone = makeNode(K::log);
    doc.nodes = {c1, c2, mid, step, far, lone};
    doc.edges = {makeEdge(c1, step), makeEdge(c2, step), makeEdge(far, mid), makeEdge(mid, lone), makeEdge(lone, mid)};
    loaded(doc);
    EXPECT_EQ(bloc.upstreamConnectNode(step.id)->id, c1.id);   // first direct predecessor in edge order
    EXPECT_EQ(bloc.upstreamConnectNode(lone.id)->id, far.id);  // two steps up, through a cycle
    EXPECT_FALSE(bloc.upstreamConnectNode(far.id));            // never itself
    EXPECT_FALSE(bloc.upstreamConnectNode(QUuid::createUuid()));
}

// MARK: clipboard

TEST_F(BlocTest, CopyingTakesTheSelectedNodesAndOnlyTheEdgesBetweenThem) {
    WorkflowDocument doc = logs(3);
    const auto& n = doc.nodes;
    doc.edges = {makeEdge(n[0], n[1]), makeEdge(n[1], n[2])};
    loaded(doc);
    pasteboard->clearAndSetData(QStringLiteral("text/plain"), "previous");

    EXPECT_EQ(bloc.copySelection(), 0);
    EXPECT_EQ(pasteboard->data(QStringLiteral("text/plain")), QByteArray("previous"));

    bloc.selectNodes({n[0].id, n[1].id});
    EXPECT_EQ(bloc.copySelection(), 2);
    const auto fragment = bloc.readFragmentFromPasteboard();
    ASSERT_TRUE(fragment);
    EXPECT_EQ(fragment->nodes, (QList<WorkflowNode>{n[0], n[1]}));
    EXPECT_EQ(fragment->edges, QList<WorkflowEdge>{doc.edges[0]});
    EXPECT_TRUE(fragment->groups.isEmpty());
    EXPECT_FALSE(pasteboard->data(QStringLiteral("text/plain")));
    EXPECT_FALSE(pasteboard->data(WorkflowBloc::fragmentPasteboardType())->contains('\n')); // compact
}

TEST_F(BlocTest, PastingWithNothingReadableChangesNothing) {
    loaded(logs(1));
    EXPECT_EQ(bloc.pasteFromPasteboard(), WorkflowPasteOutcome::nothingToPaste());
    pasteboard->clearAndSetData(WorkflowBloc::fragmentPasteboardType(), "just some text");
    EXPECT_EQ(bloc.pasteFromPasteboard(), WorkflowPasteOutcome::nothingToPaste());
    pasteboard->clearAndSetData(WorkflowBloc::fragmentPasteboardType(), R"({"nodes":[]})");
    EXPECT_EQ(bloc.pasteFromPasteboard(), WorkflowPasteOutcome::nothingToPaste());
    EXPECT_TRUE(bloc.past().isEmpty());
}

TEST_F(BlocTest, AStartNodeIsPastedOnlyIntoADocumentWithoutOne) {
    WorkflowDocument source;
    source.nodes = {makeNode(K::start, {5, 5})};
    loaded(source);
    bloc.selectNode(source.nodes[0].id);
    bloc.copySelection();

    EXPECT_EQ(bloc.pasteFromPasteboard(), WorkflowPasteOutcome::onlyStartNodes());
    EXPECT_EQ(bloc.document.value().nodes.size(), 1);

    loaded(logs(1));
    const auto outcome = bloc.pasteFromPasteboard();
    ASSERT_EQ(outcome.kind, WorkflowPasteOutcome::Kind::pasted);
    EXPECT_EQ(bloc.document.value().nodes.last().config->kind, K::start);
    EXPECT_EQ(bloc.document.value().nodes.last().position, QPointF(37, 37));
}

TEST_F(BlocTest, PastingAddsOffsetCopiesWithNewIdsAndSelectsThem) {
    WorkflowDocument source;
    const WorkflowNode start = makeNode(K::start, {0, 0}), read = makeNode(K::readCharacteristic, {100, 50}),
                       log = makeNode(K::log, {300, 50});
    source.nodes = {start, read, log};
    source.edges = {makeEdge(start, read), makeEdge(read, log)};
    loaded(source);
    bloc.selectNodes({start.id, read.id, log.id});
    ASSERT_EQ(bloc.copySelection(), 3);

    const auto first = bloc.pasteFromPasteboard();
    ASSERT_EQ(first.kind, WorkflowPasteOutcome::Kind::pasted);
    ASSERT_EQ(first.ids.size(), 2);
    const WorkflowDocument doc = bloc.document.value();
    ASSERT_EQ(doc.nodes.size(), 5);
    ASSERT_EQ(doc.edges.size(), 3);
    const WorkflowNode& newRead = doc.nodes[3];
    const WorkflowNode& newLog = doc.nodes[4];
    EXPECT_EQ(newRead.position, QPointF(132, 82));
    EXPECT_EQ(newLog.position, QPointF(332, 82));
    EXPECT_EQ(newRead.config, read.config);
    EXPECT_FALSE(QSet<QUuid>({start.id, read.id, log.id}).contains(newRead.id));
    EXPECT_EQ(first.ids, (QSet<QUuid>{newRead.id, newLog.id}));
    EXPECT_EQ(bloc.selectedNodeIds.value(), first.ids);
    const WorkflowEdge& pastedEdge = doc.edges[2];
    EXPECT_EQ(pastedEdge.fromNodeId, newRead.id);
    EXPECT_EQ(pastedEdge.toNodeId, newLog.id);
    EXPECT_NE(pastedEdge.id, source.edges[1].id);
    EXPECT_EQ(bloc.past().size(), 1);

    // The fragment stays: each further paste lands a further 32, 32 on, never on an earlier copy.
    const auto second = bloc.pasteFromPasteboard();
    ASSERT_EQ(second.kind, WorkflowPasteOutcome::Kind::pasted);
    EXPECT_EQ(bloc.document.value().nodes[5].position, QPointF(164, 114));
    EXPECT_EQ(bloc.document.value().nodes[6].position, QPointF(364, 114));
    EXPECT_FALSE(second.ids.intersects(first.ids));
    bloc.pasteFromPasteboard();
    EXPECT_EQ(bloc.document.value().nodes[7].position, QPointF(196, 146));
}

TEST_F(BlocTest, APasteSkipsEveryOffsetWhereACopyWouldHideUnderANode) {
    const WorkflowNode log = makeNode(K::log, {0, 0});
    WorkflowDocument doc;
    doc.nodes = {log, makeNode(K::log, {32, 32})};
    loaded(doc);
    bloc.selectNode(log.id);
    bloc.copySelection();
    const auto pastedAt = [&] {
        bloc.pasteFromPasteboard();
        return bloc.document.value().nodes.last().position;
    };
    EXPECT_EQ(pastedAt(), QPointF(64, 64)); // (32, 32) is taken by another node
    bloc.undo();
    EXPECT_EQ(pastedAt(), QPointF(64, 64)); // an undone paste leaves its place free
    EXPECT_EQ(pastedAt(), QPointF(96, 96));
    // Copies sit exactly on no other node.
    QSet<std::pair<double, double>> seen;
    for (const auto& n : bloc.document.value().nodes) seen.insert({n.position.x(), n.position.y()});
    EXPECT_EQ(seen.size(), bloc.document.value().nodes.size());
}

// MARK: files

TEST_F(BlocTest, AFailedOpenLeavesTheBlocAsItWas) {
    const QString good = path(QStringLiteral("good.json"));
    writeAll(good, encodeWorkflowDocument(logs(2), WorkflowJsonLayout::pretty).value());
    ASSERT_TRUE(bloc.open(good));
    commitMovedTo(3);
    bloc.selectNode(bloc.document.value().nodes[1].id);
    const WorkflowDocument before = bloc.document.value();

    writeAll(path(QStringLiteral("bad.json")), "[1, 2]");
    writeAll(path(QStringLiteral("broken.json")), "{ not json");
    QDir().mkpath(path(QStringLiteral("Empty.ostrel")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("pipe.json"))).constData(), 0600), 0);
    for (const char* name : {"missing.json", "bad.json", "broken.json", "Empty.ostrel", "pipe.json"}) {
        auto result = bloc.open(path(QString::fromUtf8(name)));
        EXPECT_FALSE(result) << name;
        if (!result) {
            EXPECT_FALSE(result.error().message.isEmpty()) << name;
        }
    }
    EXPECT_EQ(bloc.document.value(), before);
    EXPECT_EQ(bloc.past().size(), 1);
    EXPECT_EQ(bloc.currentFileURL.value(), good);
    EXPECT_TRUE(bloc.isDirty.value());
    EXPECT_EQ(bloc.selectedNodeIds.value().size(), 1);
    EXPECT_TRUE(bloc.isAutosavePending());
}

TEST_F(BlocTest, OpeningReadsBundlesInAnyCapitalsAndResetsTheEditingState) {
    const QString bundle = path(QStringLiteral("Porch.OsTrEl"));
    const WorkflowDocument doc = logs(3);
    ASSERT_TRUE(writeBundle({doc, WorkflowBundleMetadata::fresh(), {}}, bundle));
    loaded(logs(1));
    commitMovedTo(1);
    bloc.markOpenedFromTemplate();
    bloc.selectNode(QUuid::createUuid());

    ASSERT_TRUE(bloc.open(bundle));
    EXPECT_EQ(bloc.document.value(), doc);
    EXPECT_EQ(bloc.currentFileURL.value(), bundle);
    EXPECT_FALSE(bloc.canUndo.value());
    EXPECT_FALSE(bloc.canRedo.value());
    EXPECT_FALSE(bloc.isDirty.value());
    EXPECT_FALSE(bloc.openedFromTemplate.value());
    EXPECT_TRUE(bloc.selectedNodeIds.value().isEmpty());
}

// A document that still reads but whose parts are damaged (a node with a one-number position, an
// edge with a bad id) opens with those parts left out. The user is told what is missing, and the
// file as found is kept beside it before the first autosave writes the document without them; an
// edit and its autosave leave that copy as it was.
TEST_P(AutosaveByExtension, ADamagedDocumentIsToldAndKeptBeforeItIsWrittenOver) {
    (void)takeDamagedStateNotices();
    const QString file = path(QString::fromUtf8(GetParam().fileName));
    const bool bundle = GetParam().asBundle;
    WorkflowDocument doc = logs(9);
    for (int i = 0; i + 1 < 9; ++i) doc.edges.append(makeEdge(doc.nodes[i], doc.nodes[i + 1]));
    // Node 3's position loses a number, edge 0 its id: edges 0, 2 and 3 go with them.
    auto json = nlohmann::json::parse(encodeWorkflowDocument(doc, WorkflowJsonLayout::pretty).value().toStdString());
    json["nodes"][3]["position"] = {1};
    json["edges"][0]["id"] = "not-an-id";
    const QByteArray text = QByteArray::fromStdString(json.dump(2));
    const QString document = bundle ? file + "/workflow.json" : file;
    if (bundle) { ASSERT_TRUE(writeBundle({logs(1), WorkflowBundleMetadata::fresh(), {}}, file)); }
    writeAll(document, text);

    ASSERT_TRUE(bloc.open(file));
    EXPECT_EQ(bloc.document.value().nodes.size(), 8);
    EXPECT_EQ(bloc.document.value().edges.size(), 5);
    const QStringList told = takeDamagedStateNotices();
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(QStringLiteral("1 node and 3 connections could not be read"))) << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(document + ".damaged")) << told[0].toStdString();
    EXPECT_EQ(readAll(document + ".damaged"), text);

    commitMovedTo(42);
    scheduler->advanceBy(WorkflowBloc::autosaveDelay);
    EXPECT_FALSE(bloc.isDirty.value());
    EXPECT_EQ(decodeWorkflowDocument(readAll(document)).value().nodes.size(), 8);
    EXPECT_EQ(readAll(document + ".damaged"), text);

    // What was written reads whole: nothing more is told or kept.
    ASSERT_TRUE(bloc.open(file));
    EXPECT_EQ(takeDamagedStateNotices(), QStringList{});
    EXPECT_FALSE(QFileInfo::exists(document + ".damaged-2"));
}

class SavingTest : public BlocTest {
protected:
    void SetUp() override {
        m_home = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(path(QStringLiteral("home"))));
        QDir().mkpath(path(QStringLiteral("home")));
    }
    void TearDown() override { qputenv("HOME", m_home); }

    WorkflowNode writer(WorkflowWriteSource source, const QString& filePath) {
        WorkflowNode node = makeNode(K::writeCharacteristic);
        node.config.edit().writeSource = source;
        node.config.edit().writeFilePath = filePath;
        return node;
    }

private:
    QByteArray m_home;
};

TEST_F(SavingTest, SavingTurnsWriteCharFilesIntoBundleAssets) {
    writeAll(path(QStringLiteral("home/fw/update.hex")), "firmware bytes");
    writeAll(path(QStringLiteral("plain")), "no extension");
    QDir().mkpath(path(QStringLiteral("folder")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("fifo"))).constData(), 0600), 0);

    WorkflowDocument doc;
    doc.nodes = {
        writer(WorkflowWriteSource::file, QStringLiteral("  ~/fw/update.hex \n")),          // 0: asset
        writer(WorkflowWriteSource::file, path(QStringLiteral("plain"))),                  // 1: asset, .bin
        writer(WorkflowWriteSource::file, path(QStringLiteral("plain"))),                  // 2: its own asset
        writer(WorkflowWriteSource::file, path(QStringLiteral("nothing-here.bin"))),       // 3: as typed
        writer(WorkflowWriteSource::file, QStringLiteral("ostrel-asset:KEEP.bin")),         // 4: as typed
        writer(WorkflowWriteSource::file, QString()),                                      // 5: as typed
        writer(WorkflowWriteSource::file, path(QStringLiteral("folder"))),                 // 6: not a file
        writer(WorkflowWriteSource::file, path(QStringLiteral("fifo"))),                   // 7: not a file
        writer(WorkflowWriteSource::text, path(QStringLiteral("plain"))),                  // 8: other source
        writer(WorkflowWriteSource::base64, path(QStringLiteral("plain"))),                // 9: other source
    };
    WorkflowNode other = makeNode(K::saveToFile);
    other.config.edit().writeSource = WorkflowWriteSource::file;
    other.config.edit().writeFilePath = path(QStringLiteral("plain"));
    doc.nodes.append(other); // 10: other kind
    loaded(doc);

    const QString bundle = path(QStringLiteral("Saved.ostrel"));
    ASSERT_TRUE(bloc.save(bundle));
    const auto& saved = bloc.document.value().nodes;
    auto assetOf = [&](int i) { return WorkflowAssetReference::assetName(saved[i].config->writeFilePath); };
    ASSERT_TRUE(assetOf(0));
    EXPECT_TRUE(assetOf(0)->endsWith(QStringLiteral(".hex")));
    EXPECT_EQ(readAll(bundle + "/assets/" + *assetOf(0)), QByteArray("firmware bytes"));
    ASSERT_TRUE(assetOf(1) && assetOf(2));
    EXPECT_TRUE(assetOf(1)->endsWith(QStringLiteral(".bin")));
    EXPECT_NE(*assetOf(1), *assetOf(2));
    EXPECT_EQ(readAll(bundle + "/assets/" + *assetOf(2)), QByteArray("no extension"));
    for (int i = 3; i <= 10; ++i) EXPECT_EQ(saved[i].config, doc.nodes[i].config) << i;
    EXPECT_EQ(QDir(bundle + "/assets").entryList(QDir::Files).size(), 3);
    EXPECT_EQ(decodeWorkflowDocument(readAll(bundle + "/workflow.json")).value(), bloc.document.value());

    // Saved state, not an edit: history kept, nothing pending, undo brings typed paths back.
    EXPECT_TRUE(bloc.past().isEmpty());
    EXPECT_FALSE(bloc.isDirty.value());
    EXPECT_EQ(bloc.currentFileURL.value(), bundle);
}

TEST_F(SavingTest, ATypedRelativePathIsAFileOfTheWorkingFolderEvenWithALeadingColon) {
    ostrel::test::WorkingFolder working;
    writeAll(working.file(QStringLiteral(":payload.bin")), "payload");
    WorkflowDocument doc;
    doc.nodes = {writer(WorkflowWriteSource::file, QStringLiteral(":payload.bin"))};
    loaded(doc);

    const QString bundle = path(QStringLiteral("Saved.ostrel"));
    const auto saved = bloc.save(bundle);
    ASSERT_TRUE(saved) << saved.error().message.toStdString();
    const auto asset = WorkflowAssetReference::assetName(bloc.document.value().nodes[0].config->writeFilePath);
    ASSERT_TRUE(asset);
    EXPECT_TRUE(asset->endsWith(QStringLiteral(".bin")));
    EXPECT_EQ(readAll(bundle + "/assets/" + *asset), QByteArray("payload"));
}

TEST_F(SavingTest, SavingKeepsTheHistoryAndUndoBringsTypedPathsBack) {
    writeAll(path(QStringLiteral("payload.bin")), "p");
    loaded({});
    bloc.addNode(K::writeCharacteristic, {0, 0});
    const QUuid id = bloc.document.value().nodes[0].id;
    bloc.updateConfig(id, [&](WorkflowStepConfig& c) {
        c.writeSource = WorkflowWriteSource::file;
        c.writeFilePath = path(QStringLiteral("payload.bin"));
    });
    commitMovedTo(10);
    bloc.selectNode(id);
    bloc.markOpenedFromTemplate();
    ASSERT_TRUE(bloc.save(path(QStringLiteral("A.ostrel"))));
    EXPECT_EQ(bloc.past().size(), 3);
    EXPECT_EQ(bloc.selectedNodeId.value(), id);
    EXPECT_FALSE(bloc.openedFromTemplate.value());
    EXPECT_TRUE(WorkflowAssetReference::isReference(bloc.document.value().nodes[0].config->writeFilePath));
    bloc.undo();
    EXPECT_EQ(bloc.document.value().nodes[0].config->writeFilePath, path(QStringLiteral("payload.bin")));
    bloc.redo(); // the saved document, with its asset reference, comes back
    EXPECT_TRUE(WorkflowAssetReference::isReference(bloc.document.value().nodes[0].config->writeFilePath));
}

TEST_F(SavingTest, SavingOverABundleKeepsItsIdentityAndANewPlaceGetsFreshMetadata) {
    const QString bundle = path(QStringLiteral("Existing.ostrel"));
    WorkflowBundleMetadata old;
    old.fileVersion = 1;
    old.appVersion = QStringLiteral("0.9");
    old.displayName = QStringLiteral("Garage Door");
    old.author = QStringLiteral("Grace Hopper");
    old.createdAt = QDateTime::fromMSecsSinceEpoch(1'600'000'000'000, Qt::UTC);
    old.modifiedAt = old.createdAt;
    ASSERT_TRUE(writeBundle({logs(1), old, {}}, bundle));

    loaded(logs(2));
    ASSERT_TRUE(bloc.save(bundle));
    const auto kept = readBundle(bundle).value().metadata;
    EXPECT_EQ(kept.displayName, old.displayName);
    EXPECT_EQ(kept.author, old.author);
    EXPECT_EQ(kept.createdAt, old.createdAt);
    EXPECT_GT(kept.modifiedAt, old.modifiedAt);

    ASSERT_TRUE(bloc.save(path(QStringLiteral("Brand New.ostrel"))));
    const auto fresh = readBundle(path(QStringLiteral("Brand New.ostrel"))).value().metadata;
    EXPECT_EQ(fresh.displayName, QStringLiteral("Brand New"));
    EXPECT_EQ(fresh.author, userFullName());
    EXPECT_EQ(fresh.fileVersion, 1);
}

TEST_F(SavingTest, AFailedSaveChangesNothing) {
    writeAll(path(QStringLiteral("payload.bin")), "p");
    writeAll(path(QStringLiteral("blocker")), "a file where a folder should be");
    WorkflowDocument doc;
    doc.nodes = {writer(WorkflowWriteSource::file, path(QStringLiteral("payload.bin")))};
    loaded(doc);
    commitMovedTo(1);
    const WorkflowDocument before = bloc.document.value();
    auto result = bloc.save(path(QStringLiteral("blocker/W.ostrel")));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().domain, workflowFileErrorDomain());
    EXPECT_EQ(bloc.document.value(), before);
    EXPECT_TRUE(bloc.isDirty.value());
    EXPECT_FALSE(bloc.currentFileURL.value());
}

TEST_F(BlocTest, ALoadedDocumentIsNotWrittenUntilSaved) {
    loaded(logs(1));
    bloc.markOpenedFromTemplate();
    commitMovedTo(4);
    scheduler->advanceBy(1s);
    EXPECT_TRUE(bloc.isDirty.value());
    EXPECT_TRUE(bloc.openedFromTemplate.value());
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

// MARK: settings shared between copies

// Copies of a document share each node's settings until one of them writes them: a drag's undo
// step and its moved document, the document a view keeps, the document a caller loaded. Each way
// the editing state writes a node's settings must change them only in the document it writes.
struct SettingsWrite {
    const char* name;
    std::function<void(WorkflowBloc&, const QUuid& node, const QString& bundle)> write;
};
void PrintTo(const SettingsWrite& c, std::ostream* os) { *os << c.name; }

class SettingsWrites : public SavingTest, public ::testing::WithParamInterface<SettingsWrite> {};

TEST_P(SettingsWrites, ChangeOnlyTheDocumentWritten) {
    writeAll(path(QStringLiteral("payload.bin")), "p");
    WorkflowDocument doc;
    doc.nodes = {writer(WorkflowWriteSource::file, path(QStringLiteral("payload.bin"))), makeNode(K::log, {200, 0})};
    loaded(doc);
    const QUuid id = doc.nodes[0].id;
    const WorkflowStepConfig before = *doc.nodes[0].config; // a record of its own
    bloc.beginNodeDrag(id);
    bloc.dragNodes(id, {40, 30});
    bloc.endNodeDrag();
    const WorkflowDocument held = bloc.document.value();

    GetParam().write(bloc, id, path(QStringLiteral("W.ostrel")));

    ASSERT_NE(*bloc.document.value().nodes[0].config, before) << "the write reaches the document written";
    EXPECT_EQ(*held.nodes[0].config, before) << "a view's copy";
    EXPECT_EQ(*doc.nodes[0].config, before) << "the caller's loaded document";
    for (const WorkflowDocument& kept : bloc.past() + bloc.future()) EXPECT_EQ(*kept.nodes[0].config, before) << "history";
    EXPECT_EQ(*bloc.document.value().nodes[1].config, *doc.nodes[1].config) << "the node not written";
}

const auto typeLabel = [](WorkflowBloc& bloc, const QUuid& id, const QString&) {
    bloc.updateConfig(id, [](WorkflowStepConfig& c) { c.label = QStringLiteral("Firmware"); });
};

INSTANTIATE_TEST_SUITE_P(
    EveryWritePath, SettingsWrites,
    ::testing::Values(
        SettingsWrite{"aTextTypedInTheInspector", typeLabel},
        SettingsWrite{"anEditedCopyCommittedAsTheInspectorsOtherEditorsAndTheCardsControlsDo",
                      [](WorkflowBloc& bloc, const QUuid&, const QString&) {
                          WorkflowDocument next = bloc.document.value();
                          next.nodes[0].config.edit().writeWithResponse = false;
                          bloc.commit(next);
                      }},
        SettingsWrite{"aSaveTurningTheTypedFileIntoAnAsset",
                      [](WorkflowBloc& bloc, const QUuid&, const QString& bundle) { ASSERT_TRUE(bloc.save(bundle)); }},
        SettingsWrite{"anEditAfterAnUndo",
                      [](WorkflowBloc& bloc, const QUuid& id, const QString& bundle) {
                          bloc.undo();
                          typeLabel(bloc, id, bundle);
                      }},
        SettingsWrite{"anEditAfterAnUndoAndARedo",
                      [](WorkflowBloc& bloc, const QUuid& id, const QString& bundle) {
                          bloc.undo();
                          bloc.redo();
                          typeLabel(bloc, id, bundle);
                      }}),
    [](const auto& info) { return std::string(info.param.name); });
