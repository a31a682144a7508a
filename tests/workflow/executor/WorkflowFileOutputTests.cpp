// Append CSV and Save File writing real files in the test's own data folder, the output-path
// rule, and revealing a file through a file manager on a private session bus.

#include "EventLoop.h"
#include "PrivateSessionBus.h"
#include "WorkingFolder.h"
#include "WriteFailures.h"

#include "workflow/executor/WorkflowExecutor.h"
#include "workflow/executor/WorkflowOutputPaths.h"
#include "workflow/executor/WorkflowOutputReveal.h"
#include "workflow/executor/WorkflowOutsideSteps.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace ostrel;
using namespace Qt::StringLiterals;

namespace {

// Drives single file-writing steps through a WorkflowExecutor and compares the bytes on disk, the
// reported result and the failure text with exact expectations. step() builds a node, dispatches
// it directly and gathers both sides of the outcome; writeLong() builds on it with a payload big
// enough to be cut by a size limit or a full disk. Relative paths land in the output folder under
// the app data location, which is cleared before each test, while other targets live in a
// temporary directory. The reveal test goes round the executor and passes its own bus connection
// and folder opener.
class WorkflowFileOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(outside.isValid());
        // The output folder outlives a test, unlike the temporary directory. A logs/run.csv left
        // from an earlier run would already exist, so Append CSV would write no header and the
        // header test would fail.
        QDir(outputFolder()).removeRecursively();
    }

    static QString outputFolder() {
        return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(u"WorkflowOutput"_s);
    }
    static QByteArray contents(const QString& path) {
        QFile f(path);
        // The marker keeps an absent file apart from an empty one, which would otherwise both read
        // as an empty array; Save File is expected to leave a zero-byte file in one case.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // The two sides are recorded independently: failure comes from the subscription, result from
    // the executor's nodeResults. Tests can therefore check that a failed step also published no
    // result.
    struct Outcome {
        std::optional<QString> failure;
        std::optional<QString> result;
    };
    // Each call makes a node with a fresh id, so a result found under that id cannot stem from an
    // earlier step. The executor is shared by the calls of one test, so variables set before one
    // step are still there for the next.
    Outcome step(WorkflowStepKind kind, const std::function<void(WorkflowStepConfig&)>& configure) {
        WorkflowNode node{QUuid::createUuid(), QPointF(), WorkflowStepConfig(kind)};
        configure(node.config.edit());
        Outcome outcome;
        bool done = false;
        // The callback captures outcome and done by reference; the subscription is declared after
        // them and so is destroyed first.
        rx::Disposable d = executor->dispatchStep(node).subscribe([&](rx::Result<rx::Unit> r) {
            done = true;
            if (!r.hasValue()) outcome.failure = r.error().message;
        });
        // No event loop runs between subscribing and this check, so the step has to complete
        // synchronously.
        EXPECT_TRUE(done) << "file steps write when subscribed";
        const auto results = executor->nodeResults.value();
        if (results.contains(node.id)) outcome.result = results.value(node.id).kind.text();
        return outcome;
    }

    // The rows a file holds before a write that is cut part-way.
    static inline const QByteArray earlierRows = "timestamp,long\n2025-01-01T00:00:00Z,short\n";
    // ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper, not
    // the calling test. The rows reach the disk when the QFile is destroyed, before any step
    // touches the path.
    static void writeEarlierRows(const QString& path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(earlierRows);
    }
    // The step `kind` writing the 20 000-character variable "long" to `path`.
    Outcome writeLong(WorkflowStepKind kind, const QString& path, bool append) {
        // The size matters: 20 000 bytes exceed the largest free room the full-disk test leaves,
        // 8192. Both the CSV column and the Save File variable are set to "long", so one
        // configuration serves either step kind.
        executor->setVariable(u"long"_s, QString(20000, u'x'));
        return step(kind, [&](auto& config) {
            config.filePath = path;
            config.csvColumns = u"long"_s;
            config.saveVariableName = u"long"_s;
            config.saveAppend = append;
        });
    }

    QTemporaryDir outside;
    // The document is empty because step() dispatches nodes itself instead of running a graph.
    std::shared_ptr<WorkflowExecutor> executor = WorkflowExecutor::create(
        nullptr, [] { return WorkflowDocument(); }, std::make_shared<rx::VirtualScheduler>());
};

