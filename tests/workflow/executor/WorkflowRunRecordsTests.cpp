// Run records, the run log's snapshots, and the texts a run log shows.

#include "DataStepTestPrinters.h"

#include "workflow/executor/WorkflowRunLog.h"
#include "workflow/executor/WorkflowRunLogTexts.h"
#include "workflow/model/WorkflowStepConfig.h"

#include <gtest/gtest.h>

using namespace ostrel;
using K = WorkflowStepKind;
using Kind = WorkflowNodeResult::Kind;
using Outcome = WorkflowRunStep::Outcome;

namespace {

// Checks the values a workflow run leaves behind: whether two records count as equal, what a log
// shows after later writes, and how results and steps read as text. Log tests append entries
// through a Writer, close them by id or cut them off, and take snapshots in between, so each
// snapshot can be compared with the writer's later state. Record equality carries those
// comparisons, which is why it is tested first, field by field. The text tests are tables or
// single calls with a fixed input and its exact expected text, and they share no state.
TEST(RunRecords, CompareFieldByField) {
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    EXPECT_NE(WorkflowExecutionState::running(a), WorkflowExecutionState::running(b));
    EXPECT_EQ(WorkflowExecutionState::failed(std::nullopt, "x"), WorkflowExecutionState::failed(std::nullopt, "x"));
    EXPECT_NE(WorkflowExecutionState::failed(a, "x"), WorkflowExecutionState::failed(std::nullopt, "x"));
    // An error with an empty message is still an error. Equality has to look at the case and not
    // just the message, or a step that failed without a text would pass for a pending or
    // successful one.
    EXPECT_NE(Outcome::error(""), Outcome::pending());
    EXPECT_NE(Outcome::error(""), Outcome::success());

    const QDateTime t1 = QDateTime::fromMSecsSinceEpoch(1, Qt::UTC);
    const QDateTime t2 = QDateTime::fromMSecsSinceEpoch(2, Qt::UTC);
    // Both results hold the same byte and differ by one millisecond, so the inequality below can
    // only come from the time.
    const WorkflowNodeResult r1{Kind::readBytes("\x01"), t1};
    const WorkflowNodeResult r2{Kind::readBytes("\x01"), t2};
    EXPECT_NE(r1, r2);
    EXPECT_EQ(r1.kind, r2.kind);
    // The payload is the same and only the case differs.
    EXPECT_NE(Kind::text("a"), Kind::error("a"));

    WorkflowHttpDetails h1;
    h1.requestHeaders = {{"A", "1"}, {"B", "2"}};
    WorkflowHttpDetails h2 = h1;
    // The same two headers in the other order make a different record: headers compare as a
    // sequence, not as a set of pairs.
    std::swap(h2.requestHeaders[0], h2.requestHeaders[1]);
    EXPECT_NE(h1, h2);

    EXPECT_EQ(WorkflowExecutionError{"boom"}.toError().message, "boom");
}

// Fresh ids keep two steps from being mistaken for each other. The outcome is left at its default,
// which the log tests rely on being pending, and the start time stays at its default too.
WorkflowRunStep pendingStep(qint64 iteration) {
    WorkflowRunStep step;
    step.id = QUuid::createUuid();
    step.nodeId = QUuid::createUuid();
    step.label = "Log";
    step.iteration = iteration;
    return step;
}

TEST(RunLog, ValuesAreSnapshotsOfTheLogAsItWas) {
    WorkflowRunLog::Writer writer;
    const WorkflowRunStep first = pendingStep(0);
    writer.append(first);
    // Taken with one pending entry in the log. The append and the close that follow must not show
    // through it.
    const WorkflowRunLog opened = writer.snapshot();

    writer.append(pendingStep(1));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The close finds its entry by id, so it reaches the first entry although a newer one has been
    // appended since. It returns true because that entry was still pending.
    ASSERT_TRUE(writer.close(first.id, now, Outcome::success(), QString("done"), std::nullopt, std::nullopt));
    const WorkflowRunLog closed = writer.snapshot();

    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.at(0), first); // still pending through the earlier value
    EXPECT_EQ(closed.size(), 2);
    EXPECT_EQ(closed.at(0).outcome, Outcome::success());
    EXPECT_EQ(closed.at(0).resultText, "done");
    EXPECT_EQ(closed.at(0).finishedAt, now);
    EXPECT_NE(opened, closed);
    // With no write in between, a new snapshot equals the earlier one.
    EXPECT_EQ(closed, writer.snapshot());
    EXPECT_EQ(closed.find(first.id)->outcome, Outcome::success());
    // An id the log has never held is refused with false.
    EXPECT_FALSE(writer.close(QUuid::createUuid(), now, Outcome::success(), {}, {}, {}));

