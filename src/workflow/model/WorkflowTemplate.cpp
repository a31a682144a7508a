/*
 * Holds the built-in example workflows and makes copies of workflow documents under new ids. Each
 * builder function lays out one graph with a Sketch, first adding nodes and then joining them by
 * their 1-based numbers, so inserting a node shifts the number of every later one and the edge
 * calls must follow. Steps pass data by variable name: one step's output name must match the input
 * name or ${...} placeholder of a later step. makeTemplateCatalogue pairs each builder with its
 * display texts, and WorkflowTemplate::all hands out that list. WorkflowTemplate::instantiate
 * works on any document and replaces its node, edge and group ids while keeping the links between
 * them.
 */
#include "workflow/model/WorkflowTemplate.h"

#include <QHash>

namespace ostrel {
namespace {

using K = WorkflowStepKind;
using H = HandlePosition;
using Settings = std::function<void(WorkflowStepConfig&)>;

// Builds a template document: nodes numbered from 1 in the order they are added.
class Sketch {
public:
    // The config starts with whatever defaults its kind gives, and the settings callback then
    // overrides single fields. A default-constructed std::function tests false, so nodes without
    // settings keep those defaults.
    void node(K kind, double x, double y, const Settings& settings = {}) {
        WorkflowStepConfig config(kind);
        if (settings) settings(config);
        m_doc.nodes.append(WorkflowNode{QUuid::createUuid(), QPointF(x, y), config});
    }
    // An edge from node `from` to node `to` (1-based), by default right side to left side.
    void edge(int from, int to, H fromHandle = H::right, H toHandle = H::left) {
        // Both nodes must have been added already, because their ids are looked up here by number
        // minus one. The numbers are not checked: 0 or a number above the node count would index
        // outside the list.
        m_doc.edges.append(WorkflowEdge{QUuid::createUuid(), m_doc.nodes[from - 1].id, fromHandle,
                                        m_doc.nodes[to - 1].id, toHandle});
    }
    // Edges a → a+1 for every a in [first, last).
    void chain(int first, int last) {
        // chain(1, 7) makes six edges, from 1 → 2 up to 6 → 7. Nothing is added when first is not
        // below last.
        for (int a = first; a < last; ++a) edge(a, a + 1);
    }
    WorkflowDocument document() const { return m_doc; }

private:
    WorkflowDocument m_doc;
};

// Returns the callback instead of applying it, so it can be passed straight to Sketch::node or
// called inside another callback that sets more fields, as parallelSensorsDocument does. 2A19 is
// the standard Battery Level characteristic, a single byte holding a percentage, hence uint8.
Settings readBattery() {
    return [](WorkflowStepConfig& c) {
        c.characteristicUuid = QStringLiteral("2A19");
        c.valueFormat = BLEValueFormat::uint8;
    };
}

// The simplest layout: one row with nodes 240 apart, joined by a single chain that ends at the
// last node.
WorkflowDocument readBatteryDocument() {
    Sketch s;
    s.node(K::start, 200, 200);
    s.node(K::startScan, 440, 200);
    s.node(K::connect, 680, 200);
    s.node(K::discoverServices, 920, 200);
    s.node(K::discoverCharacteristics, 1160, 200);
    s.node(K::readCharacteristic, 1400, 200, readBattery());
    s.node(K::end, 1640, 200);
    s.chain(1, 7);
    return s.document();
}

WorkflowDocument reliableConnectDocument() {
    Sketch s;
    s.node(K::start, 200, 200);
    // Only the delay is set, so the number of attempts comes from the defaults of this kind. The
    // catalogue summary quotes 3 attempts and 1s, so it has to change along with either.
    s.node(K::retry, 440, 200, [](auto& c) { c.retryDelaySec = 1.0; });
    s.node(K::connect, 680, 200, [](auto& c) { c.connectTimeoutSec = 5.0; });
    s.node(K::readCharacteristic, 920, 200, readBattery());
    s.node(K::end, 1160, 200);
    s.node(K::end, 440, 400);
    s.chain(1, 5);
    // The retry node has two ways out: its right side leads into connect and read, and its bottom
    // to a separate end node, number 6, below the row.
    s.edge(2, 6, H::bottom, H::top);
    return s.document();
}

// Connect comes before the timer in the chain, so the timer's interval applies to the read and the
// CSV step and not to connecting. The 10 seconds are also quoted in the catalogue summary.
WorkflowDocument periodicPollDocument() {
    Sketch s;
    s.node(K::start, 200, 200);
    s.node(K::connect, 440, 200);
    s.node(K::triggerTimer, 680, 200, [](auto& c) {
        c.timerMode = WorkflowTimerMode::interval;
        c.timerSeconds = 10.0;
        c.timerName = QStringLiteral("poll");
    });
    s.node(K::readCharacteristic, 920, 200, readBattery());
    s.node(K::appendCSV, 1160, 200, [](auto& c) {
        c.filePath = QStringLiteral("~/Documents/ostrel-poll.csv");
        c.csvColumns = QStringLiteral("timestamp,value");
    });
    s.chain(1, 5);
    return s.document();
}

// Each branch keeps the value of its own read: a read stores it under its own name as it
// completes. A Set Variable after each read would take `lastReadHex`, which by then may hold
// another branch's read, since the three reads are in flight together.
WorkflowDocument parallelSensorsDocument() {
    Sketch s;
    s.node(K::start, 200, 200);
    s.node(K::connect, 440, 200);
    s.node(K::discoverServices, 680, 200);
    s.node(K::discoverCharacteristics, 920, 200);
    s.node(K::parallel, 1160, 200);
    s.node(K::readCharacteristic, 1400, 0, [](auto& c) {
        // The returned callback is run on this config at once to set the UUID and format, and the
        // variable name is then added on top.
        readBattery()(c);
        c.variableName = QStringLiteral("battery");
    });
    s.node(K::readCharacteristic, 1400, 200, [](auto& c) {
        // 2A6E is the standard Temperature characteristic, a signed 16-bit number in hundredths of
        // a degree Celsius, so the format has to be int16 for values below zero to come out right.
        c.characteristicUuid = QStringLiteral("2A6E");
        c.valueFormat = BLEValueFormat::int16;
        c.variableName = QStringLiteral("temperature");
    });
    s.node(K::readRSSI, 1400, 400);
    // The RSSI has no variable name of its own on the read step here, so this step copies it into
    // "rssi". The graph has a single RSSI read, so the branches do not compete for this value as
    // they would for lastReadHex.
    s.node(K::setVariable, 1640, 400, [](auto& c) {
        c.variableName = QStringLiteral("rssi");
        c.variableSource = WorkflowIfSource::lastRSSI;
    });
    s.node(K::join, 1880, 200);
    s.node(K::httpRequest, 2120, 200, [](auto& c) {
        c.httpUrl = QStringLiteral("https://example.com/webhook/snapshot");
        c.httpHeaders = QStringLiteral("Content-Type: application/json");
        // The three placeholders must match the variable names set in the branches: battery,
        // temperature and rssi. Each one stands inside quotes, so the receiver gets JSON strings
        // and not numbers.
        c.httpBody = QStringLiteral(R"({"battery":"${battery}","temp":"${temperature}","rssi":"${rssi}"})");
        c.httpStoreAs = QStringLiteral("uploadStatus");
        c.httpTimeoutSec = 10.0;
    });
    s.node(K::end, 2360, 200);
    s.chain(1, 5);
    // Node 5 fans out through three handles, top to the battery read, right to the temperature
    // read and bottom to the RSSI read. The branches come back together at node 10, each on a
    // different side, and only the RSSI branch has a second step.
    s.edge(5, 6, H::top, H::left);
    s.edge(6, 10, H::right, H::top);
    s.edge(5, 7);
    s.edge(7, 10);
    s.edge(5, 8, H::bottom, H::left);
    s.edge(8, 9);
    s.edge(9, 10, H::right, H::bottom);
    s.edge(10, 11);
    s.edge(11, 12);
    return s.document();
}

WorkflowDocument resilientWebhookDocument() {
    Sketch s;
    s.node(K::start, 200, 200);
    s.node(K::startScan, 440, 200, [](auto& c) { c.scanTimeoutSec = 8.0; });
    s.node(K::tryCatch, 680, 200);
    s.node(K::connect, 920, 200, [](auto& c) { c.connectTimeoutSec = 8.0; });
    s.node(K::readCharacteristic, 1160, 200, readBattery());
    s.node(K::assertion, 1400, 200, [](auto& c) {
        c.ifSource = WorkflowIfSource::lastReadHex;
        c.ifOp = WorkflowCompareOp::gte;
        c.ifValue = QStringLiteral("10");
        c.assertMessage = QStringLiteral("Battery below 10% — escalate");
    });
    s.node(K::appendCSV, 1640, 200, [](auto& c) {
        c.filePath = QStringLiteral("~/Documents/ostrel-readings.csv");
        c.csvColumns = QStringLiteral("timestamp,value");
    });
    s.node(K::end, 1880, 200);
    s.node(K::httpRequest, 920, 400, [](auto& c) {
        c.httpUrl = QStringLiteral("https://example.com/webhook/alerts");
        c.httpHeaders = QStringLiteral("Content-Type: application/json");
        c.httpBody = QStringLiteral(R"({"event":"ble-failure","stage":"connect-or-read"})");
        c.httpTimeoutSec = 10.0;
    });
    s.node(K::end, 1160, 400);
    // The chain stops at 8, the end of the main row. Nodes 9 and 10 are the alert path below it,
    // which hangs from the bottom of the try/catch node, so chaining on to 9 would wrongly join
    // the normal end to the alert.
    s.chain(1, 8);
    s.edge(3, 9, H::bottom, H::top);
    s.edge(9, 10);
    return s.document();
}

// The packet changes name on its way through the row: the trigger stores "packetHex", the
// transform turns it into "packet", Set Variable copies that into "value", and the CSV step lists
// "value" as a column. Renaming one of them means changing the next step as well.
WorkflowDocument notifyLoggerDocument() {
    Sketch s;
    s.node(K::start, 200, 200);
    s.node(K::connect, 440, 200);
    s.node(K::discoverServices, 680, 200);
    s.node(K::discoverCharacteristics, 920, 200);
    // A peripheral sends notifications only once they have been enabled, so Subscribe stands
    // before the trigger, and both must name the same characteristic.
    s.node(K::subscribe, 1160, 200, [](auto& c) { c.characteristicUuid = QStringLiteral("2A37"); });
    // On Notification keeps what it hears, and waits, by the notify fields its inspector edits.
    s.node(K::triggerNotificationReceived, 1400, 200, [](auto& c) {
        c.characteristicUuid = QStringLiteral("2A37");
        c.notifyTimeoutSec = 300.0;
        c.notifyStoreAs = QStringLiteral("packetHex");
    });
    // The operation is not set, so the transform runs with the default of its kind.
    s.node(K::transform, 1640, 200, [](auto& c) {
        c.transformInputName = QStringLiteral("packetHex");
        c.transformOutputName = QStringLiteral("packet");
    });
    // The literal names the parsed packet, whose value Set Variable then copies into "value".
    s.node(K::setVariable, 1880, 200, [](auto& c) {
        c.variableName = QStringLiteral("value");
        c.variableSource = WorkflowIfSource::variable;
        c.variableLiteral = QStringLiteral("packet");
    });
    s.node(K::appendCSV, 2120, 200, [](auto& c) {
        c.filePath = QStringLiteral("~/Documents/ostrel-notify.csv");
        c.csvColumns = QStringLiteral("timestamp,value");
    });
    s.chain(1, 9);
    return s.document();
}

// The captured advertisement supplies ${ad_mac}, ${ad_name} and ${ad_rssi}, which the later steps
// use, so the capture has to stay ahead of connect. Main row nodes 1 to 8 end at the branch, and
// two shorter rows, 9 to 11 and 12 to 13, carry on from there.
WorkflowDocument lowBatteryAlertDocument() {
    Sketch s;
    s.node(K::start, 200, 200);
    s.node(K::captureAdvertisement, 440, 200, [](auto& c) {
        c.captureAdNameMatch = QStringLiteral("Sensor");
        c.captureAdTimeoutSec = 15.0;
    });
    s.node(K::connect, 680, 200, [](auto& c) {
        // The placeholder is stored as plain text in the template, so the template itself is not
        // tied to one device.
        c.deviceMac = QStringLiteral("${ad_mac}");
        c.deviceName = QStringLiteral("${ad_name}");
    });
    s.node(K::discoverServices, 920, 200);
    s.node(K::discoverCharacteristics, 1160, 200);
    s.node(K::readCharacteristic, 1400, 200, readBattery());
    // Turns the hex text of the read into a number under the name "battery", which the comparison
    // and the messages below use. For example, hex 13 is 19.
    s.node(K::transform, 1640, 200, [](auto& c) {
        c.transformOp = WorkflowTransformOp::hexToUInt8;
        c.transformOutputName = QStringLiteral("battery");
    });
    // The comparison is strict: 19 is below 20, while 20 itself is not.
    s.node(K::ifBranch, 1880, 200, [](auto& c) {
        c.ifVariableName = QStringLiteral("battery");
        c.ifOp = WorkflowCompareOp::lt;
        c.ifValue = QStringLiteral("20");
    });
    s.node(K::macNotification, 2120, 0, [](auto& c) {
        c.macNotifyTitle = QStringLiteral("Low battery: ${ad_name}");
        c.macNotifyBody = QStringLiteral("${ad_name} (${ad_mac}) is at ${battery}% — consider charging.");
    });
    s.node(K::log, 2360, 0, [](auto& c) {
        c.logMessage = QStringLiteral("alert sent for ${ad_name} (battery=${battery}%, rssi=${ad_rssi})");
    });
    s.node(K::end, 2600, 0);
    s.node(K::log, 2120, 400, [](auto& c) { c.logMessage = QStringLiteral("${ad_name} battery ok at ${battery}%"); });
    s.node(K::end, 2600, 400);
    s.chain(1, 8);
    // The alert row hangs from the top handle and the "battery ok" row from the bottom one.
    // Swapping the two handles, or reversing the comparison, would send the wrong message.
    s.edge(8, 9, H::top, H::left);
    s.edge(9, 10);
    s.edge(10, 11);
    s.edge(8, 12, H::bottom, H::left);
    s.edge(12, 13);
    return s.document();
}

// Nodes 5 to 14 form the loop, and nodes 15 and 16 run on from it. Inside the loop the "total"
// stopwatch encloses the "read" one, so their difference is the time spent around the read itself.
WorkflowDocument readBenchmarkDocument() {
    Sketch s;
    s.node(K::start, 200, 200);
    s.node(K::connect, 440, 200);
    s.node(K::discoverServices, 680, 200);
    s.node(K::discoverCharacteristics, 920, 200);
    // The count of 5 is repeated as fixed text in the closing log message and in the catalogue
    // summary, so all three must change together.
    s.node(K::repeat, 1160, 200, [](auto& c) { c.repeatTimes = 5; });
    s.node(K::counter, 1400, 200, [](auto& c) { c.counterName = QStringLiteral("iter"); });
    // This stopwatch and the next keep the default action of their kind, while the two after the
    // read set stop explicitly. The pairs are matched by name, "total" and "read", and rely on
    // that default being start.
    s.node(K::stopwatch, 1640, 200, [](auto& c) { c.stopwatchName = QStringLiteral("total"); });
    s.node(K::stopwatch, 1880, 200, [](auto& c) { c.stopwatchName = QStringLiteral("read"); });
    s.node(K::readCharacteristic, 2120, 200, readBattery());
    s.node(K::stopwatch, 2360, 200, [](auto& c) {
        c.stopwatchName = QStringLiteral("read");
        c.stopwatchAction = WorkflowStopwatchAction::stop;
        c.stopwatchOutputName = QStringLiteral("read_ms");
    });
    s.node(K::stopwatch, 2600, 200, [](auto& c) {
        c.stopwatchName = QStringLiteral("total");
        c.stopwatchAction = WorkflowStopwatchAction::stop;
        c.stopwatchOutputName = QStringLiteral("total_ms");
    });
    // Has to follow both stop steps, since it needs both results of the same pass. With total_ms
    // at 42 and read_ms at 40, overhead_ms is 2.
    s.node(K::expression, 2840, 200, [](auto& c) {
        c.expression = QStringLiteral("${total_ms} - ${read_ms}");
        c.expressionOutputName = QStringLiteral("overhead_ms");
    });
    s.node(K::log, 3080, 200, [](auto& c) {
        c.logMessage = QStringLiteral("iter ${iter}: read=${read_ms} ms · overhead=${overhead_ms} ms");
    });
    s.node(K::random, 3320, 200, [](auto& c) {
        c.randomMin = 50;
        c.randomMax = 500;
        c.randomOutputName = QStringLiteral("jitter_ms");
    });
    s.node(K::log, 1400, 400,
           [](auto& c) { c.logMessage = QStringLiteral("benchmark finished — 5 iterations complete"); });
    s.node(K::end, 1640, 400);
    s.chain(1, 14);
    // Closes the loop by leading the last step of a pass back into the repeat node. The next edge
    // leaves from that same bottom handle, so the two differ in direction and not in handle.
    s.edge(14, 5, H::bottom, H::bottom);
    s.edge(5, 15, H::bottom, H::top);
    s.edge(15, 16);
    return s.document();
}

// Subscribe has two ways out: right to the endless node, which has no outgoing edge, and bottom to
// the packet path that starts with the trigger at node 7. Each packet is then checksummed, counted
// and sent to one of the log steps according to the count.
WorkflowDocument counterMilestonesDocument() {
    Sketch s;
    s.node(K::start, 200, 200);
    s.node(K::connect, 440, 200);
    s.node(K::discoverServices, 680, 200);
    s.node(K::discoverCharacteristics, 920, 200);
    s.node(K::subscribe, 1160, 200, [](auto& c) { c.characteristicUuid = QStringLiteral("2A37"); });
    s.node(K::endless, 1400, 200);
    // No time limit: the trigger keeps firing for as long as the stream lasts.
    s.node(K::triggerNotificationReceived, 1400, 400, [](auto& c) {
        c.characteristicUuid = QStringLiteral("2A37");
        c.triggerTimeoutSec = std::nullopt;
        c.notifyStoreAs = QStringLiteral("packet");
        c.triggerRepeat = true;
    });
    // Takes the packet under the name the trigger stores it by. All four log messages print
    // ${crc}, so this step stays ahead of the switch.
    s.node(K::crc, 1640, 400, [](auto& c) {
        c.crcVariant = WorkflowCRCVariant::crc16Modbus;
        c.crcInputName = QStringLiteral("packet");
        c.crcOutputName = QStringLiteral("crc");
    });
    s.node(K::counter, 1880, 400, [](auto& c) { c.counterName = QStringLiteral("hits"); });
    s.node(K::switchCase, 2120, 400, [](auto& c) {
        c.switchVariableName = QStringLiteral("hits");
        // One case per line, matched against the running count in "hits". Edges from node 10 lead
        // to the log for each case, so a change to the cases needs matching edges and messages.
        c.switchCases = QStringLiteral("1\n10\n100");
    });
    s.node(K::log, 2360, 0, [](auto& c) { c.logMessage = QStringLiteral("first packet arrived 🎉 · crc=${crc}"); });
    s.node(K::log, 2360, 200, [](auto& c) { c.logMessage = QStringLiteral("10 packets so far · crc=${crc}"); });
    s.node(K::log, 2360, 400, [](auto& c) {
        c.logMessage = QStringLiteral("hit 100 packets — sustained stream confirmed · crc=${crc}");
    });
    s.node(K::log, 2360, 600, [](auto& c) { c.logMessage = QStringLiteral("packet ${hits} · crc=${crc}"); });
    s.chain(1, 6);
    s.edge(5, 7, H::bottom, H::top);
    s.edge(7, 8);
    s.edge(8, 9);
    s.edge(9, 10);
    s.edge(10, 11, H::top, H::left);
    s.edge(10, 12, H::right, H::left);
    s.edge(10, 13, H::bottom, H::left);
    s.edge(10, 14, H::bottom, H::top);
    return s.document();
}

// The data narrows step by step: "resp" holds the whole answer, "posts" the list inside it, "post"
// one item of that list and "title" the text that is logged.
WorkflowDocument fetchIterateDocument() {
    Sketch s;
    s.node(K::start, 200, 200);
    // The service answers with an object whose "posts" list holds objects with a "title".
    s.node(K::httpRequest, 440, 200, [](auto& c) {
        c.httpUrl = QStringLiteral("https://dummyjson.com/posts");
        c.httpMethod = WorkflowHttpMethod::get;
        c.httpStoreAs = QStringLiteral("resp");
    });
    s.node(K::jsonExtract, 680, 200, [](auto& c) {
        c.jsonInputName = QStringLiteral("resp");
        c.jsonPath = QStringLiteral("posts");
        c.jsonOutputName = QStringLiteral("posts");
    });
    // The item and index names set here are what the loop body reads, as the input "post" of the
    // extract step and as ${i} in the log message.
    s.node(K::foreach, 920, 200, [](auto& c) {
        c.foreachInputName = QStringLiteral("posts");
        c.foreachItemName = QStringLiteral("post");
        c.foreachIndexName = QStringLiteral("i");
    });
    s.node(K::end, 1160, 200);
    s.node(K::jsonExtract, 920, 400, [](auto& c) {
        c.jsonInputName = QStringLiteral("post");
        c.jsonPath = QStringLiteral("title");
        c.jsonOutputName = QStringLiteral("title");
    });
    s.node(K::log, 1160, 400, [](auto& c) { c.logMessage = QStringLiteral("post ${i}: ${title}"); });
    s.chain(1, 4);
    // The loop body leaves foreach at the bottom, runs through nodes 6 and 7 and returns to the
    // bottom of node 4. The right side of foreach leads to the end node, so nothing in the body
    // links to the end directly.
    s.edge(4, 6, H::bottom, H::top);
    s.edge(6, 7);
    s.edge(7, 4, H::right, H::bottom);
    s.edge(4, 5);
    return s.document();
}

// The frame is set once, ahead of the timer, so every tick works on the same value and no device
// is involved.
WorkflowDocument throttleMaskEncodeDocument() {
    Sketch s;
    s.node(K::start, 200, 200);
    s.node(K::setVariable, 440, 200, [](auto& c) {
        c.variableName = QStringLiteral("frame");
        c.variableSource = WorkflowIfSource::variable;
        c.variableLiteral = QStringLiteral("0x A5 01");
    });
    s.node(K::triggerTimer, 680, 200, [](auto& c) {
        c.timerMode = WorkflowTimerMode::interval;
        // A tick each 0.2 s makes 5 per second. The 1000 ms throttle after it spans five ticks, so
        // about one in five gets through to the steps behind it.
        c.timerSeconds = 0.2;
    });
    s.node(K::throttle, 920, 200, [](auto& c) { c.throttleMs = 1000.0; });
    // Bit Mask and Base64 both read "frame" and write to names of their own, so neither depends on
    // the other's result. The mask itself is left at the default of its kind.
    s.node(K::bitMask, 1160, 200, [](auto& c) {
        c.bitMaskInputName = QStringLiteral("frame");
        c.bitMaskOutputName = QStringLiteral("flag");
    });
    s.node(K::base64, 1400, 200, [](auto& c) {
        c.base64InputName = QStringLiteral("frame");
        c.base64OutputName = QStringLiteral("b64");
    });
    s.node(K::log, 1640, 200,
           [](auto& c) { c.logMessage = QStringLiteral("frame ${frame} · flag=${flag} · b64=${b64}"); });
    s.chain(1, 7);
    return s.document();
}

QList<WorkflowTemplate> makeTemplateCatalogue() {
    // Takes the builder as a plain function pointer and stores it without calling it, so creating
    // the catalogue builds no graph. The texts are decoded as UTF-8 because some hold characters
    // outside ASCII, such as dashes and arrows.
    auto t = [](const char* id, const char* name, const char* summary, const char* icon, QStringList tags,
                WorkflowDocument (*build)()) {
        return WorkflowTemplate{QString::fromUtf8(id), QString::fromUtf8(name), QString::fromUtf8(summary),
                                QString::fromUtf8(icon), std::move(tags), build};
    };
    // The order here is the order of the list that all() returns. Several summaries quote numbers
    // set in the builders, such as 5 Hz or 20%, so both places have to be edited together.
    return {
        t("template.read-battery", "Read Battery Level",
          "Scan, connect, and read the Battery Level (0x2A19) characteristic from any BLE peripheral.", "battery.50",
          {"scan", "connect", "read"}, readBatteryDocument),
        t("template.reliable-connect", "Reliable Connect with Retry",
          "Wrap Connect + Read in a Retry block so transient failures don't end the run. 3 attempts, 1s backoff.",
          "arrow.triangle.2.circlepath", {"retry", "connect", "read"}, reliableConnectDocument),
        t("template.periodic-poll", "Periodic Poll and Log",
          "Connect once, then read a characteristic every 10 seconds and append each value to a CSV file.",
          "chart.line.uptrend.xyaxis", {"timer", "read", "csv"}, periodicPollDocument),
        t("template.parallel-sensors", "Parallel Sensor Snapshot",
          "Read battery, temperature, and RSSI in parallel, then POST the joined snapshot to a webhook.",
          "arrow.triangle.branch", {"parallel", "join", "http"}, parallelSensorsDocument),
        t("template.resilient-webhook", "Resilient Read with Webhook Alert",
          "Try to connect + read + validate. On any failure, POST an alert to a webhook so operators get notified.",
          "exclamationmark.shield", {"try/catch", "http", "assert"}, resilientWebhookDocument),
        t("template.notify-logger", "Notification Stream Logger",
          "Subscribe to a characteristic, parse each incoming notification, and append a row to CSV per packet.",
          "antenna.radiowaves.left.and.right", {"trigger", "transform", "csv"}, notifyLoggerDocument),
        t("template.low-battery-desktop-alert", "Low Battery Desktop Alert",
          "Capture the first matching advertisement, connect by its MAC, read battery, and ping your system's notification "
          "center when it falls below 20%. Demos Capture Ad + Notify Desktop + Log.",
          "bell.badge.fill", {"capture-ad", "notify", "log"}, lowBatteryAlertDocument),
        t("template.connect-read-benchmark", "Read Benchmark with Jitter",
          "Connect once, then read battery 5x with nested Stopwatches, a Counter for the iteration number, and a "
          "Random jitter delay between passes. Demos Stopwatch + Expression + Counter + Random + Log.",
          "stopwatch", {"stopwatch", "random", "counter"}, readBenchmarkDocument),
        t("template.notification-counter-milestones", "Notification Counter & CRC",
          "Count incoming notifications, compute a CRC-16 over each payload, and fire a different Log branch on the "
          "1st, 10th, and 100th packet. Demos CRC + Counter + Switch + Log + Endless.",
          "arrow.triangle.swap", {"crc", "counter", "switch"}, counterMilestonesDocument),
        t("template.fetch-iterate-json", "Fetch & Iterate JSON (REST)",
          "GET a JSON list from a public API, extract the array, and loop over each item with Foreach — logging "
          "every post's title.",
          "arrow.down.doc", {"http", "json", "foreach"}, fetchIterateDocument),
        t("template.throttle-mask-encode", "Throttle, Mask & Encode",
          "A 5 Hz timer feeds Throttle (1/sec) → Bit Mask → Base64 encode. Runs with no device; shows the "
          "rate-limit in action.",
          "speedometer", {"throttle", "bitmask", "base64"}, throttleMaskEncodeDocument),
    };
}

} // namespace

// The list is built on the first call and kept for the rest of the program, so the returned
// reference stays valid and later calls cost nothing. C++ makes this initialisation happen once
// even if several threads call at the same time.
const QList<WorkflowTemplate>& WorkflowTemplate::all() {
    static const QList<WorkflowTemplate> catalogue = makeTemplateCatalogue();
    return catalogue;
}

WorkflowDocument WorkflowTemplate::instantiate(const WorkflowDocument& document) {
    QHash<QUuid, QUuid> idMap;
    // All new ids are assigned before anything is copied, because edges and groups refer to nodes
    // by their old ids and need the full map. If two nodes share an id, both copies receive the
    // one new id that was inserted last.
    for (const auto& node : document.nodes) idMap.insert(node.id, QUuid::createUuid()); // later duplicates win

    WorkflowDocument copy;
    copy.nodes.reserve(document.nodes.size());
    for (const auto& node : document.nodes)
        copy.nodes.append(WorkflowNode{idMap.value(node.id, QUuid::createUuid()), node.position, node.config});
    for (const auto& edge : document.edges) {
        // An edge is kept only if both its ends are nodes of this document. Without this check,
        // value() would give a null id for an unknown end and the copy would hold an edge leading
        // nowhere.
        if (!idMap.contains(edge.fromNodeId) || !idMap.contains(edge.toNodeId)) continue;
        copy.edges.append(WorkflowEdge{QUuid::createUuid(), idMap.value(edge.fromNodeId), edge.fromHandle,
                                       idMap.value(edge.toNodeId), edge.toHandle});
    }
    for (const auto& group : document.groups) {
        // Member ids that match no node are left out, and the set merges any that map to the same
        // new id.
        QSet<QUuid> members;
        for (const QUuid& id : group.nodeIds)
            if (idMap.contains(id)) members.insert(idMap.value(id));
        // A group needs at least two remaining members: {A, B, X} with X unknown is kept with two,
        // while {A, X} is dropped. The last field is left blank and not carried over from the
        // source group.
        if (members.size() >= 2) copy.groups.append(WorkflowGroup{QUuid::createUuid(), members, QString()});
    }
    return copy;
}

} // namespace ostrel