TEST_F(WorkflowFileOutputTest, PathsResolveIntoTheOutputFolderUnlessTheyAreAbsoluteOrHomeRelative) {
    const QString out = QDir::cleanPath(outputFolder());
    // A relative path is trimmed and may use ".." as long as it stays inside the folder:
    // "logs/../run.csv" becomes run.csv. One that climbs out keeps only its last component, so
    // "../../etc/x.csv" becomes x.csv, and ".." alone, with no name left, falls back to
    // workflow-output.txt. Absolute paths pass through without even being normalised.
    const struct {
        QString path;
        QString resolved;
    } cases[] = {
        {u""_s, out + u"/workflow-output.txt"_s},
        {u"  \n"_s, out + u"/workflow-output.txt"_s},
        {u"  run.csv \n"_s, out + u"/run.csv"_s},
        {u"my file.txt"_s, out + u"/my file.txt"_s},
        {u"logs/run.csv"_s, out + u"/logs/run.csv"_s},
        {u"logs/../run.csv"_s, out + u"/run.csv"_s},
        {u"../../etc/x.csv"_s, out + u"/x.csv"_s},
        {u"logs/../../x.csv/"_s, out + u"/x.csv"_s},
        {u".."_s, out + u"/workflow-output.txt"_s},
        {u"."_s, out},
        {u"/tmp/readings.csv"_s, u"/tmp/readings.csv"_s},
        {u"/tmp/../etc/x"_s, u"/tmp/../etc/x"_s},
        {u"~/Documents/readings.csv"_s, QDir::homePath() + u"/Documents/readings.csv"_s},
        // A leading ":" is part of the file name, not Qt's resource prefix.
        {u":run.csv"_s, out + u"/:run.csv"_s},
        {u"../:run.csv"_s, out + u"/:run.csv"_s},
        {u"../../:/x.csv"_s, out + u"/x.csv"_s},
    };
    for (const auto& c : cases) EXPECT_EQ(resolveWorkflowOutputURL(c.path), c.resolved) << c.path.toStdString();
    // SetUp removed the folder, so its presence here comes from resolving a path.
    EXPECT_TRUE(QFileInfo(out).isDir()) << "resolving makes the output folder";
}

TEST_F(WorkflowFileOutputTest, AppendCsvWritesAHeaderOnceThenOneRowPerRun) {
    executor->setVariable(u"temp"_s, u"21.5"_s);
    executor->setVariable(u"note"_s, u"say \"hi\", then"_s);
    executor->setVariable(u"lines"_s, u"a\nb"_s);
    executor->setVariable(u"cr"_s, u"a\rb"_s);
    // The values cover the quoting rule: a comma, a double quote, a line feed or a carriage return
    // calls for quotes, while semicolons and outer spaces do not and must survive untrimmed.
    executor->setVariable(u"plain"_s, u" ; ; "_s);
    auto configure = [](WorkflowStepConfig& c) {
        c.filePath = u"logs/run.csv"_s;
        // Names are trimmed, empty ones dropped and duplicates kept, which leaves temp, note,
        // lines, cr, plain, missing and temp again: the 7 columns in the result. The timestamp is
        // not counted.
        c.csvColumns = u" temp ,\tnote,, lines,cr , plain, missing, temp"_s;
    };
    Outcome first = step(WorkflowStepKind::appendCSV, configure);
    EXPECT_FALSE(first.failure);
    EXPECT_EQ(first.result, u"wrote 7 cols"_s);
    // A new value between the runs tells the rows apart: both temp columns must read 21.5 in the
    // first row and 22 in the second.
    executor->setVariable(u"temp"_s, u"22"_s);
    EXPECT_FALSE(step(WorkflowStepKind::appendCSV, configure).failure);

    const QString text = QString::fromUtf8(contents(outputFolder() + u"/logs/run.csv"_s));
    // The time is the real clock's, so only its shape is checked: whole seconds, ending in Z.
    const QString stamp = u"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ"_s;
    // Without the multiline option ^ and $ anchor to the whole text, so a second header would not
    // match. The undefined variable "missing" shows up as nothing between two commas.
    const QRegularExpression expected(
        u"^timestamp,temp,note,lines,cr,plain,missing,temp\n"_s + stamp +
        u",21\\.5,\"say \"\"hi\"\", then\",\"a\nb\",\"a\rb\", ; ; ,,21\\.5\n"_s + stamp +
        u",22,\"say \"\"hi\"\", then\",\"a\nb\",\"a\rb\", ; ; ,,22\n$"_s);
    EXPECT_TRUE(expected.match(text).hasMatch()) << text.toStdString();
}

