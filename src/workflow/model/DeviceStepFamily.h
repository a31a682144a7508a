/*
 * Keeps the settings of the Bluetooth LE steps and builds the descriptor that tells the rest of
 * the model how each such step is named, documented and drawn. The descriptor stores functions,
 * not finished texts: summaries, chips and run subtitles are worked out from whatever record is
 * passed in at the time of the call. The templates in `detail` serve kinds that share a text, and
 * tell them apart by `c.kind` where the wording differs. They read `kind` and `variableName`,
 * which are not declared in this family's struct, so they compile only against a record that has
 * those too.
 */
#pragma once

// The device family: scanning, connecting, discovering and the GATT reads, writes and
// subscriptions on the active device.
//
// Everything the model knows of each kind, in one place: its settings with their defaults
// (`WorkflowStepConfig` holds them with every other family's, and `forEachField` below is this
// family's part of the record's one list of fields), then its entry: name, palette section, help,
// card and run-log texts. The entries are written against the whole record `Config`, which is
// complete only after every family's settings, so the registry builds them where it is.

#include "workflow/model/WorkflowStepFamily.h"
#include "workflow/model/WorkflowStepFields.h"
#include "workflow/model/WorkflowStepTexts.h"

namespace ostrel {

// Several kinds share a field: Connect and Disconnect use `deviceMac` and `deviceName`, both
// discovery steps use `serviceUuid`, and the characteristic and descriptor reads use `valueFormat`
// and `valueEndian`. Changing the meaning or default of one of these changes every kind that reads
// it. If the whole record inherits from several families, a field name must also be unique among
// them, or `&Config::name` becomes ambiguous.
struct WorkflowDeviceStepFields {
    // Device and GATT steps.
    QString deviceMac;
    // Preferred over the MAC wherever this family shows a device. When both are set, Connect moves
    // the MAC to a chip, so the address stays visible beside the name.
    QString deviceName;
    // The default 10 is repeated as a literal in Connect's chips, which show the timeout only when
    // it differs. Change both together: with 15 here and 10 there, every untouched Connect step
    // would show a timeout chip.
    double connectTimeoutSec = 10;
    QString serviceUuid;
    // Empty by default, which is a different state from 0: an optional can say that no timeout was
    // entered, while the plain `double` of `connectTimeoutSec` has a number at all times. Code
    // that reads it has to test for a value before dereferencing.
    std::optional<double> discoverTimeoutSec;
    QString characteristicUuid;
    bool subscribeAllChars = false;
    std::optional<double> subscribeTimeoutSec;
    BLEValueFormat valueFormat = BLEValueFormat::hex;
    // Set even for formats without a byte order. The chip code asks `hasByteOrder(valueFormat)`
    // before showing it, so a leftover `big` has no effect on the chip of such a format.
    BLEEndian valueEndian = BLEEndian::little;
    // Holds more than hex despite its name. The Write Char chips show this one field for the
    // `text`, `string` and `base64` sources, so `writeSource` has to be consulted before the
    // content is interpreted.
    QString writePayloadHex;
    bool writeWithResponse = true;
    // Decides which payload field counts: `file` goes with `writeFilePath`, the other three
    // handled by the chips go with `writePayloadHex`. The enumerator names differ from the labels
    // shown: `text`, the default, gets `hexPayloadPrefix`, while `string` is the one labelled
    // "text: ".
    WorkflowWriteSource writeSource = WorkflowWriteSource::text;
    QString writeFilePath;
    std::int64_t writeChunkSize = 0; // 0: the connection's maximum write length
    // Limits for `writeChunkSize`, kept beside it so that the two are changed together. The lower
    // bound has to stay 0, because 0 is the default and has a meaning of its own. Static, so it
    // takes no room in a record and is neither visited nor counted in `fieldCount`.
    static constexpr WorkflowFieldRange writeChunkSizeRange{0, 4096};