    // An entry is closed once; a later closing changes nothing.
    EXPECT_FALSE(writer.close(first.id, now, Outcome::error("again"), std::nullopt, std::nullopt, std::nullopt));
    EXPECT_EQ(writer.snapshot().at(0).outcome, Outcome::success());

    // The second entry is the one still pending here, so it takes the error outcome with the given
    // message.
    ASSERT_TRUE(writer.cutOffPending(now, "cancelled"));
    EXPECT_EQ(writer.snapshot().at(1).outcome, Outcome::error("cancelled"));
    // The earlier snapshot keeps the second entry pending even though the writer has since cut it
    // off.
    EXPECT_EQ(closed.at(1).outcome, Outcome::pending());
    // Nothing is pending any more, so a repeated cut-off reports false.
    EXPECT_FALSE(writer.cutOffPending(now, "cancelled"));
}

// Reading an entry in place shows it exactly as a copy of it would, in every state a value can
// show it in: pending, closed, closed after the value was taken, appended pending by parts, cut off.
TEST(RunLog, EntriesReadInPlaceShowWhatCopiesShow) {
    WorkflowRunLog::Writer writer;
    const WorkflowRunStep first = pendingStep(0);
    writer.append(first);
    const QUuid secondId = QUuid::createUuid();
    const QDateTime opened = QDateTime::currentDateTimeUtc();
    // This form takes the fields one by one, with an id chosen by the caller, instead of a
    // finished step.
    writer.appendPending(secondId, QUuid::createUuid(), WorkflowStepKind::counter, 4, "Counter", QString("n"), opened);
    const WorkflowRunLog beforeClosing = writer.snapshot();
    const QDateTime closedAt = opened.addMSecs(5);
    ASSERT_TRUE(writer.close(first.id, closedAt, Outcome::error("boom"), QString("partial"), std::nullopt, std::nullopt));
    const WorkflowRunLog afterClosing = writer.snapshot();
    // The first entry is closed by now, so the cut-off changes only the second.
    ASSERT_TRUE(writer.cutOffPending(closedAt, "cancelled"));
    const WorkflowRunLog afterCutOff = writer.snapshot();

    // The snapshots are read after all writes are done, so a view that followed the writer's
    // present state would disagree with the checks below the loop.
    for (const WorkflowRunLog* log : {&beforeClosing, &afterClosing, &afterCutOff}) {
        ASSERT_EQ(log->size(), 2);
        for (qsizetype i = 0; i < log->size(); ++i) {
            SCOPED_TRACE(i);
            const WorkflowRunStep copy = log->at(i);
            const WorkflowRunLog::EntryView view = log->entryAt(i);
            EXPECT_EQ(view.id(), copy.id);
            EXPECT_EQ(view.nodeId(), copy.nodeId);
            EXPECT_EQ(view.kind(), copy.kind);
            EXPECT_EQ(view.label(), copy.label);
            EXPECT_EQ(view.subtitle(), copy.subtitle);
            EXPECT_EQ(view.startedAt(), copy.startedAt);
            EXPECT_EQ(view.iteration(), copy.iteration);
            EXPECT_EQ(view.finishedAt(), copy.finishedAt);
            EXPECT_EQ(view.outcome(), copy.outcome);
            EXPECT_EQ(view.resultText(), copy.resultText);
            EXPECT_EQ(view.isClosed(), !copy.outcome.is(Outcome::Case::pending));
        }
        // Nothing is appended after the first snapshot, so the second entry is last in all three.
        EXPECT_EQ(log->lastEntry().id(), secondId);
    }
    // These fixed expectations are needed beside the loop: a copy and a view that were wrong in
    // the same way would still agree with each other.
    EXPECT_EQ(beforeClosing.entryAt(0).outcome(), Outcome::pending());
    EXPECT_EQ(afterClosing.entryAt(0).resultText(), "partial");
    EXPECT_EQ(afterClosing.entryAt(1).outcome(), Outcome::pending());
    EXPECT_EQ(afterCutOff.lastEntry().outcome(), Outcome::error("cancelled"));
    EXPECT_EQ(afterCutOff.at(1).subtitle, "n");
    EXPECT_EQ(afterCutOff.at(1).iteration, 4);
}