TEST_F(WorkflowFileOutputTest, AppendCsvNeedsAColumnAndReportsWriteFailures) {
    // Each spelling comes down to no names once blanks are trimmed and empty entries dropped.
    for (const QString& columns : {QString(), u","_s, u" ,\t, "_s}) {
        Outcome outcome = step(WorkflowStepKind::appendCSV, [&](auto& c) { c.csvColumns = columns; });
        EXPECT_EQ(outcome.failure, u"Append CSV needs at least one column name."_s);
    }
    // An existing file never gets a header, even when it is empty.
    QDir().mkpath(outputFolder());
    QFile empty(outputFolder() + u"/empty.csv"_s);
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    EXPECT_FALSE(step(WorkflowStepKind::appendCSV, [](auto& c) {
                     c.filePath = u"empty.csv"_s;
                     c.csvColumns = u"a"_s;
                 }).failure);
    // The single row holds a timestamp and an empty field for the undefined variable a. A header
    // line would break the match, since the text before the first comma must end in Z.
    EXPECT_TRUE(QRegularExpression(u"^[^,]+Z,\n$"_s).match(QString::fromUtf8(contents(empty.fileName()))).hasMatch());

    Outcome folder = step(WorkflowStepKind::appendCSV, [](auto& c) {
        // "." resolves to the output folder itself, and a directory cannot be opened for writing.
        c.filePath = u"."_s;
        c.csvColumns = u"a"_s;
    });
    ASSERT_TRUE(folder.failure);
    EXPECT_TRUE(folder.failure->startsWith(u"Append CSV: "_s)) << folder.failure->toStdString();
    // Only the prefix is fixed; the length check makes sure that some reason follows it.
    EXPECT_GT(folder.failure->size(), QString(u"Append CSV: "_s).size());
    EXPECT_FALSE(folder.result);
}

TEST_F(WorkflowFileOutputTest, SaveFileReplacesOrAppendsTheTextAsIs) {
    executor->setVariable(u"reading"_s, u"v=1"_s);
    const QString path = outside.filePath(u"saved.txt"_s);
    // The runs build on one another in the same file, so their order matters. The second appends
    // "+v=1é", which is 6 bytes because é takes two in UTF-8. In the last, the named but undefined
    // variable wins over the body, so the file is replaced with nothing and "ignored" is never
    // written.
    const struct {
        QString variable;
        QString body;
        bool append;
        QByteArray expected;
        QString result;
    } runs[] = {
        {u"reading"_s, {}, false, "v=1", u"wrote 3 bytes"_s},
        {{}, u"+${reading}\u00E9"_s, true, "v=1+v=1\xC3\xA9", u"wrote 6 bytes"_s},
        {{}, u"new"_s, false, "new", u"wrote 3 bytes"_s},
        {u"nope"_s, u"ignored"_s, false, "", u"wrote 0 bytes"_s},
    };
    for (const auto& r : runs) {
        Outcome outcome = step(WorkflowStepKind::saveToFile, [&](auto& c) {
            c.filePath = path;
            c.saveVariableName = r.variable;
            c.httpBody = r.body;
            c.saveAppend = r.append;
        });
        EXPECT_FALSE(outcome.failure);
        EXPECT_EQ(outcome.result, r.result);
        EXPECT_EQ(contents(path), r.expected);
    }

    // A sub-folder of the output folder is made on the way; the output folder itself is no file.
    EXPECT_FALSE(step(WorkflowStepKind::saveToFile, [](auto& c) {
                     c.filePath = u"deep/er/out.txt"_s;
                     c.httpBody = u"x"_s;
                     // Appending to a file that does not exist yet creates it.
                     c.saveAppend = true;
                 }).failure);
    EXPECT_EQ(contents(outputFolder() + u"/deep/er/out.txt"_s), "x");
    Outcome folder = step(WorkflowStepKind::saveToFile, [](auto& c) { c.filePath = u"."_s; });
    ASSERT_TRUE(folder.failure);
    EXPECT_TRUE(folder.failure->startsWith(u"Save File: "_s));
    EXPECT_FALSE(folder.result);
}

