// The run tells the truth. Every built-in template, and the node guide's examples that run on the
// simulator, run against a simulated device whose every answer is recorded: what each read
// returned, each signal strength, each notification and advertisement. An oracle then walks the
// run log with that record and its own reading of each step, and checks every row's result, every
// stored value and every variable against what happened, as the executor keeps them, as the
// progress panel's model shows them and as the exported run log writes them.
//
// The oracle's own reading: a value a step takes from the last read is the value of the read on
// its own path through the graph (the nearest read upstream; a step with reads of several
// branches upstream has no such value and fails the check), an If or Switch row states the value
// it compared and the branch the run then took, and values the run measured itself (stopwatches,
// random numbers, discovery counts) are taken from their rows and followed downstream.

#include "EventLoop.h"
#include "ScriptedBLEDevice.h"

#include "ble/BLEDeviceRouter.h"
#include "ble/ForwardingBLEDevice.h"
#include "ble/BLESimulator.h"
#include "ble/BLEValueFormat.h"
#include "ble/RandomResponder.h"
#include "text/TextRules.h"
#include "replay/ReplaySummary.h"
#include "ui/editor/run/RunLogExport.h"
#include "ui/editor/run/RunMonitorTexts.h"
#include "ui/editor/run/RunStepListModel.h"
#include "workflow/executor/WorkflowBase64.h"
#include "workflow/executor/WorkflowBitMask.h"
#include "workflow/executor/WorkflowCompareInterpretations.h"
#include "workflow/executor/WorkflowCrc.h"
#include "workflow/executor/WorkflowExecutor.h"
#include "workflow/executor/WorkflowPermissionStore.h"
#include "workflow/executor/WorkflowTransform.h"
#include "workflow/executor/WorkflowVariableSteps.h"
#include "workflow/model/WorkflowStepOptions.h"
#include "workflow/model/WorkflowTemplate.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>

namespace ostrel::test {
namespace {

using Step = WorkflowStepKind;
using Vars = WorkflowExecutor::Variables;

// ---- The recording device ------------------------------------------------------------------

// In front of the device layer: what it returned for every read and signal-strength request, in
// the order asked, and every notification and advertisement it reported.
class RecordingDevice final : public ForwardingBLEDevice {
public:
    // One request's record. The optionals are empty when the request is made and filled when its
    // answer arrives, so a request that failed or was cut off keeps them empty, which the oracle
    // can tell from an answer of zero bytes.
    struct Answer {
        QString uuid;
        std::optional<QByteArray> bytes;
        std::optional<int> rssi;
    };

    // Subscribes to the forwarded event stream for as long as the device lives. Both lists grow in
    // the order the events come, which the oracle relies on when it matches notification rows by
    // position.
    explicit RecordingDevice(std::shared_ptr<BLEDevice> inner) : ForwardingBLEDevice(std::move(inner)) {
        m_bag += events().subscribe([this](const BLEDeviceEvent& e) {
            if (const auto* v = e.as<BLEDeviceEvent::CharacteristicValue>()) notifications.append(*v);
            if (const auto* d = e.as<DeviceDetected>()) advertisements.append(*d);
        });
    }

    // In the order asked, not answered. The entries are shared pointers because the callback that
    // fills one in may run after the vector has grown and moved its elements.
    std::vector<std::shared_ptr<Answer>> reads, rssis;
    QList<BLEDeviceEvent::CharacteristicValue> notifications;
    QList<DeviceDetected> advertisements;