// The log keeps what every visit of a node shares once, and packs texts, times and numbers; every
// entry still reads back exactly as it was written, whatever form each field takes.
TEST(RunLog, EntriesReadBackAsWrittenWhateverTheirForm) {
    // The result is optional because no result and an empty result must read back as different
    // values. The name serves only failure messages.
    struct Case {
        const char* name;
        std::optional<QString> result;
        qint64 iteration;
        Outcome outcome;
    };
    // Twelve characters repeated 400 times make 4800.
    const QString longText = QString("long result ").repeated(400);
    // Each row aims at one form a field can take. Row 5 repeats the text of row 2 with another
    // outcome, so a shared text must not bring the other entry's fields along. The iterations 2^40
    // and -2^33 do not fit in 32 bits and would come back changed if they were cut to that size.
    const Case cases[] = {
        {"no result", std::nullopt, 0, Outcome::success()},
        {"empty result", QString(""), 1, Outcome::success()},
        {"Latin-1 result", QString("n = 42 \u00B7 gr\u00FC\u00DFe"), 2, Outcome::success()},
        {"result beyond Latin-1", QString("\u2713 sent \U0001F680 \u2192 ok"), 3, Outcome::error("boom")},
        {"result kept whole", longText, 4, Outcome::error("boom")},
        {"same result again", QString("n = 42 \u00B7 gr\u00FC\u00DFe"), 5, Outcome::error("other")},
        {"iteration beyond 32 bits", QString("x"), qint64(1) << 40, Outcome::success()},
        {"negative iteration beyond 32 bits", QString("y"), -(qint64(1) << 33), Outcome::success()},
        {"error with an empty message", QString("z"), 0, Outcome::error("")},
    };
    WorkflowRunLog::Writer writer;
    const QUuid nodeId = QUuid::createUuid();
    // The value does not end on a whole second, so a log that dropped the milliseconds would fail
    // the comparison.
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1740821400123, Qt::UTC);
    QList<WorkflowRunStep> written;
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            WorkflowRunStep step;
            step.nodeId = nodeId;
            step.kind = round == 0 ? K::counter : K::log; // the node's kind and texts change between rounds
            step.label = round == 0 ? "Count" : "Count renamed";
            step.subtitle = round == 0 ? std::optional<QString>("n") : std::nullopt;
            // The count of steps written so far gives each entry its own start: 0 to 8 ms in the
            // first round, 9 to 17 ms in the second.
            step.startedAt = start.addMSecs(written.size());
            step.iteration = c.iteration;
            // The writer makes the id here, so it has to be stored in the expected step before the
            // entry can be closed or compared.
            step.id = writer.appendPending(step.nodeId, step.kind, step.iteration, step.label, step.subtitle,
                                           step.startedAt);
            step.finishedAt = step.startedAt.addMSecs(7);
            step.outcome = c.outcome;
            step.resultText = c.result;
            ASSERT_TRUE(writer.close(step.id, *step.finishedAt, step.outcome, step.resultText, std::nullopt, std::nullopt))
                << c.name;
            written.append(step);
        }
    }
    // Enough entries to fill several pages of texts and blocks of entries.
    for (int i = 0; i < 5000; ++i) {
        WorkflowRunStep step;
        step.nodeId = nodeId;
        step.kind = K::log;
        step.label = "Count renamed";
        // The first of these starts at the base time again, earlier than the entry before it at 17
        // ms. Entries keep the order they were appended in, whatever their start times.
        step.startedAt = start.addSecs(i);
        step.iteration = i;
        step.id = writer.appendPending(step.nodeId, step.kind, i, step.label, std::nullopt, step.startedAt);
        // Start and finish are equal, so a duration of zero must still read back as finished.
        step.finishedAt = step.startedAt;
        step.outcome = Outcome::success();
        // The text is repeated one to seven times, so lengths vary from entry to entry: once for i
        // = 0, seven times for i = 6, once again for i = 7.
        step.resultText = QString("n = %1 ").arg(i).repeated(1 + i % 7);
        ASSERT_TRUE(writer.close(step.id, *step.finishedAt, step.outcome, step.resultText, std::nullopt, std::nullopt));
        written.append(step);
    }

    const WorkflowRunLog log = writer.snapshot();
    ASSERT_EQ(log.size(), written.size());
    QSet<QUuid> ids;
    for (qsizetype i = 0; i < written.size(); ++i) {
        // The first 18 entries are the nine cases run twice, so the index modulo 9 names the case:
        // entry 11 is case 2.
        SCOPED_TRACE(i < qsizetype(std::size(cases)) * 2 ? cases[i % std::size(cases)].name : "a long run");
        EXPECT_EQ(log.at(i), written[i]);
        EXPECT_EQ(log.entryAt(i).resultText(), written[i].resultText);
        EXPECT_EQ(log.find(written[i].id), written[i]);
        ids.insert(written[i].id);
    }
    // A set drops duplicates, so equal sizes prove that no id was given twice.
    EXPECT_EQ(ids.size(), written.size()) << "every entry has an id of its own";

    // Ids the log makes are fresh: another log's entries have others, and a made-up id finds nothing.
    WorkflowRunLog::Writer other;
    // The node and the start time match entries of the first log, so the id cannot be derived from
    // those alone.
    const QUuid otherId = other.appendPending(nodeId, K::log, 0, "Log", std::nullopt, start);
    EXPECT_FALSE(ids.contains(otherId));
    EXPECT_FALSE(log.find(otherId).has_value());
    EXPECT_FALSE(writer.contains(otherId));
    EXPECT_FALSE(log.find(QUuid::createUuid()).has_value());
}

