#include "ui/editor/run/RunLogExport.h"

#include "storage/SafeFileWriter.h"
#include "ui/editor/WorkflowViewModel.h"


#include <nlohmann/json.hpp>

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

std::string utf8(const QString& text) { return text.toStdString(); }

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

// A JSON string as nlohmann writes it: quotes, backslashes and the control characters escaped
// (the common ones by letter, the rest as lower-case \u00xx), everything else, UTF-8 included,
// as it is.
void appendJsonString(std::string& out, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    out += '"';
    for (const char c : bytes) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(static_cast<unsigned char>(c)));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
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

// Writes what nlohmann's `dump(2)` writes for the file's objects, keys in sorted order, without
// building a tree of the whole log first: a tree of a hundred thousand entries took seconds.
class RunLogWriter {
public:
    explicit RunLogWriter(std::string& out) : m_out(out) {}

    void open(int indent) {
        m_out += '{';
        m_indent = indent;
        m_first = true;
    }
    void close(int indent) {
        m_out += '\n';
        m_out.append(std::size_t(indent), ' ');
        m_out += '}';
    }
    void key(const char* name) {
        m_out += m_first ? "\n" : ",\n";
        m_first = false;
        m_out.append(std::size_t(m_indent + 2), ' ');
        m_out += '"';
        m_out += name;
        m_out += "\": ";
    }
    void text(const char* name, const QString& value) {
        key(name);
        appendJsonString(m_out, value);
    }
    // Texts known to need no escaping: dates, ids, raw values.
    void plain(const char* name, const std::string& value) {
        key(name);
        m_out += '"';
        m_out += value;
        m_out += '"';
    }
    void integer(const char* name, qint64 value) {
        key(name);
        m_out += std::to_string(value);
    }
    // Milliseconds, a JSON number as nlohmann writes a whole double ("250.0").
    void milliseconds(const char* name, qint64 value) {
        key(name);
        if (value > -1'000'000'000'000'000 && value < 1'000'000'000'000'000) {
            m_out += std::to_string(value);
            m_out += ".0";
        } else {
            m_out += nlohmann::json(double(value)).dump();
        }
    }

private:
    std::string& m_out;
    int m_indent = 0;
    bool m_first = true;
};

} // namespace

namespace {

// The file in pieces of about `chunkBytes`, handed to `sink` as they fill: a long log never
// needs its whole text in memory, and the buffer is reused rather than grown.
constexpr std::size_t chunkBytes = 256 * 1024;

void writeRunLog(const WorkflowRunLog& steps, const WorkflowExecutionState& state, qint64 errorCount,
                 const QDateTime& generatedAt, const std::function<bool(const std::string&)>& sink) {
    std::string out;
    out.reserve(chunkBytes + 64 * 1024);
    RunLogWriter root(out);
    root.open(0);
    root.integer("errorCount", errorCount);
    root.plain("finalState", utf8(finalStateName(state)));
    root.plain("generatedAt", dateText(generatedAt));
    root.key("steps");
    if (steps.isEmpty()) {
        out += "[]";
    } else {
        out += '[';
        // Consecutive entries often share a second (one delivery reads the clock once).
        qint64 lastSecond = std::numeric_limits<qint64>::min();
        std::string lastText;
        const auto date = [&](const QDateTime& d) -> const std::string& {
            const qint64 second = d.toMSecsSinceEpoch() / 1000;
            if (second != lastSecond) {
                lastSecond = second;
                lastText = dateText(d);
            }
            return lastText;
        };
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const WorkflowRunLog::EntryView e = steps.entryAt(i);
            out += i == 0 ? "\n    " : ",\n    ";
            RunLogWriter step(out);
            step.open(4);
            const std::optional<QDateTime> finished = e.finishedAt();
            const bool failed = e.outcome().is(WorkflowRunStep::Outcome::Case::error);
            // In sorted key order; optional fields without a value are left out.
            if (finished) step.milliseconds("durationMs", e.startedAt().msecsTo(*finished));
            if (failed) step.text("errorMessage", e.outcome().message());
            if (finished) step.plain("finishedAt", date(*finished));
            step.integer("iteration", e.iteration());
            step.plain("kind", std::string(rawText(e.kind())));
            step.text("label", e.label());
            step.plain("nodeId", uuidText(e.nodeId()));
            step.plain("outcome", outcomeName(e.outcome()));
            if (e.resultText()) step.text("resultText", *e.resultText());
            step.plain("startedAt", date(e.startedAt()));
            step.plain("stepId", uuidText(e.id()));
            if (e.subtitle()) step.text("subtitle", *e.subtitle());
            step.close(4);
            if (out.size() >= chunkBytes) {
                if (!sink(out)) return;
                out.clear();
            }
        }
        out += "\n  ]";
    }
    root.close(0);
    sink(out);
}

} // namespace

QByteArray runLogJson(const WorkflowRunLog& steps, const WorkflowExecutionState& state, qint64 errorCount,
                      const QDateTime& generatedAt) {
    QByteArray bytes;
    writeRunLog(steps, state, errorCount, generatedAt, [&](const std::string& piece) {
        bytes.append(piece.data(), qsizetype(piece.size()));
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
        writeRunLog(source.steps(), source.state(), source.errorCount(), now(), [&](const std::string& piece) {
            return file.write(piece.data(), qsizetype(piece.size()));
        });
        if (const LocalFileFailure failed = file.commit()) failure = *failed;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!failure.isNull()) prompts.showErrorAlert(QStringLiteral("Couldn't save log"), failure);
}

} // namespace ostrel