// A write cut part-way (a file-size limit, as a full disk does) fails the step with the system's
// reason and leaves the file as it was: an append keeps exactly the earlier rows, a replacement
// the old file, a new file is not made; nothing is left beside it.
TEST_F(WorkflowFileOutputTest, AWriteCutPartWayLeavesTheFileAsItWas) {
    const QByteArray& earlier = earlierRows;
    const struct {
        const char* name;
        WorkflowStepKind kind;
        bool append;
        bool existing;
        QString failure;
    } cases[] = {
        {"append a row", WorkflowStepKind::appendCSV, false, true, u"Append CSV: File too large"_s},
        {"a new CSV", WorkflowStepKind::appendCSV, false, false, u"Append CSV: File too large"_s},
        {"replace a file", WorkflowStepKind::saveToFile, false, true, u"Save File: File too large"_s},
        {"append to a file", WorkflowStepKind::saveToFile, true, true, u"Save File: File too large"_s},
        {"a new file", WorkflowStepKind::saveToFile, false, false, u"Save File: File too large"_s},
    };
    const QString path = outside.filePath(u"out.csv"_s);
    for (const auto& c : cases) {
        // Each offset is the number of new bytes let through before the write is cut.
        for (const qint64 cut : ostrel::test::kCutOffsets) {
            SCOPED_TRACE(testing::Message() << c.name << " cut at " << cut);
            // The file from the previous round has to go, or the "new file" cases would start with
            // one in place.
            QFile::remove(path);
            if (c.existing) writeEarlierRows(path);
            Outcome outcome;
            {
                // The limit counts the whole file, so a write at the end of the old rows needs
                // their 42 bytes added: a cut of 100 would mean a limit of 142. A replacement or a
                // new file starts from zero and takes the cut alone. Append CSV needs its own test
                // here because it appends whatever the append flag says.
                const ostrel::test::FileSizeLimit limit((c.existing && c.append) || (c.existing && c.kind == WorkflowStepKind::appendCSV)
                                                            ? earlier.size() + cut
                                                            : cut);
                outcome = writeLong(c.kind, path, c.append);
            }
            EXPECT_EQ(outcome.failure, c.failure);
            EXPECT_FALSE(outcome.result);
            EXPECT_EQ(contents(path), c.existing ? earlier : QByteArray("<missing>"));
            // Hidden files are listed too, so a leftover temporary file with a leading dot would
            // be noticed.
            EXPECT_EQ(QDir(outside.path()).entryList(QDir::Files | QDir::Hidden),
                      c.existing ? QStringList{u"out.csv"_s} : QStringList{});
        }
    }
}

// The same on a file system that runs out of space part-way: the append's rows are taken back and
// a replacement's temporary file competes with the old file for the room, which a file-size limit
// does not show. With room again, the same write goes through.
TEST_F(WorkflowFileOutputTest, AFullFileSystemLeavesTheFileAsItWas) {
    const QByteArray& earlier = earlierRows;
    const struct {
        const char* name;
        WorkflowStepKind kind;
        bool append;
        QString failure;
    } cases[] = {
        {"append a row", WorkflowStepKind::appendCSV, false, u"Append CSV: No space left on device"_s},
        {"replace a file", WorkflowStepKind::saveToFile, false, u"Save File: No space left on device"_s},
        {"append to a file", WorkflowStepKind::saveToFile, true, u"Save File: No space left on device"_s},
    };
    for (const auto& c : cases) {
        // Each room is smaller than the 20 000 bytes to be written, so the write has to run out of
        // space.
        for (const qint64 room : {qint64(0), qint64(4096), qint64(8192)}) {
            SCOPED_TRACE(testing::Message() << c.name << " with " << room << " bytes free");
            ostrel::test::SmallFileSystem disk(256);
            // The skip returns from the whole test, not just from this round.
            if (!disk.mounted()) GTEST_SKIP() << "this machine lets no test mount a file system";
            const QString path = disk.file(u"out.csv"_s);
            // The old rows go in before the disk is filled; afterwards there might be no room for
            // them.
            writeEarlierRows(path);
            const auto write = [&] { return writeLong(c.kind, path, c.append); };
            disk.fillLeaving(room);
            const Outcome outcome = write();
            EXPECT_EQ(outcome.failure, c.failure);
            EXPECT_FALSE(outcome.result);
            EXPECT_EQ(contents(path), earlier);
            EXPECT_EQ(disk.entries(), QStringList{u"out.csv"_s});
            disk.empty();
            EXPECT_EQ(write().failure, std::nullopt);
            // The text around the payload differs by case (a timestamp, the old rows or neither),
            // so only the payload is looked for.
            EXPECT_TRUE(contents(path).contains(QByteArray(20000, 'x')));
        }
    }
}