TEST(RunLogTexts, ByteCounts) {
    // The unit is chosen before rounding: 1048575 is below 1048576, so it stays in KB and rounds
    // up to 1024.0. Negative counts are written as plain bytes. For the ties, 1280 / 1024 = 1.25
    // gives 1.2, while 1792 / 1024 = 1.75 gives 1.8.
    const std::pair<qint64, const char*> cases[] = {
        {0, "0 B"},           {1023, "1023 B"},        {1024, "1.0 KB"}, {1048575, "1024.0 KB"},
        {1048576, "1.00 MB"}, {-5, "-5 B"},
        // Ties the double holds exactly round to the even digit, as printf's "%.1f" and "%.2f" do.
        {1280, "1.2 KB"},     {1792, "1.8 KB"},        {2304, "2.2 KB"}, {1179648, "1.12 MB"},
        {1441792, "1.38 MB"}, {120000000, "114.44 MB"}, {104857600, "100.00 MB"},
    };
    for (const auto& [n, text] : cases) EXPECT_EQ(formatByteCount(n), text) << n;
}

TEST(RunLogTexts, ResultTexts) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The two fixed numbers, 1 and 4, do not appear in any expected text.
    auto progress = [](qint64 sent, qint64 total, qint64 rate) {
        return Kind::writeProgress({sent, total, 1, 4, rate});
    };
    // A rate of 0 leaves the speed out altogether; 512 of 2048 is 25%.
    EXPECT_EQ(resultTextOf({progress(512, 2048, 0), now}, nullptr), QString::fromUtf8("512 B / 2.0 KB \u00B7 25%"));
    EXPECT_EQ(resultTextOf({progress(512, 2048, 1500), now}, nullptr),
              QString::fromUtf8("512 B / 2.0 KB \u00B7 25% \u00B7 1.5 KB/s"));
    // A total of 0 must give 0% and not a division by zero.
    EXPECT_EQ(resultTextOf({progress(10, 0, 0), now}, nullptr), QString::fromUtf8("10 B / 0 B \u00B7 0%"));
    EXPECT_EQ(resultTextOf({progress(1280, 2560, 1280), now}, nullptr),
              QString::fromUtf8("1.2 KB / 2.5 KB \u00B7 50% \u00B7 1.2 KB/s"));
    // Without a config, bytes are shown as spaced upper-case hex; the config below switches them
    // to text.
    EXPECT_EQ(resultTextOf({Kind::readBytes(QByteArray::fromHex("010AFF")), now}, nullptr), "0x 01 0A FF");
    WorkflowStepConfig asText(K::readCharacteristic);
    asText.valueFormat = BLEValueFormat::utf8;
    EXPECT_EQ(resultTextOf({Kind::readBytes("hi"), now}, &asText), "hi");
    // Errors and plain successes have no result text, whereas the empty text below stays an empty
    // string.
    EXPECT_EQ(resultTextOf({Kind::error("x"), now}, nullptr), std::nullopt);
    EXPECT_EQ(resultTextOf({Kind::ok(), now}, nullptr), std::nullopt);
    EXPECT_EQ(resultTextOf({Kind::text(""), now}, nullptr), "");
}

