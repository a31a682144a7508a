/*
 * Keeps the settings of the trigger steps in one flat struct and describes the kinds that use them
 * as a table of descriptors. `forEachField` walks the struct for code that handles fields
 * generically, while `triggerStepFamilyDescriptor` gives each kind an entry of fixed values, help
 * text and callbacks. The callbacks take the whole record as `Config` and only read it, turning
 * settings into a summary, chips, a run-log subtitle or an idle line. Some sit in `detail` because
 * more than one entry or slot uses them, others are lambdas inside the entry. A new setting
 * touches the struct, its count, the visit list and the texts that should show it.
 */
#pragma once

// The trigger family: steps that wait for something the radio or a clock reports, and the
// timer's stop.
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

// The struct is shared by several kinds, so a field can have more than one reader: the timeout and
// the store-as name feed the chips of all three device triggers, and `timerName` is the node's own
// name on Timer but the name of another node on Stop Timer. Changing a default or a meaning here
// has to be checked against each of those kinds.
struct WorkflowTriggerStepFields {
    // Device triggers.
    QString triggerNameMatch;
    QString triggerManufacturerHex;
    // Empty means no threshold. The texts below test whether a value is present, not whether it is
    // non-zero, so a threshold of 0 is still a threshold and gets its own part in the summary.
    std::optional<std::int64_t> triggerRssiMin;
    bool triggerAutoScan = true;
    std::optional<double> triggerTimeoutSec; // 30 by default on the notification trigger
    QString triggerStoreAs;
    bool triggerRepeat = false;

    // Timer and Stop Timer.
    WorkflowTimerMode timerMode = WorkflowTimerMode::after;
    // Held in seconds, although the card and the help speak of milliseconds: the summary passes
    // the value through `ms` before it adds the unit. It is the delay in `after` mode and the
    // period in `interval` mode; the exact-date summary ignores it.
    double timerSeconds = 1;
    // Kept as plain text, not as a parsed date, so it can hold something that is no valid
    // timestamp. The summary shows it as it stands, and only in exact-date mode.
    QString timerDateISO;
    QString timerName;

    // Capture Ad.
    QString captureAdMac;
    QString captureAdNameMatch;
    QString captureAdMfgHex;
    // A fresh record starts at 8, so empty is a state of its own and not the same as the default:
    // clearing the field removes the timeout chip, while an untouched node shows one for 8
    // seconds.
    std::optional<double> captureAdTimeoutSec = 8;
    bool captureAdAutoScan = true;
    // Holds the bare prefix without the underscore, which the chip adds itself: the default `ad`
    // is shown as `ad_*`.
    QString captureAdPrefix = QStringLiteral("ad");

    // Has to equal both the number of members above and the number of `visit` calls below: 7 for
    // the device triggers, 4 for the timers and 6 for the capture make 17. Adding or removing a
    // field changes all three places together.
    static constexpr int fieldCount = 17;

    // Calls `visit` for every field above, in order, with the member as one of `Config`, the whole
    // record.
    template <class Config, class Visitor>
    static constexpr void forEachField(Visitor&& visit) {
        // The string is spelled exactly like the member beside it and is the name the visitor gets
        // for the field, so a rename has to change both. `visit` is called 17 times, which is why
        // it is used as a plain lvalue and not forwarded: forwarding could let the first call move
        // its state away.
        visit("triggerNameMatch", configMember<Config>(&Config::triggerNameMatch));
        visit("triggerManufacturerHex", configMember<Config>(&Config::triggerManufacturerHex));
        visit("triggerRssiMin", configMember<Config>(&Config::triggerRssiMin));
        visit("triggerAutoScan", configMember<Config>(&Config::triggerAutoScan));
        // The two optional timeouts pass a rule as third argument and the other fields pass none,
        // `triggerRssiMin` included although it is optional too. A visitor therefore has to accept
        // calls with two and with three arguments.
        visit("triggerTimeoutSec", configMember<Config>(&Config::triggerTimeoutSec), WorkflowNullRule::meansNone);
        visit("triggerStoreAs", configMember<Config>(&Config::triggerStoreAs));
        visit("triggerRepeat", configMember<Config>(&Config::triggerRepeat));
        visit("timerMode", configMember<Config>(&Config::timerMode));
        visit("timerSeconds", configMember<Config>(&Config::timerSeconds));
        visit("timerDateISO", configMember<Config>(&Config::timerDateISO));
        visit("timerName", configMember<Config>(&Config::timerName));
        visit("captureAdMac", configMember<Config>(&Config::captureAdMac));
        visit("captureAdNameMatch", configMember<Config>(&Config::captureAdNameMatch));
        visit("captureAdMfgHex", configMember<Config>(&Config::captureAdMfgHex));
        visit("captureAdTimeoutSec", configMember<Config>(&Config::captureAdTimeoutSec), WorkflowNullRule::meansNone);
        visit("captureAdAutoScan", configMember<Config>(&Config::captureAdAutoScan));
        visit("captureAdPrefix", configMember<Config>(&Config::captureAdPrefix));
    }
};

