#include "workflow/model/WorkflowStepDocs.h"

#include <array>
#include <cstddef>
#include <vector>

namespace ostrel {
namespace {

// One entry of the catalogue: the kind it documents, then its texts.
struct StepDocsEntry {
    WorkflowStepKind kind;
    QString summary;
    QList<WorkflowStepDocs::Attribute> attributes;
    QList<WorkflowStepDocs::Example> examples;
};

// Each entry names its kind, so the order is free; WorkflowStepDocs::documentedKinds lets a test
// check that every kind has exactly one.
const std::vector<StepDocsEntry>& catalogueEntries() {
    static const std::vector<StepDocsEntry> entries = {
        {WorkflowStepKind::start,
         QStringLiteral("Entry point of the workflow. Exactly one Start node is allowed — execution begins here when you press Run."),
         {},
         {
          {QStringLiteral("Every workflow"),
           QStringLiteral("Drop a Start node, wire its output into your first real step (Start Scan, Connect, etc.). Without it, Run is disabled.")},}},
        {WorkflowStepKind::end,
         QStringLiteral("Terminates a branch cleanly. Optional — branches that reach a dead end also stop, but End makes the intent explicit."),
         {},
         {
          {QStringLiteral("Mark a success path"),
           QStringLiteral("If/true → HTTP Request → End. The End makes \"this branch is done\" visible in the run log.")},}},
        {WorkflowStepKind::startScan,
         QStringLiteral("Begins a BLE scan. Continues running asynchronously; subsequent steps execute immediately without waiting for results."),
         {
          {QStringLiteral("Service UUID"),
           QStringLiteral("Optional. When set, only devices advertising this service appear in scan results. Empty = scan everything.")},
          {QStringLiteral("Allow duplicates"),
           QStringLiteral("When on, the same device produces multiple advertisement events. Useful for live RSSI tracking; off for one-shot discovery.")},},
         {
          {QStringLiteral("Find a known device by service"),
           QStringLiteral("Start Scan (svc=180D) → Delay 3s → Stop Scan → Connect (mac from scan results).")},}},
        {WorkflowStepKind::stopScan,
         QStringLiteral("Stops an in-progress scan. Pair with Start Scan when you want a bounded discovery window."),
         {},
         {
          {QStringLiteral("Bounded scan"),
           QStringLiteral("Start Scan → Delay 5s → Stop Scan. Without Stop Scan the radio keeps scanning until the workflow ends.")},}},
        {WorkflowStepKind::connect,
         QStringLiteral("Connects to a peripheral by MAC. Resolves on \"connected\" — i.e. BlueZ reported the connection and the link is up."),
         {
          {QStringLiteral("Device"),
           QStringLiteral("Pick from the live device list (populated by Start Scan / known devices). The selected MAC becomes the workflow's active device for downstream BLE steps.")},},
         {
          {QStringLiteral("Connect then read"),
           QStringLiteral("Connect (chosen device) → Discover Services → Read Char (battery level).")},
          {QStringLiteral("Reconnect on disconnect"),
           QStringLiteral("Try/Catch around Connect. On the catch path, Delay 1s → Connect again.")},}},
        {WorkflowStepKind::disconnect,
         QStringLiteral("Closes the active connection. Always good practice at the end of a workflow so the peripheral is free for other apps."),
         {
          {QStringLiteral("Device"),
           QStringLiteral("Defaults to the active device. Override only if you've connected to multiple peripherals in the same workflow.")},},
         {
          {QStringLiteral("Clean teardown"),
           QStringLiteral("… → Read Char → Disconnect → End.")},}},
        {WorkflowStepKind::discoverServices,
         QStringLiteral("Asks the peripheral to enumerate its services. Required before reading/writing characteristics on most devices."),
         {},
         {
          {QStringLiteral("Standard prep"),
           QStringLiteral("Connect → Discover Services → Discover Characteristics → Read Char.")},}},
        {WorkflowStepKind::discoverCharacteristics,
         QStringLiteral("Enumerates the characteristics under each discovered service. Run after Discover Services."),
         {},
         {
          {QStringLiteral("Walk the GATT"),
           QStringLiteral("Connect → Discover Services → Discover Characteristics. Now Read/Write/Subscribe can target any UUID.")},}},
        {WorkflowStepKind::readCharacteristic,
         QStringLiteral("Reads the current value of a characteristic. Resolves with raw bytes; the bytes are stored in `lastReadHex` and (optionally) into a named variable."),
         {
          {QStringLiteral("Characteristic UUID"),
           QStringLiteral("Standard short (0x2A19) or 128-bit UUID. The picker fills this in from the discovered list.")},
          {QStringLiteral("Value format / endian"),
           QStringLiteral("How the result is decoded for display on the node card. Doesn't change `lastReadHex` — only the human-readable view.")},
          {QStringLiteral("Store as"),
           QStringLiteral("Optional variable name. The decoded value is stored under this name for use by downstream If / Transform steps.")},},
         {
          {QStringLiteral("Battery snapshot"),
           QStringLiteral("Connect → Discover … → Read Char (0x2A19, format=UInt8, store as=battery).")},
          {QStringLiteral("Conditional logic"),
           QStringLiteral("Read Char → If (variable=battery, <, 20) → HTTP Request (\"low battery\").")},}},
        {WorkflowStepKind::writeCharacteristic,
         QStringLiteral("Writes bytes to a characteristic. Supports hex (\"DE AD\") or text payloads, and chooses write-with/without-response automatically based on the characteristic's properties."),
         {
          {QStringLiteral("Characteristic UUID"),
           QStringLiteral("Target characteristic.")},
          {QStringLiteral("Payload"),
           QStringLiteral("Hex bytes (`DE AD BE EF`) or `${var}` interpolations. The executor chunks payloads larger than the negotiated MTU automatically.")},},
         {
          {QStringLiteral("Wake a sensor"),
           QStringLiteral("Connect → Discover … → Write Char (0xFF03, payload=`01`).")},
          {QStringLiteral("Send a variable"),
           QStringLiteral("Set Variable (cmd=`AA01`) → Write Char (payload=`${cmd}`).")},}},
        {WorkflowStepKind::subscribe,
         QStringLiteral("Enables notifications/indications on a characteristic. Subsequent notifications populate `lastReadHex` and fire Wait Notification steps."),
         {
          {QStringLiteral("Characteristic UUID"),
           QStringLiteral("Target characteristic. Must be notifiable or indicatable.")},},
         {
          {QStringLiteral("Live stream"),
           QStringLiteral("Subscribe (heart rate) → Wait Notification (5s) → Set Variable (hr = lastReadHex). Loop with Repeat.")},}},
        {WorkflowStepKind::unsubscribe,
         QStringLiteral("Turns off notifications for a characteristic. Useful when a workflow has multiple subscribe/unsubscribe phases."),
         {
          {QStringLiteral("Characteristic UUID"),
           QStringLiteral("Same UUID as the Subscribe step you want to stop.")},},
         {
          {QStringLiteral("Bounded listen window"),
           QStringLiteral("Subscribe → Delay 10s → Unsubscribe → Disconnect.")},}},
        {WorkflowStepKind::repeat,
         QStringLiteral("Loops its first output edge N times, then takes the second output (exit) once. Body executions are numbered (`#1`, `#2`, …) in the run log."),
         {
          {QStringLiteral("Times"),
           QStringLiteral("Number of iterations of the body branch before falling through to the exit branch.")},},
         {
          {QStringLiteral("Poll a value"),
           QStringLiteral("Repeat (10) → body: Read Char → Delay 1s. Exit: Disconnect.")},}},
        {WorkflowStepKind::delay,
         QStringLiteral("Pauses the branch for a fixed duration. Other parallel branches keep running."),
         {
          {QStringLiteral("Delay (ms)"),
           QStringLiteral("Milliseconds to wait before continuing.")},},
         {
          {QStringLiteral("Settle after connect"),
           QStringLiteral("Connect → Delay 500 ms → Discover Services (some peripherals need a beat).")},}},
        {WorkflowStepKind::parallel,
         QStringLiteral("Fans out into multiple branches that run concurrently. Each outgoing edge starts its own execution token."),
         {},
         {
          {QStringLiteral("Read two characteristics at once"),
           QStringLiteral("Parallel → branch 1: Read Char A; branch 2: Read Char B → Join (waits for both).")},}},
        {WorkflowStepKind::join,
         QStringLiteral("Counterpart to Parallel: waits until every incoming edge has delivered a token before continuing downstream."),
         {},
         {
          {QStringLiteral("Fan-out / fan-in"),
           QStringLiteral("Parallel → 3 branches do Read/Read/HTTP → Join → continue.")},}},
        {WorkflowStepKind::tryCatch,
         QStringLiteral("Wraps its protected branch (edge 0). If any downstream step on that branch fails, execution jumps to the catch branch (edge 1) instead of failing the workflow."),
         {},
         {
          {QStringLiteral("Reconnect on transient failure"),
           QStringLiteral("Try/Catch → protected: Read Char; catch: Delay 1s → Connect → Read Char again.")},}},
        {WorkflowStepKind::ifBranch,
         QStringLiteral("Branches on a condition. Edge 0 = true, edge 1 = false. Compares a Source (variable, last RSSI, last hex, isConnected) against a Right-hand value using the chosen operator."),
         {
          {QStringLiteral("Source"),
           QStringLiteral("What the left-hand value is: `variable` looks up a stored variable; `lastRSSI` / `lastReadHex` / `isConnected` use runtime state.")},
          {QStringLiteral("Variable Name"),
           QStringLiteral("Only shown when Source = variable. The name to look up.")},
          {QStringLiteral("Operator"),
           QStringLiteral("`=`, `≠`, `<`, `≤`, `>`, `≥`, `contains`, `starts with`. Numeric ops parse both sides as numbers; others compare as strings.")},
          {QStringLiteral("Right-hand value"),
           QStringLiteral("Literal value (with `${var}` interpolation). When both sides start with `0x` they're auto-normalized for hex comparison.")},},
         {
          {QStringLiteral("Low-battery alert"),
           QStringLiteral("Read Char (store as=battery) → If (variable=battery, <, 20) → true: HTTP Request.")},
          {QStringLiteral("Match a hex response"),
           QStringLiteral("Subscribe → Wait Notification → If (lastReadHex, =, 0x AA 01) → true: continue.")},}},
        {WorkflowStepKind::waitForNotification,
         QStringLiteral("Blocks the branch until a notification arrives on the characteristic, or the timeout elapses. The received bytes populate `lastReadHex`."),
         {
          {QStringLiteral("Characteristic UUID"),
           QStringLiteral("Must already be Subscribed.")},
          {QStringLiteral("Match (hex)"),
           QStringLiteral("Optional. If set, ignore notifications that don't equal these bytes.")},
          {QStringLiteral("Timeout (s)"),
           QStringLiteral("Maximum wait. Leave empty for no timeout.")},
          {QStringLiteral("Store as"),
           QStringLiteral("Optional variable name for the received bytes.")},},
         {
          {QStringLiteral("Wait for ack byte"),
           QStringLiteral("Write Char (cmd) → Wait Notification (match=0x AA, timeout=2) → If on lastReadHex.")},}},
        {WorkflowStepKind::setVariable,
         QStringLiteral("Stores a value into a named variable so later steps can reference it. The source can be a literal, another variable, last RSSI, last hex, or the connection state."),
         {
          {QStringLiteral("Variable Name"),
           QStringLiteral("Destination. Pick something the If / Transform / payload steps will reference.")},
          {QStringLiteral("Source"),
           QStringLiteral("Where the value comes from: `variable` (literal or another variable), `lastRSSI`, `lastReadHex`, `isConnected`.")},
          {QStringLiteral("Literal"),
           QStringLiteral("Only shown when Source = variable. If the text matches an existing variable name, that variable's value is used; otherwise it's stored as a literal string.")},},
         {
          {QStringLiteral("Snapshot RSSI"),
           QStringLiteral("Read RSSI → Set Variable (name=rssi_at_start, source=lastRSSI).")},
          {QStringLiteral("Literal flag"),
           QStringLiteral("Set Variable (name=mode, source=variable, literal=`night`) → If (variable=mode, =, night).")},}},
        {WorkflowStepKind::transform,
         QStringLiteral("Converts a hex string into a decoded value (UInt8 / UInt16 / Float / UTF-8 / sliced bytes) or vice versa. Reads from `lastReadHex` if no input variable is set."),
         {
          {QStringLiteral("Operation"),
           QStringLiteral("hexToUtf8 (auto-trims NUL / whitespace), utf8ToHex, hexToUInt8/16/Int16/Float32 (LE/BE), hexSlice (offset + length).")},
          {QStringLiteral("Input"),
           QStringLiteral("Source variable name. Empty = use lastReadHex.")},
          {QStringLiteral("Output"),
           QStringLiteral("Destination variable name. Required.")},
          {QStringLiteral("Offset / Length"),
           QStringLiteral("For hexSlice only. Byte offset from the start, and how many bytes to keep (0 = to end).")},},
         {
          {QStringLiteral("Decode a version string"),
           QStringLiteral("Read Char → Transform (hexToUtf8, output=version) → If (variable=version, =, 3.4.4).")},
          {QStringLiteral("First-byte command"),
           QStringLiteral("Subscribe → Wait Notif → Transform (hexSlice, offset=0, length=1, output=cmd_byte) → If (variable=cmd_byte, =, 0xAA).")},}},
        {WorkflowStepKind::readRSSI,
         QStringLiteral("Reads the current RSSI of the active connection. Stored in the `lastRSSI` runtime slot and (optionally) into a named variable."),
         {
          {QStringLiteral("Store as"),
           QStringLiteral("Optional variable name.")},},
         {
          {QStringLiteral("Range check"),
           QStringLiteral("Read RSSI → If (lastRSSI, <, -85) → true: HTTP \"link weak\".")},}},
        {WorkflowStepKind::mtu,
         QStringLiteral("Reads the negotiated ATT MTU. BlueZ doesn't expose an API to *request* a specific MTU — this step just surfaces what the OS negotiated at connect time."),
         {
          {QStringLiteral("Store as"),
           QStringLiteral("Optional variable name for the MTU integer.")},},
         {
          {QStringLiteral("Chunk sizing diagnostics"),
           QStringLiteral("Connect → Read MTU (store as=mtu) → HTTP Request (body uses `${mtu}`).")},}},
        {WorkflowStepKind::readDescriptor,
         QStringLiteral("Reads a GATT descriptor (e.g. Characteristic User Description 0x2901, Format 0x2904, or the current notify-state bits in the CCCD 0x2902)."),
         {
          {QStringLiteral("Characteristic UUID"),
           QStringLiteral("Parent characteristic.")},
          {QStringLiteral("Descriptor UUID"),
           QStringLiteral("Standard short (0x2901, 0x2902, 0x2904) or 128-bit UUID.")},
          {QStringLiteral("Value format / endian"),
           QStringLiteral("Decoding for the result display.")},},
         {
          {QStringLiteral("Read a friendly name"),
           QStringLiteral("Read Descriptor (char=…, desc=0x2901, format=text).")},}},
        {WorkflowStepKind::writeDescriptor,
         QStringLiteral("Writes bytes to a writable GATT descriptor. ⚠️ Your system blocks writes to the CCCD (0x2902) — use Subscribe instead. Useful for the rare devices that expose other writable descriptors."),
         {
          {QStringLiteral("Characteristic UUID"),
           QStringLiteral("Parent characteristic.")},
          {QStringLiteral("Descriptor UUID"),
           QStringLiteral("Target descriptor — anything other than 0x2902.")},
          {QStringLiteral("Payload (hex)"),
           QStringLiteral("Bytes to write.")},},
         {
          {QStringLiteral("Set custom config"),
           QStringLiteral("Write Descriptor (char=…, desc=0xFFD1, payload=`01`).")},}},
        {WorkflowStepKind::httpRequest,
         QStringLiteral("Sends an HTTPS request to a URL with optional headers and body. Variables are interpolated with `${name}`."),
         {
          {QStringLiteral("URL"),
           QStringLiteral("Full HTTPS URL with `${var}` allowed. Must be `https://` — App Transport Security blocks cleartext `http://`.")},
          {QStringLiteral("Method"),
           QStringLiteral("GET / POST / PUT / DELETE / PATCH.")},
          {QStringLiteral("Headers"),
           QStringLiteral("Key: value pairs, one per line. Values support `${var}`.")},
          {QStringLiteral("Body"),
           QStringLiteral("Raw body string. `${var}` interpolation applies.")},},
         {
          {QStringLiteral("Ship a reading"),
           QStringLiteral("Read Char (store as=temp) → HTTP Request (POST https://example.com/ingest, body=`{\"temp\":${temp}}`).")},}},
        {WorkflowStepKind::appendCSV,
         QStringLiteral("Appends a row to a CSV file on disk. Creates the file with the configured header on first run."),
         {
          {QStringLiteral("File path"),
           QStringLiteral("Absolute path to the CSV file.")},
          {QStringLiteral("Header"),
           QStringLiteral("Comma-separated column names. Written once when the file is created.")},
          {QStringLiteral("Row"),
           QStringLiteral("Comma-separated values. `${var}` interpolation applies.")},},
         {
          {QStringLiteral("Telemetry log"),
           QStringLiteral("Loop: Read RSSI → Append CSV (header=`ts,rssi`, row=`${now},${rssi}`).")},}},
        {WorkflowStepKind::saveToFile,
         QStringLiteral("Writes a payload to disk in one shot (overwrites if exists). Use for snapshots, not append-style logs."),
         {
          {QStringLiteral("File path"),
           QStringLiteral("Absolute path to the destination.")},
          {QStringLiteral("Content"),
           QStringLiteral("Raw text content with `${var}` interpolation.")},},
         {
          {QStringLiteral("Dump last read"),
           QStringLiteral("Read Char → Save File (path=`/tmp/last.bin`, content=`${lastReadHex}`).")},}},
        {WorkflowStepKind::triggerDeviceDiscovered,
         QStringLiteral("Blocks until a peripheral advertisement matches the configured filters (name substring, manufacturer-data hex prefix, RSSI threshold). Auto-starts a scan unless disabled."),
         {
          {QStringLiteral("Name match"),
           QStringLiteral("Case-insensitive substring required in the advertised local name. Empty = don't filter on name.")},
          {QStringLiteral("Manufacturer (hex)"),
           QStringLiteral("Hex prefix the device's manufacturer data must start with. Common pattern: `4C00` for Apple beacons. Empty = don't filter.")},
          {QStringLiteral("Min RSSI"),
           QStringLiteral("Drop advertisements weaker than this dBm value. Off = no threshold.")},
          {QStringLiteral("Auto scan"),
           QStringLiteral("When on, starts a scan on entry and stops it on match. Turn off if an upstream Start Scan already configured filters.")},
          {QStringLiteral("Timeout (s)"),
           QStringLiteral("Maximum wait. Empty = wait forever.")},
          {QStringLiteral("Store as"),
           QStringLiteral("Optional variable that receives the matched device address.")},},
         {
          {QStringLiteral("Wait for a known sensor"),
           QStringLiteral("On Device Discovered (name=`Ostrel`, rssi ≥ -75) → Connect (uses stored mac).")},}},
        {WorkflowStepKind::triggerDeviceConnected,
         QStringLiteral("Blocks until a connect event fires. Optionally filters by mac so the trigger only resumes when a specific device comes online."),
         {
          {QStringLiteral("Device address"),
           QStringLiteral("Optional mac. Empty = match any connect.")},
          {QStringLiteral("Timeout (s)"),
           QStringLiteral("Maximum wait. Empty = wait forever.")},
          {QStringLiteral("Store as"),
           QStringLiteral("Optional variable that receives the connected device address.")},},
         {
          {QStringLiteral("Coordinate with external connect"),
           QStringLiteral("On Device Connected (mac=`AA:BB:…`) → Discover Services → Read Char.")},}},
        {WorkflowStepKind::triggerDeviceDisconnected,
         QStringLiteral("Blocks until a disconnect event fires. Used to react to peripherals dropping the link without polling."),
         {
          {QStringLiteral("Device address"),
           QStringLiteral("Optional mac. Empty = match any disconnect.")},
          {QStringLiteral("Timeout (s)"),
           QStringLiteral("Maximum wait. Empty = wait forever.")},
          {QStringLiteral("Store as"),
           QStringLiteral("Optional variable receiving the disconnected mac.")},},
         {
          {QStringLiteral("Telemetry on drop"),
           QStringLiteral("On Device Disconnected → HTTP Request (alert).")},}},
        {WorkflowStepKind::triggerNotificationReceived,
         QStringLiteral("Blocks until a characteristic notification matches the optional hex prefix. Auto-subscribes to the characteristic before listening so a separate Subscribe step isn't required."),
         {
          {QStringLiteral("Characteristic UUID"),
           QStringLiteral("Target characteristic. Must be notifiable or indicatable.")},
          {QStringLiteral("Match prefix (hex)"),
           QStringLiteral("Optional hex prefix the payload must start with. Empty = match any notification.")},
          {QStringLiteral("Timeout (s)"),
           QStringLiteral("Maximum wait. Empty = wait forever.")},
          {QStringLiteral("Store as"),
           QStringLiteral("Optional variable that receives the matched payload as hex.")},},
         {
          {QStringLiteral("Wait for boot notification"),
           QStringLiteral("Connect → On Notification (uuid=…, match=`AA01`) → continue.")},}},
        {WorkflowStepKind::triggerTimer,
         QStringLiteral("Waits on a time condition before continuing. After delay = one-shot wait; Interval = self-looping periodic tick that runs forever until stopped (by a Stop Timer node addressing the same name, or by stopping the workflow); Exact date / time = wait until an ISO-8601 timestamp."),
         {
          {QStringLiteral("Mode"),
           QStringLiteral("After delay: wait N ms from entry, then take edge 1 once. Next interval tick: fire repeatedly on each clock-aligned N-ms boundary — every tick sends a token down edge 1 AND re-enters the timer for the next tick. Exact date / time: wait until an ISO-8601 timestamp.")},
          {QStringLiteral("Interval / Delay (ms)"),
           QStringLiteral("Delay or interval length in milliseconds for After / Interval modes.")},
          {QStringLiteral("Date (ISO-8601)"),
           QStringLiteral("Used in Exact date mode (e.g. `2026-05-18T14:30:00Z`). Past dates fire immediately.")},
          {QStringLiteral("Name"),
           QStringLiteral("Optional identifier referenced by a Stop Timer node. Defaults to the node's label.")},},
         {
          {QStringLiteral("Forever-periodic poll"),
           QStringLiteral("Start → Timer (interval, 5000 ms) → Read Char. The Read fires every 5s; press Stop to end the workflow.")},
          {QStringLiteral("Bounded periodic poll"),
           QStringLiteral("Repeat (10) → Timer (after, 5000 ms) → Read Char. Body executes exactly 10 times spaced 5s apart, then takes Repeat's exit edge.")},
          {QStringLiteral("Scheduled run"),
           QStringLiteral("Start → Timer (exactDate, `2026-12-31T23:00:00Z`) → Start Scan → …")},}},
        {WorkflowStepKind::stopTimer,
         QStringLiteral("Cancels a running Timer node addressed by name. The targeted timer's pending wait is disposed immediately, no more ticks fire, and any work that was about to run on the next tick is skipped. Other branches and timers keep running."),
         {
          {QStringLiteral("Timer name"),
           QStringLiteral("Must match the target Timer node's Name field (or its label if Name is empty). Stopping by name lets one workflow run many timers and cancel them independently.")},},
         {
          {QStringLiteral("Stop on condition"),
           QStringLiteral("Timer (name=poll, interval, 5s) → Read Char → If (battery, <, 5) → true: Stop Timer (poll) → HTTP alert.")},
          {QStringLiteral("Race two timers"),
           QStringLiteral("Parallel → branch 1: Timer (name=A, interval, 1s) → … ; branch 2: Timer (name=B, after, 30s) → Stop Timer (A). After 30s the fast poller stops.")},}},
        {WorkflowStepKind::retry,
         QStringLiteral("Wraps a branch in a retry loop. Edge 0 = protected branch. If anything downstream of edge 0 errors, the executor delays then re-enters edge 0 — up to `attempts` total tries before falling through to edge 1 (the give-up branch)."),
         {
          {QStringLiteral("Attempts"),
           QStringLiteral("Total tries (1 = no retry; the branch runs once and any failure falls through immediately).")},
          {QStringLiteral("Backoff (s)"),
           QStringLiteral("Delay applied before each retry. Doesn't apply before the first attempt.")},},
         {
          {QStringLiteral("Reconnect on flaky link"),
           QStringLiteral("Retry (3 attempts, 1s) → protected: Connect → Read; give-up: HTTP alert.")},}},
        {WorkflowStepKind::payloadParser,
         QStringLiteral("Parses a hex payload into multiple named fields in one node — replaces a chain of Transform nodes when you have a structured packet with several offsets."),
         {
          {QStringLiteral("Input"),
           QStringLiteral("Source variable name. Empty = use lastReadHex.")},
          {QStringLiteral("Fields"),
           QStringLiteral("One field per line: `name  offset  length  type  [endian]`. Types: hex, utf8, ascii, uint8/int8, uint16/int16, uint32/int32, float32, float64. `length` of 0 = to end. Endian (LE/BE) only required for multi-byte numeric types.")},},
         {
          {QStringLiteral("Sensor packet"),
           QStringLiteral("Read Char → Payload Parser:\n  temp 0 2 int16 LE\n  hum  2 1 uint8\n  flag 3 1 hex")},}},
        {WorkflowStepKind::assertion,
         QStringLiteral("Checks a condition and fails the step if it's false. Same operand/operator semantics as the If node, but doesn't branch — it terminates the branch on failure (or jumps to the nearest Try/Catch / Retry catch edge)."),
         {
          {QStringLiteral("Source / Operator / Value"),
           QStringLiteral("Same as If. Compares a variable, lastRSSI, lastReadHex, or isConnected against a literal value.")},
          {QStringLiteral("Message"),
           QStringLiteral("Optional human-readable message included in the failure entry. Defaults to the operand-vs-expected summary.")},},
         {
          {QStringLiteral("Guard before write"),
           QStringLiteral("Read MTU (store as=mtu) → Assert (variable=mtu, ≥, 100) → Write Char (large payload).")},
          {QStringLiteral("Sanity check protocol"),
           QStringLiteral("On Notification (store as=ack) → Assert (variable=ack, starts with, `0xAA01`, msg=`bad ack`).")},}},
        {WorkflowStepKind::log,
         QStringLiteral("Writes a free-form message into the run log. References to `${var}` are resolved against the live variable store at run time, so the same node prints the current value of any variable wired upstream."),
         {
          {QStringLiteral("Message"),
           QStringLiteral("Plain text. `${name}` is substituted with the value of the variable `name`; unknown variables are left as-is so typos are easy to spot.")},},
         {
          {QStringLiteral("Print a read value"),
           QStringLiteral("Read Char → Transform (hexToUInt8, output=batt) → Log (`battery=${batt}%`).")},
          {QStringLiteral("Mark a branch"),
           QStringLiteral("Drop a Log on each path out of an If node (`took true branch` / `took false branch`) so the run log shows which way the decision went.")},}},
        {WorkflowStepKind::expression,
         QStringLiteral("Evaluates an arithmetic expression and stores the numeric result. Only `+ − × ÷` and parentheses are allowed; variable references are spliced via `${var}` before evaluation."),
         {
          {QStringLiteral("Expression"),
           QStringLiteral("Plain math. Examples: `1 + 2 * 3`, `${a} + ${b}`, `(${rssi} + 100) / 10`.")},
          {QStringLiteral("Output variable"),
           QStringLiteral("Destination variable for the result. Empty = just record the value on the node card without storing.")},},
         {
          {QStringLiteral("Scale a raw reading"),
           QStringLiteral("Read Char → Transform (hexToInt16LE, output=raw) → Expression (`${raw} * 0.1`, output=temp_c).")},
          {QStringLiteral("Running tally"),
           QStringLiteral("On Notification (store as=p) → Expression (`${total} + 1`, output=total).")},}},
        {WorkflowStepKind::counter,
         QStringLiteral("Increments (or resets) a named variable. Reads the existing value as a number, adds `Delta`, writes the new value back. An unset variable starts at 0."),
         {
          {QStringLiteral("Variable name"),
           QStringLiteral("The variable to increment. Created automatically on the first hit.")},
          {QStringLiteral("Delta"),
           QStringLiteral("How much to add each pass. Negatives decrement; floats are allowed for running averages.")},
          {QStringLiteral("Reset to 0"),
           QStringLiteral("When on, the node zeroes the variable instead of incrementing. Useful at the top of a Repeat body to clear last iteration's state.")},},
         {
          {QStringLiteral("Count notifications"),
           QStringLiteral("On Notification (repeat) → Counter (name=hits, delta=1). Pair with Append CSV to log the running total.")},
          {QStringLiteral("Bail out after N"),
           QStringLiteral("On Notification → Counter (name=n) → If (variable=n, ≥, 10) → Disconnect on the true edge.")},}},
        {WorkflowStepKind::switchCase,
         QStringLiteral("N-way branch. Compares an input against one value per line and follows the matching outgoing edge. If nothing matches, the LAST outgoing edge fires as the default."),
         {
          {QStringLiteral("Source"),
           QStringLiteral("What to compare — variable, last RSSI, last read (hex), or `isConnected`. Same set the If node supports.")},
          {QStringLiteral("Cases"),
           QStringLiteral("One value per line. The Nth line maps to the Nth outgoing edge. Wire one extra outgoing edge for the default fall-through.")},},
         {
          {QStringLiteral("Dispatch by status byte"),
           QStringLiteral("Read Char (status byte) → Switch (source=lastReadHex, cases:\n  0x00\n  0x01\n  0x02)\nEdges in document order → OK path / busy path / error path / default path.")},
          {QStringLiteral("Per-device routing"),
           QStringLiteral("Set Variable (name=devType, src=isConnected) → Switch (source=variable, var=devType, cases:\n  true\n  false)")},}},
        {WorkflowStepKind::stopwatch,
         QStringLiteral("Wall-clock measurement. `Start` records the current time against a named slot; `Stop` computes the elapsed milliseconds since the matching Start and (optionally) writes the value to a variable for downstream nodes."),
         {
          {QStringLiteral("Action"),
           QStringLiteral("Start opens a slot; Stop closes it. An unmatched Stop is an error — name your slots so the pair matches.")},
          {QStringLiteral("Name"),
           QStringLiteral("Logical name shared between Start and Stop. Empty = use the node's Label. Multiple named stopwatches can be active concurrently.")},
          {QStringLiteral("Store as"),
           QStringLiteral("Variable to receive the elapsed-ms value on Stop. Empty = just record the value on the node card.")},},
         {
          {QStringLiteral("Benchmark a write"),
           QStringLiteral("Stopwatch (start, name=write) → Write Char (large payload) → Stopwatch (stop, name=write, store as=write_ms) → Log (`took ${write_ms} ms`).")},}},
        {WorkflowStepKind::macNotification,
         QStringLiteral("Posts a notification to your system's notification center. First run prompts for permission; subsequent runs reuse the granted status. Title and body support `${var}` substitution."),
         {
          {QStringLiteral("Title"),
           QStringLiteral("Short notification heading. Supports ${var}.")},
          {QStringLiteral("Body"),
           QStringLiteral("Multiline body text. Supports ${var}.")},
          {QStringLiteral("Play sound"),
           QStringLiteral("Uses your system's default notification sound when on. Off = silent banner.")},},
         {
          {QStringLiteral("Low-battery alert"),
           QStringLiteral("Read Char (battery) → Transform → If (battery < 20) → Notify Desktop (title=`Low battery`, body=`${name} is at ${battery}%`).")},
          {QStringLiteral("Disconnect heads-up"),
           QStringLiteral("On Device Disconnected (repeat) → Notify Desktop (title=`Device lost`, body=`${mac}`).")},}},
        {WorkflowStepKind::crc,
         QStringLiteral("Computes a CRC checksum over a hex payload variable. Supports CRC-8, CRC-16/CCITT-FALSE, CRC-16/Modbus, and CRC-32 — the four shapes nearly every vendor BLE protocol uses for trailing checksum bytes."),
         {
          {QStringLiteral("Algorithm"),
           QStringLiteral("Pick the variant the peripheral expects. CCITT-FALSE serialises big-endian; Modbus serialises little-endian; CRC-32 is the IEEE 802.3 variant.")},
          {QStringLiteral("Input variable"),
           QStringLiteral("Hex string to checksum. Empty = use the most recent characteristic read.")},
          {QStringLiteral("Output variable"),
           QStringLiteral("Destination variable. Stored in the same `0x XX XX …` hex format reads produce, so a downstream Write accepts it without conversion.")},},
         {
          {QStringLiteral("Sign an outbound frame"),
           QStringLiteral("Set Variable (name=payload, literal=`0xA1 02 03 04`) → CRC (CRC-16/Modbus, in=payload, out=crc) → Write Char (`${payload} ${crc}`).")},
          {QStringLiteral("Verify an incoming frame"),
           QStringLiteral("Read Char → CRC (CRC-16/CCITT-FALSE, out=expected) → Assert (variable=expected, ==, `0x00 00`).")},}},
        {WorkflowStepKind::jsonExtract,
         QStringLiteral("Pulls a single value out of a JSON string by dotted path. Designed to consume the response body the HTTP node stores under its \"Store as\" variable without a Transform chain."),
         {
          {QStringLiteral("Input variable"),
           QStringLiteral("Variable holding the JSON text. Typically the same name as the HTTP node's Store-as field.")},
          {QStringLiteral("Path"),
           QStringLiteral("`data.battery`, `items.0.name`, `headers.content-type`. Numeric segments index arrays; everything else is an object key. Sub-objects re-serialize as JSON so you can chain a second Extract.")},
          {QStringLiteral("Output variable"),
           QStringLiteral("Destination variable. Strings/numbers/booleans coerce naturally; null becomes empty string.")},},
         {
          {QStringLiteral("Parse an API response"),
           QStringLiteral("HTTP (POST, store as=resp) → JSON Extract (in=resp, path=`data.battery`, out=batt) → If (variable=batt, <, 20) → Notify Desktop.")},
          {QStringLiteral("Read a nested array element"),
           QStringLiteral("JSON Extract (in=resp, path=`devices.0.firmware`, out=fw).")},}},
        {WorkflowStepKind::random,
         QStringLiteral("Generates a random integer in a range or a random hex byte string and stores it to a variable. Useful for jitter delays, payload fuzzing, and stress tests."),
         {
          {QStringLiteral("Mode"),
           QStringLiteral("Integer (inclusive `[min, max]`) or hex bytes.")},
          {QStringLiteral("Min / Max"),
           QStringLiteral("Range bounds for integer mode. Order is auto-normalized.")},
          {QStringLiteral("Byte count"),
           QStringLiteral("Number of random bytes for hex-bytes mode.")},
          {QStringLiteral("Output variable"),
           QStringLiteral("Destination variable.")},},
         {
          {QStringLiteral("Random retry jitter"),
           QStringLiteral("Random (50…500, out=jitter) → Delay (`${jitter}` ms… actually seconds via Expression `${jitter} / 1000`) → Connect.")},
          {QStringLiteral("Payload fuzzing"),
           QStringLiteral("Random (hex bytes, count=16, out=payload) → Write Char (`${payload}`).")},}},
        {WorkflowStepKind::captureAdvertisement,
         QStringLiteral("Waits for the next advertisement matching the configured filter (mac, name substring, manufacturer prefix) and stashes selected fields into prefixed variables. One-shot — returns as soon as a match arrives."),
         {
          {QStringLiteral("Device MAC"),
           QStringLiteral("Specific peripheral to wait for. Empty = match by name / mfg instead.")},
          {QStringLiteral("Name contains / Manufacturer prefix"),
           QStringLiteral("Substring filter on the advertised name and prefix filter on manufacturer bytes (uppercase hex, no separators). Combined with AND.")},
          {QStringLiteral("Variable prefix"),
           QStringLiteral("Prefix for the captured fields: `<prefix>_mac`, `_name`, `_rssi`, `_mfg`, `_services`, `_connectable`. Defaults to `ad`.")},
          {QStringLiteral("Auto-scan"),
           QStringLiteral("Start a scan on entry and stop it on match. Off when an upstream Start Scan is already running.")},
          {QStringLiteral("Timeout"),
           QStringLiteral("How long to wait. Off = wait indefinitely.")},},
         {
          {QStringLiteral("Adopt the first matching sensor"),
           QStringLiteral("Capture Ad (name~ACME, prefix=ad, timeout=10s) → Connect (mac=${ad_mac}) → Read Char.")},
          {QStringLiteral("Fingerprint by mfg payload"),
           QStringLiteral("Capture Ad (mfg=4C00, prefix=apple) → Log `saw ${apple_name} · ${apple_rssi} dBm` → End.")},}},
        {WorkflowStepKind::endless,
         QStringLiteral("Parks the current branch indefinitely. The workflow stays in the running state until the user hits Stop, so concurrent triggers (timer, on-notification, on-device-discovered) can keep firing. Has no outgoing edges — nothing downstream of Endless would ever run."),
         {},
         {
          {QStringLiteral("Notification-only flow"),
           QStringLiteral("Start → Connect → Subscribe → Endless. Place a parallel On Notification trigger to react to inbound packets for as long as the run lasts.")},
          {QStringLiteral("Background poller"),
           QStringLiteral("Start → Timer (every 30s) → Read Char → Append CSV; in parallel: Endless. The Endless branch keeps the run alive so the timer keeps ticking.")},}},
        {WorkflowStepKind::base64,
         QStringLiteral("Converts between raw bytes and a Base64 string — encode bytes to Base64, or decode Base64 back to bytes. Saves the Transform-chain workaround for the Base64 payloads many BLE and REST APIs expect."),
         {
          {QStringLiteral("Direction"),
           QStringLiteral("Encode (bytes → Base64) or Decode (Base64 → bytes).")},
          {QStringLiteral("Payload bytes are"),
           QStringLiteral("How the non-Base64 side is read/written: Hex bytes (the BLE default, `0x XX …`) or UTF-8 text.")},
          {QStringLiteral("Input variable"),
           QStringLiteral("Source value. Empty = use the most recent characteristic read.")},
          {QStringLiteral("Output variable"),
           QStringLiteral("Destination variable. Empty = just record the result on the node card.")},},
         {
          {QStringLiteral("Encode a frame for a REST call"),
           QStringLiteral("Read Char → Base64 (Encode, payload=Hex, out=b64) → HTTP Request (body=`{\"data\":\"${b64}\"}`).")},
          {QStringLiteral("Decode a Base64 command"),
           QStringLiteral("HTTP Request (store=resp) → JSON Extract (path=cmd, out=cmdB64) → Base64 (Decode, payload=Hex, in=cmdB64, out=cmd) → Write Char (`${cmd}`).")},}},
        {WorkflowStepKind::debounce,
         QStringLiteral("Trailing-edge debounce for noisy streams. Waits for a quiet period before continuing; a fresh arrival within the window restarts the wait, so a burst of notifications collapses into a single downstream fire once the stream goes quiet."),
         {
          {QStringLiteral("Quiet period (ms)"),
           QStringLiteral("Milliseconds of silence required before the latest token proceeds. Each new arrival restarts this timer.")},},
         {
          {QStringLiteral("Coalesce a chatty notify stream"),
           QStringLiteral("On Notification (repeat) → Debounce (300 ms) → Read Char → Log. Downstream runs once per burst instead of per packet.")},
          {QStringLiteral("Settle before acting"),
           QStringLiteral("On Notification → Debounce (500 ms) → HTTP Request. The upload fires only after the device stops sending for half a second.")},}},
        {WorkflowStepKind::bitMask,
         QStringLiteral("Extracts or sets a bit field within a value — the common \"status byte packs several flags\" shape of BLE protocols, without hand-rolling shift/mask arithmetic in an Expression node."),
         {
          {QStringLiteral("Direction"),
           QStringLiteral("Extract (pull a field out) or Set (write a field into the value, leaving other bits intact).")},
          {QStringLiteral("Input variable"),
           QStringLiteral("Read as big-endian hex bytes. Empty = use the most recent characteristic read.")},
          {QStringLiteral("Bit offset"),
           QStringLiteral("Least-significant bit of the field. 0 = the LSB of the whole value.")},
          {QStringLiteral("Field width"),
           QStringLiteral("How many bits the field spans (1–64).")},
          {QStringLiteral("Value to set"),
           QStringLiteral("Set mode only — the value written into the field (masked to the field width).")},
          {QStringLiteral("Output variable"),
           QStringLiteral("Extract stores a decimal number; Set stores hex bytes of the same width, ready for a Write.")},},
         {
          {QStringLiteral("Read a flag bit"),
           QStringLiteral("Read Char → Bit Mask (Extract, offset=0, width=1, out=fmt) → If (fmt == 1) … — pull the value-format bit out of a Heart Rate flags byte.")},
          {QStringLiteral("Set a control bit"),
           QStringLiteral("Set Variable (ctrl=`0x00`) → Bit Mask (Set, offset=3, width=1, value=1, in=ctrl, out=ctrl) → Write Char (`${ctrl}`).")},}},
        {WorkflowStepKind::throttle,
         QStringLiteral("Leading-edge rate limit. The first token through fires downstream immediately, then further tokens are dropped for the cooldown window. The prompt-response counterpart to Debounce — caps how often a path runs without waiting for the stream to go quiet."),
         {
          {QStringLiteral("Cooldown (ms)"),
           QStringLiteral("How long the gate stays closed after a token passes. Tokens arriving during this window are dropped.")},},
         {
          {QStringLiteral("Rate-limit a dashboard push"),
           QStringLiteral("On Notification (repeat) → Throttle (500 ms) → HTTP Request. Updates the server at most twice a second even under a packet flood.")},
          {QStringLiteral("Debounce vs Throttle"),
           QStringLiteral("Throttle fires immediately then ignores the rest of the burst; Debounce waits for the burst to end then fires once. Pick Throttle when prompt response matters.")},}},
        {WorkflowStepKind::foreach,
         QStringLiteral("Iterates an array variable, running the body edge once per element with the current item (and index) exposed as variables. Cleaner than Repeat + manual index arithmetic."),
         {
          {QStringLiteral("Array variable"),
           QStringLiteral("Holds the list to iterate — a JSON array (e.g. from JSON Extract / HTTP), or a comma/newline-separated list.")},
          {QStringLiteral("Item variable"),
           QStringLiteral("Receives the current element on each pass. Defaults to `item`.")},
          {QStringLiteral("Index variable"),
           QStringLiteral("Optional — receives the current 0-based index.")},
          {QStringLiteral("Edges"),
           QStringLiteral("Edge 0 = body (per item); edge 1 = done. Wire the body's end back to this node, the same as Repeat.")},},
         {
          {QStringLiteral("Replay a command list"),
           QStringLiteral("HTTP Request (store=resp) → JSON Extract (path=cmds, out=cmds) → Foreach (array=cmds, item=cmd) → Base64 (Decode, in=cmd, out=raw) → Write Char (`${raw}`); body loops back to Foreach.")},
          {QStringLiteral("Iterate a CSV line"),
           QStringLiteral("Set Variable (vals=`1, 2, 3`) → Foreach (array=vals, item=v, index=i) → Log `row ${i} = ${v}`.")},}},
        {WorkflowStepKind::gps,
         QStringLiteral("Produces a geographic coordinate as a single \"lat,lng\" string variable. Reads the computer's current location via the system's location service, or uses a latitude / longitude you type in. Feed the value to a Write Char or HTTP step via `${var}`."),
         {
          {QStringLiteral("Source"),
           QStringLiteral("Current location (needs location permission) or Manual input (you type the coordinate).")},
          {QStringLiteral("Latitude / Longitude"),
           QStringLiteral("Manual mode only. Validated to lat -90…90, lng -180…180. `${var}` is resolved at run time.")},
          {QStringLiteral("Fix timeout (s)"),
           QStringLiteral("Current-location mode only — how long to wait for a GPS fix before the step fails.")},
          {QStringLiteral("Store as"),
           QStringLiteral("Variable that receives the `\"lat,lng\"` string (default `location`).")},
          {QStringLiteral("Decimals"),
           QStringLiteral("Decimal places used when formatting the stored coordinate.")},},
         {
          {QStringLiteral("Tag a device with location"),
           QStringLiteral("GPS (Current location, store=loc) → Write Char (String payload `${loc}`).")},
          {QStringLiteral("Fixed coordinate"),
           QStringLiteral("GPS (Manual, lat=37.7749, lng=-122.4194, store=hq) → HTTP Request (body=`{\"at\":\"${hq}\"}`).")},}},
    };
    return entries;
}

constexpr std::size_t kKindCount = allCases<WorkflowStepKind>().size();

} // namespace

const WorkflowStepDocs& WorkflowStepDocs::docs(WorkflowStepKind kind) {
    // Looked up by kind once; a kind without an entry (which the catalogue test refuses) reads
    // as an empty entry rather than another kind's.
    static const std::array<WorkflowStepDocs, kKindCount> byKind = [] {
        std::array<WorkflowStepDocs, kKindCount> out;
        for (const StepDocsEntry& e : catalogueEntries())
            out[static_cast<std::size_t>(e.kind)] = WorkflowStepDocs{e.summary, e.attributes, e.examples};
        return out;
    }();
    return byKind[static_cast<std::size_t>(kind)];
}

QList<WorkflowStepKind> WorkflowStepDocs::documentedKinds() {
    QList<WorkflowStepKind> kinds;
    for (const StepDocsEntry& e : catalogueEntries()) kinds.append(e.kind);
    return kinds;
}

} // namespace ostrel
