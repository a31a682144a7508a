// Write Char: every payload source, the asset folder rule, progress and the summary text.

#include "ExecutorHarness.h"

#include "workflow/executor/WorkflowOutputPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace ostrel;
using namespace ostrel::test;

namespace {


// Shares the scripted pieces of the write tests: a temporary folder for bundles, the saved
// location the executor asks for, and the id of the write node, which the progress test needs to
// look up its live result.
class WriteStep : public ExecutorHarness {
protected:
    void SetUp() override {
        simulator->setEnabled(true);
        // Wall time is a fixed base plus the scheduler's milliseconds, so measured durations
        // follow scheduler time: a count of 81 adds 0.081 s. The exact rates and durations
        // expected below depend on this.
        executor->setWallClock([this] { return 1.7e9 + static_cast<double>(scheduler->now().count()) / 1000.0; });
        // The executor asks through this lambda, so a test can change fileLocation between runs
        // without setting the source again.
        executor->setFileLocationSource([this] { return fileLocation; });
        ASSERT_TRUE(folder.isValid());
    }
    // Creates missing parent folders first, so a caller can write straight into a bundle's assets
    // folder. A failed assertion here leaves just this helper; the calling test records the
    // failure and goes on.
    static void writeFile(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Start -> Set Variable name = "Ada" -> connect to the scripted device -> a Write with
    // `configure`; returns the write's run-log entry once the device has taken the payload.
    WorkflowRunStep writeOnRealDevice(const Config& configure) {
        const QUuid start = add(K::start);
        const QUuid set = add(K::setVariable, [](auto& c) {
            c.variableName = "name";
            c.variableSource = WorkflowIfSource::variable;
            c.variableLiteral = "Ada";
        });
        const QUuid connect = add(K::connect, [](auto& c) { c.deviceMac = realMac; });
        // configure runs after the UUID is set and before the run starts. What it leaves alone
        // keeps its default, so a test that sets no writeSource relies on the default one.
        write = add(K::writeCharacteristic, [&](auto& c) {
            c.characteristicUuid = "FFF1";
            configure(c);
        });
        chain({start, set, connect, write});
        runAndSettle();
        // Call 0 is the connect; answering it lets the run reach the write, and the second settle
        // brings that to the device. The write itself stays unanswered, so a test that needs its
        // summary answers call 1 itself.
        real->succeed(0);
        settle();
        // The log follows the chain: 0 start, 1 variable, 2 connect, 3 write. The entry is
        // returned by value, so later changes need a fresh look at the log.
        return log().at(3);
    }

    QTemporaryDir folder;
    // Empty stands for a workflow that has not been saved, which has no bundle to read assets
    // from.
    std::optional<QString> fileLocation;
    QUuid write;
};

TEST_F(WriteStep, PayloadSources) {
    QTemporaryDir out;
    const QString absolute = out.filePath("payload.bin");
    writeFile(absolute, QByteArray("\x00\xFF\x10", 3));
    writeFile(QDir(workflowOutputDirectory()).filePath("relative.bin"), "rel");
    // The file name holds the placeholder literally. The variable is "Ada", so interpolating the
    // path would look for Ada.bin and fail.
    writeFile(QDir(workflowOutputDirectory()).filePath("${name}.bin"), "literal");
    // The text source reads hex: "0x01 02" gives two bytes, while "xyz ghij" has no hex digit and
    // still leads to a write of zero bytes. The string source replaces variables and sends UTF-8,
    // so its payload is 7 bytes, two of them for the accented letter.
    const struct {
        WorkflowWriteSource source;
        QString text;
        QByteArray sent;
    } cases[] = {
        {WorkflowWriteSource::text, "0x01 02", QByteArray("\x01\x02", 2)},
        {WorkflowWriteSource::text, "xyz ghij", QByteArray()},
        {WorkflowWriteSource::string, QString::fromUtf8("h\u00E9 ${name}"), QString::fromUtf8("h\u00E9 Ada").toUtf8()},
        {WorkflowWriteSource::base64, " \n AQID\t\n", QByteArray("\x01\x02\x03", 3)},
        {WorkflowWriteSource::base64, "AQ*ID", QByteArray("\x01\x02\x03", 3)}, // stray characters ignored
        {WorkflowWriteSource::file, absolute, QByteArray("\x00\xFF\x10", 3)},
        {WorkflowWriteSource::file, " relative.bin\n", "rel"},
        {WorkflowWriteSource::file, "${name}.bin", "literal"}, // the path is not interpolated
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Rows share one document and one call list. Without clearing both, nodes would pile up
        // and call 0 would no longer be this row's connect.
        document = {};
        real->calls.clear();
        writeOnRealDevice([&](auto& cfg) {
            cfg.writeSource = c.source;
            if (c.source == WorkflowWriteSource::file) cfg.writeFilePath = c.text;
            else cfg.writePayloadHex = c.text;
            cfg.writeWithResponse = false;
            // The step hands over the whole payload in one call and passes the chunk size along,
            // so one call is expected whatever the payload's length.
            cfg.writeChunkSize = 7;
        });
        ASSERT_EQ(real->count("writeChunked"), 1);
        EXPECT_EQ(real->callsOf("writeChunked")[0]->value, c.sent);
        EXPECT_EQ(real->callsOf("writeChunked")[0]->uuid, "FFF1");
        EXPECT_FALSE(real->callsOf("writeChunked")[0]->flag);
        EXPECT_EQ(real->callsOf("writeChunked")[0]->chunkSize, 7);
        // The write was never answered, so the run is ended here before the next row builds its
        // own.
        executor->stop();
    }
}

TEST_F(WriteStep, BundleAssetsAreReadFromTheSavedBundleOnly) {
    const QString bundle = folder.filePath("Demo.ostrel");
    writeFile(QDir(bundle).filePath("assets/logo.bin"), "LOGO");
    // Lies beside the bundle, exactly where assets/../../secret.txt leads. Since the file exists,
    // that row can fail just by the folder rule and not because nothing was found.
    writeFile(folder.filePath("secret.txt"), "SECRET");

    fileLocation = bundle;
    writeOnRealDevice([](auto& c) {
        c.writeSource = WorkflowWriteSource::file;
        c.writeFilePath = "ostrel-asset:logo.bin";
    });
    ASSERT_EQ(real->count("writeChunked"), 1);
    EXPECT_EQ(real->callsOf("writeChunked")[0]->value, "LOGO");
    executor->stop();

    // The folder rule is checked before the file is opened: an empty reference names the assets
    // folder itself and gets the rule's message, while a missing file inside it gets the system's.
    // Messages show the path as joined, with its ".." parts kept.
    const struct {
        std::optional<QString> location;
        QString path;
        QString message;
    } failures[] = {
        {std::nullopt, "ostrel-asset:logo.bin",
         QString::fromUtf8("Write: asset 'logo.bin' references a bundle that isn't open yet \u2014 save the workflow first.")},
        // A reference may not lead out of the assets folder, however it is written.
        {bundle, "ostrel-asset:../../secret.txt",
         "Write: couldn't read " + bundle + "/assets/../../secret.txt: not a file of the workflow's assets folder"},
        {bundle, "ostrel-asset:", "Write: couldn't read " + bundle + "/assets/: not a file of the workflow's assets folder"},
        {bundle, "ostrel-asset:missing.bin",
         "Write: couldn't read " + bundle + "/assets/missing.bin: No such file or directory"},
        // A plain JSON workflow has no assets folder beside it.
        {folder.filePath("plain.json"), "ostrel-asset:logo.bin",
         "Write: couldn't read " + folder.filePath("plain.json") + "/assets/logo.bin: No such file or directory"},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.path.toStdString());
        document = {};
        real->calls.clear();
        fileLocation = c.location;
        const WorkflowRunStep step = writeOnRealDevice([&](auto& cfg) {
            cfg.writeSource = WorkflowWriteSource::file;
            cfg.writeFilePath = c.path;
        });
        EXPECT_EQ(step.outcome, WorkflowRunStep::Outcome::error(c.message));
        EXPECT_TRUE(real->callsOf("writeChunked").empty());
        EXPECT_EQ(step.resultText, std::nullopt);
    }
}

TEST_F(WriteStep, FailuresBeforeAnythingIsSent) {
    const QString missing = QDir(workflowOutputDirectory()).filePath("missing.bin");
    // Four base64 characters make three bytes; the fifth in "AQIDB" carries 6 bits, too few for
    // another byte, so the payload is refused. A path of blanks is empty once trimmed and has its
    // own message.
    const struct {
        WorkflowWriteSource source;
        QString text;
        QString message;
    } cases[] = {
        {WorkflowWriteSource::base64, "AQIDB", "Write: payload is not valid base64."},
        {WorkflowWriteSource::file, " \n", "Write: file path is empty."},
        {WorkflowWriteSource::file, "missing.bin", "Write: couldn't read " + missing + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        document = {};
        real->calls.clear();
        const WorkflowRunStep step = writeOnRealDevice([&](auto& cfg) {
            cfg.writeSource = c.source;
            if (c.source == WorkflowWriteSource::file) cfg.writeFilePath = c.text;
            else cfg.writePayloadHex = c.text;
        });
        EXPECT_EQ(step.outcome, WorkflowRunStep::Outcome::error(c.message));
        EXPECT_TRUE(real->callsOf("writeChunked").empty());
    }

    // One run covers both errors, because a failed write does not end the chain. The first write
    // has a UUID but no device yet; the second has a device but no UUID.
    document = {};
    const QUuid start = add(K::start);
    const QUuid noDevice = add(K::writeCharacteristic, [](auto& c) { c.characteristicUuid = "FFF1"; });
    const QUuid connect = add(K::connect, [](auto& c) { c.deviceMac = simMac; });
    const QUuid noUuid = add(K::writeCharacteristic);
    chain({start, noDevice, connect, noUuid});
    runAndSettle();
    EXPECT_EQ(log().at(1).outcome, WorkflowRunStep::Outcome::error("Write needs a connected device."));
    EXPECT_EQ(log().at(3).outcome, WorkflowRunStep::Outcome::error("Write node has no characteristic UUID."));
}

TEST_F(WriteStep, ProgressIsPublishedAtMostEvery80MsExceptTheFirstAndTheLast) {
    writeOnRealDevice([](auto& c) { c.writePayloadHex = QString("01").repeated(100); });
    ASSERT_EQ(real->count("writeChunked"), 1);
    // The test plays the device: it keeps the callback passed with the write and reports chunks at
    // times it chooses.
    BLEChunkProgress progress = real->callsOf("writeChunked")[0]->onProgress;
    auto shown = [&]() -> std::optional<WorkflowNodeResult::WriteProgress> {
        // Reads the node's current result at each call, and gives nothing while that result is of
        // another kind.
        const auto kind = executor->nodeResults.value().value(write).kind;
        if (!kind.is(WorkflowNodeResult::Kind::Case::writeProgress)) return std::nullopt;
        return kind.progress();
    };
    progress(20, 100, 1, 5); // the first call is always shown
    ASSERT_TRUE(shown());
    EXPECT_EQ(shown()->sent, 20);
    advance(50);
    progress(40, 100, 2, 5); // 50 ms later: not shown
    EXPECT_EQ(shown()->sent, 20);
    advance(31);
    progress(60, 100, 3, 5); // more than 80 ms after the last shown one
    EXPECT_EQ(shown()->sent, 60);
    EXPECT_EQ(shown()->bytesPerSec, 740); // 60 bytes in 0.081 s
    // Just 10 ms after the last shown report, so this one gets through because it is final, not
    // because of the interval.
    advance(10);
    progress(100, 100, 5, 5); // the final call is always shown
    EXPECT_EQ(shown()->sent, 100);
    EXPECT_EQ(shown()->chunks, 5);
    EXPECT_EQ(shown()->totalChunks, 5);
    // Brings the total to 50 + 31 + 10 + 110 = 201 ms. The summary's rate is 100 / 0.201 = 497.5,
    // cut to 497, and its time rounds to 0.20 s.
    advance(110);
    real->succeed(1);
    settle();
    EXPECT_EQ(log().at(3).resultText, QString::fromUtf8("100 B \u00B7 5 chunks \u00B7 20 B/chunk \u00B7 497 B/s \u00B7 0.20s"));
}

TEST_F(WriteStep, SummaryOnTheSimulator) {
    // A chunk size of 0 drops the chunk figures from the summary. Sizes turn to KB by 1024, so
    // 3000 bytes read 2.9 KB while a 1000-byte chunk stays in bytes.
    const struct {
        int bytes;
        qint64 chunkSize;
        const char* start;
    } cases[] = {
        {100, 20, "100 B \u00B7 5 chunks \u00B7 20 B/chunk \u00B7 "},
        {100, 0, "100 B sent \u00B7 "},
        {3000, 1000, "2.9 KB \u00B7 3 chunks \u00B7 1000 B/chunk \u00B7 "},
    };
    for (const auto& c : cases) {
        document = {};
        const QUuid start = add(K::start);
        const QUuid connect = add(K::connect, [](auto& cfg) { cfg.deviceMac = simMac; });
        const QUuid write = add(K::writeCharacteristic, [&](auto& cfg) {
            cfg.characteristicUuid = "6E400002-B5A3-F393-E0A9-E50E24DCCA9E";
            cfg.writePayloadHex = QString("AB").repeated(c.bytes);
            cfg.writeChunkSize = c.chunkSize;
        });
        chain({start, connect, write});
        runAndSettle();
        // Gives the simulated write 200 ms to finish. Rate and duration depend on the simulator's
        // pace, so the checks below compare just the start of the text and its closing unit.
        for (int i = 0; i < 10; ++i) advance(20);
        ASSERT_EQ(log().at(2).outcome, WorkflowRunStep::Outcome::success());
        const QString text = *log().at(2).resultText;
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.start))) << text.toStdString();
        EXPECT_TRUE(text.endsWith("s")) << text.toStdString();
    }
}

TEST(WorkflowOutputPaths, RelativePathsStayInsideTheOutputFolder) {
    const QString folder = QDir::cleanPath(workflowOutputDirectory());
    // A path that climbs out of the folder is cut to its last name, and ".." leaves no name, so
    // the default is used. "runs/../log.csv" stays inside and is merely tidied. Absolute and home
    // paths are taken as they are meant, outside the folder.
    const struct {
        QString path;
        QString resolved;
    } cases[] = {
        {"", folder + "/workflow-output.txt"},
        {" log.csv\n", folder + "/log.csv"},
        {"runs/today/log.csv", folder + "/runs/today/log.csv"},
        {"runs/../log.csv", folder + "/log.csv"},
        {"../../etc/passwd", folder + "/passwd"},
        {"..", folder + "/workflow-output.txt"},
        {".", folder},
        {"/tmp/x.txt", "/tmp/x.txt"},
        {"~/x.txt", QDir::homePath() + "/x.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(resolveWorkflowOutputURL(c.path), c.resolved) << c.path.toStdString();
}

} // namespace