namespace detail {

// triggerDeviceDiscovered, triggerDeviceConnected, triggerDeviceDisconnected
template <class Config>
QStringList triggerDeviceDiscoveredChips(const Config& c) {
    // The chips come out in a fixed order: timeout, target variable, auto-scan. A discovery
    // trigger with a timeout of 30 and the variable `mac` gives the timeout chip for 30, then `→
    // mac`, then the auto-scan chip; a connect trigger with the same settings gives only the first
    // two.
    QStringList chips;
    // Tests presence, not value: a timeout of 0 still gets a chip, and only an empty one, which
    // waits without limit, gets none.
    if (c.triggerTimeoutSec) chips.append(timeoutChip(*c.triggerTimeoutSec));
    appendIfSet(chips, QStringLiteral("\u2192 "), c.triggerStoreAs);
    // Only the discovery trigger offers auto-scan in its settings. The connect and disconnect
    // triggers share this function and the same record, so without the check they would show a
    // chip for a setting that does not apply to them.
    if (c.kind == WorkflowStepKind::triggerDeviceDiscovered) chips.append(autoScanChip(c.triggerAutoScan));
    return chips;
}

// triggerDeviceConnected, triggerDeviceDisconnected
template <class Config>
QString triggerDeviceConnectedSummary(const Config& c) {
    // Two fallbacks, one inside the other: the device's name if there is one, else its address,
    // else the fixed text. The run subtitle below differs on purpose of content: it leaves the
    // name out and shows the address.
    return orText(orText(c.deviceName, c.deviceMac), QStringLiteral("any device"));
}

// triggerDeviceConnected, triggerDeviceDisconnected
template <class Config>
std::optional<QString> triggerDeviceConnectedSubtitle(const Config& c) {
    // Both branches yield text, so these two kinds have a subtitle in the run log even when no
    // address narrows them down.
    return c.deviceMac.isEmpty() ? QStringLiteral("any device") : c.deviceMac;
}

// triggerDeviceConnected, triggerDeviceDisconnected: the node card's line before any run.
template <class Config>
QString deviceConnectionIdleResult(const Config& c) {
    // Trimmed before the test, so that an address made of blanks counts as no address and the card
    // does not show an empty line.
    const QString mac = c.deviceMac.trimmed();
    return mac.isEmpty() ? QStringLiteral("Any device") : mac;
}

// triggerNotificationReceived: the node card's line before any run.
template <class Config>
QString notificationIdleResult(const Config& c) {
    // The flag for all characteristics wins over a UUID that is still stored: with the flag set
    // and `2A37` left in the field, the line reads `Any characteristic`. Clearing the flag brings
    // the stored UUID back.
    const QString uuid = c.subscribeAllChars ? QString() : c.characteristicUuid.trimmed();
    return uuid.isEmpty() ? QStringLiteral("Any characteristic") : uuid;
}

// captureAdvertisement: the filter it waits on, on the card and in the run log alike.
template <class Config>
QString captureAdvertisementFilter(const Config& c) {
    // Shows one filter only, the first that is set in the order address, name, manufacturer
    // prefix. With no address, the name `ACME` and the prefix `4C00`, the text is `name~ACME` and
    // the manufacturer prefix stays unmentioned, although the step may be configured with both.
    if (!c.captureAdMac.isEmpty()) return c.captureAdMac;
    if (!c.captureAdNameMatch.isEmpty()) return QStringLiteral("name~") + c.captureAdNameMatch;
    if (!c.captureAdMfgHex.isEmpty()) return QStringLiteral("mfg~") + c.captureAdMfgHex;
    return QStringLiteral("any device");
}

} // namespace detail

