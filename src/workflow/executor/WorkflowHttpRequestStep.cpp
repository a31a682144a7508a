// HTTP Request: one HTTPS request built from the node and the run's variables; the exchange is
// kept for the run log (credentials masked), the body optionally in a variable.

#include "workflow/executor/WorkflowOutsideSteps.h"

#include "workflow/executor/WorkflowHttpClient.h"
#include "workflow/executor/WorkflowStepHandlers.h"
#include "rx/NetworkReply.h"
#include "text/TextRules.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace ostrel {

using StepOperation = WorkflowExecutor::StepOperation;
using DispatchedStep = WorkflowExecutor::DispatchedStep;

namespace {

// Starts each failure text of this step, whether found before sending or in the reply.
const QString prefix = QStringLiteral("HTTP Request: ");

// Filled completely before anything is sent, then copied into the operation. Header values go in
// twice: as they are into request, masked into details.
struct PreparedRequest {
    QNetworkRequest request;
    QByteArray method;
    // Absent means no body is sent at all, which differs from a body that is present but empty.
    std::optional<QByteArray> body;
    WorkflowHttpDetails details; // the request half, as the run log shows it
    QString typedUrl;            // interpolated, as sent; never shown unmasked
};

// The reply's body as text; a body that is not UTF-8 counts as none.
QString utf8OrEmpty(const QByteArray& bytes) {
    // hasError() tells something only after the conversion has run, so the text is decoded first.
    // One invalid byte discards the whole text, not just that character.
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    return decoder.hasError() ? QString() : text;
}

QList<WorkflowHttpDetails::Header> loggedResponseHeaders(const QNetworkReply& reply) {
    QList<WorkflowHttpDetails::Header> headers;
    for (const auto& [rawName, rawValue] : reply.rawHeaderPairs()) {
        const QString name = utf8OrEmpty(rawName);
        const QString value = utf8OrEmpty(rawValue);
        // An empty text from non-empty bytes means they were not UTF-8, and such a header is left
        // out of the log. A header whose value really is empty stays.
        if (name.isEmpty() && !rawName.isEmpty()) continue;
        if (value.isEmpty() && !rawValue.isEmpty()) continue;
        headers.append({name, maskedHttpHeaderValue(name, value)});
    }
    return headers;
}

} // namespace

