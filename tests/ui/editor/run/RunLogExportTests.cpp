#include "RunTestSupport.h"
#include "WriteFailures.h"

#include "ui/editor/WorkflowViewModel.h"
#include "ui/editor/run/RunLogExport.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <ctime>

namespace ostrel {
namespace {

using test::RunLogScript;
using Outcome = WorkflowRunStep::Outcome;
using K = WorkflowStepKind;
using nlohmann::json;

class AnsweringPrompts final : public WorkflowEditorPrompts {
public:
    std::optional<QString> chooseSaveFile(const SaveRequest& request) override {
        requests.append(request);
        if (onAsk) onAsk();
        return answer;
    }
    void showErrorAlert(const QString& title, const QString& message) override { alerts.append({title, message}); }

    std::optional<QString> answer;
    std::function<void()> onAsk;
    QList<SaveRequest> requests;
    QList<std::pair<QString, QString>> alerts;
};

json parse(const QByteArray& bytes) { return json::parse(bytes.toStdString()); }

// The member names of the object that starts at `from` in pretty-printed text, in written order.
std::vector<std::string> keysOf(const json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

TEST(RunLogExport, StepsWithTheirKeysSortedAndOptionalsLeftOut) {
    RunLogScript run;
    const QUuid nodeId = QUuid::createUuid();
    const QUuid read = run.open(K::readCharacteristic, "Read Battery", 0, 2, QString("2A19"), nodeId);
    run.close(read, 0.25, Outcome::success(), QString("0x 64"));
    const QUuid failed = run.open(K::httpRequest, "Post", 1);
    run.close(failed, 2.5, Outcome::error("HTTP 404"));
    const QUuid pending = run.open(K::delay, "Wait", 3);
    run.step(K::log, QString::fromUtf8("say \"hi\"\n\tto \\ ünïcode \x01"), 4, 4.0004, Outcome::success(),
             QString::fromUtf8("→ done"));
    const QByteArray bytes = runLogJson(run.log(), WorkflowExecutionState::running(nodeId), 1, test::at(5));
    // Exactly nlohmann's sorted, pretty form of the same document.
    EXPECT_EQ(bytes.toStdString(), parse(bytes).dump(2));

    // Objects written in sorted key order, never a null.
    const QString text = QString::fromUtf8(bytes);
    EXPECT_FALSE(text.contains("null"));
    EXPECT_LT(text.indexOf("\"errorCount\""), text.indexOf("\"finalState\""));
    EXPECT_LT(text.indexOf("\"generatedAt\""), text.indexOf("\"steps\""));
    EXPECT_TRUE(text.contains("\n  \"errorCount\": 1,\n")); // one member per line, indented

    const json root = parse(bytes);
    EXPECT_EQ(keysOf(root), (std::vector<std::string>{"errorCount", "finalState", "generatedAt", "steps"}));
    EXPECT_EQ(root["finalState"], "running");
    EXPECT_EQ(root["generatedAt"], "2025-03-01T09:30:05Z");
    ASSERT_EQ(root["steps"].size(), 4u);
    EXPECT_EQ(root["steps"][3]["label"], "say \"hi\"\n\tto \\ \u00fcn\u00efcode \x01");
    EXPECT_DOUBLE_EQ(root["steps"][3]["durationMs"].get<double>(), 0.0); // the clock counts whole milliseconds

    const json& first = root["steps"][0];
    EXPECT_EQ(keysOf(first), (std::vector<std::string>{"durationMs", "finishedAt", "iteration", "kind", "label",
                                                        "nodeId", "outcome", "resultText", "startedAt", "stepId",
                                                        "subtitle"}));
    EXPECT_EQ(first["stepId"], read.toString(QUuid::WithoutBraces).toUpper().toStdString());
    EXPECT_EQ(first["nodeId"], nodeId.toString(QUuid::WithoutBraces).toUpper().toStdString());
    EXPECT_EQ(first["kind"], "readCharacteristic");
    EXPECT_EQ(first["startedAt"], "2025-03-01T09:30:00Z");
    EXPECT_EQ(first["finishedAt"], "2025-03-01T09:30:00Z"); // whole seconds only
    EXPECT_DOUBLE_EQ(first["durationMs"].get<double>(), 250.0);
    EXPECT_EQ(first["iteration"], 2);
    EXPECT_EQ(first["resultText"], "0x 64");
    EXPECT_EQ(first["subtitle"], "2A19");
    EXPECT_EQ(first["outcome"], "success");

    const json& second = root["steps"][1];
    EXPECT_EQ(second["outcome"], "error");
    EXPECT_EQ(second["errorMessage"], "HTTP 404");
    EXPECT_FALSE(second.contains("resultText"));
    EXPECT_FALSE(second.contains("subtitle"));
    EXPECT_EQ(second["iteration"], 0); // always written

    const json& open = root["steps"][2];
    EXPECT_EQ(open["stepId"], pending.toString(QUuid::WithoutBraces).toUpper().toStdString());
    EXPECT_EQ(open["outcome"], "pending");
    for (const char* absent : {"finishedAt", "durationMs", "errorMessage", "resultText", "subtitle"})
        EXPECT_FALSE(open.contains(absent)) << absent;
}

TEST(RunLogExport, StoppedRunAndFinalStates) {
    RunLogScript run;
    const QUuid node = QUuid::createUuid();
    run.open(K::counter, "n", 0, 1, std::nullopt, node);
    run.open(K::counter, "n", 0, 2, std::nullopt, node); // one node, two entries
    run.writer.cutOffPending(test::at(1.5), "cancelled"); // what stopping a run leaves
    const json root = parse(runLogJson(run.log(), WorkflowExecutionState::cancelled(), 0, test::at(2)));
    EXPECT_EQ(root["finalState"], "cancelled");
    ASSERT_EQ(root["steps"].size(), 2u);
    EXPECT_NE(root["steps"][0]["stepId"], root["steps"][1]["stepId"]);
    for (const json& step : root["steps"]) {
        EXPECT_EQ(step["outcome"], "error");
        EXPECT_EQ(step["errorMessage"], "cancelled");
        EXPECT_EQ(step["finishedAt"], "2025-03-01T09:30:01Z");
        EXPECT_DOUBLE_EQ(step["durationMs"].get<double>(), 1500.0);
    }
    EXPECT_EQ(root["steps"][1]["iteration"], 2);

    const QList<std::pair<WorkflowExecutionState, const char*>> states{
        {WorkflowExecutionState::idle(), "idle"},
        {WorkflowExecutionState::finished(), "finished"},
        {WorkflowExecutionState::failed(QUuid::createUuid(), "why"), "failed"},
        {WorkflowExecutionState::running(QUuid::createUuid()), "running"},
    };
    for (const auto& [state, name] : states) {
        const QByteArray bytes = runLogJson(WorkflowRunLog(), state, 0, test::at(0));
        EXPECT_EQ(bytes.toStdString(), parse(bytes).dump(2));
        const json r = parse(bytes);
        EXPECT_EQ(r["finalState"], name);
        EXPECT_EQ(r.size(), 4u); // neither the node nor the message is written
        EXPECT_TRUE(r["steps"].is_array());
    }
}

// The name's time stamp is Gregorian with ASCII digits and 24 hours in local time, whatever
// locale and calendar the user has.
TEST(RunLogExport, FileNameUnderOtherLocales) {
    const QByteArray tzBefore = qgetenv("TZ");
    qputenv("TZ", "XST-5:30"); // local time 5 h 30 min ahead of UTC
    tzset();
    const QLocale localeBefore;
    for (const QLocale& locale : {QLocale(QLocale::Arabic, QLocale::Egypt), QLocale(QLocale::Persian, QLocale::Iran),
                                  QLocale(QLocale::Thai, QLocale::Thailand), QLocale(QLocale::English)}) {
        QLocale::setDefault(locale);
        EXPECT_EQ(runLogFileName(test::at(5)), "workflow-run-2025-03-01-150005.json") << locale.name().toStdString();
        EXPECT_EQ(logFileTimestamp(test::at(10 * 3600 + 45 * 60)), "2025-03-02-014500"); // past midnight
    }
    QLocale::setDefault(localeBefore);
    if (tzBefore.isNull()) qunsetenv("TZ");
    else qputenv("TZ", tzBefore);
    tzset();
}

class RunLogExportAction : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        run.step(K::start, "Start", 0, 0.001);
        source.steps = [this] { return run.log(); };
        source.state = [this] { return state; };
        source.errorCount = [this] { return errors; };
        source.now = [this] { return test::at(clockSeconds); };
    }
    QString path(const QString& name) const { return folder.filePath(name); }