TEST(RunLogTexts, LabelsFallBackToTheKindsTitle) {
    WorkflowStepConfig config(K::readRSSI);
    config.label = "";
    EXPECT_EQ(runStepLabel(config), displayName(K::readRSSI));
    // Only an empty label falls back to the title. Spaces around a label are kept as they are.
    config.label = " x ";
    EXPECT_EQ(runStepLabel(config), " x ");
}

TEST(RunLogTexts, Subtitles) {
    using Set = std::function<void(WorkflowStepConfig&)>;
    // Each row changes a fresh config and gives the exact subtitle. Some results are adjusted:
    // 0.0025 s is 2.5 ms and shows as 3 ms, 0 retries show as 1, and the blank line between two
    // parser fields is not counted. A password in a URL becomes eight dots whatever its length,
    // here seven characters, while the placeholder after it stays readable.
    const struct {
        K kind;
        Set set;
        // No value means the step has no subtitle, which is not the same as an empty one.
        std::optional<QString> subtitle;
    } cases[] = {
        {K::connect, [](auto& c) { c.deviceName = "Tag"; c.deviceMac = "AA"; }, "Tag"},
        {K::connect, [](auto& c) { c.deviceMac = "AA"; }, "AA"},
        {K::disconnect, {}, std::nullopt},
        {K::readCharacteristic, [](auto& c) { c.characteristicUuid = "00002a00-0000-1000-8000-00805f9b34fb"; }, "Device Name"},
        {K::readCharacteristic, [](auto& c) { c.characteristicUuid = "2a00"; }, "Device Name"},
        {K::writeCharacteristic, [](auto& c) { c.characteristicUuid = "6e400002-b5a3-f393-e0a9-e50e24dcca9e"; },
         "6e400002-b5a3-f393-e0a9-e50e24dcca9e"},
        {K::subscribe, {}, std::nullopt},
        {K::transform, {}, QString::fromUtf8("last \u2192 ?")},
        {K::transform, [](auto& c) { c.transformInputName = "in"; c.transformOutputName = "out"; },
         QString::fromUtf8("in \u2192 out")},
        {K::httpRequest, [](auto& c) { c.httpUrl = "https://x"; c.httpMethod = WorkflowHttpMethod::delete_; },
         "DELETE https://x"},
        {K::httpRequest, {}, std::nullopt},
        {K::httpRequest, [](auto& c) { c.httpUrl = "https://bob:hunter2@x/${p}"; c.httpMethod = WorkflowHttpMethod::get; },
         QString::fromUtf8("GET https://bob:\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022@x/${p}")},
        {K::triggerDeviceDiscovered, [](auto& c) { c.triggerRssiMin = -70; }, QString::fromUtf8("\u2265 -70")},
        {K::triggerDeviceDiscovered, [](auto& c) { c.triggerNameMatch = "a"; c.triggerManufacturerHex = "59"; },
         QString::fromUtf8("a \u00B7 59")},
        {K::triggerDeviceDiscovered, {}, "any device"},
        {K::triggerDeviceConnected, {}, "any device"},
        {K::triggerTimer, [](auto& c) { c.timerSeconds = 1.5; }, "after 1500 ms"},
        {K::triggerTimer, [](auto& c) { c.timerMode = WorkflowTimerMode::interval; c.timerSeconds = 0.0025; },
         "every 3 ms"},
        {K::triggerTimer, [](auto& c) { c.timerMode = WorkflowTimerMode::exactDate; }, std::nullopt},
        {K::retry, [](auto& c) { c.retryTimes = 0; }, QString::fromUtf8("1\u00D7")},
        {K::retry, {}, QString::fromUtf8("3\u00D7")},
        {K::payloadParser, [](auto& c) { c.parserFieldsText = "a:u8\n\nb:u16"; }, "2 fields"},
        {K::payloadParser, [](auto& c) { c.parserFieldsText = "a:u8"; }, "1 field"},
        {K::counter, [](auto& c) { c.counterName = "n"; c.counterReset = true; }, "n = 0"},
        {K::counter, {}, std::nullopt},
        {K::switchCase, [](auto& c) { c.switchSource = WorkflowIfSource::lastReadHex; }, "last read"},
        {K::stopwatch, [](auto& c) { c.label = "Lap"; c.stopwatchAction = WorkflowStopwatchAction::stop; }, "stop Lap"},
        {K::stopwatch, [](auto& c) { c.label = ""; }, std::nullopt},
        {K::crc, {}, "CRC-16/CCITT-FALSE"},
        {K::crc, [](auto& c) { c.crcVariant = WorkflowCRCVariant::crc32; c.crcOutputName = "sum"; },
         QString::fromUtf8("CRC-32 \u2192 sum")},
        {K::random, [](auto& c) { c.randomMode = WorkflowRandomMode::hexBytes; c.randomByteCount = 1; }, "1 byte"},
        {K::random, [](auto& c) { c.randomMode = WorkflowRandomMode::hexBytes; }, "4 bytes"},
        {K::random, {}, QString::fromUtf8("0\u2026100")},
        {K::captureAdvertisement, [](auto& c) { c.captureAdNameMatch = "Tag"; }, "name~Tag"},
        {K::captureAdvertisement, {}, "any device"},
        {K::start, {}, std::nullopt},
        {K::gps, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        WorkflowStepConfig config(c.kind);
        // Rows with empty braces test the kind's defaults. Their function is empty, and calling an
        // empty std::function throws.
        if (c.set) c.set(config);
        EXPECT_EQ(runStepSubtitle(config), c.subtitle) << rawText(c.kind);
    }
}

} // namespace
