#include "ui/editor/run/RunLogExport.h"

#include "storage/JsonRecord.h"
#include "storage/SafeFileWriter.h"
#include "ui/editor/WorkflowViewModel.h"

#include <cstdio>
#include <limits>

namespace ostrel {

QString finalStateName(const WorkflowExecutionState& state) {
    using C = WorkflowExecutionState::Case;
    switch (state.kind()) {
    case C::running: return QStringLiteral("running");
    case C::failed: return QStringLiteral("failed");
    case C::idle: return QStringLiteral("idle");
    case C::finished: return QStringLiteral("finished");
    case C::cancelled: return QStringLiteral("cancelled");
    }
    return QStringLiteral("idle");
}

QString logFileTimestamp(const QDateTime& moment) {
    // QDate and QTime count in the Gregorian calendar and 24 hours; the digits are written here,
    // not by the locale.
    const QDateTime local = moment.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    return QString::asprintf("%04d-%02d-%02d-%02d%02d%02d", d.year(), d.month(), d.day(), t.hour(), t.minute(),
                             t.second());
}

QString runLogFileName(const QDateTime& moment) {
    return QStringLiteral("workflow-run-") + logFileTimestamp(moment) + QStringLiteral(".json");
}

namespace {

// "2025-03-01T09:30:05Z": UTC, whole seconds. Written from the count of milliseconds, as the
// calendar has it, with no time zone or locale lookup: a long log has hundreds of thousands.
std::string dateText(const QDateTime& date) {
    const qint64 ms = date.toMSecsSinceEpoch();
    qint64 seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    qint64 days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    const qint64 secondOfDay = seconds - days * 86400;
    // Days since 1970-01-01 to a Gregorian date (Howard Hinnant's civil_from_days).
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 dayOfEra = days - era * 146097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 mp = (5 * dayOfYear + 2) / 153;
    const qint64 day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const qint64 month = mp < 10 ? mp + 3 : mp - 9;
    const qint64 year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[40];
    const int n = std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(year),
                                static_cast<long long>(month), static_cast<long long>(day),
                                static_cast<long long>(secondOfDay / 3600), static_cast<long long>(secondOfDay / 60 % 60),
                                static_cast<long long>(secondOfDay % 60));
    return std::string(text, std::size_t(std::max(0, n)));
}

// Upper-case canonical form, 8-4-4-4-12.
std::string uuidText(const QUuid& id) {
    char text[40];
    const int n = std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", id.data1,
                                unsigned(id.data2), unsigned(id.data3), unsigned(id.data4[0]), unsigned(id.data4[1]),
                                unsigned(id.data4[2]), unsigned(id.data4[3]), unsigned(id.data4[4]),
                                unsigned(id.data4[5]), unsigned(id.data4[6]), unsigned(id.data4[7]));
    return std::string(text, std::size_t(std::max(0, n)));
}

const char* outcomeName(const WorkflowRunStep::Outcome& outcome) {
    using C = WorkflowRunStep::Outcome::Case;
    switch (outcome.kind()) {
    case C::pending: return "pending";
    case C::success: return "success";
    case C::error: return "error";
    }
    return "pending";
}

} // namespace

namespace {

// The file's text, keys in sorted order and optional fields without a value left out, handed to
// `sink` in pieces as they fill: a long log never needs its whole text in memory. False when the
// sink stopped.
bool writeRunLog(const WorkflowRunLog& steps, const WorkflowExecutionState& state, qint64 errorCount,
                 const QDateTime& generatedAt, const JsonWriter::Sink& sink) {
    JsonWriter out(JsonLayout::pretty, sink);
    out.beginObject()
        .member("errorCount", errorCount)
        .member("finalState", finalStateName(state))
        .key("generatedAt")
        .text(dateText(generatedAt));
    out.key("steps").beginArray();
    // Consecutive entries often share a second (one delivery reads the clock once).
    qint64 lastSecond = std::numeric_limits<qint64>::min();
    std::string lastText;
    const auto date = [&](const QDateTime& d) -> std::string_view {
        const qint64 second = d.toMSecsSinceEpoch() / 1000;
        if (second != lastSecond) {
            lastSecond = second;
            lastText = dateText(d);
        }
        return lastText;
    };
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const WorkflowRunLog::EntryView e = steps.entryAt(i);
        const std::optional<QDateTime> finished = e.finishedAt();
        out.beginObject();
        // Milliseconds as a real ("250.0"), as the file has always had them.
        if (finished) out.member("durationMs", double(e.startedAt().msecsTo(*finished)));
        if (e.outcome().is(WorkflowRunStep::Outcome::Case::error)) out.member("errorMessage", e.outcome().message());
        if (finished) out.key("finishedAt").text(date(*finished));
        out.member("iteration", qint64(e.iteration())).key("kind").text(rawText(e.kind())).member("label", e.label());
        out.key("nodeId").text(uuidText(e.nodeId())).member("outcome", outcomeName(e.outcome()));
        if (e.resultText()) out.member("resultText", *e.resultText());
        out.key("startedAt").text(date(e.startedAt())).key("stepId").text(uuidText(e.id()));
        if (e.subtitle()) out.member("subtitle", *e.subtitle());
        out.endObject();
    }
    out.endArray().endObject();
    return out.finish();
}

} // namespace

QByteArray runLogJson(const WorkflowRunLog& steps, const WorkflowExecutionState& state, qint64 errorCount,
                      const QDateTime& generatedAt) {
    QByteArray bytes;
    writeRunLog(steps, state, errorCount, generatedAt, [&](QByteArrayView piece) {
        bytes.append(piece);
        return true;
    });
    return bytes;
}

void exportRunLog(WorkflowEditorPrompts& prompts, const RunLogExportSource& source) {
    const auto now = [&] { return source.now ? source.now() : QDateTime::currentDateTime(); };
    WorkflowEditorPrompts::SaveRequest request;
    request.nameFilter = QStringLiteral("JSON (*.json)");
    request.defaultSuffix = QStringLiteral("json");
    request.fileName = runLogFileName(now());
    request.acceptLabel = QStringLiteral("Download log…");
    const std::optional<QString> path = prompts.chooseSaveFile(request);
    if (!path || path->isEmpty()) return;

    QString failure;
    try {
        // Written beside the target and renamed over it: a failed write leaves any old file whole.
        SafeFileWriter file(*path);
        writeRunLog(source.steps(), source.state(), source.errorCount(), now(),
                    [&](QByteArrayView piece) { return file.write(piece.data(), piece.size()); });
        if (const LocalFileFailure failed = file.commit()) failure = *failed;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!failure.isNull()) prompts.showErrorAlert(QStringLiteral("Couldn't save log"), failure);
}

} // namespace ostrel