    // An old log at `target` to export over, and a run long enough to pass the limits set.
    void exportOverAnOldLog(const QString& target) {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old log");
        for (int i = 0; i < 200; ++i) run.step(K::counter, "a long enough label to pass the limit", i, i + 0.5);
        prompts.answer = target;
    }
    // One "Couldn't save log" alert with the system's reason, and the old log whole.
    void expectRefusedKeeping(const QString& target, const char* reason) {
        ASSERT_EQ(prompts.alerts.size(), 1);
        EXPECT_EQ(prompts.alerts[0].first, "Couldn't save log");
        EXPECT_EQ(prompts.alerts[0].second, reason);
        QFile kept(target);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), "old log");
    }

    QTemporaryDir folder;
    RunLogScript run;
    WorkflowExecutionState state = WorkflowExecutionState::finished();
    qint64 errors = 0;
    double clockSeconds = 5;
    RunLogExportSource source;
    AnsweringPrompts prompts;
};

TEST_F(RunLogExportAction, AsksForAJsonFileThenWritesWhatTheRunHoldsAfterwards) {
    prompts.answer = path("run.json");
    // The dialog is modal, but the run goes on: the file holds the log as it is once it closes.
    prompts.onAsk = [this] {
        run.step(K::counter, "n", 1, 2);
        errors = 2;
        clockSeconds = 65;
    };
    exportRunLog(prompts, source);
    ASSERT_EQ(prompts.requests.size(), 1);
    const WorkflowEditorPrompts::SaveRequest& request = prompts.requests[0];
    EXPECT_EQ(request.nameFilter, "JSON (*.json)");
    EXPECT_EQ(request.defaultSuffix, "json");
    EXPECT_EQ(request.fileName, runLogFileName(test::at(5))); // named before the dialog opened
    EXPECT_EQ(request.acceptLabel, QString::fromUtf8("Download log…"));
    EXPECT_TRUE(prompts.alerts.isEmpty());

    QFile file(path("run.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const json root = parse(file.readAll());
    EXPECT_EQ(root["steps"].size(), 2u);
    EXPECT_EQ(root["errorCount"], 2);
    EXPECT_EQ(root["generatedAt"], "2025-03-01T09:31:05Z");
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList({"run.json"})); // no temporary left
}

TEST_F(RunLogExportAction, CancellingWritesAndShowsNothing) {
    prompts.answer = std::nullopt;
    exportRunLog(prompts, source);
    EXPECT_EQ(prompts.requests.size(), 1);
    EXPECT_TRUE(prompts.alerts.isEmpty());
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(RunLogExportAction, AFolderThatIsNotThereIsReportedWithItsReason) {
    prompts.answer = path("missing/run.json");
    exportRunLog(prompts, source);
    ASSERT_EQ(prompts.alerts.size(), 1);
    EXPECT_EQ(prompts.alerts[0].first, "Couldn't save log");
    EXPECT_FALSE(prompts.alerts[0].second.isEmpty());
}

// A write that fails part-way (here the file-size limit, which holds for every user), wherever it
// is cut, keeps the file that was there whole, and leaves no temporary file beside it.
TEST_F(RunLogExportAction, AFailedWriteKeepsTheOldFile) {
    const QString target = path("run.json");
    exportOverAnOldLog(target);
    for (const qint64 cut : test::kCutOffsets) {
        SCOPED_TRACE(cut);
        prompts.alerts.clear();
        {
            const test::FileSizeLimit limit(cut);
            exportRunLog(prompts, source);
        }
        expectRefusedKeeping(target, "File too large");
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"run.json"}));
    }
}

// The same on a file system that runs out of space while the log streams out: the old file stays
// whole, nothing is left beside it, and with room again the log is written whole.
TEST_F(RunLogExportAction, AFullFileSystemKeepsTheOldFile) {
    for (const qint64 room : {qint64(0), qint64(4096), qint64(8192)}) {
        SCOPED_TRACE(room);
        test::SmallFileSystem disk(256);
        if (!disk.mounted()) GTEST_SKIP() << "this machine lets no test mount a file system";
        const QString target = disk.file(QStringLiteral("run.json"));
        exportOverAnOldLog(target);
        prompts.alerts.clear();
        disk.fillLeaving(room);
        exportRunLog(prompts, source);
        expectRefusedKeeping(target, "No space left on device");
        EXPECT_EQ(disk.entries(), QStringList{QStringLiteral("run.json")});
        disk.empty();
        prompts.alerts.clear();
        exportRunLog(prompts, source);
        EXPECT_TRUE(prompts.alerts.isEmpty());
        EXPECT_GT(QFileInfo(target).size(), 8192);
    }
}

} // namespace
} // namespace ostrel