TEST_F(WorkflowFileOutputTest, AFileNameBeginningWithAColonIsWrittenIntoTheOutputFolder) {
    ostrel::test::WorkingFolder working;
    for (const QString& typed : {u"../:saved.txt"_s, u":saved.txt"_s}) {
        SCOPED_TRACE(typed.toStdString());
        // Both spellings resolve to the same file, so without this the second round could pass on
        // what the first one wrote.
        QFile::remove(outputFolder() + u"/:saved.txt"_s);
        const Outcome outcome = step(WorkflowStepKind::saveToFile, [&](auto& c) {
            c.filePath = typed;
            c.httpBody = u"kept"_s;
        });
        EXPECT_FALSE(outcome.failure) << outcome.failure.value_or(QString()).toStdString();
        EXPECT_EQ(contents(outputFolder() + u"/:saved.txt"_s), "kept");
        // An entry here would mean the name had been taken relative to the process's working
        // folder.
        EXPECT_TRUE(working.entries().isEmpty()) << working.entries().join(u", "_s).toStdString();
    }
}

TEST_F(WorkflowFileOutputTest, SaveFileRefusesAParentThatIsAFile) {
    QFile blocker(outside.filePath(u"blocker"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The parent is an ordinary file, so the folder for x.txt cannot be made.
    Outcome outcome = step(WorkflowStepKind::saveToFile, [&](auto& c) { c.filePath = blocker.fileName() + u"/x.txt"_s; });
    ASSERT_TRUE(outcome.failure);
    EXPECT_TRUE(outcome.failure->startsWith(u"Save File: "_s));
}

// ---- Reveal -------------------------------------------------------------------------------------

class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList calls;
public slots:
    // The slot names and argument types form the D-Bus signature: a QStringList travels as an
    // array of strings and a QString as a string. Renaming a slot or changing a type would stop
    // calls from reaching it.
    void ShowItems(const QStringList& uris, const QString&) { calls << u"items "_s + uris.join(u' '); }
    void ShowFolders(const QStringList& uris, const QString&) { calls << u"folders "_s + uris.join(u' '); }
};

TEST_F(WorkflowFileOutputTest, RevealAsksTheFileManagerAndFallsBackToOpeningTheFolder) {
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.started());
    QStringList opened;
    auto opener = [&](const QString& folder) { opened << folder; };

    // No file manager on the bus: the folder is opened (and made) instead.
    revealWorkflowOutput(u"later/run.csv"_s, bus.connect(u"app"_s), opener);
    // The fallback opens the folder only after the bus has been asked, so the test waits for it.
    ASSERT_TRUE(test::waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringList{outputFolder() + u"/later"_s});
    EXPECT_TRUE(QFileInfo(outputFolder() + u"/later"_s).isDir());

    FakeFileManager manager;
    QDBusConnection side = bus.connect(u"files"_s);
    ASSERT_TRUE(side.registerObject(u"/org/freedesktop/FileManager1"_s, &manager, QDBusConnection::ExportAllSlots));
    // The name is claimed after the object is registered, so whoever sees the service also finds
    // its object.
    ASSERT_TRUE(side.registerService(u"org.freedesktop.FileManager1"_s));

    QFile existing(outputFolder() + u"/later/run.csv"_s);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    revealWorkflowOutput(u"later/run.csv"_s, bus.connect(u"app"_s), opener);
    // This file does not exist, so the manager is asked to show its folder, whereas the existing
    // run.csv is shown as an item.
    revealWorkflowOutput(u"other/none.txt"_s, bus.connect(u"app"_s), opener);
    ASSERT_TRUE(test::waitUntil([&] { return manager.calls.size() == 2; }));
    EXPECT_EQ(manager.calls[0], u"items file://"_s + outputFolder() + u"/later/run.csv"_s);
    EXPECT_EQ(manager.calls[1], u"folders file://"_s + outputFolder() + u"/other"_s);
    // A late fallback gets its chance to run before the count is checked; the one entry is from
    // the first reveal.
    test::processEvents();
    EXPECT_EQ(opened.size(), 1) << "the file manager answered: nothing else is opened";
}

} // namespace

#include "WorkflowFileOutputTests.moc"