    // The slot is pushed when the request is made, before any answer can come, so two overlapping
    // reads keep their places even if the second is answered first. The bytes are passed on
    // unchanged; an error bypasses the callback and leaves the slot empty.
    rx::Single<QByteArray> read(const QString& mac, const QString& uuid) override {
        auto answer = std::make_shared<Answer>(Answer{uuid.toUpper(), {}, {}});
        reads.push_back(answer);
        return inner().read(mac, uuid).map([answer](const QByteArray& bytes) {
            answer->bytes = bytes;
            return bytes;
        });
    }
    // Works as read() does, with a list of its own, so that signal strengths and characteristic
    // reads are counted independently. The UUID stays empty, as the request names no
    // characteristic.
    rx::Single<int> readRSSI(const QString& mac) override {
        auto answer = std::make_shared<Answer>();
        rssis.push_back(answer);
        return inner().readRSSI(mac).map([answer](const int& rssi) {
            answer->rssi = rssi;
            return rssi;
        });
    }

private:
    // Declared last and so destroyed first, before the lists that the subscription's callback
    // appends to.
    rx::DisposeBag m_bag;
};

// ---- The oracle -----------------------------------------------------------------------------

bool readsBytes(Step kind) {
    // The kinds whose bytes can be "the last read" of a later step. A signal strength is left out:
    // the oracle follows it separately, through its own map and its own search upstream.
    return kind == Step::readCharacteristic || kind == Step::triggerNotificationReceived || kind == Step::waitForNotification;
}

// Replaces each ${name} by the variable's value. With a = 80, "a=${a}" finds the closing brace at
// 5, takes the name "a" and goes on behind the brace, giving "a=80". An unknown name stays as
// written, braces included, and so does a "${" without a closing brace. Inserted values are not
// searched again.
QString interpolated(const QString& text, const Vars& vars) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'$' && i + 1 < text.size() && text[i + 1] == u'{') {
            const qsizetype close = text.indexOf(u'}', i + 2);
            if (close >= 0) {
                const QString name = text.mid(i + 2, close - i - 2);
                out += vars.contains(name) ? vars.value(name) : text.mid(i, close - i + 1);
                i = close;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// What one run should show, row by row, from the device's record and the document.
class Oracle {
public:
    // `closeOrder`: the rows' positions in the order they closed, as the run published them.
    Oracle(const WorkflowDocument& doc, const RecordingDevice& device, const QList<WorkflowRunStep>& rows,
           std::vector<qsizetype> closeOrder)
        : m_doc(doc), m_device(device), m_rows(rows), m_closeOrder(std::move(closeOrder)) {
        // Holds pointers into the document's node list, and the document, device and rows
        // themselves by reference. All of them must outlive the oracle and stay unchanged while it
        // walks.
        for (const WorkflowNode& n : doc.nodes) m_nodes.insert(n.id, &n);
        for (const WorkflowEdge& e : doc.edges) {
            m_incoming[e.toNodeId].append(e.fromNodeId);
            // Successors are kept in the order of the document's edges. That position is the
            // branch number expectBranch() compares: for an If, 0 is true and 1 is false.
            m_outgoing[e.fromNodeId].append(e.toNodeId);
        }
    }

    // The expected result text of every row (none where a row shows none), and the faults met.
    std::vector<std::optional<QString>> expected;
    QStringList faults;
    // The variables as they stand after the rows walked so far. A step's inputs are looked up
    // here, so a wrong value carried into one step shows in the rows that depend on it; after the
    // walk this is the expected final set.
    Vars vars;

    // Follows the order in which rows closed, not the order in which they opened. Steps of
    // parallel branches can open in one order and store their values in another, and a later step
    // has to see the value that was stored last.
    void walk() {
        expected.assign(std::size_t(m_rows.size()), std::nullopt);
        for (qsizetype i : m_closeOrder) {
            const WorkflowRunStep& row = m_rows[i];
            // Must be set before anything below, as fault(), expect() and expectBranch() all work
            // on the current row through it.
            m_row = i;
            const WorkflowNode* node = m_nodes.value(row.nodeId);
            if (!node) continue;
            if (row.outcome.is(WorkflowRunStep::Outcome::Case::pending)) continue;
            expected[std::size_t(i)] = row.resultText; // what the run measured itself, unless read below
            if (row.outcome.is(WorkflowRunStep::Outcome::Case::error)) {
                // A failed row keeps its own result text as the expected one and changes no
                // variable.
                failed(*node, row);
                continue;
            }
            succeeded(*node, row);
        }
    }

private:
    // Collects instead of asserting, so one walk reports all it meets. Label and text go into one
    // arg() call, which replaces both in a single pass; a percent sign followed by a digit inside
    // a label is therefore not taken for a placeholder.
    void fault(const QString& text) {
        faults << QStringLiteral("row %1 (%2): %3").arg(m_row).arg(m_rows[m_row].label, text);
    }
    // Replaces the row's own text, which walk() put in beforehand. A step that doesn't call this
    // is compared with itself, so its case has to check the text by other means or carry its value
    // on.
    void expect(std::optional<QString> text) { expected[std::size_t(m_row)] = std::move(text); }

    // The read nearest upstream of `node` among `kinds`, on every path; none (and a fault) when
    // reads of several paths lie upstream.
    const WorkflowNode* ownRead(const WorkflowNode& node, const std::function<bool(Step)>& isRead) {
        // Searches backwards breadth first and doesn't go past a read it finds, so a nearer read
        // hides those further up on its path. Nodes seen once are not visited again: this ends the
        // search in loops, and a read reached through two branches counts once. Starting with the
        // node itself in the set keeps it from being its own source.
        std::set<QUuid> seen{node.id}, found;
        QList<QUuid> frontier = m_incoming.value(node.id);
        while (!frontier.isEmpty()) {
            const QUuid id = frontier.takeFirst();
            if (!seen.insert(id).second) continue;
            const WorkflowNode* n = m_nodes.value(id);
            if (!n) continue;
            if (isRead(n->config->kind)) {
                found.insert(id);
                continue;
            }
            frontier.append(m_incoming.value(id));
        }
        // None at all is a fault too, not just several. A path that reaches the beginning of the
        // graph without a read adds nothing, so one read on one of two joined paths is still
        // accepted.
        if (found.size() != 1) {
            fault(QStringLiteral("takes the last read with %1 reads upstream").arg(found.size()));
            return nullptr;
        }
        return m_nodes.value(*found.begin());
    }
    // Yields the bytes the read node took last, so inside a loop it is the value of the latest
    // pass. Without a single read upstream it yields an empty text, and ownRead() has already
    // noted the fault.
    QString ownReadHex(const WorkflowNode& node) {
        const WorkflowNode* read = ownRead(node, readsBytes);
        return read ? hexText(m_readOf.value(read->id)) : QString();
    }

    // The row after this one that enters one of the node's successors: the branch the run took.
    void expectBranch(const WorkflowNode& node, std::size_t edge) {
        // Looks through the rows in log order for the first one that belongs to any successor. If
        // there is none, as when the run was stopped here, nothing is checked.
        const QList<QUuid> targets = m_outgoing.value(node.id);
        for (qsizetype j = m_row + 1; j < m_rows.size(); ++j) {
            if (!targets.contains(m_rows[j].nodeId)) continue;
            // An If with only its true edge and a false verdict asks for edge 1 of a list of one,
            // so a successor entered after it is a fault. When both edges lead to the same node,
            // either verdict passes.
            if (edge >= std::size_t(targets.size()) || m_rows[j].nodeId != targets[qsizetype(edge)])
                fault(QStringLiteral("the run took another branch than its row says"));
            return;
        }
    }

    // Only a transform's failure can be worked out again here: the same input must fail with the
    // same message. For the other kinds the row's error is taken as it stands.
    void failed(const WorkflowNode& node, const WorkflowRunStep& row) {
        const WorkflowStepConfig& c = *node.config;
        if (c.kind != Step::transform) return;
        const QString input = c.transformInputName.isEmpty() ? ownReadHex(node) : vars.value(c.transformInputName);
        const auto r = runTransform(c.transformOp, input, c.transformOffset, c.transformLength);
        if (r.hasValue()) fault(QStringLiteral("failed on an input it takes"));
        else if (row.outcome.message() != r.error().message)
            fault(QStringLiteral("says \"%1\" where \"%2\"").arg(row.outcome.message(), r.error().message));
    }

    // Common ending of the steps computed by the executor's own functions. The oracle calls the
    // same functions with the inputs it has followed itself, so what is tested is that the right
    // input reached the step and the result reached its row and variable, not the arithmetic.
    void data(const WorkflowDataResult& r, const QString& output) {
        if (!r.hasValue()) {
            fault(QStringLiteral("succeeded where it cannot: ") + r.error().message);
            return;
        }
        if (!output.isEmpty()) vars.insert(output, r.value().value);
        expect(r.value().resultText);
    }

    // Each case does one or more of three things: states the text the row should show, checks the
    // text it does show, and updates the variables and reads that later rows depend on. The last
    // must happen even where the text is not checked.
    void succeeded(const WorkflowNode& node, const WorkflowRunStep& row) {
        const WorkflowStepConfig& c = *node.config;
        const QString shown = row.resultText.value_or(QString());
        switch (c.kind) {
        case Step::readCharacteristic: {
            // Rows and answers are paired by position: the first read row to succeed takes the
            // first read asked of the device, the next one the second. This needs reads to close
            // in the order they were asked, including those of parallel branches.
            const auto& answers = m_device.reads;
            if (m_reads >= answers.size() || !answers[m_reads]->bytes) {
                fault(QStringLiteral("no answer of the device"));
                return;
            }
            const QByteArray bytes = *answers[m_reads++]->bytes;
            // The raw bytes are kept beside the formatted value, because a step that uses the last
            // read takes it as hex, whatever format this step shows and stores.
            m_readOf.insert(node.id, bytes);
            const QString value = formatValue(bytes, c.valueFormat, c.valueEndian);
            expect(value);
            if (!c.variableName.isEmpty()) vars.insert(c.variableName, value);
            return;
        }
        case Step::readRSSI: {
            if (m_rssis >= m_device.rssis.size() || !m_device.rssis[m_rssis]->rssi) {
                fault(QStringLiteral("no answer of the device"));
                return;
            }
            const int rssi = *m_device.rssis[m_rssis++]->rssi;
            // Kept as a bare number: the row adds the unit, while a step that takes the last
            // signal strength stores or compares the number without it.
            m_rssiOf.insert(node.id, rssi);
            expect(QString::number(rssi) + QStringLiteral(" dBm"));
            return;
        }
        case Step::triggerNotificationReceived:
        case Step::waitForNotification: {
            // The value shown must be a notification the device sent, after the one taken before.
            const QByteArray bytes = parseHexString(shown);
            qsizetype at = -1;
            // Starts behind the notification taken last, so none is used twice, and passes over
            // those no step waited for. If the device sent A, B, A and a row took B at index 1, a
            // later row showing A matches index 2, not 0.
            for (qsizetype j = m_notification; j < m_device.notifications.size(); ++j)
                if (m_device.notifications[j].value == bytes) {
                    at = j;
                    break;
                }
            if (at < 0) {
                fault(QStringLiteral("shows a value the device never sent: ") + shown);
                return;
            }
            m_notification = at + 1;
            // From here on these bytes are this node's read, so a transform or an If further down
            // that uses the last read gets the notification, not an earlier characteristic read.
            m_readOf.insert(node.id, bytes);
            const QString storeAs = c.notifyStoreAs; // On Notification keeps it where Wait Notification does
            if (!storeAs.isEmpty()) vars.insert(storeAs, hexText(bytes));
            return;
        }
        case Step::captureAdvertisement: {
            // The prefix starts the names of all six variables the step sets; without one they are
            // ad_mac, ad_name and so on.
            const QString prefix = c.captureAdPrefix.isEmpty() ? QStringLiteral("ad") : c.captureAdPrefix;
            for (const DeviceDetected& d : m_device.advertisements) {
                if (!d.localName || !d.localName->contains(c.captureAdNameMatch, Qt::CaseInsensitive)) continue;
                // Builds the row's text anew from the recorded advertisement, leaving out the
                // signal strength if there was none. Equal texts tell which of several matching
                // advertisements the step took.
                const QString text = *d.localName + QStringLiteral(" \u00B7 ") + d.mac +
                                     (d.signalStrength ? QStringLiteral(" \u00B7 %1 dBm").arg(*d.signalStrength) : QString());
                if (shown != text) continue;
                // The values come from the recorded advertisement, not from the row, so a variable
                // that differs from what the device sent is noticed. Absent signal strength or
                // manufacturer data gives an empty variable, not a missing one.
                vars.insert(prefix + QStringLiteral("_mac"), d.mac);
                vars.insert(prefix + QStringLiteral("_name"), d.localName.value_or(QString()));
                vars.insert(prefix + QStringLiteral("_rssi"), d.signalStrength ? QString::number(*d.signalStrength) : QString());
                vars.insert(prefix + QStringLiteral("_mfg"), d.manufacturerData ? hexText(*d.manufacturerData) : QString());
                vars.insert(prefix + QStringLiteral("_services"), d.serviceUuids.join(u','));
                vars.insert(prefix + QStringLiteral("_connectable"), d.isConnectable ? "true" : "false");
                return;
            }
            fault(QStringLiteral("captured an advertisement the device never sent: ") + shown);
            return;
        }
        case Step::connect:
            // The address may hold variables, so it is filled in first. Just the address is looked
            // for; the rest of the row's text is accepted as it is.
            if (!shown.contains(interpolated(c.deviceMac, vars))) fault(QStringLiteral("connected elsewhere: ") + shown);
            return;
        case Step::setVariable: {
            QString value;
            switch (c.variableSource) {
            case WorkflowIfSource::variable:
                // The literal is first taken as the name of a variable and copied from it if there
                // is one. Otherwise it is text: "night" stays "night" as long as no variable has
                // that name, and "${x}" is filled in.
                value = vars.contains(c.variableLiteral) ? vars.value(c.variableLiteral) : interpolated(c.variableLiteral, vars);
                break;
            case WorkflowIfSource::lastReadHex: value = ownReadHex(node); break;
            case WorkflowIfSource::lastRSSI: {
                const WorkflowNode* read = ownRead(node, [](Step k) { return k == Step::readRSSI; });
                value = read ? QString::number(m_rssiOf.value(read->id)) : QString();
                break;
            }
            // Stored as the word "true", whereas an If or an assertion on the same source compares
            // the word "connected".
            case WorkflowIfSource::isConnected: value = QStringLiteral("true"); break;
            }
            vars.insert(c.variableName, value);
            expect(c.variableName + QStringLiteral(" = ") + value);
            return;
        }
        case Step::transform:
            // An empty input name means the last read. In the version example the first transform
            // takes the characteristic read that way, and the second, behind the wait, takes the
            // notification.
            return data(runTransform(c.transformOp,
                                     c.transformInputName.isEmpty() ? ownReadHex(node) : vars.value(c.transformInputName),
                                     c.transformOffset, c.transformLength),
                        c.transformOutputName);
        case Step::counter: {
            // Tells a counter that was never set from one that holds an empty text; runCounter()
            // is given that difference. The counter's own name is also the output, so the new
            // value replaces the old.
            const std::optional<QString> current =
                vars.contains(c.counterName) ? std::optional<QString>(vars.value(c.counterName)) : std::nullopt;
            return data(runCounter(c.counterName, current, c.counterDelta, c.counterReset), c.counterName);
        }
        case Step::crc:
            return data(runCrc(c.crcVariant, c.crcInputName.isEmpty() ? ownReadHex(node) : vars.value(c.crcInputName),
                               c.crcInputName),
                        c.crcOutputName);
        case Step::base64:
            return data(runBase64(c.base64Mode, c.base64Payload, vars.value(c.base64InputName), c.base64InputName),
                        c.base64OutputName);
        case Step::bitMask:
            return data(runBitMask(c.bitMaskMode, vars.value(c.bitMaskInputName), c.bitMaskOffset, c.bitMaskWidth,
                                   c.bitMaskValue),
                        c.bitMaskOutputName);
        // Variables are put into the expression as text before it is evaluated.
        case Step::expression: return data(runExpression(interpolated(c.expression, vars), c.expressionOutputName), c.expressionOutputName);
        // Takes the time out of the row's own text: what follows the first ": ", less its last
        // three characters, so "lap: 120 ms" gives "120". Actions other than stop set no variable
        // here.
        case Step::stopwatch:
            // The time it measured is its own; what follows must carry it on.
            if (c.stopwatchAction == WorkflowStopwatchAction::stop && !c.stopwatchOutputName.isEmpty())
                vars.insert(c.stopwatchOutputName, shown.section(QStringLiteral(": "), 1).chopped(3));
            return;
        case Step::random:
            // Keeps what follows the first " = " of the row's text, so "n = 7" stores "7" under
            // the output name.
            if (!c.randomOutputName.isEmpty()) vars.insert(c.randomOutputName, shown.section(QStringLiteral(" = "), 1));
            return;
        case Step::log: expect(interpolated(c.logMessage, vars)); return;
        case Step::ifBranch:
        // If and assertion compare in the same way and differ only in what they show and in what
        // follows from the verdict.
        case Step::assertion: {
            QString left;
            switch (c.ifSource) {
            case WorkflowIfSource::variable: left = vars.value(c.ifVariableName); break;
            case WorkflowIfSource::lastReadHex: left = ownReadHex(node); break;
            case WorkflowIfSource::lastRSSI: {
                const WorkflowNode* read = ownRead(node, [](Step k) { return k == Step::readRSSI; });
                left = read ? QString::number(m_rssiOf.value(read->id)) : QString();
                break;
            }
            case WorkflowIfSource::isConnected: left = QStringLiteral("connected"); break;
            }
            // Only the right side is filled in with variables. A left side taken from a variable
            // is used as it is, even if it contains "${".
            const QString right = interpolated(c.ifValue, vars);
            const WorkflowExecutor::CompareInterpretations l(left), r(right);
            bool verdict = false;
            switch (c.ifOp) {
            case WorkflowCompareOp::eq: verdict = l.matches(r); break;
            case WorkflowCompareOp::neq: verdict = !l.matches(r); break;
            // The ordering operators need a number on both sides and are false otherwise. So "less
            // than" and "greater or equal" are both false for a text such as "abc", while "not
            // equal" is the exact opposite of "equal".
            case WorkflowCompareOp::lt: verdict = l.number && r.number && *l.number < *r.number; break;
            case WorkflowCompareOp::lte: verdict = l.number && r.number && *l.number <= *r.number; break;
            case WorkflowCompareOp::gt: verdict = l.number && r.number && *l.number > *r.number; break;
            case WorkflowCompareOp::gte: verdict = l.number && r.number && *l.number >= *r.number; break;
            case WorkflowCompareOp::contains: verdict = l.contains(r); break;
            case WorkflowCompareOp::startsWith: verdict = l.startsWith(r); break;
            }
            if (c.kind == Step::assertion) {
                // This row closed without an error, so its condition must hold; one that doesn't
                // is a fault even if the text is right. An assertion has no branches, hence no
                // look at the next row.
                expect(QStringLiteral("ok \u00B7 ") + assertionDetail(left, c.ifOp, right));
                if (!verdict) fault(QStringLiteral("an assertion that does not hold passed"));
                return;
            }
            // Writes a value with its length in characters, "80"[2] for instance, so that an empty
            // value or a trailing blank can be seen in the row.
            const auto quoted = [](const QString& t) {
                return u'"' + t + u'"' + u'[' + QString::number(characterCount(t)) + u']';
            };
            expect(QString(verdict ? "true" : "false") + QStringLiteral(" \u00B7 ") + quoted(left) + u' ' +
                   symbol(c.ifOp) + u' ' + quoted(right));
            // With a battery at 80 and the condition "less than 20", the verdict is false and the
            // next successor entered must be the one on the second edge.
            expectBranch(node, verdict ? 0 : 1);
            return;
        }
        case Step::switchCase: {
            const QString value = vars.value(c.switchVariableName);
            // Empty lines are dropped before counting, so they don't shift the case numbers. Lines
            // of blanks alone stay and count as cases, as trimming happens later.
            const QStringList cases = c.switchCases.split(u'\n', Qt::SkipEmptyParts);
            const qsizetype edges = m_outgoing.value(node.id).size();
            // The default branch is the last edge. Without any edges the number wraps around to a
            // huge one, which is not used, since expectBranch() then has no successor to find.
            std::size_t branch = std::size_t(edges - 1);
            QString text = QStringLiteral("default \u00B7 \"") + value + u'"';
            for (qsizetype i = 0; i < cases.size(); ++i) {
                if (!WorkflowExecutor::CompareInterpretations(value).matches(
                        WorkflowExecutor::CompareInterpretations(trimBlanks(cases[i]))))
                    continue;
                // The first matching case wins. Cases beyond the edges share the last one: with
                // three edges and four cases, a match on case[3] takes edge 2, though the row
                // still says case[3].
                branch = std::min<std::size_t>(std::size_t(i), std::size_t(edges - 1));
                text = QStringLiteral("case[%1] \u00B7 \"").arg(i) + value + u'"';
                break;
            }
            expect(text);
            expectBranch(node, branch);
            return;
        }
        case Step::foreach: {
            // The list is parsed when the loop is first entered and kept until it is done, so
            // changing the input variable inside the loop doesn't alter the items of the passes to
            // come.
            auto it = m_foreach.find(node.id);
            if (it == m_foreach.end())
                it = m_foreach.insert(node.id, {WorkflowExecutor::parseForeachItems(vars.value(c.foreachInputName)), 0});
            // A copy, because the entry it comes from is erased below while the items are still
            // counted for the closing text.
            const QStringList items = it->first;
            if (it->second < items.size()) {
                // The index variable counts from 0 and the row from 1. Two items give three rows:
                // "item 1/2" and "item 2/2", each followed by edge 0, then "done" with edge 1. An
                // empty list is done at once.
                const qsizetype index = it->second++;
                if (!c.foreachItemName.isEmpty()) vars.insert(c.foreachItemName, items[index]);
                if (!c.foreachIndexName.isEmpty()) vars.insert(c.foreachIndexName, QString::number(index));
                expect(QStringLiteral("item %1/%2: ").arg(index + 1).arg(items.size()) + truncatedCharacters(items[index], 40));
                expectBranch(node, 0);
            } else {
                // Forgets the loop, so a node entered again, as within an outer loop, reads its
                // input variable afresh.
                m_foreach.erase(it);
                expect(QStringLiteral("done \u00B7 %1 item%2").arg(items.size()).arg(items.size() == 1 ? "" : "s"));
                expectBranch(node, 1);
            }
            return;
        }
        default: return; // no value of the device's or of another step's in its result
        }
    }

    const WorkflowDocument& m_doc;
    const RecordingDevice& m_device;
    const QList<WorkflowRunStep>& m_rows;
    std::vector<qsizetype> m_closeOrder;
    QHash<QUuid, const WorkflowNode*> m_nodes;
    QHash<QUuid, QList<QUuid>> m_incoming, m_outgoing;
    qsizetype m_row = 0;
    // Positions of the next unused answers. They move on only when a row has taken its answer.
    std::size_t m_reads = 0, m_rssis = 0;
    qsizetype m_notification = 0;
    QHash<QUuid, QByteArray> m_readOf;
    QHash<QUuid, int> m_rssiOf;
    // The items of each loop under way and the index of the next one; a loop that is done has no
    // entry.
    QHash<QUuid, std::pair<QStringList, qsizetype>> m_foreach;
};

// ---- The run's status, as the banner, the badge, the drawer and "Elapsed" say it ------------------

// Reads what the banner, the progress panel's badge and "Elapsed", and the drawer's pill and
// "Current node" say from the executor's published values at `now`, and checks it against the
// run as it stands: its state, whether it is held, and the steps whose run-log entries are still
// open (what is really at work). Returns the faults.
QStringList statusReadOutFaults(const WorkflowExecutor& ex, const WorkflowDocument& doc, const QDateTime& now) {
    QStringList faults;
    const auto fault = [&](const QString& text) { faults << text; };
    using C = WorkflowExecutionState::Case;
    // All values are taken together, with no events handled in between, so that the texts and the
    // log they are checked against belong to the same moment.
    const WorkflowExecutionState state = ex.state.value();
    const WorkflowRunLog log = ex.stepRuns.value();
    const RunActivity activity{ex.isPaused.value(), ex.stepMode.value(), ex.pendingStepCount.value(),
                               ex.activeNodeIds.value()};
    const std::optional<RunStatusBannerLook> banner = runStatusBannerLook(state, ex.errorCount.value(), doc, activity);
    const std::optional<RunStatusBadge> badge = runStatusBadge(state, ex.errorCount.value(), activity);
    const DebugStatusPill pill = debugStatusPill(state, ex.errorCount.value(), activity);
    const std::optional<DebugCurrentNode> current = debugCurrentNode(state, activity.activeNodeIds, doc);
    // Returns at once, as everything below reads through both.
    if (!banner || !badge) return {QStringLiteral("no banner or badge outside idle")};
    const QString bannerText = banner->text;

    // What is at work: the nodes of the entries still open, titled as the document titles them.
    QSet<QUuid> open;
    // The latest finish need not be that of the last entry: a parallel step opened earlier can
    // finish after it.
    std::optional<QDateTime> latestFinish;
    for (qsizetype i = 0; i < log.size(); ++i) {
        const WorkflowRunLog::EntryView e = log.entryAt(i);
        // A set of nodes, not of entries: two open entries of the same node count as one step at
        // work.
        if (!e.isClosed()) open.insert(e.nodeId());
        if (e.finishedAt() && (!latestFinish || *e.finishedAt() > *latestFinish)) latestFinish = *e.finishedAt();
    }
    // A step without a label goes by the display name of its kind. None for a node that is not in
    // the document, which the checks below allow for.
    const auto title = [&](const QUuid& id) -> std::optional<QString> {
        for (const WorkflowNode& n : doc.nodes)
            if (n.id == id) return n.config->label.isEmpty() ? displayName(n.config->kind) : n.config->label;
        return std::nullopt;
    };
    // With three nodes at work, the one named is followed by " +2".
    const QString others = open.size() > 1 ? QStringLiteral(" +%1").arg(open.size() - 1) : QString();

    switch (state.kind()) {
    case C::idle: fault(QStringLiteral("idle after a run")); break;
    case C::running: {
        // Paused comes before stepping: a run in step mode that is also paused must read "Paused".
        // The spinner turns for a freely running one alone.
        const QString word = activity.isPaused ? QStringLiteral("Paused")
                             : activity.stepMode ? QStringLiteral("Stepping")
                                                 : QStringLiteral("Running");
        if (badge->text != word || badge->spinner != (word == QStringLiteral("Running")))
            fault(QStringLiteral("the badge says %1 in a run that is %2").arg(badge->text, word));
        if (!pill.label.startsWith(word)) fault(QStringLiteral("the drawer says %1 in a run that is %2").arg(pill.label, word));
        if (banner->action != RunStatusBannerLook::Action::stop) fault(QStringLiteral("no Stop while it runs"));
        // Between two steps no entry is open. The banner must then be without a colon, since that
        // is what introduces a step's name.
        if (open.isEmpty()) {
            if (bannerText.contains(u':')) fault(QStringLiteral("the banner names a step while none is at work: ") + bannerText);
            if (current) fault(QStringLiteral("the drawer names a step while none is at work: ") + current->title);
            break;
        }
        // One of the open entries' nodes, and how many others.
        bool named = false;
        // The set has no order and any of the open steps may be the one named, so each is tried.
        // The drawer's title is compared for the node the drawer itself says it shows.
        for (const QUuid& id : open) {
            const QString shown = title(id).value_or(QStringLiteral("node")) + others;
            if (bannerText == word + QStringLiteral(": ") + shown) named = true;
            if (current && current->nodeId == id && current->title != shown)
                fault(QStringLiteral("the drawer says %1 for %2").arg(current->title, shown));
        }
        if (!named) fault(QStringLiteral("the banner says \"%1\" while at work: %2 step(s)").arg(bannerText).arg(open.size()));
        if (current && !open.contains(current->nodeId))
            fault(QStringLiteral("the drawer names %1, which is not at work").arg(current->title));
        // A node that is not in the document has no title, and the drawer may then show none.
        if (!current && title(*open.begin())) fault(QStringLiteral("the drawer names nothing while a step is at work"));
        break;
    }
    case C::failed:
        if (badge->text != QStringLiteral("Failed") || !bannerText.endsWith(state.message()) || pill.label != badge->text || current)
            fault(QStringLiteral("a failed run reads %1 / %2 / %3").arg(badge->text, bannerText, pill.label));
        // With an empty log there are no rows to show the failure, so the panel's placeholder text
        // has to.
        if (log.isEmpty() && emptyRunLogText(state) != QStringLiteral("The run failed before its first step."))
            fault(QStringLiteral("the panel waits for a step of a run that failed"));
        break;
    case C::finished:
        // Only the openings of badge and banner are fixed here; whatever the badge goes on to say,
        // the drawer's pill must say the same.
        if (!badge->text.startsWith(QStringLiteral("Finished")) || !bannerText.startsWith(QStringLiteral("Workflow finished")) ||
            pill.label != badge->text || current)
            fault(QStringLiteral("a finished run reads %1 / %2 / %3").arg(badge->text, bannerText, pill.label));
        break;
    case C::cancelled:
        if (badge->text != QStringLiteral("Cancelled") || bannerText != QStringLiteral("Workflow cancelled.") ||
            pill.label != badge->text || current)
            fault(QStringLiteral("a cancelled run reads %1 / %2 / %3").arg(badge->text, bannerText, pill.label));
        break;
    }

    // "Elapsed": from the first step's start to now while a step is at work, else to the latest
    // finish; once the run has ended, the summary's duration.
    const std::optional<double> elapsed = elapsedMs(log, now);
    // Returns here because what follows needs a first entry.
    if (log.isEmpty()) {
        if (elapsed) fault(QStringLiteral("an elapsed time without a step"));
        return faults;
    }
    // For a run begun at 0 with finishes at 300 and 500 ms, read at 900 ms, the truth is 500 if
    // nothing is open and 900 if a step still is. Idle time after the last finish doesn't count.
    const QDateTime end = !open.isEmpty() || !latestFinish ? now : *latestFinish;
    const double truth = double(log.entryAt(0).startedAt().msecsTo(end));
    // An exact comparison, as both sides are whole milliseconds. A missing value differs from any
    // number and is reported as -1.
    if (elapsed != truth) fault(QStringLiteral("Elapsed %1 ms where the run took %2 ms").arg(elapsed.value_or(-1)).arg(truth));
    if (!state.is(C::running) && open.isEmpty()) {
        // The summary gives seconds, so half a millisecond is allowed for the conversion.
        const double duration = ReplaySummary(log).duration * 1000;
        if (elapsed && std::abs(*elapsed - duration) > 0.5)
            fault(QStringLiteral("Elapsed %1 ms against a summary of %2 ms").arg(*elapsed).arg(duration));
    }
    return faults;
}

// ---- The runs -------------------------------------------------------------------------------

class RunTruth : public ::testing::Test {
protected:
    void SetUp() override {
        simulator->setEnabled(true);
        processEvents();
    }
    void TearDown() override { router->shutdown(); }

    // Needs the simulator to be enabled with at least one peripheral, which SetUp() sees to.
    SimulatedPeripheral device() const { return simulator->peripherals().value().first(); }

    // Runs `doc` with the steps that reach outside skipped, for up to a minute of its time, then
    // stops what still runs, and checks what it shows against the oracle.
    void runAndCheck(const QString& name, WorkflowDocument doc) {
        SCOPED_TRACE(name.toStdString());
        // Every run starts without a connection and with a fresh record.
        simulator->setEnabled(false);
        simulator->setEnabled(true);
        processEvents();
        // Stands between executor and router, so it sees just what this run asked for. The
        // simulator was switched off and on before it subscribed.
        auto recording = std::make_shared<RecordingDevice>(router);
        QSet<QUuid> skipped;
        for (const WorkflowNode& node : doc.nodes)
            if (WorkflowPermissionStore::isGated(node.config->kind)) skipped.insert(node.id);
        auto executor = WorkflowExecutor::create(recording, [doc] { return doc; }, scheduler);
        executor->setSkippedNodeIds(skipped);
        // The panel's model follows every value the run publishes.
        RunStepListModel panel;
        rx::DisposeBag bag;
        // The order in which rows close: values are taken and set in that order.
        std::vector<qsizetype> closeOrder;
        std::vector<bool> closed;
        bag += executor->stepRuns.subscribe([&](const WorkflowRunLog& log) {
            panel.setLog(log);
            // Each published log holds all rows so far, and rows keep their positions. Growing the
            // flags with false marks the new rows as open without losing those already noted.
            closed.resize(std::size_t(log.size()), false);
            for (qsizetype i = 0; i < log.size(); ++i)
                if (!closed[std::size_t(i)] && log.entryAt(i).isClosed()) {
                    // Noted once, when the row is first seen closed. Rows that close within the
                    // same published log are taken in log order.
                    closed[std::size_t(i)] = true;
                    closeOrder.push_back(i);
                }
        });
        executor->run();
        // 600 ticks of 100 ms are one minute of virtual time; the loop ends earlier if the run
        // does. Events are handled before each step of the clock so that work already queued gets
        // its timers set first.
        for (int tick = 0; tick < 600 && executor->state.value().is(WorkflowExecutionState::Case::running); ++tick) {
            processEvents();
            scheduler->advanceBy(rx::Duration(100));
        }
        processEvents();
        executor->stop();
        processEvents();
        router->stopScan();

        const WorkflowRunLog log = executor->stepRuns.value();
        const QList<WorkflowRunStep> rows = log.toList();
        // Guards against an empty success: a run that hardly began would give the oracle nothing
        // to object to.
        ASSERT_GT(rows.size(), 2);
        Oracle oracle(doc, *recording, rows, closeOrder);
        oracle.walk();
        for (const QString& fault : oracle.faults) ADD_FAILURE() << fault.toStdString();

        // Every variable, as the drawer lists them.
        const Vars shown = executor->variablesObservable.value();
        // Compared in both directions: first that each expected variable has its value, where the
        // marker tells an unset variable from an empty one, then that the run holds none the
        // oracle cannot account for.
        for (auto it = oracle.vars.cbegin(); it != oracle.vars.cend(); ++it)
            EXPECT_EQ(shown.value(it.key(), QStringLiteral("<unset>")), it.value()) << "variable " << it.key().toStdString();
        for (auto it = shown.cbegin(); it != shown.cend(); ++it)
            EXPECT_TRUE(oracle.vars.contains(it.key())) << "variable " << it.key().toStdString() << " set by nothing";

        // Every row, as the executor keeps it, as the panel shows it and as the export writes it.
        const nlohmann::json exported = nlohmann::json::parse(
            runLogJson(log, executor->state.value(), executor->errorCount.value(), QDateTime::currentDateTimeUtc())
                .toStdString());
        // The sizes must agree before the loop, which uses one index for all three lists.
        ASSERT_EQ(panel.rowCount(), rows.size());
        ASSERT_EQ(exported["steps"].size(), std::size_t(rows.size()));
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // A step cut off by the stop has no result to expect.
            if (rows[i].outcome.is(WorkflowRunStep::Outcome::Case::pending)) continue;
            const std::optional<QString>& want = oracle.expected[std::size_t(i)];
            const std::string where = "row " + std::to_string(i) + " " + rows[i].label.toStdString();
            EXPECT_EQ(rows[i].resultText, want) << where << " in the run log";
            EXPECT_EQ(panel.entry(int(i)).resultText(), want) << where << " in the panel";
            const auto& step = exported["steps"][std::size_t(i)];
            // A missing key is read as no result, which is not the same as an empty one; the
            // executor and the panel make the same distinction.
            const std::optional<QString> written =
                step.contains("resultText") ? std::optional(QString::fromStdString(step["resultText"].get<std::string>()))
                                            : std::nullopt;
            EXPECT_EQ(written, want) << where << " in the exported log";
        }
    }

    // A template as the README has the user run it on the simulator.
    WorkflowDocument templateDocument(const WorkflowTemplate& t) const {
        WorkflowDocument doc = WorkflowTemplate::instantiate(t.buildDocument());
        for (WorkflowNode& node : doc.nodes) {
            WorkflowStepConfig& c = node.config.edit();
            // A template that names a device of its own keeps it.
            if (c.kind == Step::connect && c.deviceMac.isEmpty()) {
                c.deviceMac = device().mac;
                c.deviceName = device().name;
            }
            if (c.kind == Step::captureAdvertisement) c.captureAdNameMatch = QStringLiteral("Sim");
        }
        return doc;
    }

    // Shared by the simulator and the executors, so one advanceBy() moves the device's answers and
    // the run's waits together. Members are set up in the order declared, and the simulator and
    // router below need those before them.
    std::shared_ptr<rx::VirtualScheduler> scheduler = std::make_shared<rx::VirtualScheduler>();
    std::shared_ptr<BLESimulator> simulator =
        std::make_shared<BLESimulator>(std::make_shared<RandomResponder>(4, 1.0), scheduler);
    std::shared_ptr<BLEDeviceRouter> router =
        std::make_shared<BLEDeviceRouter>(std::make_shared<ScriptedBLEDevice>(), simulator);
};

// A document written as a chain of steps, as the guide's examples are.
struct Sketch {
    WorkflowDocument doc;
    // Returns the id by which link() and chain() refer to the node. The first node is placed at x
    // = 0 and each further one 240 to the right, as the count is taken before appending.
    QUuid add(Step kind, const std::function<void(WorkflowStepConfig&)>& set = {}) {
        WorkflowNode n;
        n.id = QUuid::createUuid();
        n.position = QPointF(240.0 * doc.nodes.size(), 0);
        n.config = WorkflowStepConfig(kind);
        if (set) set(n.config.edit());
        doc.nodes.append(n);
        return n.id;
    }
    // The order of calls matters: the first edge from an If is its true branch, the second its
    // false one.
    void link(const QUuid& a, const QUuid& b) { doc.edges.append(WorkflowEdge{QUuid::createUuid(), a, {}, b, {}}); }
    // Links neighbours in order; one id alone makes no edge. The pointer stays valid because the
    // list lives until the call returns.
    void chain(std::initializer_list<QUuid> ids) {
        const QUuid* last = nullptr;
        for (const QUuid& id : ids) {
            if (last) link(*last, id);
            last = &id;
        }
    }
};

TEST_F(RunTruth, EveryTemplateShowsWhatHappened) {
    for (const WorkflowTemplate& t : WorkflowTemplate::all()) runAndCheck(t.id, templateDocument(t));
}

// Every template, walked through every state a run shows: held at each step in step mode, then
// paused, then running freely, then finished or stopped; and a run that fails before its first
// step. At every turn the banner, the badge, the drawer and "Elapsed" say what the run does.
TEST_F(RunTruth, TheStatusReadOutsTellTheTruthInEveryState) {
    // The states met over all templates. The end of the test compares them with the full list, so
    // that a state no run reached cannot pass unnoticed.
    std::set<QString> seen;
    const auto check = [&](const WorkflowExecutor& ex, const WorkflowDocument& doc, const QString& name) {
        const WorkflowExecutionState state = ex.state.value();
        using C = WorkflowExecutionState::Case;
        seen.insert(state.is(C::running) ? (ex.isPaused.value() ? "paused" : ex.stepMode.value() ? "stepping" : "running")
                    : state.is(C::failed)   ? "failed"
                    : state.is(C::finished) ? "finished"
                    : state.is(C::cancelled) ? "cancelled"
                                             : "idle");
        for (const QString& f : statusReadOutFaults(ex, doc, QDateTime::currentDateTimeUtc()))
            ADD_FAILURE() << name.toStdString() << ": " << f.toStdString();
    };
    // Events are handled on both sides of the clock's step: before it to let queued work set its
    // timers, after it to deliver what those timers set off, so the values have settled when they
    // are checked.
    const auto turn = [&] {
        processEvents();
        scheduler->advanceBy(rx::Duration(100));
        processEvents();
    };
    for (const WorkflowTemplate& t : WorkflowTemplate::all()) {
        SCOPED_TRACE(t.id.toStdString());
        simulator->setEnabled(false);
        simulator->setEnabled(true);
        processEvents();
        const WorkflowDocument doc = templateDocument(t);
        QSet<QUuid> skipped;
        for (const WorkflowNode& node : doc.nodes)
            if (WorkflowPermissionStore::isGated(node.config->kind)) skipped.insert(node.id);
        // Runs on the router directly, as no oracle needs a record of the device here.
        auto ex = WorkflowExecutor::create(router, [doc] { return doc; }, scheduler);
        ex->setSkippedNodeIds(skipped);
        const auto running = [&] { return ex->state.value().is(WorkflowExecutionState::Case::running); };
        // Must come before run(), or the first step would not be held.
        ex->setStepMode(true);
        ex->run();
        processEvents();
        check(*ex, doc, t.id + " held at its first step");
        for (int step = 0; step < 8 && running(); ++step) {
            ex->singleStep();
            turn();
            check(*ex, doc, t.id + QStringLiteral(" held after step %1").arg(step + 1));
        }
        // Step mode is left and the pause set without handling events in between. This takes the
        // run from held at a step to paused, the state the next three ticks check.
        ex->setStepMode(false);
        ex->setPaused(true);
        for (int tick = 0; tick < 3 && running(); ++tick) {
            turn();
            check(*ex, doc, t.id + " paused");
        }
        ex->resume();
        for (int tick = 0; tick < 600 && running(); ++tick) {
            turn();
            check(*ex, doc, t.id + QStringLiteral(" at tick %1").arg(tick));
        }
        // A template still running after its minute ends here, which provides the cancelled state;
        // one that has already ended is checked once more as it is.
        ex->stop();
        processEvents();
        check(*ex, doc, t.id + " at its end");
        router->stopScan();
    }
    // Two Start nodes: the run fails before its first step.
    WorkflowDocument twoStarts = templateDocument(WorkflowTemplate::all().first());
    // The second Start is given no edges: its presence alone has to make the run fail.
    WorkflowNode second;
    second.id = QUuid::createUuid();
    second.config = WorkflowStepConfig(Step::start);
    twoStarts.nodes.append(second);
    auto ex = WorkflowExecutor::create(router, [twoStarts] { return twoStarts; }, scheduler);
    ex->run();
    processEvents();
    check(*ex, twoStarts, QStringLiteral("two Start nodes"));
    for (const char* state : {"running", "stepping", "paused", "failed", "finished", "cancelled"})
        EXPECT_TRUE(seen.count(state)) << state << " never seen";
}

// The benchmark template's Repeat says "× 5 times" and its closing line "5 iterations complete":
// it reads five times, its counter ends at 5 and its run log numbers the passes 1 to 5.
TEST_F(RunTruth, TheBenchmarkReadsAsOftenAsItsCardAndItsClosingLineSay) {
    // Begin and end come from separate calls, so all() must return the same list each time, not a
    // copy.
    const auto found = std::find_if(WorkflowTemplate::all().begin(), WorkflowTemplate::all().end(),
                                    [](const WorkflowTemplate& t) { return t.id == "template.connect-read-benchmark"; });
    ASSERT_NE(found, WorkflowTemplate::all().end());
    const WorkflowDocument doc = templateDocument(*found);
    qint64 times = 0;
    QString closing;
    for (const WorkflowNode& n : doc.nodes) {
        if (n.config->kind == Step::repeat) times = n.config->repeatTimes;
        if (n.config->kind == Step::log && n.config->logMessage.contains("iterations complete")) closing = n.config->logMessage;
    }
    // Tests the premises first: if the card or the closing line is changed, this fails here and
    // not in the counts further down.
    ASSERT_EQ(times, 5);
    ASSERT_TRUE(closing.contains("5 iterations complete")) << closing.toStdString();
    auto ex = WorkflowExecutor::create(router, [doc] { return doc; }, scheduler);
    ex->run();
    for (int tick = 0; tick < 600 && ex->state.value().is(WorkflowExecutionState::Case::running); ++tick) {
        processEvents();
        scheduler->advanceBy(rx::Duration(100));
    }
    processEvents();
    // Rules out a run that was merely cut off after the 600 ticks, whose counts would mean
    // nothing.
    ASSERT_EQ(ex->state.value(), WorkflowExecutionState::finished());
    QList<qint64> readPasses;
    bool closed = false;
    for (const WorkflowRunStep& step : ex->stepRuns.value()) {
        if (step.kind == Step::readCharacteristic) readPasses << step.iteration;
        if (step.kind == Step::log && step.resultText && step.resultText->contains("iterations complete")) closed = true;
    }
    // Compares number and order at once: a missing, repeated or wrongly numbered pass changes the
    // list.
    EXPECT_EQ(readPasses, (QList<qint64>{1, 2, 3, 4, 5}));
    EXPECT_EQ(ex->variable("iter"), "5");
    EXPECT_TRUE(closed);
}

// The node guide's examples that run on the simulator, built as their texts say.
TEST_F(RunTruth, TheGuidesExamplesShowWhatHappened) {
    const QString mac = device().mac;
    // Adds the steps the examples share and returns the last of them, from which each example goes
    // on.
    const auto connect = [&](Sketch& s) {
        const QUuid start = s.add(Step::start);
        const QUuid c = s.add(Step::connect, [&](auto& c) { c.deviceMac = mac; });
        const QUuid services = s.add(Step::discoverServices);
        const QUuid chars = s.add(Step::discoverCharacteristics);
        s.chain({start, c, services, chars});
        return chars;
    };
    // Makes a function that fills in a read step. It captures by value, since it is used after
    // this call has returned. An empty name to store under means the value goes into no variable.
    const auto read = [](const char* uuid, BLEValueFormat format, const char* storeAs) {
        return [=](WorkflowStepConfig& c) {
            c.characteristicUuid = QString::fromLatin1(uuid);
            c.valueFormat = format;
            c.variableName = QString::fromLatin1(storeAs);
        };
    };
    {   // "Battery snapshot" and "Low-battery alert"
        Sketch s;
        const QUuid ready = connect(s);
        const QUuid r = s.add(Step::readCharacteristic, read("2A19", BLEValueFormat::uint8, "battery"));
        const QUuid low = s.add(Step::ifBranch, [](auto& c) {
            c.ifVariableName = "battery";
            c.ifOp = WorkflowCompareOp::lt;
            c.ifValue = "20";
        });
        const QUuid alert = s.add(Step::httpRequest, [](auto& c) { c.httpUrl = "https://example.com/low"; });
        const QUuid fine = s.add(Step::log, [](auto& c) { c.logMessage = "battery ${battery}"; });
        // The chain gives the If its first edge, to the request, and the link below its second, to
        // the log. A battery at 80 is not below 20, so the log must follow.
        s.chain({ready, r, low, alert});
        s.link(low, fine);
        runAndCheck("Low-battery alert", s.doc);
    }
    {   // "Read two characteristics at once" and "Fan-out / fan-in"
        Sketch s;
        const QUuid ready = connect(s);
        const QUuid fan = s.add(Step::parallel);
        const QUuid a = s.add(Step::readCharacteristic, read("2A19", BLEValueFormat::uint8, "a"));
        const QUuid b = s.add(Step::readCharacteristic, read("2A6E", BLEValueFormat::int16, "b"));
        const QUuid http = s.add(Step::httpRequest, [](auto& c) { c.httpUrl = "https://example.com/ping"; });
        const QUuid join = s.add(Step::join);
        const QUuid use = s.add(Step::log, [](auto& c) { c.logMessage = "a=${a} b=${b}"; });
        // The closing log names both variables. It could not use the last read: behind the join
        // lie two reads, which ownRead() reports as a fault.
        s.chain({ready, fan, a, join, use});
        s.chain({fan, b, join});
        s.chain({fan, http, join});
        runAndCheck("Fan-out / fan-in", s.doc);
    }
    {   // "Snapshot RSSI", "Literal flag"
        Sketch s;
        const QUuid ready = connect(s);
        const QUuid rssi = s.add(Step::readRSSI);
        const QUuid keep = s.add(Step::setVariable, [](auto& c) {
            c.variableName = "rssi_at_start";
            c.variableSource = WorkflowIfSource::lastRSSI;
        });
        const QUuid mode = s.add(Step::setVariable, [](auto& c) {
            c.variableName = "mode";
            c.variableSource = WorkflowIfSource::variable;
            c.variableLiteral = "night";
        });
        const QUuid night = s.add(Step::ifBranch, [](auto& c) {
            c.ifVariableName = "mode";
            c.ifValue = "night";
        });
        const QUuid yes = s.add(Step::log, [](auto& c) { c.logMessage = "night at ${rssi_at_start}"; });
        // The If has a true edge only. Should the comparison fail, the run must not enter the log.
        s.chain({ready, rssi, keep, mode, night, yes});
        runAndCheck("Snapshot RSSI", s.doc);
    }
    {   // "Decode a version string", "Match a hex response", "First-byte command"
        Sketch s;
        const QUuid ready = connect(s);
        // Stores no variable, so the transform behind it can get the bytes only as the last read.
        const QUuid r = s.add(Step::readCharacteristic, read("2A28", BLEValueFormat::hex, ""));
        const QUuid decode = s.add(Step::transform, [](auto& c) { c.transformOutputName = "version"; });
        const QUuid same = s.add(Step::ifBranch, [](auto& c) {
            c.ifVariableName = "version";
            c.ifValue = "3.4.4";
        });
        const QUuid sub = s.add(Step::subscribe, [](auto& c) { c.characteristicUuid = "2A37"; });
        const QUuid wait = s.add(Step::waitForNotification, [](auto& c) { c.characteristicUuid = "2A37"; });
        const QUuid slice = s.add(Step::transform, [](auto& c) {
            c.transformOp = WorkflowTransformOp::hexSlice;
            c.transformLength = 1;
            c.transformOutputName = "cmd_byte";
        });
        const QUuid match = s.add(Step::ifBranch, [](auto& c) {
            c.ifSource = WorkflowIfSource::lastReadHex;
            c.ifValue = "0x AA 01";
        });
        s.chain({ready, r, decode, same, sub}); // whatever the version, on to the notifications
        s.link(same, sub);
        // The slice and the If both find the wait as their nearest read, which hides the version
        // read further up. The If leads nowhere, so its row's text is checked but no branch.
        s.chain({sub, wait, slice, match});
        runAndCheck("Decode a version string", s.doc);
    }
}

} // namespace
} // namespace ostrel::test