    // Start Scan.
    QString scanServiceUuid;
    // Empty unless set, and the Start Scan chips test for presence, not for a positive number.
    std::optional<double> scanTimeoutSec;
    bool scanAllowDuplicates = true;

    // Read Descriptor and Write Descriptor.
    QString descriptorUuid;
    QString descriptorPayloadHex;

    // Counts the per-record settings only, matching the 20 `visit` calls below. The static
    // `writeChunkSizeRange` is left out of both, so counting every declaration in the struct would
    // give a wrong total.
    static constexpr int fieldCount = 20;

    // Calls `visit` for every field above, in order, with the member as one of `Config`, the whole
    // record.
    template <class Config, class Visitor>
    static constexpr void forEachField(Visitor&& visit) {
        // The string and the member are written separately, and the compiler checks only the
        // member. Renaming a field leaves the old string in place without an error, and swapping
        // two strings of same-typed fields, such as `deviceMac` and `deviceName`, also compiles.
        visit("deviceMac", configMember<Config>(&Config::deviceMac));
        visit("deviceName", configMember<Config>(&Config::deviceName));
        visit("connectTimeoutSec", configMember<Config>(&Config::connectTimeoutSec));
        visit("serviceUuid", configMember<Config>(&Config::serviceUuid));
        visit("discoverTimeoutSec", configMember<Config>(&Config::discoverTimeoutSec));
        visit("characteristicUuid", configMember<Config>(&Config::characteristicUuid));
        visit("subscribeAllChars", configMember<Config>(&Config::subscribeAllChars));
        visit("subscribeTimeoutSec", configMember<Config>(&Config::subscribeTimeoutSec));
        visit("valueFormat", configMember<Config>(&Config::valueFormat));
        visit("valueEndian", configMember<Config>(&Config::valueEndian));
        visit("writePayloadHex", configMember<Config>(&Config::writePayloadHex));
        visit("writeWithResponse", configMember<Config>(&Config::writeWithResponse));
        visit("writeSource", configMember<Config>(&Config::writeSource));
        visit("writeFilePath", configMember<Config>(&Config::writeFilePath));
        // Only the value is visited. A visitor that needs the limits has to take them from
        // `writeChunkSizeRange`, since nothing in this call carries them.
        visit("writeChunkSize", configMember<Config>(&Config::writeChunkSize));
        visit("scanServiceUuid", configMember<Config>(&Config::scanServiceUuid));
        visit("scanTimeoutSec", configMember<Config>(&Config::scanTimeoutSec));
        visit("scanAllowDuplicates", configMember<Config>(&Config::scanAllowDuplicates));
        visit("descriptorUuid", configMember<Config>(&Config::descriptorUuid));
        visit("descriptorPayloadHex", configMember<Config>(&Config::descriptorPayloadHex));
    }
};

namespace detail {

// connect, disconnect
template <class Config>
QString connectSummary(const Config& c) {
    // The name is offered first, the MAC second and a fixed text last. The last text depends on
    // the kind because an empty device means different things: Connect has nothing to connect to,
    // so it says "no device", while Disconnect works on the active device by default and says so.
    return orText(orText(c.deviceName, c.deviceMac), c.kind == WorkflowStepKind::connect ? QStringLiteral("no device")
                                                                    : QStringLiteral("active device"));
}

// connect, disconnect
template <class Config>
std::optional<QString> connectSubtitle(const Config& c) {
    // Takes the name first, in the same order as `connectSummary`, so the card and the run log
    // refer to a device alike. With name "Thermo" and a MAC both set, the result is "Thermo".
    if (!c.deviceName.isEmpty()) return c.deviceName;
    // Reached only when the name is empty. The optional return type allows for having no subtitle
    // at all, so unlike `connectSummary` this function supplies no placeholder such as "no
    // device".
    return unlessEmpty(c.deviceMac);
}

// discoverServices, discoverCharacteristics
template <class Config>
QString discoverServicesSummary(const Config& c) {
    // Both discovery steps filter on the same `serviceUuid`, and an empty one is described as no
    // filter. Start Scan has a similar text but reads `scanServiceUuid`, so the two filters can
    // differ within one record.
    return orText(c.serviceUuid, QStringLiteral("all services"));
}

// readCharacteristic, readDescriptor
template <class Config>
QStringList readCharacteristicChips(const Config& c) {
    QStringList chips;
    QString chip = displayName(c.valueFormat);
    // The byte order is added to the format's own chip, not appended as a second one, and only
    // where it matters. The parentheses are required: `+` binds tighter than `?:`, so without them
    // the sum would become part of the condition.
    if (hasByteOrder(c.valueFormat))
        chip += separator + (c.valueEndian == BLEEndian::little ? QStringLiteral("LE") : QStringLiteral("BE"));
    // Appended unconditionally, so the list has at least one entry, and the format comes before
    // the variable.
    chips.append(chip);
    // The kind is tested because this function also serves Read Descriptor, whose help offers no
    // "Store as" setting. A `variableName` present in such a record is therefore not shown. For
    // Read Char with `variableName` "battery" the second chip is "→ battery"; with an empty name
    // there is only the format chip.
    if (c.kind == WorkflowStepKind::readCharacteristic && !c.variableName.isEmpty())
        chips.append(QStringLiteral("\u2192 ") + c.variableName);
    return chips;
}

} // namespace detail

// The family's kinds in the order it lists them.
template <class Config>
WorkflowStepFamilyDescriptor deviceStepFamilyDescriptor() {
    using namespace detail;
    using K = WorkflowStepKind;
    // Designated initializers must follow the member order of the entry type, and a member left
    // out keeps its default, as `.card`, `.chips` and `.runSubtitle` do in some entries.
    // `.cardHeight` is a literal that has to be kept in step with `.card`: 74 without card flags,
    // 94 with only a result line, 112 with only a device, characteristic or notification row, and
    // 134 with a row and a result line, except Write Char at 124. Each `.guideFlow` includes the
    // entry's own kind.
    return WorkflowStepFamilyDescriptor{WorkflowStepFamily::device, {
        {.kind = WorkflowStepKind::startScan,
         .title = QStringLiteral("Start Scan"),
         .category = WorkflowStepCategory::connection,
         .symbol = QStringLiteral("dot.radiowaves.left.and.right"),
         .guideFlow = {K::start, K::startScan, K::delay, K::stopScan, K::connect},
         .thumbnailTint = WorkflowThumbnailTint::cyan,
         .cardHeight = 74,
         .docs = {QStringLiteral("Begins a BLE scan. Continues running asynchronously; subsequent steps execute immediately without waiting for results."),
                  {
                   {QStringLiteral("Service UUID"),
                    QStringLiteral("Optional. When set, only devices advertising this service appear in scan results. Empty = scan everything.")},
                   {QStringLiteral("Allow duplicates"),
                    QStringLiteral("When on, the same device produces multiple advertisement events. Useful for live RSSI tracking; off for one-shot discovery.")},},
                  {
                   {QStringLiteral("Find a known device by service"),
                    QStringLiteral("Start Scan (svc=180D) → Delay 3s → Stop Scan → Connect (mac from scan results).")},}},
         .summary = [](const Config& c) -> QString {
             // The lambdas in these entries capture nothing and depend on the record only through
             // their parameter. The descriptor can thus be built before any step exists and one
             // entry can serve every step of its kind.
             return orText(c.scanServiceUuid, QStringLiteral("all services"));
         },
         .chips = [](const Config& c) {
             QStringList chips;
             // Tests whether the optional holds a value, which also guards the dereference. A
             // stored 0 counts as set and still produces a chip; only an empty optional leaves it
             // out.
             if (c.scanTimeoutSec) chips.append(timeoutChip(*c.scanTimeoutSec));
             // Both states get a chip, since neither is treated as the silent default. An
             // untouched Start Scan step therefore shows exactly one chip, "duplicates ✓".
             chips.append(c.scanAllowDuplicates ? QStringLiteral("duplicates \u2713") : QStringLiteral("no duplicates"));
             return chips;
         }},
        {.kind = WorkflowStepKind::stopScan,
         .title = QStringLiteral("Stop Scan"),
         .category = WorkflowStepCategory::connection,
         .symbol = QStringLiteral("stop.circle"),
         .guideFlow = {K::startScan, K::delay, K::stopScan, K::connect},
         .thumbnailTint = WorkflowThumbnailTint::cyan,
         .cardHeight = 74,
         .docs = {QStringLiteral("Stops an in-progress scan. Pair with Start Scan when you want a bounded discovery window."),
                  {},
                  {
                   {QStringLiteral("Bounded scan"),
                    QStringLiteral("Start Scan → Delay 5s → Stop Scan. Without Stop Scan the radio keeps scanning until the workflow ends.")},}},
         .summary = [](const Config&) -> QString {
             // The record is ignored and its parameter left unnamed, as stopping a scan has no
             // setting to report. The parameter itself must stay so that the signature matches the
             // other summaries.
             return QStringLiteral("stop scanning");
         }},
        {.kind = WorkflowStepKind::connect,
         .title = QStringLiteral("Connect"),
         .category = WorkflowStepCategory::connection,
         .symbol = QStringLiteral("link"),
         .guideFlow = {K::start, K::connect, K::discoverServices, K::readCharacteristic},
         .card = {.deviceRow = true, .resultLine = true},
         .thumbnailTint = WorkflowThumbnailTint::cyan,
         .cardHeight = 134,
         .docs = {QStringLiteral("Connects to a peripheral by MAC. Resolves on \"connected\" — i.e. BlueZ reported the connection and the link is up."),
                  {
                   {QStringLiteral("Device"),
                    QStringLiteral("Pick from the live device list (populated by Start Scan / known devices). The selected MAC becomes the workflow's active device for downstream BLE steps.")},},
                  {
                   {QStringLiteral("Connect then read"),
                    QStringLiteral("Connect (chosen device) → Discover Services → Read Char (battery level).")},
                   {QStringLiteral("Reconnect on disconnect"),
                    QStringLiteral("Try/Catch around Connect. On the catch path, Delay 1s → Connect again.")},}},
         .summary = &connectSummary<Config>,
         .chips = [](const Config& c) {
             QStringList chips;
             // Needs both fields, because the summary already falls back to the MAC when there is
             // no name. Testing the MAC alone would print the same address twice on one card.
             if (!c.deviceMac.isEmpty() && !c.deviceName.isEmpty()) chips.append(c.deviceMac);
             // Compares with the default from `WorkflowDeviceStepFields`, as a plain `double`
             // cannot be unset. Exact comparison works here because 10 is represented exactly. A
             // named device with a MAC and timeout 10 yields one chip, the MAC; with timeout 30 it
             // yields two.
             if (c.connectTimeoutSec != 10) chips.append(timeoutChip(c.connectTimeoutSec));
             return chips;
         },
         .runSubtitle = &connectSubtitle<Config>},
        {.kind = WorkflowStepKind::disconnect,
         .title = QStringLiteral("Disconnect"),
         .category = WorkflowStepCategory::connection,
         .symbol = QStringLiteral("xmark.circle"),
         .guideFlow = {K::readCharacteristic, K::disconnect, K::end},
         .card = {.deviceRow = true},
         .thumbnailTint = WorkflowThumbnailTint::cyan,
         .cardHeight = 112,
         .docs = {QStringLiteral("Closes the active connection. Always good practice at the end of a workflow so the peripheral is free for other apps."),
                  {
                   {QStringLiteral("Device"),
                    QStringLiteral("Defaults to the active device. Override only if you've connected to multiple peripherals in the same workflow.")},},
                  {
                   {QStringLiteral("Clean teardown"),
                    QStringLiteral("… → Read Char → Disconnect → End.")},}},
         .summary = &connectSummary<Config>,
         .runSubtitle = &connectSubtitle<Config>},
        {.kind = WorkflowStepKind::discoverServices,
         .title = QStringLiteral("Discover Services"),
         .category = WorkflowStepCategory::connection,
         .symbol = QStringLiteral("list.bullet.rectangle"),
         .guideFlow = {K::connect, K::discoverServices, K::discoverCharacteristics},
         .card = {.resultLine = true},
         .thumbnailTint = WorkflowThumbnailTint::cyan,
         .cardHeight = 94,
         .docs = {QStringLiteral("Asks the peripheral to enumerate its services. Required before reading/writing characteristics on most devices."),
                  {},
                  {
                   {QStringLiteral("Standard prep"),
                    QStringLiteral("Connect → Discover Services → Discover Characteristics → Read Char.")},}},
         .summary = &discoverServicesSummary<Config>},
        {.kind = WorkflowStepKind::discoverCharacteristics,
         .title = QStringLiteral("Discover Characteristics"),
         .category = WorkflowStepCategory::connection,
         .symbol = QStringLiteral("square.stack.3d.up"),
         .guideFlow = {K::discoverServices, K::discoverCharacteristics, K::readCharacteristic},
         .card = {.resultLine = true},
         .thumbnailTint = WorkflowThumbnailTint::cyan,
         .cardHeight = 94,
         .docs = {QStringLiteral("Enumerates the characteristics under each discovered service. Run after Discover Services."),
                  {},
                  {
                   {QStringLiteral("Walk the GATT"),
                    QStringLiteral("Connect → Discover Services → Discover Characteristics. Now Read/Write/Subscribe can target any UUID.")},}},
         .summary = &discoverServicesSummary<Config>},
        {.kind = WorkflowStepKind::readCharacteristic,
         .title = QStringLiteral("Read Char"),
         .category = WorkflowStepCategory::io,
         .symbol = QStringLiteral("arrow.down.doc"),
         .guideFlow = {K::connect, K::readCharacteristic, K::transform, K::ifBranch},
         .card = {.characteristicRow = true, .resultLine = true},
         .thumbnailTint = WorkflowThumbnailTint::warning,
         .cardHeight = 134,
         .docs = {QStringLiteral("Reads the current value of a characteristic. Resolves with raw bytes; the bytes are stored in `lastReadHex` and (optionally) into a named variable."),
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
         .summary = &characteristicSummary,
         .chips = &readCharacteristicChips<Config>,
         .runSubtitle = &characteristicSubtitle},
        {.kind = WorkflowStepKind::writeCharacteristic,
         .title = QStringLiteral("Write Char"),
         .category = WorkflowStepCategory::io,
         .symbol = QStringLiteral("arrow.up.doc"),
         .guideFlow = {K::connect, K::setVariable, K::writeCharacteristic, K::readCharacteristic},
         .card = {.characteristicRow = true, .resultLine = true},
         .thumbnailTint = WorkflowThumbnailTint::warning,
         .cardHeight = 124,
         .docs = {QStringLiteral("Writes bytes to a characteristic. Supports hex (\"DE AD\") or text payloads, and chooses write-with/without-response automatically based on the characteristic's properties."),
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
         .summary = &characteristicSummary,
         .chips = [](const Config& c) {
             QStringList chips;
             // Picks the label and the field that belong to the selected source, so a file path
             // left over from an earlier choice is not shown for a typed payload. There is no
             // `default` branch: an enumerator added later would add no payload chip until it gets
             // a case here.
             switch (c.writeSource) {
             case WorkflowWriteSource::text: appendIfSet(chips, hexPayloadPrefix, c.writePayloadHex); break;
             case WorkflowWriteSource::string: appendIfSet(chips, QStringLiteral("text: "), c.writePayloadHex); break;
             case WorkflowWriteSource::base64: appendIfSet(chips, QStringLiteral("base64: "), c.writePayloadHex); break;
             // The only source that reads `writeFilePath`. The chip shows the path and not the
             // file's content, so building it needs no file access.
             case WorkflowWriteSource::file: appendIfSet(chips, QStringLiteral("file: "), c.writeFilePath); break;
             }
             // Comes after the payload and before the chunk size, and is added for both settings,
             // so the list is not empty even when no payload has been entered.
             chips.append(c.writeWithResponse ? QStringLiteral("with response") : QStringLiteral("no response"));
             // Hidden for 0, which stands for the connection's own maximum and not for a size of
             // zero bytes; a negative value is hidden as well. With 20 the chip begins with "chunk
             // " and ends in "B", with the number between them.
             if (c.writeChunkSize >= 1) chips.append(QStringLiteral("chunk ") + integerText(c.writeChunkSize) + u'B');
             return chips;
         },
         .runSubtitle = &characteristicSubtitle},
        {.kind = WorkflowStepKind::subscribe,
         .title = QStringLiteral("Subscribe"),
         .category = WorkflowStepCategory::connection,
         .symbol = QStringLiteral("bell.fill"),
         .guideFlow = {K::connect, K::subscribe, K::waitForNotification, K::transform},
         .card = {.notificationRow = true},
         .thumbnailTint = WorkflowThumbnailTint::warning,
         .cardHeight = 112,
         .docs = {QStringLiteral("Enables notifications/indications on a characteristic. Subsequent notifications populate `lastReadHex` and fire Wait Notification steps."),
                  {
                   {QStringLiteral("Characteristic UUID"),
                    QStringLiteral("Target characteristic. Must be notifiable or indicatable.")},},
                  {
                   {QStringLiteral("Live stream"),
                    QStringLiteral("Subscribe (heart rate) → Wait Notification (5s) → Set Variable (hr = lastReadHex). Loop with Repeat.")},}},
         .summary = &characteristicSummary,
         .runSubtitle = &characteristicSubtitle},
        {.kind = WorkflowStepKind::unsubscribe,
         .title = QStringLiteral("Unsubscribe"),
         .category = WorkflowStepCategory::connection,
         .symbol = QStringLiteral("bell.slash"),
         .guideFlow = {K::waitForNotification, K::unsubscribe, K::disconnect},
         .card = {.notificationRow = true},
         .thumbnailTint = WorkflowThumbnailTint::warning,
         .cardHeight = 112,
         .docs = {QStringLiteral("Turns off notifications for a characteristic. Useful when a workflow has multiple subscribe/unsubscribe phases."),
                  {
                   {QStringLiteral("Characteristic UUID"),
                    QStringLiteral("Same UUID as the Subscribe step you want to stop.")},},
                  {
                   {QStringLiteral("Bounded listen window"),
                    QStringLiteral("Subscribe → Delay 10s → Unsubscribe → Disconnect.")},}},
         .summary = &characteristicSummary,
         .runSubtitle = &characteristicSubtitle},
        {.kind = WorkflowStepKind::readRSSI,
         .title = QStringLiteral("Read RSSI"),
         .category = WorkflowStepCategory::io,
         .symbol = QStringLiteral("antenna.radiowaves.left.and.right"),
         .guideFlow = {K::connect, K::readRSSI, K::ifBranch, K::macNotification},
         .thumbnailTint = WorkflowThumbnailTint::warning,
         .cardHeight = 74,
         .docs = {QStringLiteral("Reads the current RSSI of the active connection. Stored in the `lastRSSI` runtime slot and (optionally) into a named variable."),
                  {
                   {QStringLiteral("Store as"),
                    QStringLiteral("Optional variable name.")},},
                  {
                   {QStringLiteral("Range check"),
                    QStringLiteral("Read RSSI → If (lastRSSI, <, -85) → true: HTTP \"link weak\".")},}},
         .summary = [](const Config&) -> QString {
             // A fixed text, since this step has no device setting of its own and reads the signal
             // strength of whichever connection is active.
             return QStringLiteral("active device");
         }},
        {.kind = WorkflowStepKind::mtu,
         .title = QStringLiteral("Read MTU"),
         .category = WorkflowStepCategory::io,
         .symbol = QStringLiteral("ruler"),
         .guideFlow = {K::connect, K::mtu, K::writeCharacteristic},
         .thumbnailTint = WorkflowThumbnailTint::warning,
         .cardHeight = 74,
         .docs = {QStringLiteral("Reads the negotiated ATT MTU. BlueZ doesn't expose an API to *request* a specific MTU — this step just surfaces what the OS negotiated at connect time."),
                  {
                   {QStringLiteral("Store as"),
                    QStringLiteral("Optional variable name for the MTU integer.")},},
                  {
                   {QStringLiteral("Chunk sizing diagnostics"),
                    QStringLiteral("Connect → Read MTU (store as=mtu) → HTTP Request (body uses `${mtu}`).")},}},
         .summary = [](const Config& c) -> QString {
             // Read MTU has no chips function, so the target variable goes into the summary. `+`
             // binds tighter than `?:`, so the arrow belongs only to the second branch: an empty
             // name gives "read MTU", and "mtu" gives "→ mtu". The explicit `QString` return type
             // fixes the result even where Qt is built to make `+` yield a string builder.
             return c.variableName.isEmpty() ? QStringLiteral("read MTU") : QStringLiteral("\u2192 ") + c.variableName;
         }},
        {.kind = WorkflowStepKind::readDescriptor,
         .title = QStringLiteral("Read Descriptor"),
         .category = WorkflowStepCategory::io,
         .symbol = QStringLiteral("doc.text.magnifyingglass"),
         .guideFlow = {K::discoverCharacteristics, K::readDescriptor, K::log},
         .card = {.characteristicRow = true, .resultLine = true},
         .thumbnailTint = WorkflowThumbnailTint::warning,
         .cardHeight = 134,
         .docs = {QStringLiteral("Reads a GATT descriptor (e.g. Characteristic User Description 0x2901, Format 0x2904, or the current notify-state bits in the CCCD 0x2902)."),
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
         .summary = &characteristicSummary,
         .chips = &readCharacteristicChips<Config>,
         .runSubtitle = &characteristicSubtitle},
        {.kind = WorkflowStepKind::writeDescriptor,
         .title = QStringLiteral("Write Descriptor"),
         .category = WorkflowStepCategory::io,
         .symbol = QStringLiteral("square.and.pencil"),
         .guideFlow = {K::discoverCharacteristics, K::writeDescriptor, K::subscribe},
         .card = {.characteristicRow = true},
         .thumbnailTint = WorkflowThumbnailTint::warning,
         .cardHeight = 112,
         .docs = {QStringLiteral("Writes bytes to a writable GATT descriptor. ⚠️ Your system blocks writes to the CCCD (0x2902) — use Subscribe instead. Useful for the rare devices that expose other writable descriptors."),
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
         .summary = &characteristicSummary,
         .chips = [](const Config& c) {
             QStringList chips;
             // The descriptor goes first, so the chips read as target, then bytes. It needs a chip
             // of its own because `characteristicSummary` is the same function the plain
             // characteristic steps use.
             appendIfSet(chips, QStringLiteral("desc: "), c.descriptorUuid);
             // Reads `descriptorPayloadHex`, not the `writePayloadHex` of Write Char, so the two
             // steps' payloads stay separate in the shared record. There is no `writeSource`
             // switch here: the payload is labelled as hex in every case.
             appendIfSet(chips, hexPayloadPrefix, c.descriptorPayloadHex);
             return chips;
         },
         .runSubtitle = &characteristicSubtitle},
    }};
}

} // namespace ostrel