// The family's kinds in the order it lists them.
template <class Config>
WorkflowStepFamilyDescriptor triggerStepFamilyDescriptor() {
    using namespace detail;
    using K = WorkflowStepKind;
    // The entries use designated initializers, so their members have to appear in the order in
    // which the descriptor types declare them; a member left out, such as the card of Stop Timer,
    // takes its default. Lambdas here capture nothing and work from the record they are handed, so
    // a descriptor holds no state of any particular node.
    return WorkflowStepFamilyDescriptor{WorkflowStepFamily::trigger, {
        {.kind = WorkflowStepKind::triggerDeviceDiscovered,
         .title = QStringLiteral("On Device Discovered"),
         .category = WorkflowStepCategory::trigger,
         .symbol = QStringLiteral("sensor.tag.radiowaves.forward"),
         .guideFlow = {K::triggerDeviceDiscovered, K::connect, K::readCharacteristic},
         .card = {.resultLine = true, .idleResult = &triggerFilterSummary},
         .thumbnailTint = WorkflowThumbnailTint::yellow,
         .waits = true,
         .cardHeight = 94,
         .asynchronousTrigger = true,
         .docs = {QStringLiteral("Blocks until a peripheral advertisement matches the configured filters (name substring, manufacturer-data hex prefix, RSSI threshold). Auto-starts a scan unless disabled."),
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
         .summary = [](const Config& c) -> QString {
             // Lists the filters that are set and skips the others. With the name `Ostrel`, no
             // manufacturer prefix and a threshold of -75, the parts are `name~Ostrel` and
             // `≥-75dBm`, joined by `separator`.
             QStringList parts;
             if (!c.triggerNameMatch.isEmpty()) parts.append(QStringLiteral("name~") + c.triggerNameMatch);
             if (!c.triggerManufacturerHex.isEmpty()) parts.append(QStringLiteral("mfg~") + c.triggerManufacturerHex);
             if (c.triggerRssiMin)
                 parts.append(QStringLiteral("\u2265") + integerText(*c.triggerRssiMin) + QStringLiteral("dBm"));
             // An empty list means that no filter is set, so the step accepts any advertisement;
             // joining it would leave the card with a blank summary.
             return parts.isEmpty() ? QStringLiteral("any device") : parts.join(separator);
         },
         .chips = &triggerDeviceDiscoveredChips<Config>,
         .runSubtitle = [](const Config& c) -> std::optional<QString> {
             // Goes through the same three filters as the summary, but writes them barer: no
             // `name~` or `mfg~`, a space after the sign and no unit, so the example above becomes
             // `Ostrel` and `≥ -75`. A new filter has to be added to both lists.
             QStringList parts;
             if (!c.triggerNameMatch.isEmpty()) parts << c.triggerNameMatch;
             if (!c.triggerManufacturerHex.isEmpty()) parts << c.triggerManufacturerHex;
             if (c.triggerRssiMin) parts << QStringLiteral("\u2265 ") + QString::number(*c.triggerRssiMin);
             // Returns a text and not an empty optional, so that the run log says outright that
             // the step waits on anything.
             if (parts.isEmpty()) return QStringLiteral("any device");
             return parts.join(separator);
         }},
        {.kind = WorkflowStepKind::triggerDeviceConnected,
         .title = QStringLiteral("On Device Connected"),
         .category = WorkflowStepCategory::trigger,
         .symbol = QStringLiteral("personalhotspot"),
         .guideFlow = {K::triggerDeviceConnected, K::discoverServices, K::subscribe},
         .card = {.deviceRow = true, .resultLine = true, .idleResult = &deviceConnectionIdleResult<Config>},
         .thumbnailTint = WorkflowThumbnailTint::yellow,
         .waits = true,
         .cardHeight = 94,
         .asynchronousTrigger = true,
         .docs = {QStringLiteral("Blocks until a connect event fires. Optionally filters by mac so the trigger only resumes when a specific device comes online."),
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
         .summary = &triggerDeviceConnectedSummary<Config>,
         .chips = &triggerDeviceDiscoveredChips<Config>,
         .runSubtitle = &triggerDeviceConnectedSubtitle<Config>},
        {.kind = WorkflowStepKind::triggerDeviceDisconnected,
         .title = QStringLiteral("On Device Disconnected"),
         .category = WorkflowStepCategory::trigger,
         .symbol = QStringLiteral("personalhotspot.slash"),
         .guideFlow = {K::triggerDeviceDisconnected, K::macNotification},
         .card = {.deviceRow = true, .resultLine = true, .idleResult = &deviceConnectionIdleResult<Config>},
         .thumbnailTint = WorkflowThumbnailTint::yellow,
         .waits = true,
         .cardHeight = 94,
         .asynchronousTrigger = true,
         .docs = {QStringLiteral("Blocks until a disconnect event fires. Used to react to peripherals dropping the link without polling."),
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
         .summary = &triggerDeviceConnectedSummary<Config>,
         .chips = &triggerDeviceDiscoveredChips<Config>,
         .runSubtitle = &triggerDeviceConnectedSubtitle<Config>},
        {.kind = WorkflowStepKind::triggerNotificationReceived,
         .title = QStringLiteral("On Notification"),
         .category = WorkflowStepCategory::trigger,
         .symbol = QStringLiteral("bell.and.waves.left.and.right"),
         .guideFlow = {K::triggerNotificationReceived, K::transform, K::appendCSV},
         .card = {.notificationRow = true, .resultLine = true, .idleResult = &notificationIdleResult<Config>},
         .thumbnailTint = WorkflowThumbnailTint::yellow,
         .waits = true,
         .cardHeight = 134,
         .asynchronousTrigger = true,
         .docs = {QStringLiteral("Blocks until a characteristic notification matches the optional hex prefix. Auto-subscribes to the characteristic before listening so a separate Subscribe step isn't required."),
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
         .summary = &characteristicSummary,
         .chips = &notificationChips,
         .runSubtitle = &characteristicSubtitle},
        {.kind = WorkflowStepKind::triggerTimer,
         .title = QStringLiteral("Timer"),
         .category = WorkflowStepCategory::trigger,
         .symbol = QStringLiteral("alarm"),
         .guideFlow = {K::triggerTimer, K::readRSSI, K::appendCSV},
         .card = {.resultLine = true},
         .thumbnailTint = WorkflowThumbnailTint::yellow,
         .waits = true,
         .cardHeight = 94,
         .asynchronousTrigger = true,
         .docs = {QStringLiteral("Waits on a time condition before continuing. After delay = one-shot wait; Interval = self-looping periodic tick that runs forever until stopped (by a Stop Timer node addressing the same name, or by stopping the workflow); Exact date / time = wait until an ISO-8601 timestamp."),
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
         .summary = [](const Config& c) -> QString {
             // Each mode reads only its own setting: the first two use `timerSeconds`, the last
             // `timerDateISO`. The settings of the other modes stay in the record, so switching
             // the mode back finds them unchanged. The switch has no default label, which lets the
             // compiler warn when a new mode lacks a text.
             switch (c.timerMode) {
             case WorkflowTimerMode::after: return QStringLiteral("after ") + ms(c.timerSeconds) + QStringLiteral(" ms");
             case WorkflowTimerMode::interval: return QStringLiteral("every ") + ms(c.timerSeconds) + QStringLiteral(" ms");
             case WorkflowTimerMode::exactDate: return orText(c.timerDateISO, QStringLiteral("no date"));
             }
             // Reached only if the mode holds a value outside the three enumerators. It gives that
             // case an empty summary, since running off the end of a function that returns a value
             // is undefined.
             return {};
         },
         .chips = [](const Config& c) { return chipIfSet(QStringLiteral("name: "), c.timerName); },
         .runSubtitle = [](const Config& c) -> std::optional<QString> {
             // The lambda's declared return type turns the result of `timerSubtitle` into the
             // optional text that this slot expects.
             return timerSubtitle(c);
         }},
        {.kind = WorkflowStepKind::stopTimer,
         .title = QStringLiteral("Stop Timer"),
         .category = WorkflowStepCategory::trigger,
         .symbol = QStringLiteral("alarm.waves.left.and.right"),
         .guideFlow = {K::triggerTimer, K::ifBranch, K::stopTimer},
         .thumbnailTint = WorkflowThumbnailTint::yellow,
         .waits = true,
         .cardHeight = 94,
         .docs = {QStringLiteral("Cancels a running Timer node addressed by name. The targeted timer's pending wait is disposed immediately, no more ticks fire, and any work that was about to run on the next tick is skipped. Other branches and timers keep running."),
                  {
                   {QStringLiteral("Timer name"),
                    QStringLiteral("Must match the target Timer node's Name field (or its label if Name is empty). Stopping by name lets one workflow run many timers and cancel them independently.")},},
                  {
                   {QStringLiteral("Stop on condition"),
                    QStringLiteral("Timer (name=poll, interval, 5s) → Read Char → If (battery, <, 5) → true: Stop Timer (poll) → HTTP alert.")},
                   {QStringLiteral("Race two timers"),
                    QStringLiteral("Parallel → branch 1: Timer (name=A, interval, 1s) → … ; branch 2: Timer (name=B, after, 30s) → Stop Timer (A). After 30s the fast poller stops.")},}},
         .summary = [](const Config& c) -> QString {
             // Here `timerName` names the timer to stop, not this node. With `poll` the card reads
             // `stop 'poll'`; without a name it says so, because the name is how the target is
             // found.
             return c.timerName.isEmpty() ? QStringLiteral("no name") : QStringLiteral("stop '") + c.timerName + u'\'';
         }},
        {.kind = WorkflowStepKind::captureAdvertisement,
         .title = QStringLiteral("Capture Ad"),
         .category = WorkflowStepCategory::trigger,
         .symbol = QStringLiteral("dot.radiowaves.up.forward"),
         .guideFlow = {K::startScan, K::captureAdvertisement, K::ifBranch},
         .thumbnailTint = WorkflowThumbnailTint::yellow,
         .waits = true,
         .cardHeight = 94,
         .asynchronousTrigger = true,
         .docs = {QStringLiteral("Waits for the next advertisement matching the configured filter (mac, name substring, manufacturer prefix) and stashes selected fields into prefixed variables. One-shot — returns as soon as a match arrives."),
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
         .summary = &captureAdvertisementFilter<Config>,
         .chips = [](const Config& c) {
             // A node with untouched settings shows three chips: the timeout of 8, `→ ad_*` and
             // the auto-scan state. The first two drop out when their setting is cleared.
             QStringList chips;
             if (c.captureAdTimeoutSec) chips.append(timeoutChip(*c.captureAdTimeoutSec));
             // The star stands for the several variables that one capture fills, each named by the
             // prefix, an underscore and the field. Without a prefix there is no such name to
             // show, so the chip is left out.
             if (!c.captureAdPrefix.isEmpty()) chips.append(QStringLiteral("\u2192 ") + c.captureAdPrefix + QStringLiteral("_*"));
             // Added whether auto-scan is on or off. Off matters as much to the reader, since the
             // step then depends on a scan that something else has started.
             chips.append(autoScanChip(c.captureAdAutoScan));
             return chips;
         },
         .runSubtitle = [](const Config& c) -> std::optional<QString> {
             // Uses the same function as the summary, so the run log names the filter in the very
             // words of the card.
             return captureAdvertisementFilter(c);
         }},
    }};
}

} // namespace ostrel