// Checks and assembles the request first, so a bad URL or header fails the step before any network
// use. The returned operation then sends it and turns the reply into log details, a node result,
// an optional variable and one call of done.
DispatchedStep executeHttpRequest(WorkflowStepContext& run, const WorkflowNode& node) {
    const WorkflowStepConfig& c = *node.config;
    PreparedRequest prepared;

    const QString urlText = trimBlanksAndLineBreaks(run.interpolateVariables(c.httpUrl));
    // Strict parsing refuses malformed text instead of repairing it, so surrounding blanks and
    // line breaks are trimmed beforehand.
    const QUrl url(urlText, QUrl::StrictMode);
    if (urlText.isEmpty() || !url.isValid())
        return failStep(prefix + QStringLiteral("invalid URL '") + maskedHttpUrlText(url, urlText) + QStringLiteral("'."));
    // Text without a scheme, such as "example.com/x", can parse as a valid relative URL. Its
    // scheme is empty, so it is refused here.
    if (url.scheme().toLower() != u"https")
        return failStep(prefix + QStringLiteral("only HTTPS URLs are supported \u2014 use an 'https://' URL (cleartext "
                                                "HTTP is blocked by App Transport Security)."));

    // NaN would pass through std::max and std::min unchanged and has no defined conversion to int,
    // so it becomes 0.1 s, the same as the lower limit.
    const double timeoutSec = std::isnan(c.httpTimeoutSec) ? 0.1 : std::max(c.httpTimeoutSec, 0.1);
    // The cap is the largest int, so a huge or infinite setting still converts: 0.1 s gives 100
    // ms, and infinity gives 2147483647 ms.
    const int timeoutMs = static_cast<int>(std::min(timeoutSec * 1000.0, 2147483647.0));
    prepared.method = toRaw(c.httpMethod).toLatin1();
    prepared.request = QNetworkRequest(url);
    // This limits the time without any transfer, not the total time: a slow reply that keeps
    // arriving is not cut off.
    prepared.request.setTransferTimeout(timeoutMs);
    prepared.details.method = QString::fromLatin1(prepared.method);
    prepared.details.url = maskedHttpUrlText(url, urlText);
    prepared.typedUrl = urlText;

    int lineNumber = 0;
    for (const QString& line : c.httpHeaders.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        ++lineNumber;
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0) continue;
        const QString name = cleanHttpHeaderText(line.left(colon));
        if (name.isEmpty()) continue;
        // A line break or other control character would end this header and begin another
        // one of the text's choosing: refused, never sent.
        if (containsHeaderControlCharacter(name))
            return failStep(prefix + QStringLiteral("header name on line ") + QString::number(lineNumber) +
                            QStringLiteral(" contains a control character."));
        // Cleaning comes before interpolation, so quotes and a trailing comma typed around the
        // value go, while those inside a variable's content are kept. The control character check
        // has to follow, since a variable can bring in a line break.
        const QString value = run.interpolateVariables(cleanHttpHeaderText(line.mid(colon + 1)));
        if (containsHeaderControlCharacter(value))
            return failStep(prefix + QStringLiteral("value of header '") + name +
                            QStringLiteral("' contains a line break or another control character."));
        prepared.request.setRawHeader(name.toUtf8(), value.toUtf8());
        prepared.details.requestHeaders.append({name, maskedHttpHeaderValue(name, value)});
    }

    const bool carriesBody = c.httpMethod == WorkflowHttpMethod::post || c.httpMethod == WorkflowHttpMethod::put ||
                             c.httpMethod == WorkflowHttpMethod::patch;
    // The test looks at the text before interpolation: a body made only of variables that turn out
    // empty is still sent, as an empty body. For other methods a configured body is ignored.
    if (carriesBody && !c.httpBody.isEmpty()) {
        prepared.details.requestBody = run.interpolateVariables(c.httpBody);
        prepared.body = prepared.details.requestBody.toUtf8();
    }
    // Must follow the creation of the request above, which would replace these settings, and
    // precede the copy taken by the operation.
    WorkflowHttpClient::shared().prepare(prepared.request);

    const WorkflowStepContext::RunGuard guard = run.runGuard();
    const QUuid nodeId = node.id;
    const QString storeAs = c.httpStoreAs;

    return StepOperation::create([guard, nodeId, storeAs, prepared](const StepOperation::Callback& done) {
        QNetworkAccessManager& manager = WorkflowHttpClient::shared().manager();
        // Without a body the overload that takes no data is used, so an absent body is not turned
        // into an empty one.
        QNetworkReply* sent = prepared.body ? manager.sendCustomRequest(prepared.request, prepared.method, *prepared.body)
                                            : manager.sendCustomRequest(prepared.request, prepared.method);
        // The reply is delivered on the main thread, where the manager lives. Stopping the run
        // cancels the request; nothing is recorded for it.
        return rx::onReplyFinished(sent, [guard, nodeId, storeAs, prepared, done](QNetworkReply& reply) {
            // The captured request is read-only here, so the response half is filled into a copy.
            WorkflowHttpDetails details = prepared.details;
            const QVariant statusAttribute = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (!statusAttribute.isValid()) {
                // No HTTP response at all: a transport failure.
                const QString message =
                    prefix + withHttpUrlPasswordMasked(reply.errorString(), prepared.request.url(), prepared.typedUrl);
                // The log still gets the request half, with no response data, before the step
                // fails.
                if (auto ex = guard.lock()) ex->recordHttpDetails(nodeId, details);
                done(WorkflowExecutionError{message}.toError());
                return;
            }
            details.status = statusAttribute.toInt();
            details.responseHeaders = loggedResponseHeaders(reply);
            details.responseBody = utf8OrEmpty(reply.readAll());
            auto ex = guard.lock();
            if (!ex) {
                done(rx::Unit{});
                return;
            }
            // Status and body are copied out because details is moved away two lines below.
            const int status = details.status;
            const QString body = details.responseBody;
            ex->recordHttpDetails(nodeId, std::move(details));
            ex->recordNodeResult(nodeId, WorkflowNodeResult::Kind::text(QStringLiteral("HTTP ") + QString::number(status)));
            // The body is stored before the status is judged, so after a 404 the variable holds
            // the error page and the log shows "HTTP 404", although the step fails. A body that is
            // not UTF-8 stores empty text.
            if (!storeAs.isEmpty()) ex->setVariable(storeAs, body);
            // Only 200 to 299 succeeds: 204 passes, while 304 and 500 fail.
            if (status >= 200 && status <= 299) done(rx::Unit{});
            else done(WorkflowExecutionError{prefix + QStringLiteral("status ") + QString::number(status)}.toError());
        });
    });
}

} // namespace ostrel
