// Write Char: builds the payload when the token arrives (hex, text, Base64, a file, or a file of
// the workflow's own bundle) and sends it through the device layer's chunked write, publishing
// its progress as the node's live result and a summary when it completes.

#include "workflow/executor/WorkflowDeviceSteps.h"

#include "ble/BLEValueFormat.h"
#include "rx/MainThread.h"
#include "storage/OutsidePath.h"
#include "text/TextRules.h"
#include "workflow/executor/WorkflowBase64.h"
#include "workflow/executor/WorkflowOutputPaths.h"
#include "workflow/executor/WorkflowRunLogTexts.h"
#include "workflow/executor/WorkflowStepHandlers.h"
#include "workflow/model/FixedDecimalText.h"
#include "workflow/model/WorkflowAssetReference.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <variant>

namespace ostrel {

using StepOperation = WorkflowExecutor::StepOperation;
using DispatchedStep = WorkflowExecutor::DispatchedStep;

namespace {

// The bytes of a file, or the step's message when they cannot be read.
std::variant<QByteArray, QString> readPayloadFile(const QString& path, const QString& shownPath) {
    auto failure = [&shownPath](const QString& reason) {
        return QStringLiteral("Write: couldn't read ") + shownPath + QStringLiteral(": ") + reason;
    };
    if (QFileInfo(path).isDir()) return failure(QStringLiteral("Is a directory"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return failure(file.errorString());
    QByteArray bytes = file.readAll();
    // readAll returns what it got even when reading failed, so only this check tells a failed read
    // from a file that is short or empty.
    if (file.error() != QFileDevice::NoError) return failure(file.errorString());
    return bytes;
}

// The payload of the node, or the step's message.
std::variant<QByteArray, QString> buildPayload(const WorkflowStepContext& run, const WorkflowStepConfig& c) {
    // The three sources that use the payload field have variables filled in; the file path is used
    // without that.
    switch (c.writeSource) {
    case WorkflowWriteSource::text:
        // `text` holds hex digits in spite of its name; `string` below is the one sent as UTF-8.
        return parseHexString(run.interpolateVariables(c.writePayloadHex));
    case WorkflowWriteSource::string:
        return run.interpolateVariables(c.writePayloadHex).toUtf8();
    case WorkflowWriteSource::base64: {
        const QString text = trimBlanksAndLineBreaks(run.interpolateVariables(c.writePayloadHex));
        QByteArray alphabet;
        alphabet.reserve(text.size());
        // Characters outside the Base64 alphabet are dropped before the strict decode, so wrapped
        // text passes: "SGVs", a line break and "bG8=" decode to "Hello".
        for (QChar ch : text) {
            const char16_t u = ch.unicode();
            if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == '/' ||
                u == '=')
                alphabet.append(static_cast<char>(u));
        }
        if (auto decoded = decodeBase64Strict(alphabet)) return *decoded;
        return QStringLiteral("Write: payload is not valid base64.");
    }
    case WorkflowWriteSource::file: {
        const QString path = trimBlanksAndLineBreaks(c.writeFilePath);
        if (path.isEmpty()) return QStringLiteral("Write: file path is empty.");
        if (WorkflowAssetReference::isReference(path)) {
            const QString name = path.mid(WorkflowAssetReference::prefix().size());
            // An asset is looked up from the workflow's own location, so there is nothing to
            // resolve against until it has one.
            const std::optional<QString> location = run.currentFileLocation();
            if (!location)
                return QStringLiteral("Write: asset '") + name +
                       QStringLiteral("' references a bundle that isn't open yet \u2014 save the workflow first.");
            // The name comes from the document, which may come from anywhere: only a plain file
            // name of the assets folder is read, never a path that leads out of it.
            if (const std::optional<QString> asset = WorkflowAssetReference::resolve(*location, path))
                return readPayloadFile(*asset, *asset);
            return QStringLiteral("Write: couldn't read ") + joinOutsideName(*location, QStringLiteral("assets/") + name) +
                   QStringLiteral(": not a file of the workflow's assets folder");
        }
        const QString resolved = resolveWorkflowOutputURL(path);
        return readPayloadFile(resolved, resolved);
    }
    }
    return QByteArray();
}

// What the progress reports of one write leave for each other and for the closing summary. A start
// time of 0 means no report has been handled yet.
struct WriteProgressState {
    qint64 lastTotalChunks = 0;
    double startTime = 0;
    // Time of the last report shown, not the last received; the rate limit counts from it.
    double lastReportTime = 0;
};

} // namespace

// Checks the preconditions and builds the payload at once, so a bad payload fails before the write
// starts, and variables are read when the token arrives, not at subscription. The write itself
// waits in the returned operation, which copies what it needs because it outlives this call.
DispatchedStep executeWriteCharacteristic(WorkflowStepContext& run, const WorkflowNode& node) {
    const WorkflowStepConfig& c = *node.config;
    if (!run.activeMac()) return failStep(QStringLiteral("Write needs a connected device."));
    if (c.characteristicUuid.isEmpty()) return failStep(QStringLiteral("Write node has no characteristic UUID."));
    std::variant<QByteArray, QString> built = buildPayload(run, c);
    if (const QString* message = std::get_if<QString>(&built)) return failStep(*message);
    const QByteArray payload = std::get<QByteArray>(std::move(built));

    std::shared_ptr<BLEDevice> device = run.bleDevice();
    const WorkflowStepContext::RunGuard guard = run.runGuard();
    const QUuid nodeId = node.id;
    // Fixed now, so a later change of the run's active device does not redirect this write.
    const QString mac = *run.activeMac();
    const QString characteristic = c.characteristicUuid;
    const bool withResponse = c.writeWithResponse;
    // Limited before the narrowing to int: a negative size becomes 0, and the upper limit of 2^30
    // fits.
    const int chunkSize = static_cast<int>(std::clamp<qint64>(c.writeChunkSize, 0, 1 << 30));

    return StepOperation::create([=](const StepOperation::Callback& done) {
        // Fresh for every execution; touched on the main thread only.
        auto progress = std::make_shared<WriteProgressState>();
        auto onProgress = [guard, nodeId, progress](int sent, int total, int chunks, int totalChunks) {
            // Captures by copy, since it may run after the callback has returned, when it is
            // posted to the main thread from another one.
            auto apply = [=] {
                auto ex = guard.lock();
                if (!ex) return;
                // Stored before the rate limit below can return, so the summary has the chunk
                // count even of a report that is not shown.
                progress->lastTotalChunks = totalChunks;
                const double t = ex->wallClockSeconds();
                // The clock starts at the first report, not at the subscription, so both speeds
                // leave out the time before it.
                if (progress->startTime == 0) progress->startTime = t;
                // Reports closer than 0.08 s to the last one shown are dropped unless everything
                // is sent: of reports at 0, 0.05 and 0.09 s, the second goes.
                if (sent < total && t - progress->lastReportTime < 0.08) return;
                progress->lastReportTime = t;
                // The floor of 1 ms keeps the first report, with no time elapsed, from dividing by
                // zero.
                const double elapsed = std::max(t - progress->startTime, 0.001);
                WorkflowNodeResult::WriteProgress p;
                p.sent = sent;
                p.total = total;
                p.chunks = chunks;
                p.totalChunks = totalChunks;
                p.bytesPerSec = static_cast<qint64>(sent / elapsed);
                ex->recordNodeResult(nodeId, WorkflowNodeResult::Kind::writeProgress(p));
            };
            if (rx::MainThread::isCurrent()) apply();
            else rx::MainThread::post(apply);
        };
        const qint64 n = payload.size();
        // The completion moves to the main thread before the summary reads the progress state,
        // which is touched only there.
        return device->writeChunked(mac, characteristic, payload, withResponse, chunkSize, onProgress)
            .observeOnMain()
            .map([guard, nodeId, progress, n](const rx::Unit&) {
                if (auto ex = guard.lock()) {
                    QString suffix;
                    // Without a report there is no start time, so the summary leaves out speed and
                    // duration.
                    if (progress->startTime > 0) {
                        const double e = std::max(ex->wallClockSeconds() - progress->startTime, 0.001);
                        suffix = QStringLiteral(" \u00B7 ") + formatByteCount(static_cast<qint64>(n / e)) +
                                 QStringLiteral("/s \u00B7 ") + fixedDecimalText(e, 2) + QLatin1Char('s');
                    }
                    const qint64 chunks = progress->lastTotalChunks;
                    // Asking for at least 2 chunks also keeps the division away from 0. Bytes per
                    // chunk is an average rounded down, not the configured size: 50 bytes in 3
                    // chunks show 16 B/chunk.
                    const QString text = chunks >= 2 ? formatByteCount(n) + QStringLiteral(" \u00B7 ") +
                                                           QString::number(chunks) + QStringLiteral(" chunks \u00B7 ") +
                                                           QString::number(n / chunks) + QStringLiteral(" B/chunk") + suffix
                                                     : formatByteCount(n) + QStringLiteral(" sent") + suffix;
                    ex->recordNodeResult(nodeId, WorkflowNodeResult::Kind::text(text));
                }
                // Reached even when the run is gone and nothing was recorded, so the subscriber
                // still gets its completion.
                return rx::Unit{};
            })
            .subscribe(done);
    });
}

} // namespace ostrel
